/*
 * Checks the pure functions behind the pipe protocol, with no socket open: building and parsing
 * the fixed header, judging requests, answers and event batches, and turning a device's log id
 * into a socket file name. A message is built, parsed for its header and payload size, then
 * checked against what arrived; each length in a header is treated as a claim to be bounded. Most
 * tests start from Request, whose source 77 and number 5 the expected values rely on.
 */
#include "Modules/Pipe/PipeMessage.h"

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <vector>

using namespace nsTessaro;

namespace {

// Puts the bytes together lowest first, so the expected layout is little-endian whatever the host.
// Each byte is widened before its shift, as a top byte of 0x80 or more would not fit in a signed
// int.
uint32_t U32At(const uint8_t* p, size_t off) {
    return static_cast<uint32_t>(p[off]) | static_cast<uint32_t>(p[off + 1]) << 8 |
           static_cast<uint32_t>(p[off + 2]) << 16 | static_cast<uint32_t>(p[off + 3]) << 24;
}

// The payload is filler; the functions under test look at its size, not its bytes.
std::vector<uint8_t> Message(const ZT_PIPE_MSG_HEAD& head, uint32_t nPayload = 0) {
    std::vector<uint8_t> m(sizeof(head) + nPayload, 0xAB);
    memcpy(m.data(), &head, sizeof(head));
    return m;
}

ZT_PIPE_MSG_HEAD Request(uint8_t nMain, uint8_t nSub, uint32_t nLength = 0) {
    ZT_PIPE_MSG_HEAD h;
    BuildPipeRequest(nMain, nSub, 77, 5, &h);
    h.nLength = nLength;
    return h;
}

}  // namespace

// The bytes on the wire, field by field.
TEST(PipeMessage, HeaderBytesOnTheWire) {
    ZT_PIPE_MSG_HEAD h;
    // Filled with 0xEE first, so a byte the builder leaves unset shows up in the checks below.
    memset(&h, 0xEE, sizeof(h));
    BuildPipeRequest(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, 0x01020304, 0x0A0B0C0D, &h);
    h.nAddress = 0x11223344;
    h.nLength = 4;
    strcpy(h.szEventName, "EventExposureEnd");
    // 172 bytes is the whole header: 28 of numeric fields, 128 of event name, 16 to the end.
    uint8_t b[172];
    memcpy(b, &h, sizeof(b));
    // The magic is 0x1234 in a 32-bit field, lowest byte first.
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[1], 0x12);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0);
    EXPECT_EQ(U32At(b, 4), 0x01020304u);
    // Main type, sub type and message type take one byte each, followed by a zero byte that brings
    // the state to offset 12.
    EXPECT_EQ(b[8], 2);
    EXPECT_EQ(b[9], 1);
    EXPECT_EQ(b[10], 1);
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(U32At(b, 12), 0u);
    EXPECT_EQ(U32At(b, 16), 0x11223344u);
    EXPECT_EQ(U32At(b, 20), 4u);
    EXPECT_EQ(U32At(b, 24), 0x0A0B0C0Du);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 28)), "EventExposureEnd");
    // "EventExposureEnd" is 16 letters and a terminator, so from offset 45 on everything must be
    // zero.
    for (int i = 28 + 17; i < 172; ++i)
        ASSERT_EQ(b[i], 0) << "builders zero the whole header, offset " << i;
}

TEST(PipeMessage, ParseAcceptsOnlyAWholeHeaderWithTheMagic) {
    ZT_PIPE_MSG_HEAD good = Request(1, 2);
    std::vector<uint8_t> m = Message(good, 10);
    ZT_PIPE_MSG_HEAD out;
    uint32_t nPayload = 99;
    ASSERT_EQ(ParsePipeMsg(m.data(), static_cast<uint32_t>(m.size()), &out, &nPayload), ZT_OK);
    EXPECT_EQ(nPayload, 10u);
    EXPECT_EQ(out.nReqId, 5u);
    // A bare header is a whole message with an empty payload; one byte less is refused.
    ASSERT_EQ(ParsePipeMsg(m.data(), 172, &out, &nPayload), ZT_OK);
    EXPECT_EQ(nPayload, 0u);
    EXPECT_EQ(ParsePipeMsg(m.data(), 171, &out, &nPayload), ZT_E_BAD_PACKET);
    EXPECT_EQ(ParsePipeMsg(m.data(), 0, &out, &nPayload), ZT_E_BAD_PACKET);
    // Read lowest byte first, these give 0x3412.
    m[0] = 0x12;
    m[1] = 0x34;  // byte-swapped magic
    EXPECT_EQ(ParsePipeMsg(m.data(), static_cast<uint32_t>(m.size()), &out, &nPayload),
              ZT_E_BAD_PACKET);
    EXPECT_EQ(ParsePipeMsg(nullptr, 172, &out, &nPayload), ZT_E_INVALID_PARAM);
    // An event name without its terminator is cut inside the field.
    good.nMainType = 2;
    // All 128 bytes are letters, so the parsed copy keeps 127 and ends with a terminator; without
    // that, strlen would run on past the field.
    memset(good.szEventName, 'E', sizeof(good.szEventName));
    m = Message(good);
    ASSERT_EQ(ParsePipeMsg(m.data(), 172, &out, &nPayload), ZT_OK);
    EXPECT_EQ(strlen(out.szEventName), 127u);
}

