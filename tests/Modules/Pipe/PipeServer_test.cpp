/*
 * Exercises the request server at two levels: AnswerRequest called directly on byte vectors, and
 * whole servers started and stopped, in this process and in a child program. Request and Bytes
 * build a message, Ask passes it to the server and splits the reply into header and payload, and
 * an in-memory handler plays the device. The direct tests use no socket, so they can check exact
 * states and bytes. The lifecycle tests then cover socket names and show that errors leave a real
 * connection usable.
 */
#include "Modules/Pipe/PipeServer.h"

#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "kit/IpcTestKit.h"
#include "kit/RamPipeHandler.h"

using namespace nsTessaro;
using tessaro_test::ChildProcess;
using tessaro_test::RamPipeHandler;

namespace {

constexpr uint32_t kHead = sizeof(ZT_PIPE_MSG_HEAD);
const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";
const char* const kOwner = "RamCam(SN-7)";

// BuildPipeRequest takes no address or length, so both are set after it has filled the header. The
// default request number 7 is the one the malformed-request test expects back.
ZT_PIPE_MSG_HEAD Request(uint8_t nMain, uint8_t nSub, uint32_t nAddress = 0, uint32_t nLength = 0,
                         uint32_t nReqId = 7) {
    ZT_PIPE_MSG_HEAD h;
    BuildPipeRequest(nMain, nSub, 99, nReqId, &h);
    h.nAddress = nAddress;
    h.nLength = nLength;
    return h;
}

// The payload size is not written into the header. A test can therefore announce 64 bytes in
// nLength and carry only 8.
std::vector<uint8_t> Bytes(const ZT_PIPE_MSG_HEAD& head, const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> m(kHead + payload.size());
    memcpy(m.data(), &head, kHead);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty())
        memcpy(m.data() + kHead, payload.data(), payload.size());
    return m;
}

// The server's answer logic without a thread: what a request of these bytes gets.
class PipeServerAnswers : public ::testing::Test {
  protected:
    struct Answer {
        ZT_PIPE_MSG_HEAD head;
        std::vector<uint8_t> payload;
    };
    // Every answer obtained here must hold a whole header, carry the magic number and announce
    // exactly the bytes that follow it. For a 5-byte read that means n is kHead + 5 and nLength is
    // 5.
    Answer Ask(const std::vector<uint8_t>& msg) {
        uint32_t n =
            server.AnswerRequest(msg.data(), static_cast<uint32_t>(msg.size()), out.data());
        Answer a;
        // EXPECT is used because an ASSERT can only stand in a function that returns void.
        EXPECT_GE(n, kHead) << "every request is answered";
        memcpy(&a.head, out.data(), kHead);
        EXPECT_EQ(a.head.nMagicKey, ZT_PIPE_MAGIC);
        EXPECT_EQ(a.head.nLength, n - kHead) << "nLength is the payload sent";
        a.payload.assign(out.begin() + kHead, out.begin() + n);
        return a;
    }
    RamPipeHandler handler;
    CPipeServer server{&handler};
    // Sized for the largest answer and filled with 0xEE, so payload bytes the server forgot to
    // write do not pass for zeros. The buffer is kept between calls to Ask, so an answer can also
    // be checked for leftovers of the previous one.
    std::vector<uint8_t> out = std::vector<uint8_t>(kHead + kPipeMaxAnswer, 0xEE);
};

}  // namespace

TEST_F(PipeServerAnswers, MalformedRequestsGetAnErrorAndNoPayload) {
    ZT_PIPE_MSG_HEAD badMagic = Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0, 4);
    badMagic.nMagicKey = 0x4321;
    ZT_PIPE_MSG_HEAD answered = Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0, 4);
    answered.nCommType = ZT_PIPE_COMMTYPE_ANSWER;
    std::vector<uint8_t> truncated =
        Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0, 4));
    // Thirty bytes are too few for a header but more than the 28 from which the loop below expects
    // the request number to come back.
    truncated.resize(30);
    // nCommType tells how far a request got. One rejected before dispatch keeps the type it came
    // with, or 0 if nothing arrived, while a read or write refused for its length already carries
    // the answer type. The answer sent as a request shows the answer type merely because that was
    // its own.
    struct Case {
        const char* what;
        std::vector<uint8_t> msg;
        uint32_t nState;
        uint16_t nCommType;
    } cases[] = {
        {"empty", {}, ZT_E_BAD_PACKET, 0},
        {"truncated header", truncated, ZT_E_BAD_PACKET, ZT_PIPE_COMMTYPE_REQUEST},
        {"bad magic", Bytes(badMagic), ZT_E_BAD_PACKET, ZT_PIPE_COMMTYPE_REQUEST},
        {"unknown main type", Bytes(Request(3, 1)), ZT_E_BAD_PACKET, ZT_PIPE_COMMTYPE_REQUEST},
        {"unknown debug sub type", Bytes(Request(ZT_PIPE_MAINTYPE_DEBUG, 1)), ZT_E_NOT_SUPPORTED,
         ZT_PIPE_COMMTYPE_REQUEST},
        {"unknown device sub type", Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, 7)), ZT_E_NOT_SUPPORTED,
         ZT_PIPE_COMMTYPE_REQUEST},
        {"an answer sent as request", Bytes(answered), ZT_E_NOT_SUPPORTED, ZT_PIPE_COMMTYPE_ANSWER},
        {"read longer than an answer holds",
         Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0, kPipeMaxAnswer + 1)),
         ZT_E_INVALID_PARAM, ZT_PIPE_COMMTYPE_ANSWER},
        {"write longer than its payload",
         Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_WRITEMEM, 0, 64),
               std::vector<uint8_t>(8, 0xAB)),
         ZT_E_INVALID_PARAM, ZT_PIPE_COMMTYPE_ANSWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answer a = Ask(c.msg);
        EXPECT_EQ(a.head.nCommState, c.nState);
        EXPECT_EQ(a.head.nCommType, c.nCommType);
        EXPECT_TRUE(a.payload.empty());
        // The empty message is the one case this skips: it has no request number to return.
        if (c.msg.size() >= 28) {
            EXPECT_EQ(a.head.nReqId, 7u) << "what arrived of the request number comes back";
        }
    }
    // The refused write aimed eight bytes of 0xAB at address 0. Reading the handler directly would
    // reveal a partial copy that the error status alone would hide.
    std::vector<uint8_t> check(8);
    EXPECT_EQ(handler.PipeReadMemory(check.data(), 0, 8), 0u);
    EXPECT_EQ(check, std::vector<uint8_t>(8, 0)) << "the short write reached no register";
}

