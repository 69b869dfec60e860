// Transport settings and maintenance of frame-grabber cameras through the exports, against the
// producer stand-ins: IP configuration of a GigE camera (a gateway the producer cannot take is
// refused, not dropped), the transmission type, the packet size the open writes, a firmware
// upgrade with its progress, feature files refused out of order, and the stream statistics of the
// match-information query.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <SimCam.h>

#include "Modules/Base/HostMtu.h"
#include "Modules/Discovery/ProducerSim.h"
#include "Tessaro/Tessaro.h"
#include "Tessaro/ZtDeviceApi.h"
#include "Tessaro/ZtGigEApi.h"
#include "Tessaro/ZtStreamApi.h"
#include "kit/TempDir.h"

using namespace tessaro_test;

namespace {

constexpr const char* kGigEProducer = "ZtFGProducerGEV.cti";

// The handle is either null or owned by the fixture. Tests may therefore end with the camera still
// open or grabbing, or stop at a failed assertion, and leave the clean-up to TearDown.
class GenTLDeviceMaintenance : public ::testing::Test {
  protected:
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, so TearDown
    // has to cope with members that were never set.
    void SetUp() override {
        ASSERT_TRUE(sim.Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        pCam = static_cast<simcam::Camera*>(sim.Camera(0, 0));
        ASSERT_NE(pCam, nullptr);
    }
    void TearDown() override {
        if (hDevice != nullptr)
            ZT_TS_DestroyHandle(hDevice);
        sim.ClearFaults();
        ZT_TS_Finalize();
        sim.Reset();
    }

    // The first camera of the GigE frame grabber in the library's own enumeration.
    ZT_TS_DEVICE_INFO* FirstGigE() {
        std::memset(&list, 0, sizeof(list));
        if (ZT_TS_EnumDevices(ZT_TLAYER_FG_GIGE, &list) != ZT_OK)
            return nullptr;
        // The layer filter alone is not relied on: a record counts only if its origin says frame
        // grabber. The result is null when the enumeration fails or no record matches, and
        // CreateGigE turns that into a test failure.
        for (uint32_t i = 0; i < list.nDeviceNum; ++i)
            if (list.pDeviceInfo[i]->SpecialInfo.stGigEInfo.nOrigin == ZT_ORIGIN_FRAME_GRABBER)
                return list.pDeviceInfo[i];
        return nullptr;
    }
    // A failed ASSERT returns from this helper only. Wrapping the call in ASSERT_NO_FATAL_FAILURE
    // is what ends the calling test before it uses a null handle.
    void CreateGigE() {
        ZT_TS_DEVICE_INFO* pInfo = FirstGigE();
        ASSERT_NE(pInfo, nullptr);
        ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, pInfo), ZT_OK);
    }
    // The count is running, so tests take a base value first and compare the difference.
    uint64_t Calls(const char* pFunction) { return sim.CallCount(pFunction); }

    // Declared first, so it is constructed before and destroyed after the other members; pCam is a
    // borrowed pointer obtained from it.
    ProducerSim sim{kGigEProducer};
    simcam::Camera* pCam = nullptr;
    ZT_TS_DEVICE_INFO_LIST list;
    void* hDevice = nullptr;
};

