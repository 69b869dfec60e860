// The GigE network exports through libTessaro.so against GVCP responders of the test's own on
// 127.0.0.x, port 3956: FORCEIP as the camera receives it, forcing every camera's address
// (a held camera keeps its own), and action commands whose acknowledges each caller gets for
// its own command, also while another thread issues commands.
#include "GrabEndToEnd.h"
#include "PortLock.h"

#include "proto/Bootstrap.h"
#include "proto/DeviceInfo.h"
#include "proto/GvcpWire.h"
#include "proto/UdpSocket.h"

#include <atomic>
#include <map>
#include <thread>

using namespace e2e_test;
using namespace gevproto;

namespace {

::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

constexpr uint32_t Lo(uint32_t nLast) {
    return 0x7F000000u | nLast;
}
constexpr uint32_t kMask8 = 0xFF000000u;
constexpr uint32_t kGateway = Lo(254);

// One camera's control channel at ip:3956: answers the CCP read, FORCEIP (recorded) and
// ACTION_CMD; the discovery answers of the cameras it stands for, when it has any.
class Responder {
  public:
    // nCcp is the value every CCP read is answered with; the default 0 stands for a camera nobody
    // controls. m_bOk is settled before the thread starts, so Ok() needs no lock. The thread
    // starts even when the port could not be taken, which lets the destructor join without asking.
    explicit Responder(uint32_t nIp, uint32_t nCcp = 0) : m_nCcp(nCcp) {
        m_bOk = m_sock.Open(nIp, 3956) == kOk;
        m_thread = std::thread([this] { Run(); });
    }
    // The flag is set before the interrupt, so a Run woken by it finds the flag and leaves its
    // loop. The join has to end before the socket and the lists that Run uses are destroyed.
    ~Responder() {
        m_bStop = true;
        m_sock.Interrupt();
        m_thread.join();
    }
    bool Ok() const { return m_bOk; }
    // The thread is already running when a test calls this, hence the lock. The new list replaces
    // the old one; until the first call a discovery command gets no reply.
    void AnswerDiscovery(std::vector<DeviceInfo> devices) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecDiscovery = std::move(devices);
    }
    // Payloads of the FORCEIP commands received.
    std::vector<std::vector<uint8_t>> Forced() {
        // Hands out a copy made under the lock, so a test can index it while Run may still be
        // adding to the original.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vecForced;
    }
    int Actions() const { return m_nActions.load(); }

  private:
    static std::vector<uint8_t> Ack(uint16_t nAnswer, uint16_t nId,
                                    const std::vector<uint8_t>& body = {}) {
        // Eight bytes of header with status 0, then the body. The request id is the command's own,
        // which is how the sender matches the answer to what it asked.
        std::vector<uint8_t> v(8);
        WriteAckHeader(v.data(), GvcpAckHeader{0, nAnswer, uint16_t(body.size()), nId});
        v.insert(v.end(), body.begin(), body.end());
        return v;
    }
    void Run() {
        uint8_t buf[1500];
        while (!m_bStop) {
            size_t nGot = 0;
            Endpoint from;
            GvcpCmdHeader h;
            // A wait that ends without a datagram, or one that is no command, goes back to the
            // loop condition; this is also how a stop gets noticed on a quiet socket.
            if (m_sock.Receive(buf, sizeof buf, &nGot, &from, 50) != kOk ||
                !ParseCmdHeader(buf, nGot, &h))
                continue;
            // The payload follows the 8-byte command header.
            const uint8_t* p = buf + 8;
            std::vector<std::vector<uint8_t>> replies;
            {
                // Replies are only built under the lock and go out after it is released, so
                // sending never holds up a test thread in Forced() or AnswerDiscovery().
                std::lock_guard<std::mutex> lock(m_mutex);
                if (h.command == kDiscoveryCmd) {
                    // One datagram for each camera stood for, all with the same request id, so a
                    // single responder can look like several cameras.
                    for (const DeviceInfo& d : m_vecDiscovery) {
                        std::vector<uint8_t> body(kDiscoveryAckSize);
                        WriteDiscoveryPayload(d, body.data());
                        replies.push_back(Ack(kDiscoveryAck, h.reqId, body));
                    }
                } else if (h.command == kReadRegCmd && h.length == 4 && Rd32(p) == reg::kCcp) {
                    // Only a read of exactly one register, the CCP, gets here. Reads of other
                    // registers or of several at once stay unanswered.
                    std::vector<uint8_t> body(4);
                    Wr32(body.data(), m_nCcp);
                    replies.push_back(Ack(kReadRegAck, h.reqId, body));
                } else if (h.command == kForceIpCmd) {
                    // Recorded before the acknowledge is sent, so a test whose force has succeeded
                    // is sure to find the payload in Forced().
                    m_vecForced.emplace_back(p, p + h.length);
                    replies.push_back(Ack(kForceIpAck, h.reqId));
                } else if (h.command == kActionCmd) {
                    // Counted before the acknowledge goes out, so the count already includes every
                    // command whose answer a caller has seen.
                    ++m_nActions;
                    replies.push_back(Ack(kActionAck, h.reqId));
                }
            }
            for (const auto& r : replies)
                m_sock.SendTo(from, r.data(), r.size());
        }
    }

