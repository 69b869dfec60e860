// The transport library's entries against aravis's fake camera: discovery records, connection
// with access modes, registers, memory, the description, and the control-channel settings.
#include "FakeCamera.h"
#include "SdkLibrary.h"

#include "kit/TempDir.h"

#include "proto/Bootstrap.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

using gige_test::FakeCamera;
using gige_test::kLoopback;
using gige_test::SdkLibrary;
namespace reg = gevproto::reg;

namespace {

class SdkFakeCamera : public ::testing::Test {
  protected:
    SdkLibrary lib;
    void SetUp() override {
        ASSERT_TRUE(lib.Loaded());
        ASSERT_EQ(lib.ZT_GEV_SetEnumDevTimeout(300), ZT_OK);
    }
    void* Connected(uint32_t access = 3) {
        void* h = nullptr;
        EXPECT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, "Fake(GEV0001)"), ZT_OK);
        ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
        EXPECT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, access, 0), ZT_OK);
        return h;
    }
};

std::string Text(const char* field, size_t n) {
    return std::string(field, strnlen(field, n));
}

}  // namespace

TEST_F(SdkFakeCamera, EnumerationAndDeviceInfoRecords) {
    FakeCamera cam("ENUM01");
    ASSERT_TRUE(cam.Running());
    void* net = lib.ZT_GEV_CreateNetObject();
    ASSERT_NE(net, nullptr);
    std::vector<ZT_GEV_ENUM_DEVICE_INFO> list(256);
    uint32_t found = 0;
    ASSERT_EQ(lib.ZT_GEV_EnumDevice(net, &found, list.data(), 256, 0, 1), ZT_OK);
    const ZT_GEV_ENUM_DEVICE_INFO* mine = nullptr;
    for (uint32_t i = 0; i < found; ++i)
        if (Text(list[i].chSerialNumber, 16) == "ENUM01")
            mine = &list[i];
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->nCurrentIp, kLoopback);
    EXPECT_EQ(mine->nNetExport, kLoopback);
    EXPECT_EQ(mine->nMacAddrHigh, cam.Reg(reg::kMacHigh) & 0xFFFF);
    EXPECT_EQ(mine->nMacAddrLow, cam.Reg(reg::kMacLow));
    EXPECT_EQ(mine->nMajorVer, cam.Reg(reg::kVersion) >> 16);
    EXPECT_EQ(mine->nMinorVer, cam.Reg(reg::kVersion) & 0xFFFF);
    EXPECT_EQ(mine->nCurrentSubNetMask, cam.Reg(reg::kCurrentSubnet));
    EXPECT_EQ(Text(mine->chManufacturerName, 32), "Aravis");
    EXPECT_FALSE(Text(mine->chModelName, 32).empty());
    EXPECT_EQ(mine->nPassThrough, 3956u);
    // Every byte of the library's own part stays zero.
    for (uint32_t w : mine->nLibReserved0)
        EXPECT_EQ(w, 0u);
    for (uint8_t b : mine->nReserved)
        EXPECT_EQ(b, 0u);

    ZT_GEV_ENUM_DEVICE_INFO one;
    std::memset(&one, 0xAB, sizeof one);
    ASSERT_EQ(lib.ZT_GEV_GetDeviceInfo(net, kLoopback, &one), ZT_OK);
    EXPECT_EQ(std::memcmp(&one, mine, sizeof one), 0) << "one device, one record";
    // Nobody there: a time-out, and a capacity of one takes one record.
    EXPECT_EQ(lib.ZT_GEV_GetDeviceInfo(net, 0x7F0000FE, &one), ZT_E_COMM);
    ZT_GEV_ENUM_DEVICE_INFO single[2] = {};
    std::memset(&single[1], 0x5A, sizeof single[1]);
    ASSERT_EQ(lib.ZT_GEV_EnumDevice(net, &found, single, 1, 1, 0x10000000u), ZT_OK);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(single[1].nCurrentIp, 0x5A5A5A5Au) << "written past the capacity";
    EXPECT_EQ(lib.ZT_GEV_DestroyNetObject(net), ZT_OK);
}

