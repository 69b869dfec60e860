// The GigE transport exports through libTessaro.so against the simulated camera on 127.0.0.1:
// each setting's range and refusal, its getter reading it back, the settings that wait for an
// idle channel, statistics while grabbing, the packet-size probe and the transmission type.
#include "GrabEndToEnd.h"

using namespace e2e_test;

namespace {

::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

// A getter's value, or a marker when the getter failed.
template <class Get>
uint32_t Read(void* h, Get get) {
    // One comparison thus checks status and value together: a failed getter shows up as
    // 3735928559, which no test here expects.
    uint32_t nValue = 0;
    return get(h, &nValue) == ZT_OK ? nValue : 0xDEADBEEFu;
}

TEST_F(SimCameraTest, SettersRangesRefusalsAndReadBack) {
    // The lambdas capture nothing, so they convert to plain function pointers and setters with
    // different parameters fit one table.
    const struct {
        const char* pName;
        uint32_t (*set)(void*);
        uint32_t nExpected;
    } kSetters[] = {
        {"GvcpTimeout 10001", [](void* p) { return ZT_GIGE_SetGvcpTimeout(p, 10001); },
         ZT_E_INVALID_PARAM},
        {"GvcpTimeout 10000", [](void* p) { return ZT_GIGE_SetGvcpTimeout(p, 10000); }, ZT_OK},
        {"RetryGvcpTimes 101", [](void* p) { return ZT_GIGE_SetRetryGvcpTimes(p, 101); },
         ZT_E_INVALID_PARAM},
        {"RetryGvcpTimes 100", [](void* p) { return ZT_GIGE_SetRetryGvcpTimes(p, 100); }, ZT_OK},
        {"GvspTimeout 321", [](void* p) { return ZT_GIGE_SetGvspTimeout(p, 321); }, ZT_OK},
        {"Resend 101%", [](void* p) { return ZT_GIGE_SetResend(p, 1, 101, 50); },
         ZT_E_INVALID_PARAM},
        {"Resend 100%", [](void* p) { return ZT_GIGE_SetResend(p, 1, 100, 50); }, ZT_OK},
        {"ResendMaxRetryTimes 7", [](void* p) { return ZT_GIGE_SetResendMaxRetryTimes(p, 7); },
         ZT_OK},
        {"ResendTimeInterval 23", [](void* p) { return ZT_GIGE_SetResendTimeInterval(p, 23); },
         ZT_OK},
        {"NetTransMode 3", [](void* p) { return ZT_GIGE_SetNetTransMode(p, 3); },
         ZT_E_INVALID_PARAM},
        {"NetTransMode 0", [](void* p) { return ZT_GIGE_SetNetTransMode(p, 0); },
         ZT_E_INVALID_PARAM},
        {"NetTransMode 2", [](void* p) { return ZT_GIGE_SetNetTransMode(p, 2); }, ZT_OK},
        {"NetTransMode 1", [](void* p) { return ZT_GIGE_SetNetTransMode(p, 1); }, ZT_OK},
        {"ThrowAbnormalImage", [](void* p) { return ZT_TS_SetThrowAbnormalImage(p, 1); }, ZT_OK},
        // Addresses and the control port change only while the camera is closed.
        {"ForceIpEx open", [](void* p) { return ZT_GIGE_ForceIpEx(p, 0x7F000009, 0xFF000000, 0); },
         ZT_E_BAD_STATE},
        {"ForceIp open", [](void* p) { return ZT_GIGE_ForceIp(p, 0x7F000009); }, ZT_E_BAD_STATE},
        {"ControlPort open", [](void* p) { return ZT_GIGE_SetControlPort(p, 3957); },
         ZT_E_BAD_STATE},
    };
    // The rows run in table order on one open, idle handle, and a failed row does not stop the
    // rest; its name tells which one it was.
    for (const auto& s : kSetters)
        EXPECT_EQ(s.set(h), s.nExpected) << s.pName;

    // These read what the table left behind: 10001 was refused and 10000 taken, so the time-out is
    // 10000, and likewise 100 retries.
    EXPECT_EQ(Read(h, ZT_GIGE_GetGvcpTimeout), 10000u);
    EXPECT_EQ(Read(h, ZT_GIGE_GetRetryGvcpTimes), 100u);
    EXPECT_EQ(Read(h, ZT_GIGE_GetGvspTimeout), 321u);
    EXPECT_EQ(Read(h, ZT_GIGE_GetResendMaxRetryTimes), 7u);
    EXPECT_EQ(Read(h, ZT_GIGE_GetResendTimeInterval), 23u);
    EXPECT_EQ(ZT_GIGE_GetGvcpTimeout(h, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_GIGE_GetNetTransInfo(h, nullptr), ZT_E_INVALID_PARAM);

    // The stream handle of channel 0 reaches the same channel.
    void* hStream = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(h, 0, &hStream), ZT_OK);
    // 456 differs from the 321 set through the device handle, so reading it back from both handles
    // proves that they share one setting.
    EXPECT_EQ(ZT_GIGE_SetGvspTimeout(hStream, 456), ZT_OK);
    EXPECT_EQ(Read(h, ZT_GIGE_GetGvspTimeout), 456u);
    EXPECT_EQ(Read(hStream, ZT_GIGE_GetGvspTimeout), 456u);
    // A pointer that is not null but was never handed out as a handle gets a different status from
    // a null one.
    int nNotAHandle = 0;
    EXPECT_EQ(ZT_GIGE_SetGvspTimeout(&nNotAHandle, 1), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_GIGE_SetGvspTimeout(nullptr, 1), ZT_E_HANDLE);
}

TEST_F(SimCameraTest, GrabbingChannelsRefuseStreamSettingsAndReportStatistics) {
    ZT_TS_NET_TRANSFER_INFO stTransfer{};
    EXPECT_EQ(ZT_GIGE_GetNetTransInfo(h, &stTransfer), ZT_E_BAD_STATE)
        << "an idle channel has none";
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    // One frame of 64 by 48 is 3072 bytes, so the three fetched below come to 9216, the least the
    // statistics may report.
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO info{};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Frame(data, info), ZT_OK);

