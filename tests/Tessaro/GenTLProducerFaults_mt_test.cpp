// A frame-grabber producer's fault scripting seen through the exports: an error on one call, a
// lost and a truncated frame, a slow frame, a lost camera and cameras plugged in and out
// between enumerations reach the caller as statuses and stream exceptions, and the camera
// goes on working where it still can. Stream exceptions arrive on the library's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <SimCam.h>

#include "Modules/Discovery/ProducerSim.h"
#include "Tessaro/Tessaro.h"

using namespace tessaro_test;

namespace {

// A frame-grabber camera: virtual cameras have no stream exceptions.
constexpr const char* kProducer = "ZtFGProducerGEV.cti";

// The stream exceptions delivered so far.
struct ExceptionLog {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<uint32_t> codes;

    static void Receive(ZT_TS_STREAM_EXCEPTION_INFO* pInfo, void* pUser) {
        auto* pLog = static_cast<ExceptionLog*>(pUser);
        std::lock_guard<std::mutex> guard(pLog->lock);
        pLog->codes.push_back(pInfo->nExceptionType);
        pLog->cv.notify_all();
    }
    bool WaitFor(uint32_t nCode) {
        std::unique_lock<std::mutex> guard(lock);
        return cv.wait_for(guard, std::chrono::seconds(5), [&] {
            for (const uint32_t c : codes)
                if (c == nCode)
                    return true;
            return false;
        });
    }
};

class GenTLProducerFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        std::memset(&interfaces, 0, sizeof(interfaces));
        ASSERT_EQ(ZT_TS_EnumInterfacesByGenTL(&interfaces, kProducer), ZT_OK);
        ASSERT_GT(interfaces.nInterfaceNum, 0u);
    }
    void TearDown() override {
        if (hDevice != nullptr)
            ZT_TS_DestroyHandle(hDevice);
        sim.ClearFaults();
        ZT_TS_Finalize();
        if (auto* pReset = sim.Entry<decltype(ZTSIM_GenTL_Reset)>("ZTSIM_GenTL_Reset"))
            pReset();
    }

    uint32_t DeviceCount() {
        std::memset(&devices, 0, sizeof(devices));
        EXPECT_EQ(ZT_TS_EnumDevicesByGenTL(interfaces.pIFInfo[0], &devices), ZT_OK);
        return devices.nDeviceNum;
    }
    void OpenFirst() {
        ASSERT_GT(DeviceCount(), 0u);
        ASSERT_EQ(ZT_TS_CreateHandleByGenTL(&hDevice, devices.pDeviceInfo[0]), ZT_OK);
        ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
        ASSERT_EQ(
            ZT_TS_RegisterStreamExceptionCallBack(hDevice, &ExceptionLog::Receive, &exceptions),
            ZT_OK);
    }
    // The next frame's number; 0 and a failure when none came.
    uint32_t GrabFrameNumber(uint32_t nTimeoutMs = 3000) {
        ZT_TS_FRAME_OUT frame;
        std::memset(&frame, 0, sizeof(frame));
        const uint32_t nRet = ZT_TS_GetImageBuffer(hDevice, &frame, nTimeoutMs);
        EXPECT_EQ(nRet, ZT_OK);
        if (nRet != ZT_OK)
            return 0;
        const uint32_t nNumber = frame.stFrameInfo.nFrameNum;
        EXPECT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);
        return nNumber;
    }
    template <typename Fn>
    Fn* Entry(const char* pName) {
        Fn* p = sim.Entry<Fn>(pName);
        EXPECT_NE(p, nullptr) << pName;
        return p;
    }

    ProducerSim sim{kProducer};
    ZT_GENTL_IF_INFO_LIST interfaces;
    ZT_GENTL_DEV_INFO_LIST devices;
    ExceptionLog exceptions;
    void* hDevice = nullptr;
};

TEST_F(GenTLProducerFaults, AnErrorOnOneCallIsAStatusAndTheNextCallWorks) {
    OpenFirst();
    // A register read straight through the port: no feature value cached on the way. The
    // fault is this thread's: the record thread the open starts reads through the port too.
    uint64_t nAddress = 0;
    uint32_t nLength = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("Width", &nAddress, &nLength));
    uint8_t chRegister[8] = {};
    ASSERT_EQ(sim.FailCallHere("GCReadPort", -1010 /* GC_ERR_IO */, 0, 1), ZT_OK);
    EXPECT_NE(ZT_TS_ReadMemory(hDevice, chRegister, static_cast<int64_t>(nAddress), nLength),
              ZT_OK);
    EXPECT_EQ(ZT_TS_ReadMemory(hDevice, chRegister, static_cast<int64_t>(nAddress), nLength),
              ZT_OK);
    // The pool never reaches the producer's input queue: the start fails, the next one grabs.
    ASSERT_EQ(sim.FailCall("DSFlushQueue", -1001 /* GC_ERR_ERROR */, 0, 1), ZT_OK);
    EXPECT_NE(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    GrabFrameNumber();
    EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
}

