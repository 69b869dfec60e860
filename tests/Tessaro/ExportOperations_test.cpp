// What the handle exports hand to the object behind the handle: a stream device of the
// test's own that records its calls, with the simulated camera's description loaded into its
// node map and two opened stream channels. Typed values, feature-file lists, device-file
// texts, statistics by stream handle, grabbing with and without the camera's acquisition
// command, and the parameter dialog's refresh.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Modules/Base/HandleFactory.h"
#include "Modules/Device/CamLDevice.h"
#include "Modules/Device/DebugDevice.h"
#include "Modules/Device/FakeDevices.h"
#include "Modules/GenICam/GenICamFixture.h"
#include "Modules/Interface/GenTLInterface.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtDeviceApi.h"
#include "Tessaro/ZtGlobalApi.h"
#include "Tessaro/ZtImageApi.h"
#include "Tessaro/ZtNodeApi.h"
#include "Tessaro/ZtStreamApi.h"
#include "kit/StubStreamDevice.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// What the probe device was handed; the fixture owns it and the node map behind it.
struct ProbeSetup {
    CGenICam* pGenICam = nullptr;
    bool bParamsGUIOpen = false;
    Journal journal;
    std::vector<ZT_FEATURE_ERROR_LIST*> loadLists;
    std::vector<bool> loadListsZeroed;
    std::vector<ZT_FEATURE_NODE_LIST*> saveLists;
    std::vector<uint32_t> matchChannels;  // 0xFFFFFFFF: GetAllMatchInfo of the device
};
ProbeSetup* g_pSetup = nullptr;

// Two channels over journalled streams; records what the exports hand it.
class CProbeStreamDevice : public StubStreamDevice {
  public:
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kWholeDevice = 0xFFFFFFFFu;

    CProbeStreamDevice() : StubStreamDevice(ZT_TLAYER_GIGE, "Probe", "0001"), m_setup(*g_pSetup) {
        for (uint32_t i = 0; i < kChannels; ++i) {
            auto* pGrab = new CStreamGrab(this, i);
            pGrab->AttachStream(new CFakeStream(m_setup.journal, "s" + std::to_string(i)));
            pGrab->Open();
            m_vecGrab.push_back(pGrab);
        }
        m_setup.journal.Clear();
    }
    ~CProbeStreamDevice() override { DeleteGrabs(); }
    CStreamGrab* Grab(uint32_t i) { return m_vecGrab.at(i); }

