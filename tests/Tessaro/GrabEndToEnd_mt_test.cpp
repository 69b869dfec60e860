// Threads against the simulated camera through the exported functions: a handle destroyed
// while another thread waits for a frame on it, and a stream exception reaching its callback.
#include "GrabEndToEnd.h"
#include "kit/WatchedThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace e2e_test;

namespace {

[[maybe_unused]] ::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

class GrabEndToEndThreads : public SimCameraTest {};

}  // namespace

// The frame wait holds the handle; the destruction must not pull the device away beneath it,
// and must not leave it waiting out its whole time-out (or, without one, for ever) either.
TEST_F(GrabEndToEndThreads, DestroyWhileAnotherThreadWaitsForAFrame) {
    struct Waiter {
        const char* pName;
        uint32_t (*pWait)(void* hHandle);
    };
    static std::vector<uint8_t> s_data(64 * 48);
    const Waiter waiters[] = {
        {"GetImageBuffer 60 s",
         [](void* hHandle) {
             ZT_TS_FRAME_OUT out{};
             return ZT_TS_GetImageBuffer(hHandle, &out, 60000);
         }},
        {"GetOneFrameTimeout 60 s",
         [](void* hHandle) {
             ZT_TS_FRAME_INFO info{};
             return ZT_TS_GetOneFrameTimeout(hHandle, s_data.data(), uint32_t(s_data.size()), &info, 60000);
         }},
        {"GetOneFrameEx without limit",
         [](void* hHandle) {
             ZT_TS_FRAME_INFO info{};
             return ZT_TS_GetOneFrameEx(hHandle, s_data.data(), uint32_t(s_data.size()), &info);
         }},
    };
    for (const Waiter& w : waiters) {
        SCOPED_TRACE(w.pName);
        if (h == nullptr) {
            ASSERT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
            ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
        }
        SetTriggerMode(true);  // no frame comes on its own
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        std::atomic<uint32_t> nWaitStatus{ZT_OK};
        void* hWait = h;
        tessaro_test::WatchedThread waiter([&] { nWaitStatus.store(w.pWait(hWait)); });
        EXPECT_TRUE(waiter.WaitUntilBlocked()) << "the wait has reached the stream";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
        waiter.Join();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        h = nullptr;
        EXPECT_NE(nWaitStatus.load(), ZT_OK);
        EXPECT_LT(seconds.count(), 30) << "the wait ran out its time-out instead of ending with the handle";
        EXPECT_EQ(ZT_TS_DestroyHandle(hWait), ZT_E_HANDLE);
        ZT_TS_FRAME_OUT out{};
        EXPECT_EQ(ZT_TS_GetImageBuffer(hWait, &out, 10), ZT_E_HANDLE);
    }
}

// One buffer, held by the caller: the next frame finds none, and the stand-in's "no free
// buffer" reaches the callback with the camera's serial number and the channel.
TEST_F(GrabEndToEndThreads, StreamExceptionReachesItsCallback) {
    ExceptionSink sink;
    ASSERT_EQ(ZT_TS_RegisterStreamExceptionCallBack(h, &ExceptionSink::Callback, &sink), ZT_OK);
    ASSERT_EQ(ZT_TS_SetImageNodeNum(h, 1), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    EXPECT_EQ(ZT_TS_RegisterStreamExceptionCallBack(h, &ExceptionSink::Callback, &sink), ZT_E_BAD_STATE)
        << "not while grabbing";
    ZT_TS_FRAME_OUT held{};
    ASSERT_EQ(ZT_TS_GetImageBuffer(h, &held, kFrameWaitMs), ZT_OK);
    ASSERT_TRUE(sink.WaitFor(1, std::chrono::seconds(10)));
    EXPECT_EQ(ZT_TS_FreeImageBuffer(h, &held), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    std::lock_guard<std::mutex> lock(sink.lock);
    const ZT_TS_STREAM_EXCEPTION_INFO& first = sink.records.front();
    EXPECT_STREQ(first.chSerialNumber, kSerial);
    EXPECT_EQ(first.nStreamIndex, 0u);
    EXPECT_EQ(first.nExceptionType, 2u) << "no free buffer";
}

// Lending and copying from two threads at once on the same handle: each call owns its frame.
TEST_F(GrabEndToEndThreads, TwoThreadsTakeFramesFromOneHandle) {
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::atomic<int> nFailures{0};
    std::thread lender([&] {
        for (int i = 0; i < 5; ++i) {
            ZT_TS_FRAME_OUT out{};
            if (ZT_TS_GetImageBuffer(h, &out, kFrameWaitMs) != ZT_OK || out.stFrameInfo.nWidthEx != 64 ||
                ZT_TS_FreeImageBuffer(h, &out) != ZT_OK)
                nFailures.fetch_add(1);
        }
    });
    std::vector<uint8_t> data(64 * 48);
    for (int i = 0; i < 5; ++i) {
        ZT_TS_FRAME_INFO info{};
        if (ZT_TS_GetOneFrameTimeout(h, data.data(), uint32_t(data.size()), &info, kFrameWaitMs) != ZT_OK ||
            info.nHeightEx != 48)
            nFailures.fetch_add(1);
    }
    lender.join();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}
