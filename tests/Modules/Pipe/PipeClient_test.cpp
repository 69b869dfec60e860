/*
 * Drives CPipeClient against two kinds of owner: a child process running the ipc_peer program, and
 * a thread in this process whose answers the test scripts. The child shows real exchanges between
 * programs and what a client sees when the owner is killed; the scripted thread sends late,
 * oversized, short and not-understood answers. Both sides meet at a socket named after the serial
 * number, so the serial in kOwner and the one ScriptedServer uses must be the same. The server has
 * to exist before the client opens, hence WaitReady for the child and the server made in
 * ScriptedServer's constructor.
 */
#include "Modules/Pipe/PipeClient.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "kit/IpcTestKit.h"
#include "kit/RamPipeHandler.h"

using namespace nsTessaro;
using tessaro_test::ChildProcess;

namespace {

constexpr uint32_t kHead = sizeof(ZT_PIPE_MSG_HEAD);
const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";
// The serial is the text in the parentheses, SN-9; ScriptedServer names its socket with the same
// text.
const char* const kOwner = "RamCam(SN-9)";

std::vector<uint8_t> Message(const ZT_PIPE_MSG_HEAD& head, const std::vector<uint8_t>& payload) {
    // The payload's real size is independent of head.nLength, which is how the scripts send more
    // or less than they claim. An empty payload is skipped because its data() may be null, which
    // memcpy does not allow even for zero bytes.
    std::vector<uint8_t> m(kHead + payload.size());
    memcpy(m.data(), &head, kHead);
    if (!payload.empty())
        memcpy(m.data() + kHead, payload.data(), payload.size());
    return m;
}

// A server in this process whose answers the test writes: for each request, the messages
// to send back.
class ScriptedServer {
  public:
    using Script = std::function<std::vector<std::vector<uint8_t>>(const ZT_PIPE_MSG_HEAD&)>;
    // The server is created before the thread starts, so a client may open as soon as the
    // constructor returns. The script and m_running are initialized before this body, so Serve
    // never sees them unset.
    explicit ScriptedServer(Script script) : m_script(std::move(script)) {
        std::string strName;
        PipeSocketFileName("SN-9", PipeKind::Request, strName);
        m_hPipe = ZT_PIPE_CreateServer(strName.c_str(), kPipeMaxMessage);
        m_thread = std::thread([this] { Serve(); });
    }
    // The thread uses the pipe handle until it ends, so it is joined before the handle is
    // destroyed. Serve sees the flag after its current wait, normally 20 or 50 ms.
    ~ScriptedServer() {
        m_running = false;
        m_thread.join();
        ZT_PIPE_Destory(m_hPipe);
    }

  private:
    void Serve() {
        std::vector<uint8_t> in(1 << 20);
        bool bConnected = false;
        while (m_running) {
            if (!bConnected) {
                // Short waits here and in the read keep the loop coming back to m_running; a
                // blocking wait would hang the destructor's join.
                bConnected = ZT_PIPE_WaitForConnect(m_hPipe, 20) == 0;
                continue;
            }
            uint32_t n = 0;
            int32_t rc = ZT_PIPE_Read(m_hPipe, in.data(), static_cast<uint32_t>(in.size()), &n, 50);
            // Result 1 means no message came within the wait and the connection stays; any other
            // nonzero result ends it, and the loop goes back to waiting for a client.
            if (rc == 1)
                continue;
            if (rc != 0) {
                ZT_PIPE_Disconnect(m_hPipe);
                bConnected = false;
                continue;
            }
            ZT_PIPE_MSG_HEAD head;
            memcpy(&head, in.data(), kHead);
            // Messages go out in the script's order, so a late answer can be put ahead of the
            // right one.
            for (const std::vector<uint8_t>& m : m_script(head)) {
                uint32_t w = 0;
                ZT_PIPE_Write(m_hPipe, m.data(), static_cast<uint32_t>(m.size()), &w, 3000);
            }
        }
    }

    Script m_script;
    ZT_PIPE_HANDLE m_hPipe = nullptr;
    // Atomic because the destructor clears it on the test's thread while Serve reads it on its
    // own.
    std::atomic<bool> m_running{true};
    std::thread m_thread;
};

ZT_PIPE_MSG_HEAD AnswerTo(const ZT_PIPE_MSG_HEAD& request, uint32_t nLength) {
    ZT_PIPE_MSG_HEAD a;
    // Repeats the request's types and number, so the client takes it as the match; nLength is only
    // a claim, whatever payload Message adds.
    BuildPipeAnswer(request, 1, 0, nLength, true, &a);
    return a;
}

class PipeClientTest : public tessaro_test::IpcDirTest {
  protected:
    void Open(CPipeClient& client) {
        // Init must come before PIPE_Open. A failed ASSERT leaves just this helper; the test that
        // called it goes on.
        ASSERT_EQ(client.Init(kOwner), 0u);
        ASSERT_EQ(client.PIPE_Open(), 0u);
    }
};

}  // namespace

