// Threads against the simulated camera through the exported functions: a handle destroyed
// while another thread waits for a frame on it, a stream exception reaching its callback, and
// a handle destroyed from inside each kind of callback it delivers.
#include "GrabEndToEnd.h"
#include "kit/PollUntil.h"
#include "kit/Watchdog.h"
#include "kit/WatchedThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

using namespace e2e_test;

namespace {

[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new ProcessDirs);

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
             return ZT_TS_GetOneFrameTimeout(hHandle, s_data.data(), uint32_t(s_data.size()), &info,
                                             60000);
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
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - start);
        h = nullptr;
        EXPECT_NE(nWaitStatus.load(), ZT_OK);
        EXPECT_LT(seconds.count(), 30)
            << "the wait ran out its time-out instead of ending with the handle";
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
    EXPECT_EQ(ZT_TS_RegisterStreamExceptionCallBack(h, &ExceptionSink::Callback, &sink),
              ZT_E_BAD_STATE)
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
            if (ZT_TS_GetImageBuffer(h, &out, kFrameWaitMs) != ZT_OK ||
                out.stFrameInfo.nWidthEx != 64 || ZT_TS_FreeImageBuffer(h, &out) != ZT_OK)
                nFailures.fetch_add(1);
        }
    });
    std::vector<uint8_t> data(64 * 48);
    for (int i = 0; i < 5; ++i) {
        ZT_TS_FRAME_INFO info{};
        if (ZT_TS_GetOneFrameTimeout(h, data.data(), uint32_t(data.size()), &info, kFrameWaitMs) !=
                ZT_OK ||
            info.nHeightEx != 48)
            nFailures.fetch_add(1);
    }
    lender.join();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

namespace {

// What a callback did with the handle it was delivered for.
struct DestroyInside {
    void* hHandle = nullptr;
    std::atomic<bool> bDone{false};
    std::atomic<uint32_t> nDestroy{ZT_OK};
    std::atomic<uint32_t> nReadAfter{ZT_OK};

    void Destroy() {
        if (bDone.load())
            return;
        nDestroy.store(ZT_TS_DestroyHandle(hHandle));
        ZT_TS_INT_VALUE_EX v{};
        nReadAfter.store(ZT_TS_GetIntValueEx(hHandle, "Width", &v));
        bDone.store(true);
    }
    static DestroyInside* Of(void* pUser) { return static_cast<DestroyInside*>(pUser); }
};

}  // namespace

// The update callback runs inside ZT_XML_UpdateNodeFeature on the same handle: the destroy
// cannot wait for that call and says so at once; the handle still works, inside the callback
// and after it, and an ordinary destroy then ends it.
TEST_F(GrabEndToEndThreads, DestroyFromInsideTheUpdateCallbackReturnsAtOnce) {
    tessaro_test::Watchdog dog("destroy inside the update callback");
    DestroyInside inside;
    inside.hHandle = h;
    ZT_XML_UpdateCallBack cb = [](uint32_t, void*, ZT_XML_NODE_LIST*, void* pUser) {
        DestroyInside::Of(pUser)->Destroy();
    };
    ASSERT_EQ(ZT_XML_RegisterUpdateCallBack(h, cb, &inside), ZT_OK);
    ZT_XML_FEATURE_INTEGER record{};
    std::snprintf(record.strName, sizeof(record.strName), "%s", "Width");
    record.nValue = 40;
    EXPECT_EQ(ZT_XML_UpdateNodeFeature(h, ZT_XML_INTF_INTEGER, &record), ZT_OK);
    ASSERT_TRUE(inside.bDone.load());
    EXPECT_EQ(inside.nDestroy.load(), ZT_E_BAD_STATE);
    EXPECT_EQ(inside.nReadAfter.load(), ZT_OK) << "the handle is still there inside the callback";
    EXPECT_EQ(Int("Width"), 40);
    ASSERT_EQ(ZT_XML_RegisterUpdateCallBack(h, nullptr, nullptr), ZT_OK);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_E_HANDLE);
    h = nullptr;
}

// A shut-down from inside the update callback would tear the handle down beneath the call
// that delivers it: refused at once, and everything still works.
TEST_F(GrabEndToEndThreads, FinalizeFromInsideTheUpdateCallbackIsRefused) {
    tessaro_test::Watchdog dog("finalize inside the update callback");
    static std::atomic<uint32_t> s_nFinalize{ZT_OK};
    ZT_XML_UpdateCallBack cb = [](uint32_t, void*, ZT_XML_NODE_LIST*, void*) {
        s_nFinalize.store(ZT_TS_Finalize());
    };
    ASSERT_EQ(ZT_XML_RegisterUpdateCallBack(h, cb, nullptr), ZT_OK);
    ZT_XML_FEATURE_INTEGER record{};
    std::snprintf(record.strName, sizeof(record.strName), "%s", "Width");
    record.nValue = 48;
    EXPECT_EQ(ZT_XML_UpdateNodeFeature(h, ZT_XML_INTF_INTEGER, &record), ZT_OK);
    EXPECT_EQ(s_nFinalize.load(), ZT_E_BAD_STATE);
    EXPECT_EQ(Int("Width"), 48);
    ASSERT_EQ(ZT_XML_RegisterUpdateCallBack(h, nullptr, nullptr), ZT_OK);
}

