// The packet-size probe through ZT_TS_GetOptimalPacketSize against a camera of the test's own
// with two stream channels, whose test packets pass a path of a known limit: the size found on
// each channel, left in that channel only, and the channel selector put back after a probe on
// the second channel.
#include "GrabEndToEnd.h"
#include "OwnGigECamera.h"

#include "proto/UdpSocket.h"

using namespace e2e_test;
using namespace gevproto;

namespace {

::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

// Test packets larger than this never arrive, as over a path of this MTU.
constexpr uint32_t kPathLimit = 3000;
constexpr uint32_t kIpUdpHeader = 28;

class PacketSizeProbe : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(m_sender.Open(0x7F000001, 0), kOk);
        // A write with the fire-test bit sends one datagram of the size asked (IP and UDP
        // headers included) to the channel's destination, if the path takes it.
        m_pCam = std::make_unique<OwnGigECamera>(2, [this](uint32_t nAddress) {
            for (uint32_t c = 0; c < 2; ++c) {
                if (nAddress != reg::StreamReg(c, reg::kScpsOffset))
                    continue;
                const uint32_t nValue = m_pCam->Dev().WordLocked(nAddress);
                const uint32_t nSize = nValue & 0xFFFF;
                const Endpoint to{
                    m_pCam->Dev().WordLocked(reg::StreamReg(c, reg::kScdaOffset)),
                    uint16_t(m_pCam->Dev().WordLocked(reg::StreamReg(c, reg::kScpOffset)) &
                             0xFFFF)};
                if ((nValue & reg::kScpsFireTest) == 0 || nSize > kPathLimit ||
                    nSize <= kIpUdpHeader || to.port == 0)
                    continue;
                const std::vector<uint8_t> packet(nSize - kIpUdpHeader, 0x5A);
                m_sender.SendTo(to, packet.data(), packet.size());
            }
        });
        ASSERT_TRUE(m_pCam->Ok()) << "the camera could not take 127.0.0.1:3956";
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ZT_TS_DEVICE_INFO info{};
        ASSERT_TRUE(FindGigECamera(kOwnSerial, &info));
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);
        ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    }
    void TearDown() override {
        CloseAndFinalize(h, HasFailure());
        m_pCam.reset();
    }
    uint32_t Scps(uint32_t c) {
        return m_pCam->Dev().Word(reg::StreamReg(c, reg::kScpsOffset)) & 0xFFFF;
    }
    size_t Probes(uint32_t c) {
        size_t n = 0;
        for (uint32_t v : m_pCam->Dev().Writes(reg::StreamReg(c, reg::kScpsOffset)))
            n += (v & reg::kScpsFireTest) != 0;
        return n;
    }

    UdpSocket m_sender;
    std::unique_ptr<OwnGigECamera> m_pCam;
    void* h = nullptr;
};

TEST_F(PacketSizeProbe, EachChannelGetsItsOwnSizeAndTheSelectorIsPutBack) {
    void* hSecond = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(h, 1, &hSecond), ZT_OK);
    ASSERT_EQ(ZT_TS_GetOptimalPacketSize(hSecond), int32_t(kPathLimit));
    EXPECT_EQ(Scps(1), kPathLimit) << "the size found is left in the channel probed";
    EXPECT_EQ(Scps(0), 1500u) << "the other channel keeps its own";
    EXPECT_GT(Probes(1), 0u);
    EXPECT_EQ(Probes(0), 0u);
    const std::vector<uint32_t> selector = m_pCam->Dev().Writes(kRegGevChannelSelector);
    EXPECT_EQ(selector, (std::vector<uint32_t>{1, 0})) << "selected for the probe, then put back";
    EXPECT_EQ(m_pCam->Dev().Word(kRegGevChannelSelector), 0u);

    // The device handle probes the first channel without touching the selector.
    ASSERT_EQ(ZT_TS_GetOptimalPacketSize(h), int32_t(kPathLimit));
    EXPECT_GT(Probes(0), 0u);
    EXPECT_EQ(m_pCam->Dev().Writes(kRegGevChannelSelector).size(), 2u);

    // The second channel grabbing: its probe is refused and the selector stays.
    uint32_t nFailed = 0xFFFFFFFF;
    ASSERT_EQ(ZT_TS_StartMultiGrabbing(h, 0x2, &nFailed), ZT_OK);
    EXPECT_EQ(ZT_TS_GetOptimalPacketSize(hSecond), int32_t(ZT_E_BAD_STATE));
    EXPECT_EQ(m_pCam->Dev().Writes(kRegGevChannelSelector).size(), 2u);
    EXPECT_EQ(ZT_TS_StopMultiGrabbing(h), ZT_OK);
}

}  // namespace
