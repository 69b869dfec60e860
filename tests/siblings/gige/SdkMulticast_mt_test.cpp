// Multicast receive: a controlling handle points the device's stream channel at a group, a
// monitor joins the same group without touching the device, both receive what the device
// sends there, and stopping leaves the group. Runs in a network namespace of its own, whose
// loopback interface carries the group: nothing leaves the machine, and the host's loopback
// flags stay as they are.
#include "GvspPeer.h"
#include "RegisterDevice.h"
#include "SdkLibrary.h"
#include "kit/PrivateNetwork.h"

using gige_test::SdkLibrary;
using namespace gevproto;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kGroup = 0xEFFF0A01;  // 239.255.10.1
constexpr uint16_t kGroupPort = 50123;
constexpr uint32_t kWidth = 32, kHeight = 8, kStride = 128;

using tessaro_test::EnterPrivateNetwork;
using tessaro_test::LoopbackInGroup;

class SdkMulticast : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why = EnterPrivateNetwork();
        if (!why.empty())
            GTEST_SKIP() << "multicast receive not tested: " << why;
        ASSERT_TRUE(lib.Loaded());
        // In this namespace the fixed GVCP port is ours, so the status entries that take
        // only an address can be tried as well.
        dev = std::make_unique<gige_test::RegisterDevice>(kLoopback, 3956);
        ASSERT_TRUE(dev->Ok());
        dev->SetWord(reg::kNumStreamChannels, 1);
        dev->Start();
    }
    void TearDown() override {
        for (void* h : handles)
            lib.ZT_GEV_DestroyHandle(h);
    }
    void* Connect(uint32_t access) {
        void* h = nullptr;
        EXPECT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
        ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback, 3956);
        EXPECT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, access, 0), ZT_OK);
        if (h)
            handles.push_back(h);
        return h;
    }
    uint32_t Start(void* h) {
        ZT_GEV_STREAM_PARAM p{};
        p.nWidth = kWidth;
        p.nHeight = kHeight;
        p.nPixelFormat = 0x01080001;
        p.nPayloadSize = kWidth * kHeight;
        return lib.ZT_GEV_StartAcquisitionEx(h, 0, &p);
    }
    std::vector<uint8_t> Frame(void* h, uint32_t timeoutMs, uint64_t* number) {
        gevsdk::FrameOutHead out{};
        ZT_GEV_FRAME_INFO rec{};
        if (lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, timeoutMs) != ZT_OK)
            return {};
        std::vector<uint8_t> data(out.pBufAddr, out.pBufAddr + rec.nFrameLen);
        *number = rec.nFrameNum;
        EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
        return data;
    }

    SdkLibrary lib;
    std::unique_ptr<gige_test::RegisterDevice> dev;
    std::vector<void*> handles;
};

}  // namespace