    // The mode was accepted on an idle channel in the test above and 10 percent is within range,
    // so it is the grabbing that gets these refused.
    EXPECT_EQ(ZT_GIGE_SetResend(h, 1, 10, 50), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_GIGE_SetResendMaxRetryTimes(h, 3), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_GIGE_SetResendTimeInterval(h, 3), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_GIGE_SetNetTransMode(h, 1), ZT_E_BAD_STATE);
    // Size and status share one signed return value, so the expected status has to be cast to
    // compare with it.
    EXPECT_EQ(ZT_TS_GetOptimalPacketSize(h), static_cast<int32_t>(ZT_E_BAD_STATE));
    EXPECT_EQ(ZT_GIGE_SetGvspTimeout(h, 500), ZT_OK) << "time-outs do not wait for an idle channel";

    ASSERT_EQ(ZT_GIGE_GetNetTransInfo(h, &stTransfer), ZT_OK);
    // At least, not exactly: the camera goes on sending, so more frames may have arrived than were
    // fetched.
    EXPECT_GE(stTransfer.nNetRecvFrameCount, 3u);
    EXPECT_GE(stTransfer.nReceiveDataSize, 3 * 64 * 48);
    ZT_TS_NET_DETECT_INFO stDetect{};
    ZT_TS_MATCH_INFO_REQUEST stRequest{};
    stRequest.nType = ZT_MATCH_TYPE_NET_DETECT;
    stRequest.pInfo = &stDetect;
    stRequest.nInfoSize = sizeof(stDetect);
    ASSERT_EQ(ZT_TS_GetAllMatchInfo(h, &stRequest), ZT_OK);
    EXPECT_GE(stDetect.nNetRecvFrameCount, 3u);
    EXPECT_GE(stDetect.nReceiveDataSize, 3 * 64 * 48);
    // The buffer is unchanged and only the stated size is wrong, which is enough for a refusal.
    stRequest.nInfoSize = 32;
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(h, &stRequest), ZT_E_INVALID_PARAM);
    // The right size is put back first, so that the next refusal can only be due to the type.
    stRequest.nInfoSize = sizeof(stDetect);
    stRequest.nType = ZT_MATCH_TYPE_USB_DETECT;
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(h, &stRequest), ZT_E_NOT_SUPPORTED);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