    const uint32_t m_nCcp;
    UdpSocket m_sock;
    bool m_bOk = false;
    std::mutex m_mutex;
    // This list and m_vecForced are shared between Run and the test thread and are touched only
    // under m_mutex.
    std::vector<DeviceInfo> m_vecDiscovery;
    std::vector<std::vector<uint8_t>> m_vecForced;
    std::atomic<int> m_nActions{0};
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The cameras made here differ only in address, low MAC part and serial; the mask and gateway are
// common to all, so the tests can tell values kept from the camera from values passed in.
DeviceInfo Camera(uint32_t nIp, uint32_t nMacLow, const char* pSerial) {
    DeviceInfo d;
    d.versionMajor = 1;
    d.macHigh = 0x00AA;
    d.macLow = nMacLow;
    d.ipConfigOptions = d.ipConfigCurrent = 0x5;
    d.ip = nIp;
    d.subnetMask = kMask8;
    d.gateway = kGateway;
    std::snprintf(d.manufacturer, sizeof d.manufacturer, "Tessaro");
    std::snprintf(d.model, sizeof d.model, "Responder");
    std::snprintf(d.serialNumber, sizeof d.serialNumber, "%s", pSerial);
    return d;
}

// The FORCEIP fields a camera takes: MAC, address, mask, gateway.
struct Forced {
    uint32_t nMacLow, nIp, nMask, nGateway;
};
// The last field is read at offset 52 and ends at 56, so a shorter payload gives all zeros instead
// of a read past its end, and the comparisons in the tests then fail.
Forced FieldsOf(const std::vector<uint8_t>& v) {
    return v.size() < 56 ? Forced{0, 0, 0, 0}
                         : Forced{Rd32(&v[4]), Rd32(&v[20]), Rd32(&v[36]), Rd32(&v[52])};
}

// The library started and the port's lock held (responders take the fixed port) for one test.
class Responders : public ::testing::Test {
  protected:
    // The lock comes first and is a member, so it is held before any test body opens port 3956 and
    // until after TearDown.
    void SetUp() override {
        ASSERT_EQ(m_lock.Acquire(60000), ZT_OK);
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    }
    // The responders are locals of the test body and already gone here, so the library has to
    // finalize without any camera answering.
    void TearDown() override { EXPECT_EQ(ZT_TS_Finalize(), ZT_OK); }
    simgige::PortLock m_lock;
};

TEST_F(Responders, ForceIpReachesTheCameraAndAFailureKeepsTheAddress) {
    Responder cam(Lo(5));
    ASSERT_TRUE(cam.Ok());
    ZT_TS_DEVICE_INFO info{};
    // The record is filled by hand, without a discovery, and the handle is never opened, since
    // forcing an address needs a closed camera.
    info.nTLayerType = ZT_TLAYER_GIGE;
    info.nMacAddrHigh = 0x00AA;
    info.nMacAddrLow = 0x11223344;
    info.SpecialInfo.stGigEInfo.nCurrentIp = Lo(5);
    info.SpecialInfo.stGigEInfo.nCurrentSubNetMask = kMask8;
    info.SpecialInfo.stGigEInfo.nNetExport = Lo(1);
    void* h = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);
    // Mask and gateway differ from those in the record, so the checks below show that the
    // arguments were sent and not the record's values.
    ASSERT_EQ(ZT_GIGE_ForceIpEx(h, Lo(9), 0xFFFF0000u, Lo(200)), ZT_OK);
    ASSERT_EQ(cam.Forced().size(), 1u);
    const Forced f = FieldsOf(cam.Forced()[0]);
    EXPECT_EQ(f.nMacLow, 0x11223344u);
    EXPECT_EQ(f.nIp, Lo(9));
    EXPECT_EQ(f.nMask, 0xFFFF0000u);
    EXPECT_EQ(f.nGateway, Lo(200));
    // The camera is at its new address now, where nobody answers: the force fails.
    EXPECT_NE(ZT_GIGE_ForceIp(h, Lo(10)), ZT_OK);
    EXPECT_EQ(cam.Forced().size(), 1u);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
}

