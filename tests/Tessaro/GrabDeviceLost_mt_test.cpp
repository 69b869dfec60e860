// A camera that dies (SIGKILL) or freezes (SIGSTOP) in the middle of a grab, through the
// exported functions. The camera runs as its own process; frames flow into a wait without a
// time limit when it goes. The wait must end, the stream exception callback must hear of the
// loss once, node access must fail with the communication status without reaching the camera
// (it still fails once the camera answers again), and an open after the camera is back must
// work as before.
#include "GrabEndToEnd.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kit/SimCameraProcess.h"

using namespace e2e_test;

namespace {

[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new ProcessDirs);

constexpr const char* kLostSerial = "LOSTSIM01";
constexpr uint32_t kWidth = 64, kHeight = 48;
// Bounds a hang: the library notices a frozen camera within a few heartbeat time-outs.
constexpr auto kWatchdog = std::chrono::seconds(60);

std::string CameraProgram() {
    return std::string(TESSARO_BIN_DIR) + "/tessaro_sim_gige";
}

struct Fault {
    const char* pName;
    int nSignal;
    // What brings the camera back: the frozen one goes on, the dead one is started anew.
    bool bRestart;
};

class GrabDeviceLost : public ::testing::TestWithParam<Fault> {
  protected:
    tessaro_test::SimCameraProcess m_camera;
    void* h = nullptr;
    ExceptionSink m_sink;

    void SetUp() override {
        ASSERT_TRUE(m_camera.Start(CameraProgram(), kLostSerial));
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        OpenCamera();
    }
    void TearDown() override {
        CloseAndFinalize(h, HasFailure());
        m_camera.Stop();
    }

    void OpenCamera() {
        ZT_TS_DEVICE_INFO info{};
        ASSERT_TRUE(FindGigECamera(kLostSerial, &info));
        if (h == nullptr) {
            ASSERT_EQ(ZT_TS_CreateHandle(&h, &info), ZT_OK);
        }
        ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
        ASSERT_EQ(ZT_TS_SetIntValue(h, "OffsetX", 0), ZT_OK);
        ASSERT_EQ(ZT_TS_SetIntValue(h, "OffsetY", 0), ZT_OK);
        ASSERT_EQ(ZT_TS_SetIntValue(h, "Width", kWidth), ZT_OK);
        ASSERT_EQ(ZT_TS_SetIntValue(h, "Height", kHeight), ZT_OK);
        ASSERT_EQ(ZT_TS_SetEnumValueByString(h, "PixelFormat", "Mono8"), ZT_OK);
        ASSERT_EQ(ZT_TS_SetIntValue(h, "AcquisitionFramePeriodRaw", 20000), ZT_OK);
    }