TEST_F(SdkFakeCamera, ConnectRegistersMemoryAndDescription) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Running());
    void* h = Connected(3);
    ASSERT_TRUE(lib.ZT_GEV_IsDeviceConnected(h));
    // Registers arrive as a number; writes take the bytes as device memory holds them.
    uint32_t r = 0;
    ASSERT_EQ(lib.ZT_GEV_ReadReg(h, &r, 0x1f0, 4), ZT_OK);
    EXPECT_EQ(r, 0x12345678u);
    const uint8_t w[4] = {0xCA, 0xFE, 0xF0, 0x0D};
    ASSERT_EQ(lib.ZT_GEV_WriteReg(h, w, 0x1f0, 4), ZT_OK);
    EXPECT_EQ(cam.Reg(0x1f0), 0xCAFEF00Du);
    uint32_t two = 0;
    ASSERT_EQ(lib.ZT_GEV_ReadReg(h, &two, 0x1f1, 2), ZT_OK);  // short access through memory
    EXPECT_EQ(two, 0xFEF00000u) << "the bytes read, most significant first";

    std::vector<uint8_t> pattern(1500), back(1500);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 13 + 1);
    ASSERT_EQ(lib.ZT_GEV_WriteMem(h, pattern.data(), 0x3001, pattern.size()), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_ReadMem(h, back.data(), 0x3001, back.size()), ZT_OK);
    EXPECT_EQ(back, pattern);

    // The description through the first URL: its length first, then the text.
    uint32_t len = 0;
    ASSERT_EQ(lib.ZT_GEV_GetGenICamXML(h, nullptr, 0, &len), ZT_E_BUFFER_TOO_SMALL);
    ASSERT_GT(len, 100u);
    std::vector<char> xml(len);
    ASSERT_EQ(lib.ZT_GEV_GetGenICamXML(h, xml.data(), len - 1, &len), ZT_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(lib.ZT_GEV_GetGenICamXML(h, xml.data(), len, &len), ZT_OK);
    std::string text(xml.data(), strnlen(xml.data(), xml.size()));
    EXPECT_NE(text.find("RegisterDescription"), std::string::npos);
    EXPECT_EQ(lib.ZT_GEV_GetGenICamZip(h, xml.data(), len, &len),
              ZT_E_NOT_SUPPORTED);  // plain here

    uint32_t channels = 0;
    ASSERT_EQ(lib.ZT_GEV_GetStreamChannels(h, &channels), ZT_OK);
    EXPECT_EQ(channels, cam.Reg(reg::kNumStreamChannels));

    // Control is held: another handle cannot take it, and says why.
    EXPECT_EQ(lib.ZT_GEV_IsDeviceAccessible(kLoopback, kLoopback, 3), ZT_E_ACCESS_DENIED);
    EXPECT_EQ(lib.ZT_GEV_IsDeviceAccessible(kLoopback, kLoopback, 7), ZT_OK);
    void* other = nullptr;
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&other, 0, nullptr), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetGvcpTimeout(other, 300), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
    EXPECT_EQ(lib.ZT_GEV_ConnectDevice(other, &ci, 1, 0), ZT_E_COMM)
        << "the camera does not answer a second controller";
    EXPECT_FALSE(lib.ZT_GEV_IsDeviceConnected(other));
    // A monitor reads without privilege.
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(other, &ci, 7, 0), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_ReadReg(other, &r, 0x1f0, 4), ZT_OK);
    EXPECT_EQ(r, 0xCAFEF00Du);
    EXPECT_EQ(lib.ZT_GEV_ConnectDevice(other, &ci, 7, 0), ZT_E_BAD_STATE);  // already connected

    EXPECT_EQ(lib.ZT_GEV_DisConnectDevice(h), ZT_OK);
    EXPECT_FALSE(lib.ZT_GEV_IsDeviceConnected(h));
    EXPECT_EQ(lib.ZT_GEV_ReadReg(h, &r, 0x1f0, 4), ZT_E_BAD_STATE);
    EXPECT_EQ(lib.ZT_GEV_IsDeviceAccessible(kLoopback, kLoopback, 1), ZT_OK);
    // The same handle connects again, now exclusively.
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 1, 0), ZT_OK);
    EXPECT_NE(arv_fake_camera_get_control_channel_privilege(cam.Inner()), 0u);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(other), ZT_OK);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);  // disconnects on the way
    EXPECT_EQ(lib.ZT_GEV_IsDeviceAccessible(kLoopback, kLoopback, 1), ZT_OK);
}