TEST_F(PipeServerAnswers, RequestsReachTheHandler) {
    std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    Answer w =
        Ask(Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_WRITEMEM, 0x100, 5), data));
    EXPECT_EQ(w.head.nCommState, 0u);
    EXPECT_EQ(w.head.nCommType, ZT_PIPE_COMMTYPE_ANSWER);

    // Reads back through the server rather than from the handler, so address, length and payload
    // are checked in both directions.
    Answer r = Ask(Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0x100, 5)));
    EXPECT_EQ(r.head.nCommState, 0u);
    EXPECT_EQ(r.payload, data);

    // Refused by the device: its status travels, and the cleared payload carries nothing older.
    Answer bad =
        Ask(Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0xFFFFFFF0, 5)));
    EXPECT_EQ(bad.head.nCommState, ZT_E_INVALID_PARAM);
    // A refused read still returns the requested five bytes, as zeros. This differs from a read
    // too long for the answer buffer, which gets no payload at all.
    EXPECT_EQ(bad.payload, std::vector<uint8_t>(5, 0));

    // The description requests leave nLength at 0, so the size of the answer comes from the text
    // the handler supplies.
    Answer xml = Ask(Bytes(Request(ZT_PIPE_MAINTYPE_DEBUG, ZT_PIPE_SUBTYPE_GENICAMXML)));
    EXPECT_EQ(std::string(xml.payload.begin(), xml.payload.end()), tessaro_test::RamGenICamXml());
    Answer dbg = Ask(Bytes(Request(ZT_PIPE_MAINTYPE_DEBUG, ZT_PIPE_SUBTYPE_DEBUGXMLINFO)));
    EXPECT_EQ(std::string(dbg.payload.begin(), dbg.payload.end()), tessaro_test::RamDebugXml());

    ZT_PIPE_MSG_HEAD on = Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_REGISTER_EVENT);
    memset(on.szEventName, 'E', sizeof(on.szEventName));  // unterminated: cut at 127
    Ask(Bytes(on));
    Ask(Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_UNREGISTER_ALL_EVENT)));
    std::vector<std::string> events = handler.Events();
    // The count is asserted because the next two lines index the vector.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "3:" + std::string(127, 'E'));
    EXPECT_EQ(events[1], "6:(null)");
}

// A device without descriptions (the handler's defaults) answers 0 with no payload.
TEST(PipeServerDefaults, DescriptionsAndEventsWithoutHandlerAnswerEmpty) {
    // Overriding just the two register calls leaves descriptions and events to the bodies in
    // IPipeRequestHandler.
    struct RegistersOnly : IPipeRequestHandler {
        uint32_t PipeReadMemory(void*, uint32_t, uint32_t) override { return 0; }
        uint32_t PipeWriteMemory(const void*, uint32_t, uint32_t) override { return 0; }
    } handler;
    CPipeServer server(&handler);
    std::vector<uint8_t> out(kHead + kPipeMaxAnswer);
    for (uint8_t nSub : {ZT_PIPE_SUBTYPE_GENICAMXML, ZT_PIPE_SUBTYPE_DEBUGXMLINFO}) {
        std::vector<uint8_t> msg = Bytes(Request(ZT_PIPE_MAINTYPE_DEBUG, nSub));
        // A request without payload is exactly one header long, and a return value of kHead means
        // the answer is a bare header too.
        EXPECT_EQ(server.AnswerRequest(msg.data(), kHead, out.data()), kHead);
        ZT_PIPE_MSG_HEAD a;
        memcpy(&a, out.data(), kHead);
        EXPECT_EQ(a.nCommState, 0u);
        EXPECT_EQ(a.nCommType, ZT_PIPE_COMMTYPE_ANSWER);
    }
}

