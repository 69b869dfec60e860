// Two GigE Vision cameras on loopback claiming one IP with different serial numbers. The fake
// camera holds the fixed GVCP port, so two cannot run at once: a discovery responder of this
// test's own answers from 127.0.0.1:3956 with two acknowledges instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackGigEDiscovery.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "kit/LogCapture.h"
#include "proto/DeviceInfo.h"
#include "proto/GvcpWire.h"
#include "proto/UdpSocket.h"

using namespace nsTessaro;

namespace {

constexpr uint32_t kLo = 0x7F000001;

class TwinDiscoveryResponder {
public:
    TwinDiscoveryResponder(const char* pSerialA, const char* pSerialB) : m_serials{pSerialA, pSerialB} {
        // The same lock file the fake camera helper takes for the port.
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
        m_nLock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_nLock >= 0) ::flock(m_nLock, LOCK_EX);
        if (m_sock.Open(kLo, 3956) != gevproto::kOk) return;
        m_thread = std::thread([this] { Run(); });
    }
    ~TwinDiscoveryResponder() {
        m_bStop = true;
        m_sock.Interrupt();
        if (m_thread.joinable()) m_thread.join();
        m_sock.Close();
        if (m_nLock >= 0) ::close(m_nLock);
    }
    bool Running() const { return m_thread.joinable(); }
    int Answered() const { return m_nAnswered.load(); }

private:
    void Run() {
        uint8_t buf[1500];
        while (!m_bStop) {
            size_t got = 0;
            gevproto::Endpoint from;
            if (m_sock.Receive(buf, sizeof buf, &got, &from, 50) != gevproto::kOk) continue;
            gevproto::GvcpCmdHeader h;
            if (!gevproto::ParseCmdHeader(buf, got, &h) || h.command != gevproto::kDiscoveryCmd) continue;
            for (size_t i = 0; i < 2; ++i) {
                gevproto::DeviceInfo d;
                d.versionMajor = 2;
                d.macHigh = 0x0011;
                d.macLow = 0x22334400u + uint32_t(i);  // two devices, one address
                d.ipConfigOptions = 0x7;
                d.ipConfigCurrent = 0x5;
                d.ip = kLo;
                d.subnetMask = 0xFF000000u;
                std::strncpy(d.manufacturer, "Tessaro Test", sizeof(d.manufacturer) - 1);
                std::strncpy(d.model, "Twin", sizeof(d.model) - 1);
                std::strncpy(d.serialNumber, m_serials[i], sizeof(d.serialNumber) - 1);
                std::vector<uint8_t> ack(gevproto::kGvcpHeaderSize + gevproto::kDiscoveryAckSize);
                gevproto::GvcpAckHeader a{gevproto::kGvcpSuccess, gevproto::kDiscoveryAck,
                                          uint16_t(gevproto::kDiscoveryAckSize), h.reqId};
                gevproto::WriteAckHeader(ack.data(), a);
                gevproto::WriteDiscoveryPayload(d, ack.data() + gevproto::kGvcpHeaderSize);
                m_sock.SendTo(from, ack.data(), ack.size());
            }
            ++m_nAnswered;
        }
    }

    const char* m_serials[2];
    int m_nLock = -1;
    gevproto::UdpSocket m_sock;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nAnswered{0};
    std::thread m_thread;
};

std::string SerialOf(const ZT_TS_DEVICE_INFO* p) {
    const ZT_GIGE_DEVICE_INFO& g = p->SpecialInfo.stGigEInfo;
    return std::string(g.chSerialNumber, strnlen(g.chSerialNumber, sizeof(g.chSerialNumber)));
}

}  // namespace

TEST(GigEIpConflict, TwoCamerasOnOneAddressAreBothListedAndReportedAsAConflict) {
    tessaro_test::LoopbackGigEDiscovery loopback;
    ASSERT_TRUE(loopback.Ok());
    TwinDiscoveryResponder responder("TSR-TWIN-A", "TSR-TWIN-B");
    ASSERT_TRUE(responder.Running()) << "the GVCP port of 127.0.0.1 is taken";

    CDeviceEnumManager manager;
    ASSERT_EQ(manager.Init(), ZT_OK);
    ZT_TS_DEVICE_INFO_LIST list = {};
    ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_GIGE, &list, nullptr, kNoSort), ZT_OK);
    EXPECT_GE(responder.Answered(), 1);
    const ZT_TS_DEVICE_INFO* pA = nullptr;
    const ZT_TS_DEVICE_INFO* pB = nullptr;
    for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
        if (SerialOf(list.pDeviceInfo[i]) == "TSR-TWIN-A") pA = list.pDeviceInfo[i];
        if (SerialOf(list.pDeviceInfo[i]) == "TSR-TWIN-B") pB = list.pDeviceInfo[i];
    }
    ASSERT_NE(pA, nullptr);
    ASSERT_NE(pB, nullptr);
    EXPECT_EQ(pA->SpecialInfo.stGigEInfo.nCurrentIp, kLo);
    EXPECT_EQ(pB->SpecialInfo.stGigEInfo.nCurrentIp, kLo);

    tessaro_test::LogCapture log;
    EXPECT_EQ(manager.CheckIpConflict(pA), ZT_E_IP_CONFLICT);
    EXPECT_TRUE(log.Contains("IP Conflict!"));
    EXPECT_TRUE(log.Contains("TSR-TWIN-B")) << "the other camera is named";
    EXPECT_EQ(manager.CheckIpConflict(pB), ZT_E_IP_CONFLICT);

    // A camera on another address has no conflict.
    ZT_TS_DEVICE_INFO other;
    std::memcpy(&other, pA, sizeof(other));
    other.SpecialInfo.stGigEInfo.nCurrentIp = kLo + 1;
    EXPECT_EQ(manager.CheckIpConflict(&other), ZT_OK);
    manager.DeInit();
}