TEST_F(SdkFakeCamera, ControlChannelSettingsApplyToTheConnection) {
    auto cam = std::make_unique<FakeCamera>();
    ASSERT_TRUE(cam->Running());
    void* h = nullptr;
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
    // Set before the connection, used by it.
    ASSERT_EQ(lib.ZT_GEV_SetGvcpTimeout(h, 300), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetRetryGvcpTimes(h, 0), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    uint32_t v = 0;
    ASSERT_EQ(lib.ZT_GEV_GetGvcpTimeout(h, &v), ZT_OK);
    EXPECT_EQ(v, 300u);
    // The device's heartbeat time-out goes through the engine, which follows it.
    uint8_t hb[4] = {0, 0, 0x07, 0xD0};  // 2000 ms
    ASSERT_EQ(lib.ZT_GEV_WriteReg(h, hb, reg::kHeartbeatTimeout, 4), ZT_OK);
    EXPECT_EQ(cam->Reg(reg::kHeartbeatTimeout), 2000u);
    const uint8_t tooShort[4] = {0, 0, 0, 100};
    EXPECT_EQ(lib.ZT_GEV_WriteReg(h, tooShort, reg::kHeartbeatTimeout, 4), ZT_E_INVALID_PARAM);

    cam->Silence();  // the device falls silent
    uint8_t r[4];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(lib.ZT_GEV_ReadReg(h, &r, 0x1f0, 4), ZT_E_COMM);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    // One 300 ms attempt; the defaults (500 ms, 3 retries) would take 2 s.
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
}

TEST_F(SdkFakeCamera, PacketSizeProbeAndUpgradeAnswerWithStatuses) {
    FakeCamera cam;
    ASSERT_TRUE(cam.Running());
    void* h = Connected(3);
    // This camera fires no test packets: the size is a failure code (below 1), not a guess.
    int32_t size = lib.ZT_GEV_GetOptimalPacketSizeEx(h, 0, 1500, 500, 576);
    EXPECT_LT(size, 1);
    EXPECT_EQ(uint32_t(lib.ZT_GEV_GetOptimalPacketSize(h, 100, 4, 50)), ZT_E_INVALID_PARAM);
    EXPECT_EQ(uint32_t(lib.ZT_GEV_GetOptimalPacketSizeEx(h, 5, 1500, 4, 576)), ZT_E_INVALID_PARAM);

    // Its description offers no file access: no upgrade.
    tessaro_test::TempDir dir;
    std::string firmware = dir.Write("fw.bin", "firmware image");
    EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, "/nonexistent/firmware.bin"), ZT_E_FILE);
    EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, firmware.c_str()), ZT_E_NOT_SUPPORTED);
    uint32_t progress = 7;
    EXPECT_EQ(lib.ZT_GEV_GetUpgradeProcess(h, &progress), ZT_OK);
    EXPECT_EQ(progress, 0u);

    // Both transmission types are taken (multicast receive itself: SdkMulticast_mt_test);
    // the device's channel changes only at a start.
    EXPECT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(h, 0, 1, 0xEF000001, 5000), ZT_OK);
    EXPECT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(h, 0, 0, 0, 0), ZT_OK);
    EXPECT_EQ(lib.ZT_GEV_SetTransmissionTypeEx(h, 0, 9, 0, 0), ZT_E_INVALID_PARAM);
    uint32_t mcIp = 1, mcPort = 1;
    bool mc = true;
    ASSERT_EQ(lib.ZT_GEV_GetMulticastStatus(kLoopback, kLoopback, &mcIp, &mcPort, &mc), ZT_OK);
    EXPECT_FALSE(mc);
    EXPECT_EQ(mcIp, 0u);
    ASSERT_EQ(lib.ZT_GEV_GetMulticastStatusEx(h, 0, &mcIp, &mcPort, &mc), ZT_OK);
    EXPECT_FALSE(mc);

    // IP configuration on a short-lived handle: through the connection this process holds
    // while it holds one, else through a connection of its own.
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
    void* tmp = nullptr;
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&tmp, 0, nullptr), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetIpConfig(tmp, reg::kIpCfgPersistent, &ci), ZT_OK);
    EXPECT_EQ(cam.Reg(reg::kIpConfigCurrent) & 7u, reg::kIpCfgPersistent | reg::kIpCfgLla);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetIpConfig(tmp, reg::kIpCfgDhcp, &ci), ZT_OK);
    EXPECT_EQ(cam.Reg(reg::kIpConfigCurrent) & 7u, reg::kIpCfgDhcp | reg::kIpCfgLla);
    EXPECT_EQ(lib.ZT_GEV_IsDeviceAccessible(kLoopback, kLoopback, 1), ZT_OK)
        << "the short connection is gone";
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(tmp), ZT_OK);
}