class PipeServerLife : public tessaro_test::IpcDirTest {};

// Start, stop without a client, restart: the name is free again after a stop. A second server
// for the same serial number, or an owner without one, is refused: two cameras never share
// a pipe.
TEST_F(PipeServerLife, StartStopRestartAndRefusedNames) {
    // The handler is declared before both servers so that it is destroyed after them. The last
    // start below has no matching stop in the test.
    RamPipeHandler handler;
    CPipeServer server(&handler);
    EXPECT_EQ(server.StopTrans(), 0u) << "stopping a stopped server";
    ASSERT_EQ(server.StartTrans(kOwner), 0u);
    EXPECT_EQ(server.StartTrans(kOwner), ZT_E_BAD_STATE);
    CPipeServer twin(&handler);
    // The model differs but the text in parentheses is the same. The pipe name follows from the
    // serial number, so the two owners collide.
    EXPECT_EQ(twin.StartTrans("OtherModel(SN-7)"), ZT_E_NO_RESOURCE);
    EXPECT_FALSE(twin.IsRunning());
    for (const char* pOwner : {"RamCam()", "RamCam", ""})
        EXPECT_EQ(twin.StartTrans(pOwner), ZT_E_INVALID_PARAM) << pOwner;
    EXPECT_EQ(server.StopTrans(), 0u);
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(twin.StartTrans("OtherModel(SN-7)"), 0u) << "the name is free after the stop";
    // The same collision the other way round: having owned the name before gives the first server
    // no claim to it.
    EXPECT_EQ(server.StartTrans(kOwner), ZT_E_NO_RESOURCE);
    twin.StopTrans();
    EXPECT_EQ(server.StartTrans(kOwner), 0u) << "restart";
}

// The library's server in another program: requests over the wire, malformed ones answered
// with an error and the connection still served; a client that leaves makes room for the next.
TEST_F(PipeServerLife, ServesAnotherProgramThroughMalformedRequestsAndClients) {
    ChildProcess owner;
    ASSERT_TRUE(owner.Exec(kPeer, {"device", kOwner}));
    ASSERT_EQ(owner.WaitReady(), "ready");
    std::string strName;
    // The child was given the full owner text, while the client needs just the serial number to
    // arrive at the same socket name.
    ASSERT_EQ(PipeSocketFileName("SN-7", PipeKind::Request, strName), ZT_OK);
    // The second pass repeats everything on a new connection, which works only if the server
    // noticed that the first client left.
    for (int nClient = 0; nClient < 2; ++nClient) {
        SCOPED_TRACE(nClient);
        ZT_PIPE_HANDLE c = ZT_PIPE_OpenClient(strName.c_str(), 3000);
        ASSERT_NE(c, nullptr);
        ZT_PIPE_MSG_HEAD badMagic = Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0, 4);
        badMagic.nMagicKey = 1;
        std::vector<uint8_t> shortMsg(12, 0x34);
        // The order matters to the checks below: four malformed messages, then a write, then a
        // read of the same two bytes. A new malformed case belongs before the write.
        std::vector<std::vector<uint8_t>> msgs = {
            shortMsg,
            Bytes(badMagic),
            Bytes(Request(9, 9)),
            Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0, 0x1000000)),
            Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_WRITEMEM, 0x10, 2),
                  {0xCA, 0xFE}),
            Bytes(Request(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0x10, 2))};
        std::vector<uint8_t> in(kPipeMaxMessage);
        for (size_t i = 0; i < msgs.size(); ++i) {
            uint32_t n = 0;
            ASSERT_EQ(
                ZT_PIPE_Write(c, msgs[i].data(), static_cast<uint32_t>(msgs[i].size()), &n, 3000),
                0);
            // Each message is answered before the next is sent, so a malformed one that got no
            // reply would fail here and not shift later answers.
            ASSERT_EQ(ZT_PIPE_Read(c, in.data(), kPipeMaxMessage, &n, 5000), 0) << "message " << i;
            ZT_PIPE_MSG_HEAD a;
            ASSERT_GE(n, kHead);
            memcpy(&a, in.data(), kHead);
            EXPECT_EQ(a.nSourceID, static_cast<uint32_t>(owner.Pid()));
            // With six messages, indexes 0 to 3 must return an error and a bare header. Index 4 is
            // the write, whose effect is proved by index 5, the read that must return 0xCA 0xFE.
            if (i + 2 < msgs.size()) {
                EXPECT_NE(a.nCommState, 0u) << "message " << i;
                EXPECT_EQ(n, kHead);
            } else if (i + 1 == msgs.size()) {
                ASSERT_EQ(n, kHead + 2);
                EXPECT_EQ(in[kHead], 0xCA);
                EXPECT_EQ(in[kHead + 1], 0xFE);
            }
        }
        ZT_PIPE_CloseClient(c);
        ZT_PIPE_Destory(c);
    }
    owner.Release();
    EXPECT_EQ(owner.Wait(), 0) << "the owner's stop ends its server";
}