// Image and stream exception callbacks run on the stream's own threads, outside any call on
// the handle: a destroy from inside them finishes, and the handle is gone.
TEST_F(GrabEndToEndThreads, DestroyFromInsideAStreamCallbackEndsTheHandle) {
    tessaro_test::Watchdog dog("destroy inside a stream callback", std::chrono::seconds(60));
    const struct {
        const char* pKind;
        uint32_t (*pRegister)(void* hHandle, void* pUser);
        bool bException;
    } kinds[] = {
        {"ImageCallBackEx",
         [](void* hHandle, void* pUser) {
             return ZT_TS_RegisterImageCallBackEx(
                 hHandle,
                 [](uint8_t*, ZT_TS_FRAME_INFO*, void* p) { DestroyInside::Of(p)->Destroy(); },
                 pUser);
         },
         false},
        {"ImageCallBackEx2",
         [](void* hHandle, void* pUser) {
             return ZT_TS_RegisterImageCallBackEx2(
                 hHandle, [](ZT_TS_FRAME_OUT*, void* p, bool) { DestroyInside::Of(p)->Destroy(); },
                 pUser, true);
         },
         false},
        {"ImageCallBack",
         [](void* hHandle, void* pUser) {
             return ZT_TS_RegisterImageCallBack(
                 hHandle,
                 [](uint8_t*, ZT_TS_FRAME_INFO_OBSOLETE*, void* p) {
                     DestroyInside::Of(p)->Destroy();
                 },
                 pUser);
         },
         false},
        {"StreamExceptionCallBack",
         [](void* hHandle, void* pUser) {
             return ZT_TS_RegisterStreamExceptionCallBack(
                 hHandle,
                 [](ZT_TS_STREAM_EXCEPTION_INFO*, void* p) { DestroyInside::Of(p)->Destroy(); },
                 pUser);
         },
         true},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.pKind);
        if (h == nullptr) {
            ASSERT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
            ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
        }
        DestroyInside inside;
        inside.hHandle = h;
        ASSERT_EQ(k.pRegister(h, &inside), ZT_OK);
        ZT_TS_FRAME_OUT held{};
        if (k.bException) {
            ASSERT_EQ(ZT_TS_SetImageNodeNum(h, 1), ZT_OK);
        }
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        // One buffer, held here: the next frame finds none and raises the exception.
        if (k.bException) {
            ASSERT_EQ(ZT_TS_GetImageBuffer(h, &held, kFrameWaitMs), ZT_OK);
        }
        ASSERT_TRUE(
            tessaro_test::PollUntil([&] { return inside.bDone.load(); }, std::chrono::seconds(20)));
        EXPECT_EQ(inside.nDestroy.load(), ZT_OK);
        EXPECT_EQ(inside.nReadAfter.load(), ZT_E_HANDLE);
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_E_HANDLE) << "gone";
        EXPECT_EQ(ZT_TS_GetImageBuffer(h, &held, 10), ZT_E_HANDLE);
        h = nullptr;
    }
}

// An image callback destroys its handle while another thread's stop waits for that very
// callback to end: the destroy answers at once, the stop ends, and the stop's leaving tears
// the handle down.
TEST_F(GrabEndToEndThreads, DestroyFromACallbackWhileAStopWaitsForItEndsBoth) {
    tessaro_test::Watchdog dog("destroy inside a callback that a stop waits for",
                               std::chrono::seconds(60));
    struct StopWhileInside {
        void* hHandle = nullptr;
        std::unique_ptr<tessaro_test::WatchedThread> pStopper;
        std::atomic<uint32_t> nStop{0xFFFFFFFFu};
        std::atomic<uint32_t> nDestroy{0xFFFFFFFFu};
        std::atomic<bool> bStarted{false};
        std::atomic<bool> bBlocked{false};
        std::atomic<bool> bDone{false};
    } inside;
    inside.hHandle = h;
    ASSERT_EQ(ZT_TS_RegisterImageCallBackEx(
                  h,
                  [](uint8_t*, ZT_TS_FRAME_INFO*, void* pUser) {
                      auto* p = static_cast<StopWhileInside*>(pUser);
                      if (p->bStarted.exchange(true))
                          return;
                      p->pStopper = std::make_unique<tessaro_test::WatchedThread>(
                          [p] { p->nStop = ZT_TS_StopGrabbing(p->hHandle); });
                      p->bBlocked = p->pStopper->WaitUntilBlocked();
                      p->nDestroy = ZT_TS_DestroyHandle(p->hHandle);
                      p->bDone = true;
                  },
                  &inside),
              ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    ASSERT_TRUE(
        tessaro_test::PollUntil([&] { return inside.bDone.load(); }, std::chrono::seconds(30)));
    inside.pStopper->Join();
    EXPECT_TRUE(inside.bBlocked.load()) << "the stop waited for the callback";
    EXPECT_EQ(inside.nDestroy.load(), ZT_OK);
    EXPECT_EQ(inside.nStop.load(), ZT_OK);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_E_HANDLE) << "gone";
    h = nullptr;
}