TEST(PipeMessage, RequestChecksBoundEveryLengthByWhatExists) {
    struct Case {
        const char* what;
        ZT_PIPE_MSG_HEAD head;
        uint32_t nPayload;
        ZT_STATUS expected;
    };
    ZT_PIPE_MSG_HEAD answerType = Request(2, 1, 4);
    // Everything but the message type would pass, so the refusal can come from that alone.
    answerType.nCommType = ZT_PIPE_COMMTYPE_ANSWER;
    // Each length has its own bound: a read by the answer buffer, 1000 here, and a write by the
    // payload that arrived, so 9 claimed with 8 present is refused. An unknown main type is a bad
    // packet, while an unknown sub type of a known main type is merely not supported, which an
    // owner can answer.
    const Case cases[] = {
        {"debug XML", Request(1, 2), 0, ZT_OK},
        {"GenICam XML", Request(1, 3), 0, ZT_OK},
        {"debug sub 1", Request(1, 1), 0, ZT_E_NOT_SUPPORTED},
        {"read of 4", Request(2, 1, 4), 0, ZT_OK},
        {"read of the whole answer buffer", Request(2, 1, 1000), 0, ZT_OK},
        {"read past the answer buffer", Request(2, 1, 1001), 0, ZT_E_INVALID_PARAM},
        {"read of 4 GiB", Request(2, 1, 0xFFFFFFFF), 0, ZT_E_INVALID_PARAM},
        {"write with its data", Request(2, 2, 8), 8, ZT_OK},
        {"write longer than arrived", Request(2, 2, 9), 8, ZT_E_INVALID_PARAM},
        {"register event", Request(2, 3), 0, ZT_OK},
        {"unregister all", Request(2, 6), 0, ZT_OK},
        {"device sub 0", Request(2, 0), 0, ZT_E_NOT_SUPPORTED},
        {"device sub 7", Request(2, 7), 0, ZT_E_NOT_SUPPORTED},
        {"an answer sent as request", answerType, 0, ZT_E_NOT_SUPPORTED},
        {"main 0", Request(0, 1), 0, ZT_E_BAD_PACKET},
        {"main 3", Request(3, 1), 0, ZT_E_BAD_PACKET},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPipeRequest(c.head, c.nPayload, 1000), c.expected) << c.what;
}

TEST(PipeMessage, AnswerRepeatsTheRequestAndIsMatchedByTheClient) {
    ZT_PIPE_MSG_HEAD req = Request(2, 1, 4);
    req.nAddress = 0x80;
    strcpy(req.szEventName, "E");
    ZT_PIPE_MSG_HEAD ans;
    BuildPipeAnswer(req, 4242, 0x80000004, 0, true, &ans);
    EXPECT_EQ(ans.nMagicKey, ZT_PIPE_MAGIC);
    EXPECT_EQ(ans.nSourceID, 4242u);
    EXPECT_EQ(ans.nCommType, ZT_PIPE_COMMTYPE_ANSWER);
    EXPECT_EQ(ans.nCommState, 0x80000004u);
    EXPECT_EQ(ans.nAddress, 0x80u);
    EXPECT_EQ(ans.nReqId, 5u);
    EXPECT_STREQ(ans.szEventName, "E");
    BuildPipeAnswer(req, 4242, ZT_E_NOT_SUPPORTED, 0, false, &ans);
    EXPECT_EQ(ans.nCommType, ZT_PIPE_COMMTYPE_REQUEST) << "not understood: left at 1";

    uint32_t nUsable = 7;
    BuildPipeAnswer(req, 1, 0, 4, true, &ans);
    // The usable count is the smaller of what arrived and what the answer claims: 4 and 4 give 4,
    // 2 arrived of 4 give 2, 4 arrived with 1 claimed give 1.
    ASSERT_EQ(CheckPipeAnswer(req, ans, 4, &nUsable), ZT_OK);
    EXPECT_EQ(nUsable, 4u);
    ASSERT_EQ(CheckPipeAnswer(req, ans, 2, &nUsable), ZT_OK);
    EXPECT_EQ(nUsable, 2u) << "never more than arrived";
    BuildPipeAnswer(req, 1, 0, 1, true, &ans);
    ASSERT_EQ(CheckPipeAnswer(req, ans, 4, &nUsable), ZT_OK);
    EXPECT_EQ(nUsable, 1u) << "never more than the answer says";
    ZT_PIPE_MSG_HEAD late = ans;
    // The request has number 5, so 4 belongs to an earlier one. The count drops from 1 to 0, so a
    // caller cannot go on with the old value.
    late.nReqId = 4;
    EXPECT_EQ(CheckPipeAnswer(req, late, 4, &nUsable), ZT_E_BAD_PACKET);
    EXPECT_EQ(nUsable, 0u);
    ZT_PIPE_MSG_HEAD other = ans;
    other.nSubType = 2;
    EXPECT_EQ(CheckPipeAnswer(req, other, 4, &nUsable), ZT_E_BAD_PACKET);
    BuildPipeAnswer(req, 1, 0, 0, false, &ans);
    // An answer marked not understood but with state 0 carries no error to report, so it is
    // refused as a bad packet.
    EXPECT_EQ(CheckPipeAnswer(req, ans, 0, &nUsable), ZT_E_BAD_PACKET);
}