TEST_F(PipeClientTest, ReadsWritesAndDescriptionsOfAnotherProgramsDevice) {
    ChildProcess owner;
    ASSERT_TRUE(owner.Exec(kPeer, {"device", kOwner}));
    ASSERT_EQ(owner.WaitReady(), "ready");
    CPipeClient client;
    Open(client);
    EXPECT_EQ(client.NextRequestId(), 1u);

    const uint8_t data[6] = {9, 8, 7, 6, 5, 4};
    EXPECT_EQ(client.PIPE_WriteMem(data, 0x200, sizeof(data)), 0u);
    uint8_t back[6] = {};
    EXPECT_EQ(client.PIPE_ReadMem(back, 0x200, sizeof(back)), 0u);
    EXPECT_EQ(memcmp(back, data, sizeof(data)), 0);
    // The address fits in 32 bits, so this request is sent and uses a number even though the owner
    // refuses it: write 1, read 2, refused read 3, next 4.
    EXPECT_EQ(client.PIPE_ReadMem(back, 0xFFFFFF00, 4), ZT_E_INVALID_PARAM)
        << "the owner's refusal";
    EXPECT_EQ(client.NextRequestId(), 4u) << "one request number per exchange";

    // Refused before anything is sent.
    EXPECT_EQ(client.PIPE_ReadMem(back, 0x100000000ull, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(client.PIPE_ReadMem(back, 0, kPipeMaxAnswer + 1ull), ZT_E_INVALID_PARAM);
    // Data as long as a whole message leaves no room for the header. The array has only 6 bytes,
    // so the refusal must come before the data is read.
    EXPECT_EQ(client.PIPE_WriteMem(data, 0, kPipeMaxMessage), ZT_E_INVALID_PARAM);
    EXPECT_EQ(client.PIPE_ReadMem(nullptr, 0, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(client.NextRequestId(), 4u);

    std::vector<char> xml(4096, 0);
    uint32_t nLength = 0;
    EXPECT_EQ(client.PIPE_GetGenICamXML(xml.data(), 4096, &nLength, 2), 0u);
    EXPECT_EQ(std::string(xml.data(), nLength), tessaro_test::RamGenICamXml());
    // Modes 0 and 1 both give the debug description; mode 2 above gives the GenICam one.
    for (uint32_t nMode : {0u, 1u}) {
        EXPECT_EQ(client.PIPE_GetGenICamXML(xml.data(), 4096, &nLength, nMode), 0u);
        EXPECT_EQ(std::string(xml.data(), nLength), tessaro_test::RamDebugXml()) << nMode;
    }
    EXPECT_EQ(client.PIPE_RegisterEventCallback("EventExposureEnd", true), 0u);
    EXPECT_EQ(client.PIPE_RegisterAllEventCallback(false), 0u);

    // Close and reopen: the numbering starts again.
    EXPECT_EQ(client.PIPE_Close(), 0u);
    EXPECT_EQ(client.PIPE_ReadMem(back, 0, 4), ZT_E_INVALID_PARAM) << "closed";
    ASSERT_EQ(client.PIPE_Open(), 0u);
    EXPECT_EQ(client.NextRequestId(), 1u);
    // The bytes written before the close are still there: the memory belongs to the owner, which
    // kept running.
    EXPECT_EQ(client.PIPE_ReadMem(back, 0x200, sizeof(back)), 0u);
    EXPECT_EQ(memcmp(back, data, sizeof(data)), 0);
}

// A killed owner is a status at the next call, then a failed open: nothing hangs.
TEST_F(PipeClientTest, KilledOwnerIsAStatusNotAHang) {
    ChildProcess owner;
    ASSERT_TRUE(owner.Exec(kPeer, {"device", kOwner}));
    ASSERT_EQ(owner.WaitReady(), "ready");
    CPipeClient client;
    Open(client);
    uint8_t b[4];
    ASSERT_EQ(client.PIPE_ReadMem(b, 0, 4), 0u);
    owner.Kill(SIGKILL);
    // Reaps the child, so the owner is surely gone before the next call.
    owner.Wait();
    uint32_t nRet = client.PIPE_ReadMem(b, 0, 4);
    EXPECT_TRUE(nRet == ZT_E_NO_RESOURCE || nRet == ZT_E_UNKNOWN) << std::hex << nRet;
    EXPECT_NE(client.PIPE_WriteMem(b, 0, 4), 0u);
    client.SetTimeout(200);
    EXPECT_EQ(client.PIPE_Open(), ZT_E_NO_RESOURCE);
    EXPECT_FALSE(client.IsOpen());
}

// What the client keeps of odd answers: a late answer to an earlier request is skipped, and
// never more is copied than was asked for or than arrived, whatever nLength claims.
TEST_F(PipeClientTest, OddAnswersAreBoundedAndLateOnesSkipped) {
    ScriptedServer server([](const ZT_PIPE_MSG_HEAD& r) -> std::vector<std::vector<uint8_t>> {
        if (r.nMainType == ZT_PIPE_MAINTYPE_DEBUG && r.nSubType == ZT_PIPE_SUBTYPE_DEBUGXMLINFO)
            return {Message(AnswerTo(r, 0), {})};  // an owner without a debug description
        if (r.nMainType == ZT_PIPE_MAINTYPE_DEBUG) {
            ZT_PIPE_MSG_HEAD a = AnswerTo(r, 0x200000);  // claims 2 MiB, sends 16 bytes
            return {Message(a, std::vector<uint8_t>(16, 'x'))};
        }
        // The address only picks the kind of answer here; there is no memory behind it.
        switch (r.nAddress) {
            case 1: {  // a late answer first
                ZT_PIPE_MSG_HEAD late = AnswerTo(r, r.nLength);
                // The first read after opening has number 1, so this answer carries 0. Its 0xBB
                // bytes would show in the buffer if the client took it.
                late.nReqId = r.nReqId - 1;
                return {Message(late, std::vector<uint8_t>(r.nLength, 0xBB)),
                        Message(AnswerTo(r, r.nLength), std::vector<uint8_t>(r.nLength, 0x11))};
            }
            case 2:  // more than asked
                return {
                    Message(AnswerTo(r, r.nLength + 8), std::vector<uint8_t>(r.nLength + 8, 0x22))};
            case 3:  // fewer than claimed
                return {Message(AnswerTo(r, r.nLength), std::vector<uint8_t>(2, 0x33))};
            default: {  // not understood
                ZT_PIPE_MSG_HEAD a;
                // Not understood leaves the answer's type as a request, but the state in it still
                // has to reach the caller as the status.
                BuildPipeAnswer(r, 1, ZT_E_NOT_SUPPORTED, 0, false, &a);
                return {Message(a, {})};
            }
        }
    });
    CPipeClient client;
    Open(client);
    struct Case {
        uint32_t nAddress;
        uint32_t nStatus;
        std::vector<uint8_t> expected;
    } cases[] = {
        {1, 0, {0x11, 0x11, 0x11, 0x11, 0xEE, 0xEE}},
        {2, 0, {0x22, 0x22, 0x22, 0x22, 0xEE, 0xEE}},
        {3, 0, {0x33, 0x33, 0xEE, 0xEE, 0xEE, 0xEE}},
        {4, ZT_E_NOT_SUPPORTED, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nAddress);
        // Six bytes for a read of four: the last two must stay 0xEE, or the client wrote past what
        // was asked. In case 3 two bytes arrive, so four stay 0xEE, and the status is still
        // success.
        std::vector<uint8_t> buf(6, 0xEE);
        EXPECT_EQ(client.PIPE_ReadMem(buf.data(), c.nAddress, 4), c.nStatus);
        EXPECT_EQ(buf, c.expected);
    }
    std::vector<char> xml(64, 0);
    uint32_t nLength = 0;
    EXPECT_EQ(client.PIPE_GetGenICamXML(xml.data(), 64, &nLength, 2), 0u);
    EXPECT_EQ(nLength, 16u) << "the count copied, not the one claimed";
    // Sixteen bytes arrive for a buffer of ten: the status says so, and nLength is the ten that
    // fit.
    EXPECT_EQ(client.PIPE_GetGenICamXML(xml.data(), 10, &nLength, 2), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(nLength, 10u);
    // No description in the answer: no length of an earlier one is left to be used.
    EXPECT_EQ(client.PIPE_GetGenICamXML(xml.data(), 64, &nLength, 1), 0u);
    EXPECT_EQ(nLength, 0u);
}
