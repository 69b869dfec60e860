// GenTL cameras through the exports, against the virtual producer stand-in built beside the
// test: bound by the library's enumeration and by a caller-named producer, opened, features
// read, frames grabbed from the producer's data stream, closed, the producer unloaded; the
// description found through each URL kind, and damaged ones refused.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <SimCam.h>

#include "Modules/Discovery/ProducerSim.h"
#include "Tessaro/Tessaro.h"
#include "Tessaro/ZtDeviceApi.h"
#include "Tessaro/ZtStreamApi.h"
#include "kit/TempDir.h"

using namespace tessaro_test;

namespace {

constexpr const char* kVirtualProducer = "libZtProducerVIR.so";

class GenTLCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    }
    void TearDown() override {
        if (hDevice != nullptr)
            ZT_TS_DestroyHandle(hDevice);
        sim.ClearFaults();
        if (auto* p = sim.Entry<decltype(ZTSIM_GenTL_SetDescription)>("ZTSIM_GenTL_SetDescription"))
            p(0, 0, nullptr, nullptr, 0);
        ZT_TS_Finalize();
    }

    // The virtual GigE camera of the library's own enumeration.
    ZT_TS_DEVICE_INFO* VirtualGigE() {
        std::memset(&list, 0, sizeof(list));
        if (ZT_TS_EnumDevicesEx2(ZT_TLAYER_VIR_GIGE, &list, nullptr, 0xFFFFFFFFu) != ZT_OK)
            return nullptr;
        for (uint32_t i = 0; i < list.nDeviceNum; ++i)
            if (list.pDeviceInfo[i]->nTLayerType == ZT_TLAYER_VIR_GIGE ||
                list.pDeviceInfo[i]->SpecialInfo.stGigEInfo.nOrigin != 0)
                return list.pDeviceInfo[i];
        return nullptr;
    }

    void GrabFrames(int nFrames) {
        ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
        for (int i = 0; i < nFrames; ++i) {
            ZT_TS_FRAME_OUT frame;
            std::memset(&frame, 0, sizeof(frame));
            ASSERT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 2000), ZT_OK) << "frame " << i;
            const ZT_TS_FRAME_INFO& info = frame.stFrameInfo;
            EXPECT_NE(frame.pBufAddr, nullptr);
            EXPECT_GT(info.nWidthEx, 0u);
            EXPECT_EQ(info.nFrameLenEx, uint64_t{info.nWidthEx} * info.nHeightEx *
                                            ((info.enPixelType >> 16) & 0xFF) / 8);
            EXPECT_EQ(info.nWidth, info.nWidthEx);
            ASSERT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);
        }
        EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    }

    ProducerSim sim{kVirtualProducer};
    ZT_TS_DEVICE_INFO_LIST list;
    void* hDevice = nullptr;
};

TEST_F(GenTLCameraTest, VirtualCameraOpensReadsAndGrabsThroughTheProducerStream) {
    ZT_TS_DEVICE_INFO* pInfo = VirtualGigE();
    ASSERT_NE(pInfo, nullptr);
    EXPECT_TRUE(ZT_TS_IsDeviceAccessible(pInfo, 1));
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, pInfo), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_E_BAD_STATE);  // the first open stays
    ZT_TS_INT_VALUE_EX width;
    std::memset(&width, 0, sizeof(width));
    ASSERT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &width), ZT_OK);
    EXPECT_GT(width.nValue, 0);
    GrabFrames(5);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_E_BAD_STATE);
    // A re-open with the same description keeps the node map and grabs again.
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    GrabFrames(2);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
}

TEST_F(GenTLCameraTest, CallerNamedProducerCameraRefusesUnloadWhileOpen) {
    ZT_GENTL_IF_INFO_LIST interfaces;
    std::memset(&interfaces, 0, sizeof(interfaces));
    ASSERT_EQ(ZT_TS_EnumInterfacesByGenTL(&interfaces, kVirtualProducer), ZT_OK);
    ASSERT_GT(interfaces.nInterfaceNum, 0u);
    ZT_GENTL_DEV_INFO_LIST devices;
    std::memset(&devices, 0, sizeof(devices));
    ASSERT_EQ(ZT_TS_EnumDevicesByGenTL(interfaces.pIFInfo[0], &devices), ZT_OK);
    ASSERT_GT(devices.nDeviceNum, 0u);
    EXPECT_EQ(ZT_TS_CreateHandleByGenTL(nullptr, devices.pDeviceInfo[0]), ZT_E_INVALID_PARAM);
    ASSERT_EQ(ZT_TS_CreateHandleByGenTL(&hDevice, devices.pDeviceInfo[0]), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ZT_TS_DEVICE_INFO record;
    ASSERT_EQ(ZT_TS_GetDeviceInfo(hDevice, &record), ZT_OK);
    EXPECT_EQ(record.nTLayerType, 0u);  // bound by a producer record: no device record
    GrabFrames(3);
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(kVirtualProducer), ZT_E_NOT_READY);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(kVirtualProducer), ZT_OK);
}