TEST_F(SdkMulticast, ControllerAndMonitorReceiveTheGroupAndLeaveIt) {
    void* ctl = Connect(3);
    void* mon = Connect(7);
    ASSERT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(ctl, 0, gevsdk::kTransmissionMulticast, kGroup,
                                               kGroupPort),
              ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(mon, 0, gevsdk::kTransmissionMulticast, kGroup,
                                               kGroupPort),
              ZT_OK);
    ASSERT_EQ(Start(mon), ZT_OK);
    EXPECT_TRUE(dev->Writes(reg::StreamReg(0, reg::kScdaOffset)).empty())
        << "a monitor leaves the channel alone";
    ASSERT_EQ(Start(ctl), ZT_OK);
    // The destination is the group and its port, as a device streams to a group.
    EXPECT_EQ(dev->Word(reg::StreamReg(0, reg::kScdaOffset)), kGroup);
    EXPECT_EQ(dev->Word(reg::StreamReg(0, reg::kScpOffset)), kGroupPort);
    EXPECT_TRUE(LoopbackInGroup(kGroup));
    EXPECT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(ctl, 0, gevsdk::kTransmissionUnicast, 0, 0),
              ZT_E_BAD_STATE)
        << "not while receiving";

    uint32_t ip = 0, port = 0;
    bool on = false;
    ASSERT_EQ(lib.ZT_GEV_GetMulticastStatusEx(ctl, 0, &ip, &port, &on), ZT_OK);
    EXPECT_TRUE(on);
    EXPECT_EQ(ip, kGroup);
    EXPECT_EQ(port, kGroupPort);
    ASSERT_EQ(lib.ZT_GEV_GetMulticastStatus(kLoopback, kLoopback, &ip, &port, &on), ZT_OK);
    EXPECT_TRUE(on);
    EXPECT_EQ(ip, kGroup);

    gige_test::GvspSender cam;
    ASSERT_TRUE(cam.MulticastVia(kLoopback));
    std::vector<uint8_t> image(kWidth * kHeight);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 5 + 1);
    // A sender at another address sends to the group first: not the device, not taken.
    {
        gige_test::GvspSender stranger(0x7F000002);
        ASSERT_TRUE(stranger.MulticastVia(kLoopback));
        std::vector<uint8_t> other(image.size(), 0xAA);
        stranger.SendFrame({kGroup, kGroupPort}, 1, kWidth, kHeight, other, kStride, {});
    }
    cam.SendFrame({kGroup, kGroupPort}, 2, kWidth, kHeight, image, kStride, {});
    for (void* h : {ctl, mon}) {
        uint64_t number = 0;
        EXPECT_EQ(Frame(h, 3000, &number), image) << (h == ctl ? "controller" : "monitor");
        EXPECT_EQ(number, 2u);
    }

    // The monitor stops first: the group stays joined for the controller.
    ASSERT_EQ(lib.ZT_GEV_StopAcquisitionEx(mon, 0), ZT_OK);
    EXPECT_TRUE(LoopbackInGroup(kGroup));
    EXPECT_TRUE(dev->Writes(reg::StreamReg(0, reg::kScpOffset)).size() == 1)
        << "only the controller's start";
    ASSERT_EQ(lib.ZT_GEV_StopAcquisitionEx(ctl, 0), ZT_OK);
    EXPECT_FALSE(LoopbackInGroup(kGroup));
    EXPECT_EQ(dev->Word(reg::StreamReg(0, reg::kScpOffset)), 0u) << "the channel is stopped";

    // Back to unicast: the next start points the channel at this host again.
    ASSERT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(ctl, 0, gevsdk::kTransmissionUnicast, 0, 0), ZT_OK);
    ASSERT_EQ(Start(ctl), ZT_OK);
    EXPECT_EQ(dev->Word(reg::StreamReg(0, reg::kScdaOffset)), kLoopback);
    EXPECT_FALSE(LoopbackInGroup(kGroup));
    EXPECT_EQ(lib.ZT_GEV_StopAcquisitionEx(ctl, 0), ZT_OK);
}

TEST_F(SdkMulticast, OnlyAGroupAndAPortAreTakenAndADisconnectionLeaves) {
    void* ctl = Connect(3);
    const struct {
        uint32_t type, ip;
        uint16_t port;
        uint32_t status;
    } cases[] = {
        {gevsdk::kTransmissionMulticast, kLoopback, kGroupPort, ZT_E_INVALID_PARAM},  // no group
        {gevsdk::kTransmissionMulticast, 0xF0000001, kGroupPort,
         ZT_E_INVALID_PARAM},  // above the groups
        {gevsdk::kTransmissionMulticast, 0, kGroupPort, ZT_E_INVALID_PARAM},
        {gevsdk::kTransmissionMulticast, kGroup, 0, ZT_E_INVALID_PARAM},  // port shared: named
        {2, kGroup, kGroupPort, ZT_E_INVALID_PARAM},
        {gevsdk::kTransmissionMulticast, 0xE0000001, 1, ZT_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        EXPECT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(ctl, 0, c.type, c.ip, c.port), c.status);
    }
    EXPECT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(ctl, 1, gevsdk::kTransmissionMulticast, kGroup,
                                               kGroupPort),
              ZT_E_INVALID_PARAM)
        << "one channel only";
    EXPECT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(nullptr, 0, gevsdk::kTransmissionMulticast, kGroup,
                                               kGroupPort),
              ZT_E_HANDLE);
    // The plain form is channel 0; a disconnection while receiving leaves the group too.
    EXPECT_EQ(
        lib.ZT_GEV_SetTransmissionType(ctl, gevsdk::kTransmissionMulticast, kGroup, kGroupPort),
        ZT_OK);
    ASSERT_EQ(Start(ctl), ZT_OK);
    EXPECT_EQ(dev->Word(reg::StreamReg(0, reg::kScdaOffset)), kGroup);
    EXPECT_TRUE(LoopbackInGroup(kGroup));
    EXPECT_EQ(lib.ZT_GEV_DisConnectDevice(ctl), ZT_OK);
    EXPECT_FALSE(LoopbackInGroup(kGroup));
}