TEST_F(SimCameraTest, TransmissionTypeReachesTheChannel) {
    ZT_TS_TRANSMISSION_TYPE_INFO stType{};
    EXPECT_EQ(ZT_GIGE_SetTransmissionType(h, nullptr), ZT_E_INVALID_PARAM);
    stType.nTransmissionType = 5;
    EXPECT_EQ(ZT_GIGE_SetTransmissionType(h, &stType), ZT_E_INVALID_PARAM)
        << "the library's refusal";
    stType.nTransmissionType = ZT_GIGE_TRANSTYPE_MULTICAST;
    stType.nDestIp = 0x01020304;  // not a group
    stType.nDestPort = 50000;
    EXPECT_EQ(ZT_GIGE_SetTransmissionType(h, &stType), ZT_E_INVALID_PARAM);
    stType.nTransmissionType = ZT_GIGE_TRANSTYPE_UNICAST;
    // Unicast names no destination of its own here, so address and port go back to 0 after the
    // refused multicast values.
    stType.nDestIp = 0;
    stType.nDestPort = 0;
    EXPECT_EQ(ZT_GIGE_SetTransmissionType(h, &stType), ZT_OK);
    // Unicast grabbing still works after it.
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO info{};
    EXPECT_EQ(Frame(data, info), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

TEST_F(SimCameraTest, OptimalPacketSizeIsAPacketSizeOrAStatus) {
    // Whether test packets get through depends on the host, so both outcomes are accepted: a size,
    // which must then also be in the camera's register, or a negative status.
    const int32_t nSize = ZT_TS_GetOptimalPacketSize(h);
    if (nSize > 0) {
        ZT_TS_INT_VALUE v{};
        ASSERT_EQ(ZT_GIGE_GetGevSCPSPacketSize(h, &v), ZT_OK);
        EXPECT_EQ(static_cast<int32_t>(v.nValue), nSize) << "the size found is left in the camera";
        EXPECT_GE(nSize, 576);
    } else {
        EXPECT_LT(nSize, 0) << "0 is neither a size nor a status";
    }
    EXPECT_EQ(ZT_TS_GetOptimalPacketSize(nullptr), static_cast<int32_t>(ZT_E_HANDLE));
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    // The status for a closed camera differs from the one for a null handle, since this handle
    // still exists.
    EXPECT_EQ(ZT_TS_GetOptimalPacketSize(h), static_cast<int32_t>(ZT_E_BAD_STATE));
}

TEST_F(SimCameraTest, UpgradeWithoutFileAccessIsRefusedByTheCamera) {
    uint32_t nProgress = 0;
    // This camera offers no file access, yet the answer is about the file: a path that cannot be
    // read is refused before the camera's abilities matter.
    EXPECT_EQ(ZT_TS_LocalUpgrade(h, "/nonexistent/firmware.bin"), ZT_E_FILE);
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(h, &nProgress), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_OpenDeviceForUpgrade(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    // Progress can be asked for as soon as the camera is open for upgrade, even before any upgrade
    // has begun.
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(h, &nProgress), ZT_OK);
    tessaro_test::TempDir dir;
    // A real file with content gets past the file checks, so the refusal that follows comes from
    // the camera's description.
    const std::string strPath = dir.Write("fw.bin", std::string(100, 'x'));
    EXPECT_EQ(ZT_TS_LocalUpgrade(h, strPath.c_str()), ZT_E_NOT_SUPPORTED)
        << "the description has no file access";
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    EXPECT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK)
        << "the upgrade open ends like any other";
}

TEST_F(SimCameraTest, MulticastStatusOnlyReadsTheRecord) {
    // Starts as true, so the false expected below must have been written by the call.
    bool bMulticast = true;
    ZT_TS_DEVICE_INFO stCopy = m_stInfo;
    ASSERT_EQ(ZT_GIGE_GetMulticastStatus(&stCopy, &bMulticast), ZT_OK);
    EXPECT_FALSE(bMulticast);
    EXPECT_EQ(std::memcmp(&stCopy, &m_stInfo, sizeof(stCopy)), 0);
    // Only the copy is changed, so m_stInfo stays good for the checks that follow.
    stCopy.SpecialInfo.stGigEInfo.nOrigin = ZT_ORIGIN_FRAME_GRABBER;
    EXPECT_EQ(ZT_GIGE_GetMulticastStatus(&stCopy, &bMulticast), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_GIGE_GetMulticastStatus(nullptr, &bMulticast), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_GIGE_GetMulticastStatus(&m_stInfo, nullptr), ZT_E_INVALID_PARAM);
}

// Settings given before the first open make the transport handle that the open then connects.
TEST(GigENetBeforeOpen, TheOpenConnectsTheHandleTheSettingsMade) {
    void* hSim = nullptr;
    // There is no fixture here, because the test needs a handle that has not been opened yet; it
    // therefore starts and stops the simulated camera itself.
    ASSERT_EQ(ZTSIM_StartGigECamera(kSerial, nullptr, &hSim), ZT_OK);
    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    ZT_TS_DEVICE_INFO info{};
    ASSERT_TRUE(FindGigECamera(kSerial, &info));
    void* h = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);
    uint32_t nValue = 0;
    // These refusals have to be checked before the GVCP time-out is set, since that call makes the
    // transport handle and would change the answers.
    EXPECT_EQ(ZT_GIGE_GetGvcpTimeout(h, &nValue), ZT_E_BAD_STATE) << "no handle yet";
    EXPECT_EQ(ZT_GIGE_SetRetryGvcpTimes(h, 3), ZT_E_BAD_STATE) << "no handle yet";
    EXPECT_EQ(ZT_TS_SetThrowAbnormalImage(h, 1), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_GIGE_SetNetTransMode(h, 1), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_GIGE_SetGvcpTimeout(h, 1234), ZT_OK);
    EXPECT_EQ(Read(h, ZT_GIGE_GetGvcpTimeout), 1234u);
    // The control port can be set only while the camera is closed, so this has to come before the
    // open.
    EXPECT_EQ(ZT_GIGE_SetControlPort(h, ZTSIM_GEV_CONTROL_PORT), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    EXPECT_EQ(Read(h, ZT_GIGE_GetGvcpTimeout), 1234u) << "the same handle, connected";
    ZT_TS_CloseDevice(h);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    // The time-out makes a transport handle here too, but no open follows; closing and finalizing
    // have to cope with one that was never connected.
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);  // a handle that never opens
    EXPECT_EQ(ZT_GIGE_SetGvcpTimeout(h, 2000), ZT_OK);
    CloseAndFinalize(h, ::testing::Test::HasFailure());
    // Stopped only after the library has been finalized, so the camera is there for as long as the
    // library may use it.
    EXPECT_EQ(ZTSIM_StopGigECamera(hSim), ZT_OK);
}

}  // namespace