TEST(PipeMessage, EventBatchesHoldOneToTenThousandWholeEntries) {
    auto batch = [](uint32_t nLength) {
        ZT_PIPE_MSG_HEAD h = Request(2, 3, nLength);
        return h;
    };
    uint32_t n = 0;
    // An entry is 140 bytes, so the count is nLength / 140. 141 is not a whole number of entries,
    // and 280 claims two entries where one arrived.
    EXPECT_EQ(CheckPipeEventBatch(batch(140), 140, &n), ZT_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(CheckPipeEventBatch(batch(140 * 10000), 140 * 10000, &n), ZT_OK);
    EXPECT_EQ(n, 10000u);
    EXPECT_EQ(CheckPipeEventBatch(batch(0), 0, &n), ZT_E_BAD_PACKET);
    EXPECT_EQ(CheckPipeEventBatch(batch(141), 141, &n), ZT_E_BAD_PACKET);
    EXPECT_EQ(CheckPipeEventBatch(batch(140 * 10001), 140 * 10001, &n), ZT_E_BAD_PACKET);
    EXPECT_EQ(CheckPipeEventBatch(batch(280), 140, &n), ZT_E_BAD_PACKET)
        << "entries that did not arrive";
    // A refused batch leaves 0 here, not the 10000 of the last good one.
    EXPECT_EQ(n, 0u);
    ZT_PIPE_MSG_HEAD wrong = batch(140);
    wrong.nSubType = 1;
    EXPECT_EQ(CheckPipeEventBatch(wrong, 140, &n), ZT_E_BAD_PACKET);
}

TEST(PipeNames, SerialFromTheDeviceLogId) {
    struct Case {
        const char* owner;
        const char* serial;  // null: refused
    };
    // The serial lies between the first '(' and the first ')' after it, so later parentheses are
    // ignored. An empty serial is refused like a missing parenthesis.
    const Case cases[] = {
        {"M(S)", "S"},
        {"ZT-GE500C(00A1B2)", "00A1B2"},
        {"Model (with) (SN1)", "with"},
        {"A)B(C)", "C"},  // the ')' before the '(' is not the end
        {"M()", nullptr},
        {"M(S", nullptr},
        {"MS", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // A refused owner must leave the caller's string as it was.
        std::string serial = "unchanged";
        ZT_STATUS nRet = PipeSerialFromOwner(c.owner, serial);
        if (c.serial == nullptr) {
            EXPECT_EQ(nRet, ZT_E_INVALID_PARAM) << c.owner;
            EXPECT_EQ(serial, "unchanged");
        } else {
            EXPECT_EQ(nRet, ZT_OK) << c.owner;
            EXPECT_EQ(serial, c.serial) << c.owner;
        }
    }
}

// Serial numbers are text from the camera: as file names they stay inside the directory, and
// two different serials (or a request and an event pipe) never share a socket.
TEST(PipeNames, SocketFileNamesAreSafeAndDistinct) {
    std::string name;
    ASSERT_EQ(PipeSocketFileName("S", PipeKind::Request, name), ZT_OK);
    EXPECT_EQ(name, "pipe-S.req");
    ASSERT_EQ(PipeSocketFileName("S", PipeKind::Event, name), ZT_OK);
    EXPECT_EQ(name, "pipe-S.event");
    ASSERT_EQ(PipeSocketFileName("../../etc/x y", PipeKind::Request, name), ZT_OK);
    // Dots, slashes and spaces become % and two hex digits, so the text cannot climb out of the
    // directory. The one plain dot is that of the suffix.
    EXPECT_EQ(name, "pipe-%2E%2E%2F%2E%2E%2Fetc%2Fx%20y.req");
    EXPECT_EQ(PipeSocketFileName("", PipeKind::Request, name), ZT_E_INVALID_PARAM);

    // Picked to collide under a weaker scheme: "a b" becomes a%20b, so the % of the serial "a%20b"
    // must be escaped too, and "S.event" as a request must differ from the event pipe of "S".
    const char* serials[] = {"a b", "a_b",    "a%20b", "a.b",     "a/b",  "A",
                             "a",   "SEvent", "S",     "S.event", "\xff", "\x01"};
    std::set<std::string> names;
    for (const char* s : serials)
        for (PipeKind kind : {PipeKind::Request, PipeKind::Event}) {
            ASSERT_EQ(PipeSocketFileName(s, kind, name), ZT_OK);
            EXPECT_EQ(name.find('/'), std::string::npos) << s;
            EXPECT_EQ(name.find_first_of(" \x01\xff"), std::string::npos) << s;
            // insert reports false for a name already in the set, so all 12 * 2 = 24 names must
            // differ.
            EXPECT_TRUE(names.insert(name).second) << "shared name " << name;
        }
}