TEST_F(Responders, ForcingAllGivesFreeAddressesAndLeavesHeldCamerasAlone) {
    // Stands at the adapter's address and answers discovery for all three cameras; the other
    // responders answer the CCP read and FORCEIP at their own addresses.
    Responder discovery(Lo(1));
    Responder camA(Lo(5));
    Responder camB(Lo(6));
    Responder held(Lo(7), reg::kCcpControl);
    ASSERT_TRUE(discovery.Ok() && camA.Ok() && camB.Ok() && held.Ok());
    discovery.AnswerDiscovery(
        {Camera(Lo(5), 0x51, "RSPA"), Camera(Lo(6), 0x52, "RSPB"), Camera(Lo(7), 0x53, "RSPC")});

    ASSERT_EQ(ZT_GIGE_ForceAllIPAddressesAutomatically(0, 0), ZT_OK);
    ASSERT_EQ(camA.Forced().size(), 1u);
    ASSERT_EQ(camB.Forced().size(), 1u);
    EXPECT_TRUE(held.Forced().empty()) << "someone holds it: re-addressing would cut them off";
    const Forced a = FieldsOf(camA.Forced()[0]);
    const Forced b = FieldsOf(camB.Forced()[0]);
    // The adapter is 127.0.0.1; .5 to .7 are taken by the cameras themselves.
    EXPECT_EQ(a.nIp, Lo(2));
    // The second camera gets .3 because .2 has just been given to the first, although no camera
    // answers there yet.
    EXPECT_EQ(b.nIp, Lo(3));
    EXPECT_EQ(a.nMask, kMask8) << "a mask of 0 keeps the camera's own";
    EXPECT_EQ(a.nGateway, kGateway);
    EXPECT_EQ(a.nMacLow, 0x51u);
    EXPECT_EQ(b.nMacLow, 0x52u);
}

TEST_F(Responders, ForcingAllReportsTheFirstFailure) {
    Responder discovery(Lo(1));
    Responder camA(Lo(5));
    ASSERT_TRUE(discovery.Ok() && camA.Ok());
    // The second camera answers discovery but nothing else.
    discovery.AnswerDiscovery({Camera(Lo(5), 0x51, "RSPA"), Camera(Lo(6), 0x52, "RSPB")});
    EXPECT_NE(ZT_GIGE_ForceAllIPAddressesAutomatically(kMask8, kGateway), ZT_OK);
    EXPECT_EQ(camA.Forced().size(), 1u) << "the others are still addressed";
}

TEST_F(Responders, ActionCommandResultsBelongToTheirCaller) {
    Responder camA(Lo(5));
    Responder camB(Lo(6));
    ASSERT_TRUE(camA.Ok() && camB.Ok());
    ZT_TS_ACTION_COMMAND_RESULT_LIST list{};
    ZT_TS_ACTION_COMMAND_INFO cmd{};
    EXPECT_EQ(ZT_GIGE_IssueActionCommand(nullptr, &list), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_GIGE_IssueActionCommand(&cmd, &list), ZT_E_INVALID_PARAM) << "no entries to fill";
    std::vector<ZT_TS_ACTION_COMMAND_RESULT> entries(ZT_GIGE_MAX_ACTION_RESULTS);
    list.pResults = entries.data();
    // A leading zero, a missing octet, a trailing space and a fifth octet. The list has entries by
    // now, so its being empty no longer explains the refusal.
    for (const char* pBad : {"127.0.0.05", "127.0.0", "127.0.0.5 ", "1.2.3.4.5"}) {
        cmd.pBroadcastAddress = pBad;
        EXPECT_EQ(ZT_GIGE_IssueActionCommand(&cmd, &list), ZT_E_INVALID_PARAM) << pBad;
    }

    // Two threads, one camera each: every answer a thread gets is its own camera's.
    std::atomic<int> nWrong{0};
    // Each thread has its own entries and list; only the atomic counter is shared. The results are
    // read only after the count is known to be 1.
    auto issue = [&nWrong](const char* pAddress) {
        std::vector<ZT_TS_ACTION_COMMAND_RESULT> mine(ZT_GIGE_MAX_ACTION_RESULTS);
        ZT_TS_ACTION_COMMAND_RESULT_LIST results{};
        results.pResults = mine.data();
        ZT_TS_ACTION_COMMAND_INFO info{};
        info.nDeviceKey = 1;
        info.nGroupKey = 2;
        info.nGroupMask = 3;
        info.pBroadcastAddress = pAddress;
        info.nTimeoutMs = 100;
        info.bAckRequired = 1;
        for (int i = 0; i < 10; ++i) {
            if (ZT_GIGE_IssueActionCommand(&info, &results) != ZT_OK || results.nNumResults != 1 ||
                std::strcmp(results.pResults[0].strDeviceAddress, pAddress) != 0 ||
                results.pResults[0].nStatus != ZT_OK) {
                ++nWrong;
            }
        }
    };
    std::thread a(issue, "127.0.0.5");
    std::thread b(issue, "127.0.0.6");
    a.join();
    b.join();
    EXPECT_EQ(nWrong.load(), 0);
    // Exactly ten each: the refused commands above sent nothing here, and no command was repeated
    // or reached the other camera.
    EXPECT_EQ(camA.Actions(), 10);
    EXPECT_EQ(camB.Actions(), 10);
}

}  // namespace
