// Multicast through the exports against a camera of the test's own: a controlling handle
// points the camera's channel at a group, a monitor in the same process joins it without
// touching the camera, both receive the frame sent there, and the multicast status reads the
// channel. Runs in a network namespace of its own whose loopback carries the group.
#include "GrabEndToEnd.h"
#include "OwnGigECamera.h"
#include "kit/PrivateNetwork.h"

using namespace e2e_test;

namespace {

::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kGroup = 0xEFFF0A02;  // 239.255.10.2
constexpr uint16_t kGroupPort = 50124;
// Access modes as ZT_TS_OpenDevice takes them.
constexpr uint32_t kAccessControl = 3;
constexpr uint32_t kAccessMonitor = 7;

class GigEMulticast : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = tessaro_test::EnterPrivateNetwork();
        if (!why.empty())
            GTEST_SKIP() << "multicast through the exports not tested: " << why;
        m_pCam = std::make_unique<OwnGigECamera>(1);
        ASSERT_TRUE(m_pCam->Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        m_bStarted = true;
        ASSERT_TRUE(FindGigECamera(kOwnSerial, &m_stInfo));
    }
    void TearDown() override {
        if (!m_bStarted)
            return;
        for (void* h : m_vecHandles) {
            ZT_TS_CloseDevice(h);
            EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
        }
        CloseAndFinalize(nullptr, HasFailure());
        m_pCam.reset();
    }
    void* Open(uint32_t nAccess) {
        void* h = nullptr;
        EXPECT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
        if (h == nullptr)
            return nullptr;
        m_vecHandles.push_back(h);
        EXPECT_EQ(ZT_TS_OpenDevice(h, nAccess, 0), ZT_OK) << "access " << nAccess;
        return h;
    }
    static ZT_TS_TRANSMISSION_TYPE_INFO Type(uint32_t nType, uint32_t nIp, uint16_t nPort) {
        ZT_TS_TRANSMISSION_TYPE_INFO st{};
        st.nTransmissionType = nType;
        st.nDestIp = nIp;
        st.nDestPort = nPort;
        return st;
    }

    std::unique_ptr<OwnGigECamera> m_pCam;
    ZT_TS_DEVICE_INFO m_stInfo{};
    std::vector<void*> m_vecHandles;
    bool m_bStarted = false;
};

TEST_F(GigEMulticast, ControllerAndMonitorReceiveTheGroup) {
    using namespace gevproto;
    void* hCtl = Open(kAccessControl);
    void* hMon = Open(kAccessMonitor);
    ASSERT_TRUE(hCtl != nullptr && hMon != nullptr);
    ZT_TS_TRANSMISSION_TYPE_INFO stGroup = Type(ZT_GIGE_TRANSTYPE_MULTICAST, kGroup, kGroupPort);
    ASSERT_EQ(ZT_GIGE_SetTransmissionType(hCtl, &stGroup), ZT_OK);
    ASSERT_EQ(ZT_GIGE_SetTransmissionType(hMon, &stGroup), ZT_OK);

    ASSERT_EQ(ZT_TS_StartGrabbing(hMon), ZT_OK);
    EXPECT_TRUE(m_pCam->Dev().Writes(reg::StreamReg(0, reg::kScdaOffset)).empty())
        << "a monitor leaves the channel alone";
    EXPECT_TRUE(m_pCam->Dev().Writes(kRegAcquisition).empty()) << "nor does it start the camera";
    ASSERT_EQ(ZT_TS_StartGrabbing(hCtl), ZT_OK);
    EXPECT_EQ(m_pCam->Dev().Word(reg::StreamReg(0, reg::kScdaOffset)), kGroup);
    EXPECT_EQ(m_pCam->Dev().Word(reg::StreamReg(0, reg::kScpOffset)) & 0xFFFF, kGroupPort);
    EXPECT_TRUE(tessaro_test::LoopbackInGroup(kGroup));
    ZT_TS_TRANSMISSION_TYPE_INFO stUnicast = Type(ZT_GIGE_TRANSTYPE_UNICAST, 0, 0);
    EXPECT_NE(ZT_GIGE_SetTransmissionType(hCtl, &stUnicast), ZT_OK) << "not while receiving";

    bool bMulticast = false;
    const ZT_TS_DEVICE_INFO stBefore = m_stInfo;
    ASSERT_EQ(ZT_GIGE_GetMulticastStatus(&m_stInfo, &bMulticast), ZT_OK);
    EXPECT_TRUE(bMulticast);
    EXPECT_EQ(std::memcmp(&stBefore, &m_stInfo, sizeof(stBefore)), 0) << "the record is only read";

    // The camera's frame, sent to the group, reaches both handles.
    gige_test::GvspSender sender;
    ASSERT_TRUE(sender.MulticastVia(kLoopback));
    const std::vector<uint8_t> image = OwnGigECamera::Pattern(kOwnHeight, 9);
    const uint32_t nPacket = m_pCam->Dev().Word(reg::StreamReg(0, reg::kScpsOffset)) & 0xFFFF;
    ASSERT_GT(nPacket, 36u + 64u);
    sender.SendFrame({kGroup, kGroupPort}, 1, kOwnWidth, kOwnHeight, image, nPacket - 36u, {});
    for (void* h : {hCtl, hMon}) {
        std::vector<uint8_t> data(image.size());
        ZT_TS_FRAME_INFO info{};
        ASSERT_EQ(
            ZT_TS_GetOneFrameTimeout(h, data.data(), uint32_t(data.size()), &info, kFrameWaitMs),
            ZT_OK)
            << (h == hCtl ? "controller" : "monitor");
        EXPECT_EQ(data, image) << (h == hCtl ? "controller" : "monitor");
    }

    // The monitor stops first: the group stays joined for the controller.
    ASSERT_EQ(ZT_TS_StopGrabbing(hMon), ZT_OK);
    EXPECT_TRUE(tessaro_test::LoopbackInGroup(kGroup));
    ASSERT_EQ(ZT_TS_StopGrabbing(hCtl), ZT_OK);
    EXPECT_FALSE(tessaro_test::LoopbackInGroup(kGroup));

    // Back to unicast: the next start points the channel at this host again.
    ASSERT_EQ(ZT_GIGE_SetTransmissionType(hCtl, &stUnicast), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hCtl), ZT_OK);
    EXPECT_EQ(m_pCam->Dev().Word(reg::StreamReg(0, reg::kScdaOffset)), kLoopback);
    EXPECT_FALSE(tessaro_test::LoopbackInGroup(kGroup));
    ASSERT_EQ(ZT_TS_StopGrabbing(hCtl), ZT_OK);
    ASSERT_EQ(ZT_GIGE_GetMulticastStatus(&m_stInfo, &bMulticast), ZT_OK);
    EXPECT_FALSE(bMulticast);
}

}  // namespace