TEST_F(GenTLDeviceMaintenance, ForceIpPassesAddressAndMaskAndRefusesAGatewayItCannotSet) {
    ASSERT_NO_FATAL_FAILURE(CreateGigE());
    // Addresses are written with the first octet in the highest byte: C0.A8.0A.21 is
    // 192.168.10.33.
    const uint32_t nNew = 0xC0A80A21;  // 192.168.10.33
    const uint32_t nMask = 0xFFFFFF00;
    const uint64_t nCalls = Calls("IFSetRemoteDeviceIP");
    // A gateway is refused before anything reaches the camera.
    EXPECT_EQ(ZT_GIGE_ForceIpEx(hDevice, nNew, nMask, 0xC0A80A01), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(Calls("IFSetRemoteDeviceIP"), nCalls);
    // The producer's own checks come back as its status.
    EXPECT_NE(ZT_GIGE_ForceIpEx(hDevice, 0xC0A80A00, nMask, 0), ZT_OK);  // the network itself
    EXPECT_EQ(ZT_GIGE_ForceIpEx(hDevice, nNew, nMask, 0), ZT_OK);
    // Two more calls, the refused network address and the accepted one: unlike the gateway, a bad
    // address is judged by the producer and not filtered out beforehand.
    EXPECT_EQ(Calls("IFSetRemoteDeviceIP"), nCalls + 2);
    // The producer refuses while the camera is open.
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_NE(ZT_GIGE_ForceIpEx(hDevice, nNew, nMask, 0), ZT_OK);
}

TEST_F(GenTLDeviceMaintenance, IpConfigAndTransmissionType) {
    ASSERT_NO_FATAL_FAILURE(CreateGigE());
    // The value 6 has the bits of both 2 and 4, so the table also shows that the two accepted
    // types cannot be combined in one call.
    const struct {
        uint32_t nType;
        bool bOk;
    } ipConfigs[] = {{2 /* DHCP */, true}, {4 /* link-local */, true}, {0, false}, {6, false}};
    for (const auto& c : ipConfigs) {
        SCOPED_TRACE(c.nType);
        EXPECT_EQ(ZT_GIGE_SetIpConfig(hDevice, c.nType) == ZT_OK, c.bOk);
    }
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ZT_TS_TRANSMISSION_TYPE_INFO stType;
    std::memset(&stType, 0, sizeof(stType));
    // The zeroed record asks for type 0, which is accepted; the same record with type 1 is
    // refused, so only the type makes the difference.
    EXPECT_EQ(ZT_GIGE_SetTransmissionType(hDevice, &stType), ZT_OK);
    stType.nTransmissionType = 1;
    EXPECT_EQ(ZT_GIGE_SetTransmissionType(hDevice, &stType), ZT_E_NOT_SUPPORTED);
}

TEST_F(GenTLDeviceMaintenance, OpenWritesTheOptimalPacketSize) {
    ASSERT_NO_FATAL_FAILURE(CreateGigE());
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // The camera's maximum is 9000 on steps of 4; the host interface of loopback is larger.
    EXPECT_EQ(ZT_TS_GetOptimalPacketSize(hDevice), 8164);
    // Read from the simulated camera and not through the library, so the size returned above is
    // checked against what the device really holds. The test itself never sets it.
    int64_t nWritten = 0;
    ASSERT_EQ(pCam->getInt("GevSCPSPacketSize", &nWritten), ZT_OK);
    EXPECT_EQ(nWritten, 8164);
}

TEST_F(GenTLDeviceMaintenance, PacketSizeOutsideGigEIsNotSupported) {
    ProducerSim cameraLink{"ZtFGProducerCML.cti"};
    ASSERT_TRUE(cameraLink.Ok());
    std::memset(&list, 0, sizeof(list));
    ASSERT_EQ(ZT_TS_EnumDevices(ZT_TLAYER_FG_CAML, &list), ZT_OK);
    ASSERT_GT(list.nDeviceNum, 0u);
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, list.pDeviceInfo[0]), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // One return value carries either a size or a status, so it is cast to the unsigned type of
    // the status codes before the comparison.
    EXPECT_EQ(static_cast<uint32_t>(ZT_TS_GetOptimalPacketSize(hDevice)), ZT_E_NOT_SUPPORTED);
}