// The description behind each kind of URL a producer port may name, and damaged ones.
TEST_F(GenTLCameraTest, DescriptionFoundByEachUrlKindAndDamagedOnesRefused) {
    auto* pSetDescription =
        sim.Entry<decltype(ZTSIM_GenTL_SetDescription)>("ZTSIM_GenTL_SetDescription");
    ASSERT_NE(pSetDescription, nullptr);
    TempDir dir;
    // The camera's own plain description, as a file.
    const std::string& xml = simcam::Camera::descriptionXml();
    const std::string strFile = dir.Path() + "/Described Camera.xml";
    std::ofstream(strFile, std::ios::binary)
        .write(xml.data(), static_cast<std::streamsize>(xml.size()));
    ZT_TS_DEVICE_INFO* pInfo = nullptr;

    struct Case {
        const char* pName;
        std::string strUrl;
        std::vector<uint8_t> data;
        bool bOpens;
    };
    const std::vector<Case> cases = {
        {"file URL with an escaped blank",
         "file://" + dir.Path() + "/Described%20Camera.xml?SchemaVersion=1.1.0",
         {},
         true},
        {"file URL of a missing file", "file://" + dir.Path() + "/none.xml", {}, false},
        {"web address", "http://example.invalid/camera.xml", {}, false},
        {"length above any description", "local:Camera.zip;100000;FFFFFFFF", {}, false},
        {"no separators", "local:Camera.zip", {}, false},
        {"bad zip", "local:Camera.zip;100000;40", std::vector<uint8_t>(64, 0x5A), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        ASSERT_EQ(pSetDescription(0, 0, c.strUrl.c_str(), c.data.empty() ? nullptr : c.data.data(),
                                  static_cast<uint32_t>(c.data.size())),
                  ZT_OK);
        pInfo = VirtualGigE();
        ASSERT_NE(pInfo, nullptr);
        ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, pInfo), ZT_OK);
        const uint32_t nOpen = ZT_TS_OpenDevice(hDevice, 1, 0);
        if (c.bOpens) {
            ASSERT_EQ(nOpen, ZT_OK);
            ZT_TS_INT_VALUE_EX width;
            EXPECT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &width), ZT_OK);
            ZT_TS_CloseDevice(hDevice);
        } else {
            EXPECT_NE(nOpen, ZT_OK);
            // Refused cleanly: the producer device is closed again and opens once repaired.
            ASSERT_EQ(pSetDescription(0, 0, nullptr, nullptr, 0), ZT_OK);
            EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
            ZT_TS_CloseDevice(hDevice);
        }
        ZT_TS_DestroyHandle(hDevice);
        hDevice = nullptr;
    }
}

// Scripted producer faults reach the caller as statuses, frames stay in the pool.
TEST_F(GenTLCameraTest, ProducerFaultsReachTheCallerAsStatuses) {
    ZT_TS_DEVICE_INFO* pInfo = VirtualGigE();
    ASSERT_NE(pInfo, nullptr);
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, pInfo), ZT_OK);
    ASSERT_EQ(sim.FailCall("IFOpenDevice", -1005 /* GC_ERR_ACCESS_DENIED */, 0, 1), ZT_OK);
    EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_E_ACCESS_DENIED);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    // A refused start leaves nothing behind: the next one grabs.
    ASSERT_EQ(sim.FailCall("DSStartAcquisition", -1001 /* GC_ERR_ERROR */, 0, 1), ZT_OK);
    EXPECT_NE(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    // A frame whose buffer information cannot be read goes back to the producer.
    ASSERT_EQ(sim.FailInfo("DSGetBufferInfo", 10 /* BUFFER_INFO_WIDTH */, -1001, 1), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    EXPECT_NE(ZT_TS_GetImageBuffer(hDevice, &frame, 2000), ZT_OK);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 2000), ZT_OK) << i;
        ASSERT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);
    }
    EXPECT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_E_INVALID_PARAM);  // not lent any more
    EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
}

}  // namespace