TEST_F(GenTLProducerFaults, LostAndTruncatedFramesAndASlowFrame) {
    OpenFirst();
    auto* pDrop = Entry<decltype(ZTSIM_GenTL_DropFrames)>("ZTSIM_GenTL_DropFrames");
    auto* pTruncate = Entry<decltype(ZTSIM_GenTL_TruncateFrames)>("ZTSIM_GenTL_TruncateFrames");
    auto* pDelay = Entry<decltype(ZTSIM_GenTL_SetFrameDelay)>("ZTSIM_GenTL_SetFrameDelay");
    ASSERT_TRUE(pDrop != nullptr && pTruncate != nullptr && pDelay != nullptr);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    const uint32_t nFirst = GrabFrameNumber();
    // Lost frames leave a gap in the numbers of those that come.
    ASSERT_EQ(pDrop(0, 0, 3), ZT_OK);
    uint32_t nLast = nFirst;
    constexpr uint32_t kFrames = 30;
    for (uint32_t i = 0; i < kFrames; ++i)
        nLast = GrabFrameNumber();
    EXPECT_GE(nLast - nFirst, kFrames + 3);
    // A truncated frame is a stream exception; the frames after it come.
    ASSERT_EQ(pTruncate(0, 0, 1, 100), ZT_OK);
    EXPECT_TRUE(exceptions.WaitFor(ZTSIM_STREAM_EXCEPTION_INCOMPLETE_FRAME));
    for (int i = 0; i < 3; ++i)
        GrabFrameNumber();
    // A frame slower than the caller waits: no frame, a status, and the frame comes later.
    ASSERT_EQ(pDelay(0, 0, 1500), ZT_OK);
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    for (int i = 0; i < 20 && ZT_TS_GetImageBuffer(hDevice, &frame, 200) == ZT_OK; ++i)
        ZT_TS_FreeImageBuffer(hDevice, &frame);  // frames already delivered before the delay
    EXPECT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 100), ZT_E_NO_DATA);
    ASSERT_EQ(pDelay(0, 0, 0), ZT_OK);
    GrabFrameNumber(5000);
    EXPECT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
}

TEST_F(GenTLProducerFaults, CamerasPluggedInAndOutBetweenEnumerations) {
    const uint32_t nBefore = DeviceCount();
    uint32_t nCamera = 0;
    ASSERT_EQ(sim.AddCamera(0, "HOTPLUG01", &nCamera), ZT_OK);
    ASSERT_EQ(DeviceCount(), nBefore + 1);
    bool bFound = false;
    for (uint32_t i = 0; i < devices.nDeviceNum; ++i)
        bFound = bFound || std::strcmp(devices.pDeviceInfo[i]->chSerialNumber, "HOTPLUG01") == 0;
    EXPECT_TRUE(bFound);
    ASSERT_EQ(sim.SetCameraPresent(0, nCamera, false), ZT_OK);
    EXPECT_EQ(DeviceCount(), nBefore);
    ASSERT_EQ(sim.SetCameraPresent(0, nCamera, true), ZT_OK);
    EXPECT_EQ(DeviceCount(), nBefore + 1);

    // An open camera unplugged: its reads fail, the producer's lost-device exception arrives.
    OpenFirst();
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    GrabFrameNumber();
    ASSERT_EQ(sim.SetCameraPresent(0, 0, false), ZT_OK);
    auto* pRaise =
        Entry<decltype(ZTSIM_GenTL_RaiseStreamException)>("ZTSIM_GenTL_RaiseStreamException");
    ASSERT_NE(pRaise, nullptr);
    ASSERT_EQ(pRaise(0, 0, ZTSIM_STREAM_EXCEPTION_DEVICE_LOST), ZT_OK);
    EXPECT_TRUE(exceptions.WaitFor(ZTSIM_STREAM_EXCEPTION_DEVICE_LOST));
    ZT_TS_INT_VALUE_EX value;
    EXPECT_NE(ZT_TS_GetIntValueEx(hDevice, "Width", &value), ZT_OK);
    ZT_TS_StopGrabbing(hDevice);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    ASSERT_EQ(sim.SetCameraPresent(0, 0, true), ZT_OK);
}

}  // namespace