TEST_F(GenTLDeviceMaintenance, UpgradeLoadsTheImageWithProgress) {
    TempDir dir;
    const std::string strFile = dir.Path() + "/firmware.bin";
    // The pattern repeats only every 256 bytes, because 7 is odd; byte 37 is 259 cut to 3, for
    // example. Lost or shifted pieces therefore show up in the final comparison unless the shift
    // is a multiple of 256.
    std::vector<uint8_t> image(3000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the upgrade reads it.
    std::ofstream(strFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    ASSERT_NO_FATAL_FAILURE(CreateGigE());
    uint32_t nProgress = 0;
    // Closed: no port to load through.
    EXPECT_NE(ZT_TS_LocalUpgrade(hDevice, strFile.c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_EQ(ZT_TS_LocalUpgrade(hDevice, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(hDevice, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_NE(ZT_TS_LocalUpgrade(hDevice, (dir.Path() + "/missing.bin").c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_LocalUpgrade(hDevice, strFile.c_str()), ZT_OK);
    // No polling is needed: the upgrade call returns after the load, so a single query already
    // gives 100.
    ASSERT_EQ(ZT_TS_GetUpgradeProcess(hDevice, &nProgress), ZT_OK);
    EXPECT_EQ(nProgress, 100u);
    std::vector<uint8_t> firmware;
    ASSERT_EQ(pCam->fileContents("Firmware", &firmware), ZT_OK);
    EXPECT_EQ(firmware, image);
}

TEST_F(GenTLDeviceMaintenance, FeatureFilesOnlyWhileOpenAndNotGrabbing) {
    TempDir dir;
    const std::string strFile = dir.Path() + "/features.ini";
    ASSERT_NO_FATAL_FAILURE(CreateGigE());
    EXPECT_EQ(ZT_TS_FeatureSave(hDevice, strFile.c_str()), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_EQ(ZT_TS_FeatureSave(hDevice, nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(ZT_TS_SetIntValue(hDevice, "Width", 320), ZT_OK);
    ASSERT_EQ(ZT_TS_FeatureSave(hDevice, strFile.c_str()), ZT_OK);
    // Differs from the saved 320, so the final read can tell a real load from a width that was
    // simply never changed. It also exposes the refused save below: had that overwritten the file,
    // the load would bring back 256.
    ASSERT_EQ(ZT_TS_SetIntValue(hDevice, "Width", 256), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_FeatureLoad(hDevice, strFile.c_str()), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_FeatureSave(hDevice, strFile.c_str()), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    ASSERT_EQ(ZT_TS_FeatureLoad(hDevice, strFile.c_str()), ZT_OK);
    ZT_TS_INT_VALUE_EX width;
    std::memset(&width, 0, sizeof(width));
    ASSERT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &width), ZT_OK);
    EXPECT_EQ(width.nValue, 320);
}

// Builds a request that points at the caller's record without copying it, so the record must
// outlive the request. The defaults describe a valid query; the refusal cases override size or
// type.
ZT_TS_MATCH_INFO_REQUEST NetDetect(ZT_TS_NET_DETECT_INFO* pInfo,
                                   uint32_t nSize = sizeof(ZT_TS_NET_DETECT_INFO),
                                   uint32_t nType = ZT_MATCH_TYPE_NET_DETECT) {
    ZT_TS_MATCH_INFO_REQUEST stRequest;
    std::memset(&stRequest, 0, sizeof(stRequest));
    stRequest.nType = nType;
    stRequest.pInfo = pInfo;
    stRequest.nInfoSize = nSize;
    return stRequest;
}

TEST_F(GenTLDeviceMaintenance, MatchInfoCountsTheFramesOfTheProducerStream) {
    ASSERT_NO_FATAL_FAILURE(CreateGigE());
    ZT_TS_NET_DETECT_INFO stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    ZT_TS_MATCH_INFO_REQUEST stRequest = NetDetect(&stInfo);
    // Closed: no data stream to ask.
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(hDevice, &stRequest), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    constexpr uint32_t kFrames = 3;
    for (uint32_t i = 0; i < kFrames; ++i) {
        ZT_TS_FRAME_OUT frame;
        std::memset(&frame, 0, sizeof(frame));
        ASSERT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 2000), ZT_OK) << "frame " << i;
        ASSERT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);
    }
    // Gives the lower bound for the byte count, three payloads. The checks below use "at least"
    // because the stream may have received more frames than the test fetched.
    int64_t nPayload = 0;
    ASSERT_EQ(pCam->getInt("PayloadSize", &nPayload), ZT_OK);

    // While grabbing, the device handle and the handle of its only stream reach the same
    // statistics.
    void* hStream = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(hDevice, 0, &hStream), ZT_OK);
    for (void* hHandle : {hDevice, hStream}) {
        // The non-zero fill makes the zero counters below meaningful: they can be zero only if the
        // query wrote them.
        std::memset(&stInfo, 0xA5, sizeof(stInfo));
        ASSERT_EQ(ZT_TS_GetAllMatchInfo(hHandle, &stRequest), ZT_OK);
        EXPECT_GE(stInfo.nNetRecvFrameCount, kFrames);
        EXPECT_GE(stInfo.nReceiveDataSize, int64_t{kFrames} * nPayload);
        EXPECT_EQ(stInfo.nLostPacketCount, 0);
        EXPECT_EQ(stInfo.nRequestResendPacketCount, 0);
        EXPECT_EQ(stInfo.nResendPacketCount, 0);
    }

    // A failed producer read leaves the caller's record as it was.
    std::memset(&stInfo, 0xA5, sizeof(stInfo));
    ASSERT_EQ(sim.FailInfo("DSGetInfo", 1003 /* resent packets */, -1004, 1), ZT_OK);
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(hDevice, &stRequest), ZT_E_BAD_STATE);
    // Four untouched fill bytes: a query that fails part-way must not hand over the frame count it
    // may already have.
    EXPECT_EQ(stInfo.nNetRecvFrameCount, 0xA5A5A5A5u);
    EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
}

TEST_F(GenTLDeviceMaintenance, MatchInfoRefusals) {
    ASSERT_NO_FATAL_FAILURE(CreateGigE());
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ZT_TS_NET_DETECT_INFO stInfo;
    ZT_TS_USB_DETECT_INFO stUsb;
    // Each entry has one thing wrong. The USB3 case brings a record and size of its own type, so
    // the type alone causes the refusal.
    const struct {
        const char* pName;
        ZT_TS_MATCH_INFO_REQUEST stRequest;
        uint32_t nExpect;
    } cases[] = {
        {"USB3 statistics",
         NetDetect(reinterpret_cast<ZT_TS_NET_DETECT_INFO*>(&stUsb), sizeof(stUsb),
                   ZT_MATCH_TYPE_USB_DETECT),
         ZT_E_NOT_SUPPORTED},
        {"unknown type", NetDetect(&stInfo, sizeof(stInfo), 7), ZT_E_NOT_SUPPORTED},
        {"record too short", NetDetect(&stInfo, 32), ZT_E_INVALID_PARAM},
        {"no record", NetDetect(nullptr), ZT_E_INVALID_PARAM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // The table is const and the call takes a modifiable request, hence the copy.
        ZT_TS_MATCH_INFO_REQUEST stRequest = c.stRequest;
        EXPECT_EQ(ZT_TS_GetAllMatchInfo(hDevice, &stRequest), c.nExpect);
    }
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(hDevice, nullptr), ZT_E_INVALID_PARAM);
}

TEST_F(GenTLDeviceMaintenance, MatchInfoOutsideGigEIsNotSupported) {
    ProducerSim cameraLink{"ZtFGProducerCML.cti"};
    ASSERT_TRUE(cameraLink.Ok());
    std::memset(&list, 0, sizeof(list));
    ASSERT_EQ(ZT_TS_EnumDevices(ZT_TLAYER_FG_CAML, &list), ZT_OK);
    ASSERT_GT(list.nDeviceNum, 0u);
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, list.pDeviceInfo[0]), ZT_OK);
    // Opened first, so that the refusal comes from the transport layer and not from a closed
    // device.
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ZT_TS_NET_DETECT_INFO stInfo;
    ZT_TS_MATCH_INFO_REQUEST stRequest = NetDetect(&stInfo);
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(hDevice, &stRequest), ZT_E_NOT_SUPPORTED);
}

// Packet sizes a camera accepts: on the feature's steps from its minimum, within the cap and
// the host interface's MTU.
TEST(FitPacketSize, StaysOnTheFeatureStepsWithinEveryLimit) {
    // The expected size is the largest minimum plus whole steps that stays within the maximum, the
    // cap and the MTU, where an MTU of 0 sets no limit. With steps of 8 and a cap of 8164, 7588
    // bytes lie above 576, which is 948 whole steps, giving 576 + 7584 = 8160. An increment of 0
    // acts like steps of 1.
    const struct {
        int64_t nMin, nMax, nInc, nCap;
        uint32_t nMtu;
        int64_t nExpect;
    } cases[] = {
        {576, 9000, 4, 8164, 0, 8164},     // the cap
        {576, 9000, 4, 8164, 1500, 1500},  // a standard Ethernet MTU
        {576, 9000, 8, 8164, 0, 8160},     // the cap is off the steps
        {576, 9000, 8, 8164, 1500, 1496},  // so is the MTU
        {576, 4000, 4, 8164, 0, 4000},     // the camera's maximum
        {576, 9000, 4, 8164, 500, 576},    // nothing fits: the minimum
        {1000, 9000, 0, 8164, 0, 8164},    // no increment given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nExpect);
        EXPECT_EQ(nsTessaro::FitPacketSize(c.nMin, c.nMax, c.nInc, c.nCap, c.nMtu), c.nExpect);
    }
    // The loopback MTU depends on the host, so only its presence is checked. Address 0 matches no
    // interface and yields 0, the value that sets no MTU limit in the cases above.
    EXPECT_GT(nsTessaro::HostInterfaceMtu(0x7F000001), 0u);  // loopback
    EXPECT_EQ(nsTessaro::HostInterfaceMtu(0), 0u);
}

}  // namespace

namespace {

// The baud rate of a Camera Link camera behind a frame grabber goes to its producer, which
// takes the serial rate codes only; a GigE camera's producer has no serial rate.
TEST_F(GenTLDeviceMaintenance, BaudRateReachesTheCameraLinkProducer) {
    ProducerSim cameraLink{"ZtFGProducerCML.cti"};
    ASSERT_TRUE(cameraLink.Ok());
    std::memset(&list, 0, sizeof(list));
    ASSERT_EQ(ZT_TS_EnumDevices(ZT_TLAYER_FG_CAML, &list), ZT_OK);
    ASSERT_GT(list.nDeviceNum, 0u);
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, list.pDeviceInfo[0]), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // Taken after the open, so that any configuration calls made while opening are not counted.
    const uint64_t nBefore = cameraLink.CallCount("GCSetConfigIntValue");
    // Accepted codes are single bits, but not every single bit is accepted: 256 is refused. So are
    // 3, which joins two bits, and 115200, a plain rate instead of a code.
    const struct {
        uint32_t nCode;
        bool bAccepted;
    } cases[] = {{1, true},  {4, true},  {128, true},  {0x40000000, true},
                 {0, false}, {3, false}, {256, false}, {115200, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ZT_CAML_SetDeviceBaudrate(hDevice, c.nCode) == ZT_OK, c.bAccepted) << c.nCode;
    // One producer call per code, refused ones included: the library passes codes on and the
    // producer decides.
    EXPECT_EQ(cameraLink.CallCount("GCSetConfigIntValue") - nBefore, std::size(cases));
    // The handle is released and cleared before the variable is reused; otherwise CreateGigE would
    // overwrite it and the first handle could no longer be destroyed.
    ASSERT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
    hDevice = nullptr;

    CreateGigE();
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // Code 4 was accepted above, so the refusal here is due to the GigE camera and not to the
    // code.
    EXPECT_NE(ZT_CAML_SetDeviceBaudrate(hDevice, 4), ZT_OK);
}

}  // namespace