    size_t LostRecords() {
        std::lock_guard<std::mutex> guard(m_sink.lock);
        size_t n = 0;
        for (const ZT_TS_STREAM_EXCEPTION_INFO& r : m_sink.records) {
            if (r.nExceptionType == ZT_DEVICE_EXCEPTION_CONNECTION_LOST) {
                ++n;
                EXPECT_STREQ(r.chSerialNumber, kLostSerial);
                EXPECT_EQ(r.nStreamIndex, 0u);
            }
        }
        return n;
    }
    bool WaitForLostRecord() {
        for (int i = 0; i < 200 && LostRecords() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return LostRecords() > 0;
    }

    // Node accesses that reach the registers: a write always does, and so does a read of a
    // register that no cache answers.
    void ExpectNodeAccess(uint32_t nStatus, const char* pWhen) {
        SCOPED_TRACE(pWhen);
        EXPECT_EQ(ZT_TS_SetIntValue(h, "GevSCPD", 0), nStatus);
        ZT_TS_INT_VALUE_EX v{};
        EXPECT_EQ(ZT_TS_GetIntValueEx(h, "GevHeartbeatTimeout", &v), nStatus);
    }
};

TEST_P(GrabDeviceLost, WaitsEndTheCallbackHearsOnceAndNodeAccessFailsUntilReopened) {
    const Fault& fault = GetParam();
    ASSERT_EQ(ZT_TS_RegisterStreamExceptionCallBack(h, &ExceptionSink::Callback, &m_sink), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);

    // Waits without a limit, one after the other, for as long as frames come.
    std::atomic<int> nFrames{0};
    std::promise<uint32_t> lastStatus;
    std::future<uint32_t> waitEnded = lastStatus.get_future();
    void* hWait = h;
    std::thread waiter([&] {
        std::vector<uint8_t> data(kWidth * kHeight);
        uint32_t nStatus = ZT_OK;
        for (;;) {
            ZT_TS_FRAME_INFO info{};
            nStatus = ZT_TS_GetOneFrameEx(hWait, data.data(), uint32_t(data.size()), &info);
            if (nStatus != ZT_OK)
                break;
            nFrames.fetch_add(1);
        }
        lastStatus.set_value(nStatus);
    });
    for (int i = 0; i < 500 && nFrames.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(nFrames.load(), 3) << "frames were flowing before the camera went";

    ASSERT_TRUE(m_camera.Signal(fault.nSignal));
    const bool bEnded = waitEnded.wait_for(kWatchdog) == std::future_status::ready;
    if (!bEnded) {
        ADD_FAILURE() << "the wait without a limit did not end after the camera went";
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);  // a destroy releases it
        h = nullptr;
    }
    waiter.join();
    ASSERT_TRUE(bEnded);
    EXPECT_EQ(waitEnded.get(), ZT_E_NOT_READY) << "the status of a device that is not connected";

    EXPECT_TRUE(WaitForLostRecord()) << "the stream exception callback heard nothing of the loss";
    EXPECT_FALSE(ZT_TS_IsDeviceConnected(h));
    std::vector<uint8_t> data(kWidth * kHeight);
    ZT_TS_FRAME_INFO info{};
    EXPECT_EQ(ZT_TS_GetOneFrameTimeout(h, data.data(), uint32_t(data.size()), &info, 1000),
              ZT_E_NOT_READY)
        << "a finite wait is refused too, not answered \"no data\"";
    ZT_TS_FRAME_OUT out{};
    EXPECT_EQ(ZT_TS_GetImageBuffer(h, &out, 1000), ZT_E_NOT_READY);
    ExpectNodeAccess(ZT_E_COMM, "camera gone");

    // The camera answers again; the lost connection stays lost until the next open.
    if (fault.bRestart) {
        m_camera.Stop();
        ASSERT_TRUE(m_camera.Start(CameraProgram(), kLostSerial));
    } else {
        ASSERT_TRUE(m_camera.Signal(SIGCONT));
    }
    ExpectNodeAccess(ZT_E_COMM, "camera back, not reopened");
    EXPECT_EQ(ZT_TS_GetOneFrameTimeout(h, data.data(), uint32_t(data.size()), &info, 100),
              ZT_E_NOT_READY);
    EXPECT_EQ(LostRecords(), 1u) << "one record for one loss";

    ZT_TS_StopGrabbing(h);
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    OpenCamera();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(ZT_TS_IsDeviceConnected(h));
    ExpectNodeAccess(ZT_OK, "reopened");
    // A thawed camera still runs the acquisition it never heard stopped, towards the old
    // receiver; a start does not restart a running one.
    ASSERT_EQ(ZT_TS_SetCommandValue(h, "AcquisitionStop"), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    EXPECT_EQ(ZT_TS_GetOneFrameTimeout(h, data.data(), uint32_t(data.size()), &info, kFrameWaitMs),
              ZT_OK);
    EXPECT_EQ(info.nWidthEx, kWidth);
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    EXPECT_EQ(LostRecords(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, GrabDeviceLost,
                         ::testing::Values(Fault{"Killed", SIGKILL, true},
                                           Fault{"Stopped", SIGSTOP, false}),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.pName);
                         });

}  // namespace