    CGenICam* GetGenICam() override { return m_setup.pGenICam; }
    uint32_t GetGenICamXML(uint8_t*, uint32_t, uint32_t*, bool) override {
        return ZT_E_NOT_SUPPORTED;
    }
    uint32_t LocalUpgrade(const char*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetUpgradeProcess(uint32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t FeatureLoad(const char*, ZT_FEATURE_ERROR_LIST* pList) override {
        m_setup.loadLists.push_back(pList);
        bool bZeroed = pList != nullptr;
        for (size_t i = 0; bZeroed && i < sizeof(*pList); ++i)
            bZeroed = reinterpret_cast<uint8_t*>(pList)[i] == 0;
        m_setup.loadListsZeroed.push_back(bZeroed);
        return ZT_OK;
    }
    uint32_t FeatureSave(const char*, ZT_FEATURE_NODE_LIST* pList) override {
        m_setup.saveLists.push_back(pList);
        return ZT_OK;
    }
    bool IsParamsGUIOpen() override { return m_setup.bParamsGUIOpen; }
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST*) override {
        m_setup.matchChannels.push_back(kWholeDevice);
        return ZT_OK;
    }
    uint32_t OpenDeviceForUpgrade(uint32_t, uint16_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST*, uint32_t nChannel) override {
        m_setup.matchChannels.push_back(nChannel);
        return ZT_OK;
    }
    uint32_t GetOptimalPacketSize(int32_t*, uint32_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetOptimalPacketSize(int32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetStreamHandle(uint32_t nIndex, CStreamGrab** pp) override {
        if (nIndex >= kChannels)
            return ZT_E_INVALID_PARAM;
        *pp = m_vecGrab[nIndex];
        return ZT_OK;
    }
    uint32_t StartMultiGrabbing(uint32_t, uint32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t StopMultiGrabbing() override { return ZT_E_NOT_SUPPORTED; }

  private:
    ProbeSetup& m_setup;
};

// The parameter dialog's refresh entry, as the dialog library would offer it.
std::vector<void*> g_refreshed;
uint32_t RecordRefresh(void* hDevice) {
    g_refreshed.push_back(hDevice);
    return ZT_OK;
}

class ExportOperationsTest : public GenICamSimTest {
  protected:
    void SetUp() override {
        Open();
        setup.pGenICam = &genicam;
        g_pSetup = &setup;
        ASSERT_EQ(GetDeviceHandleFactory()->CreateHandle<CProbeStreamDevice>(&hProbe), ZT_OK);
        ASSERT_EQ(WithHandle<CProbeStreamDevice>(
                      hProbe, [&](CProbeStreamDevice* p) { return pDevice = p, ZT_OK; }),
                  ZT_OK);
    }
    void TearDown() override {
        g_pZT_TG_ParamCfg_UpdateGUI.store(nullptr);
        g_refreshed.clear();
        EXPECT_EQ(ZT_TS_DestroyHandle(hProbe), ZT_OK);
        g_pSetup = nullptr;
        ZT_TS_Finalize();
    }
    int64_t Read64(const char* name) {
        ZT_TS_INT_VALUE_EX v{};
        EXPECT_EQ(ZT_TS_GetIntValueEx(hProbe, name, &v), ZT_OK) << name;
        return v.nValue;
    }

    ProbeSetup setup;
    void* hProbe = nullptr;
    CProbeStreamDevice* pDevice = nullptr;
};

}  // namespace

// GevSCDA spans 0 to 0xFFFFFFFF: the 32-bit setter must reach it as 4294967295; the same
// bits taken as signed would be -1, out of range.
TEST_F(ExportOperationsTest, SetIntValueZeroExtendsWhereSetIntValueExTakesTheSign) {
    ASSERT_EQ(ZT_TS_SetIntValue(hProbe, "GevSCDA", 0xFFFFFFFFu), ZT_OK);
    EXPECT_EQ(Read64("GevSCDA"), int64_t{0xFFFFFFFF});
    EXPECT_EQ(CamInt("GevSCDA"), int64_t{0xFFFFFFFF});

    ASSERT_EQ(ZT_TS_SetIntValueEx(hProbe, "GevSCDA", 5), ZT_OK);
    EXPECT_EQ(ZT_TS_SetIntValueEx(hProbe, "GevSCDA", -1), ZT_E_GC_OUT_OF_RANGE)
        << "-1 is below the minimum";
    EXPECT_EQ(CamInt("GevSCDA"), 5);
    ASSERT_EQ(ZT_TS_SetIntValueEx(hProbe, "GevSCDA", int64_t{0xFFFFFFFF}), ZT_OK);
    EXPECT_EQ(CamInt("GevSCDA"), int64_t{0xFFFFFFFF});

    // The 32-bit getter reads the same node.
    ZT_TS_INT_VALUE v{};
    ASSERT_EQ(ZT_TS_GetIntValue(hProbe, "GevSCDA", &v), ZT_OK);
    EXPECT_EQ(v.nValue, 0xFFFFFFFFu);
}

TEST_F(ExportOperationsTest, TypedValuesReachTheNodeMap) {
    ASSERT_EQ(ZT_TS_SetEnumValueByString(hProbe, "PixelFormat", "Mono8"), ZT_OK);
    ZT_TS_ENUM_ENTRY entry{};
    ZT_TS_ENUM_VALUE e{};
    ASSERT_EQ(ZT_TS_GetEnumValue(hProbe, "PixelFormat", &e), ZT_OK);
    entry.nValue = e.nValue;
    ASSERT_EQ(ZT_TS_GetEnumEntrySymbolic(hProbe, "PixelFormat", &entry), ZT_OK);
    EXPECT_STREQ(entry.strSymbolic, "Mono8");
    // Any non-zero byte is true.
    ASSERT_EQ(ZT_TS_SetBoolValue(hProbe, "GammaEnable", 2), ZT_OK);
    bool b = false;
    ASSERT_EQ(ZT_TS_GetBoolValue(hProbe, "GammaEnable", &b), ZT_OK);
    EXPECT_TRUE(b);
    ASSERT_EQ(ZT_TS_SetFloatValue(hProbe, "Gain", 2.5f), ZT_OK);
    EXPECT_DOUBLE_EQ(CamFloat("Gain"), 2.5);
    ASSERT_EQ(ZT_TS_SetStringValue(hProbe, "DeviceUserID", "cam-7"), ZT_OK);
    ZT_TS_STRING_VALUE s{};
    ASSERT_EQ(ZT_TS_GetStringValue(hProbe, "DeviceUserID", &s), ZT_OK);
    EXPECT_STREQ(s.strValue, "cam-7");
    // An empty text is the typed-value layer's to refuse, a null one the export's.
    EXPECT_EQ(ZT_TS_SetEnumValueByString(hProbe, "PixelFormat", nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SetEnumValueByString(hProbe, "PixelFormat", ""), ZT_E_INVALID_PARAM);
}

TEST_F(ExportOperationsTest, FeatureFilesGetTheListTheExportPromises) {
    ZT_FEATURE_ERROR_LIST errors;
    std::memset(&errors, 0xA5, sizeof(errors));
    ZT_FEATURE_NODE_LIST nodes{};
    ASSERT_EQ(ZT_TS_FeatureLoad(hProbe, "a.ini"), ZT_OK);
    ASSERT_EQ(ZT_TS_FeatureLoadEx(hProbe, "a.ini", &errors), ZT_OK);
    ASSERT_EQ(ZT_TS_FeatureLoadEx(hProbe, "a.ini", nullptr), ZT_OK);
    ASSERT_EQ(setup.loadLists.size(), 3u);
    EXPECT_EQ(setup.loadLists[0], nullptr) << "the plain load records no per-node errors";
    EXPECT_EQ(setup.loadLists[1], &errors);
    EXPECT_TRUE(setup.loadListsZeroed[1]) << "the caller's list is emptied before the load";
    // A list of its own, all zero, so that the load runs as with a caller's list.
    EXPECT_NE(setup.loadLists[2], nullptr);
    EXPECT_NE(setup.loadLists[2], &errors);
    EXPECT_TRUE(setup.loadListsZeroed[2]);

    ASSERT_EQ(ZT_TS_FeatureSave(hProbe, "b.ini"), ZT_OK);
    ASSERT_EQ(ZT_TS_FeatureSaveEx(hProbe, "b.ini", &nodes), ZT_OK);
    EXPECT_EQ(setup.saveLists, (std::vector<ZT_FEATURE_NODE_LIST*>{nullptr, &nodes}));
}

// The record's two texts travel, not the record: a local file and a device file by name.
TEST_F(ExportOperationsTest, FileAccessTakesTheLocalPathAndTheDeviceFileOutOfTheRecord) {
    TempDir tmp;
    const std::vector<uint8_t> content{'t', 'e', 's', 's', 0, 1, 2, 3};
    ASSERT_EQ(camera.setFileContents("UserSet1", content), ZT_OK);
    const std::string local = tmp.File("from-device.bin");
    const ZT_TS_FILE_ACCESS read{local.c_str(), "UserSet1"};
    ASSERT_EQ(ZT_TS_FileAccessRead(hProbe, &read), ZT_OK);
    EXPECT_EQ(TempDir::Read(local), std::string(content.begin(), content.end()));

    const std::string upload = tmp.Write("to-device.bin", "uploaded");
    const ZT_TS_FILE_ACCESS write{upload.c_str(), "UserSet2"};
    ASSERT_EQ(ZT_TS_FileAccessWrite(hProbe, &write), ZT_OK);
    std::vector<uint8_t> stored;
    ASSERT_EQ(camera.fileContents("UserSet2", &stored), ZT_OK);
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "uploaded");
}

TEST_F(ExportOperationsTest, StatisticsByStreamHandleAskTheOwnerForThatChannel) {
    ZT_TS_MATCH_INFO_REQUEST request{};
    void* hChannel1 = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(hProbe, 1, &hChannel1), ZT_OK);
    EXPECT_EQ(hChannel1, static_cast<void*>(pDevice->Grab(1)));
    void* hUntouched = &request;
    EXPECT_EQ(ZT_TS_GetStreamHandle(hProbe, 2, &hUntouched), ZT_E_INVALID_PARAM);
    EXPECT_EQ(hUntouched, static_cast<void*>(&request));

    ASSERT_EQ(ZT_TS_GetAllMatchInfo(hProbe, &request), ZT_OK);
    ASSERT_EQ(ZT_TS_GetAllMatchInfo(hChannel1, &request), ZT_OK);
    EXPECT_EQ(setup.matchChannels, (std::vector<uint32_t>{CProbeStreamDevice::kWholeDevice, 1u}));

    // A grabbing object without an owner answers for nobody.
    CStreamGrab orphan(nullptr, 0);
    EXPECT_EQ(ZT_TS_GetAllMatchInfo(&orphan, &request), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(setup.matchChannels.size(), 2u);
}

// Rotation and recording take stream handles and use that channel's own image processing;
// sharpening takes device handles only.
TEST_F(ExportOperationsTest, ImageExportsOnAStreamHandleUseThatChannel) {
    ASSERT_EQ(LoadMPAllFunctions(), ZT_OK);
    void* hChannel1 = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(hProbe, 1, &hChannel1), ZT_OK);
    std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6}, dst(6, 0);
    ZT_TS_ROTATE_IMAGE_PARAM rot{};
    rot.enPixelType = 0x01080001, rot.nWidth = 3, rot.nHeight = 2, rot.pSrcData = src.data();
    rot.nSrcDataLen = 6, rot.pDstBuf = dst.data(), rot.nDstBufSize = 6, rot.RotationAngle = 1;
    ASSERT_EQ(ZT_TS_RotateImage(hChannel1, &rot), ZT_OK);
    EXPECT_EQ(dst, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_TRUE(pDevice->Grab(1)->GetMediaProcess()->HasGeneralHandle());
    EXPECT_FALSE(pDevice->Grab(0)->GetMediaProcess()->HasGeneralHandle());
    ZT_TS_SHARPEN_PARAM sharpen{};
    EXPECT_EQ(ZT_TS_ImageSharpen(hChannel1, &sharpen), ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_RotateImage(hChannel1, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_StopRecord(nullptr), ZT_E_HANDLE);

    TempDir dir;
    const std::string file = dir.File("channel1.avi");
    ZT_TS_RECORD_PARAM rec{};
    rec.enPixelType = 0x01080001, rec.nWidth = 3, rec.nHeight = 2, rec.fFrameRate = 10.0f;
    rec.nBitRate = 1024, rec.enRecordFmtType = ZT_RECORD_AVI, rec.strFilePath = file.c_str();
    ASSERT_EQ(ZT_TS_StartRecord(hChannel1, &rec), ZT_OK);
    void* hChannel0 = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(hProbe, 0, &hChannel0), ZT_OK);
    EXPECT_EQ(ZT_TS_StopRecord(hChannel0), ZT_E_BAD_STATE) << "channel 0 records nothing";
    EXPECT_TRUE(pDevice->Grab(1)->GetMediaProcess()->IsRecording());
    ZT_TS_INPUT_FRAME_INFO frame{};
    frame.pData = src.data(), frame.nDataLen = 6;
    EXPECT_EQ(ZT_TS_InputOneFrame(hChannel1, &frame), ZT_OK);
    EXPECT_EQ(ZT_TS_StopRecord(hChannel1), ZT_OK);
    EXPECT_TRUE(TempDir::Exists(file));
}

// The camera's AcquisitionStart and AcquisitionStop go with the plain calls and with the Ex
// calls' switch; the stream starts and stops either way.
TEST_F(ExportOperationsTest, TheAcquisitionSwitchDecidesTheCamerasCommand) {
    ASSERT_EQ(ZT_TS_StartGrabbingEx(hProbe, 0), ZT_OK);
    EXPECT_TRUE(pDevice->Grab(0)->IsGrabbing());
    EXPECT_FALSE(pDevice->Grab(1)->IsGrabbing()) << "a device handle stands for channel 0";
    EXPECT_FALSE(camera.isAcquiring());
    EXPECT_EQ(ZT_TS_StartGrabbing(hProbe), ZT_E_BAD_STATE) << "already grabbing";
    ASSERT_EQ(ZT_TS_StopGrabbing(hProbe), ZT_OK);
    EXPECT_FALSE(pDevice->Grab(0)->IsGrabbing());

    ASSERT_EQ(ZT_TS_StartGrabbing(hProbe), ZT_OK);
    EXPECT_TRUE(camera.isAcquiring());
    ASSERT_EQ(ZT_TS_StopGrabbingEx(hProbe, 0), ZT_OK);
    EXPECT_TRUE(camera.isAcquiring()) << "the stream alone stopped";
    ASSERT_EQ(ZT_TS_StartGrabbingEx(hProbe, 1), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbingEx(hProbe, 1), ZT_OK);
    EXPECT_FALSE(camera.isAcquiring());
    EXPECT_EQ(setup.journal.Steps(), (std::vector<std::string>{"s0.start", "s0.stop", "s0.start",
                                                               "s0.stop", "s0.start", "s0.stop"}));
}

TEST_F(ExportOperationsTest, AnOpenParameterDialogIsRefreshedAfterPlainStartAndStop) {
    g_pZT_TG_ParamCfg_UpdateGUI.store(RecordRefresh);
    ASSERT_EQ(ZT_TS_StartGrabbing(hProbe), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(hProbe), ZT_OK);
    EXPECT_TRUE(g_refreshed.empty()) << "no dialog open";

    setup.bParamsGUIOpen = true;
    ASSERT_EQ(ZT_TS_StartGrabbing(hProbe), ZT_OK);
    EXPECT_EQ(ZT_TS_StartGrabbing(hProbe), ZT_E_BAD_STATE);  // a failure refreshes nothing
    ASSERT_EQ(ZT_TS_StopGrabbing(hProbe), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbingEx(hProbe, 1), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbingEx(hProbe, 1), ZT_OK);
    EXPECT_EQ(g_refreshed, (std::vector<void*>{hProbe, hProbe}));

    // Without the dialog library's entry there is nothing to call.
    g_pZT_TG_ParamCfg_UpdateGUI.store(nullptr);
    EXPECT_EQ(ZT_TS_StartGrabbing(hProbe), ZT_OK);
    EXPECT_EQ(ZT_TS_StopGrabbing(hProbe), ZT_OK);
}

// The debug device has no stream channels: the device-only call reports the class mismatch,
// the call that also takes stream handles finds no stream either.
TEST(ExportDebugDevice, StreamCallsOnADebugDevice) {
    void* h = nullptr;
    ASSERT_EQ(GetDeviceHandleFactory()->CreateHandle<CDebugDevice>(&h), ZT_OK);
    uint8_t data[16];
    ZT_TS_FRAME_INFO info{};
    EXPECT_EQ(ZT_TS_StartGrabbing(h), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_TS_GetOneFrameEx(h, data, sizeof(data), &info), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_TS_GetOneFrameTimeout(h, data, sizeof(data), &info, 0), ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_GetValidImageNum(h, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    ZT_TS_Finalize();
}

// The devices without streams carry their own image processing: a conversion of the caller's
// pixels on their handles reaches the image library.
template <class TDevice>
void ConvertsOnItsHandle() {
    void* h = nullptr;
    ASSERT_EQ(GetDeviceHandleFactory()->CreateHandle<TDevice>(&h), ZT_OK);
    std::vector<uint8_t> mono(8 * 4);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> bgr(mono.size() * 3, 0);
    ZT_TS_PIXEL_CONVERT_PARAM_EX cvt{};
    cvt.nWidth = 8;
    cvt.nHeight = 4;
    cvt.enSrcPixelType = 0x01080001;  // Mono8
    cvt.pSrcData = mono.data();
    cvt.nSrcDataLen = static_cast<uint32_t>(mono.size());
    cvt.enDstPixelType = 0x02180015;  // BGR8
    cvt.pDstBuffer = bgr.data();
    cvt.nDstBufferSize = static_cast<uint32_t>(bgr.size());
    EXPECT_EQ(ZT_TS_ConvertPixelTypeEx(h, &cvt), ZT_OK);
    EXPECT_EQ(cvt.nDstLen, bgr.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        EXPECT_EQ(bgr[3 * i], mono[i]) << i;
        EXPECT_EQ(bgr[3 * i + 2], mono[i]) << i;
    }
    cvt.nDstBufferSize = static_cast<uint32_t>(bgr.size() - 1);
    EXPECT_NE(ZT_TS_ConvertPixelTypeEx(h, &cvt), ZT_OK) << "the library's refusal passes through";
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
}

TEST(ExportDevicesWithoutStreams, ImageExportsReachTheImageLibrary) {
    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    ConvertsOnItsHandle<CCamLDevice>();
    ConvertsOnItsHandle<CDebugDevice>();
    ZT_TS_Finalize();
}

// Node access takes any device or interface; the device-level calls take camera devices only.
TEST(ExportHandleClasses, AGenTLInterfaceReachesItsOwnNodeMap) {
    void* h = nullptr;
    ASSERT_EQ(GetDeviceHandleFactory()->CreateHandle<CGenTLInterface>(&h), ZT_OK);
    ZT_TS_INT_VALUE value{};
    ZT_TS_DEVICE_INFO info{};
    EXPECT_EQ(ZT_TS_GetIntValue(h, "Width", &value), ZT_E_BAD_STATE) << "found, not open";
    EXPECT_EQ(ZT_TS_GetDeviceInfo(h, &info), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_TS_OpenDevice(h, 1, 0), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_TS_StartGrabbing(h), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    ZT_TS_Finalize();
}
