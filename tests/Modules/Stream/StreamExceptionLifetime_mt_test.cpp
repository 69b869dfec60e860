// A stream exception callback that ends what delivers it: the last reference to the dispatcher
// dropped on its own send thread, the engine closed or destroyed from inside the callback, and
// transport records arriving meanwhile. None may crash, hang or deliver after the close.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "Modules/Stream/GrabFakes.h"
#include "Tessaro/ZtErrorCode.h"
#include "kit/LogCapture.h"
#include "kit/LoopbackStream.h"
#include "kit/PollUntil.h"
#include "kit/WatchedThread.h"
#include "kit/Watchdog.h"

namespace {

using namespace nsTessaro;
using namespace std::chrono_literals;
using tessaro_test::KeyCamRig;
using tessaro_test::LogCapture;

using tessaro_test::LoopbackStream;
using tessaro_test::PollUntil;
using tessaro_test::WatchedThread;

// A deadlock must fail the test, not hang it.
struct Watchdog : tessaro_test::Watchdog {
    explicit Watchdog(const char* pWhat) : tessaro_test::Watchdog(pWhat, 20s) {}
};

// The callback drops the last reference the caller holds, as a close does. It waits until
// the caller has pushed and let go of its own copy, so its drop is the last one.
struct DropLast {
    std::shared_ptr<CExceptionDispatch> pDispatch;  // touched only by the callback once set up
    std::atomic<bool> bCallerDone{false};
    std::atomic<int> nCalls{0};
    static void Callback(ZT_TS_STREAM_EXCEPTION_INFO*, void* pUser) {
        auto* pThis = static_cast<DropLast*>(pUser);
        pThis->nCalls.fetch_add(1);
        PollUntil([&] { return pThis->bCallerDone.load(); });
        pThis->pDispatch.reset();
    }
};

TEST(StreamExceptionLifetime, LastReferenceDroppedInsideTheCallbackEndsTheThreadCleanly) {
    LogCapture log;
    for (int nRound = 0; nRound < 5; ++nRound) {
        log.Clear();
        DropLast self;
        auto pCaller = CExceptionDispatch::Create("Drop", "SN");
        self.pDispatch = pCaller;
        ASSERT_EQ(pCaller->SetExceptionCallback(&DropLast::Callback, &self), ZT_OK);
        ZT_TS_STREAM_EXCEPTION_INFO stInfo{};
        for (int i = 0; i < 3; ++i)
            pCaller->Push(stInfo);
        pCaller.reset();
        self.bCallerDone.store(true);
        ASSERT_TRUE(PollUntil([&] { return log.Contains("ExceptionThread End"); }));
        EXPECT_EQ(self.nCalls.load(), 1);  // nothing after the dispatcher is gone
        EXPECT_EQ(log.Count("ExceptionThreadProc End"), 1u);
    }
}

// The stream's reference is the last one: a close from inside the callback drops it there.
struct CloseStream {
    LoopbackStream* pStream = nullptr;
    std::atomic<int> nCalls{0};
    static void Callback(ZT_TS_STREAM_EXCEPTION_INFO*, void* pUser) {
        auto* pThis = static_cast<CloseStream*>(pUser);
        pThis->nCalls.fetch_add(1);
        pThis->pStream->Close();
    }
};

TEST(StreamExceptionLifetime, StreamClosedInsideTheCallbackWhileTheTransportKeepsRaising) {
    LogCapture log;
    for (int nRound = 0; nRound < 10; ++nRound) {
        log.Clear();
        LoopbackStream stream;
        CloseStream cb;
        cb.pStream = &stream;
        {
            auto pDispatch = CExceptionDispatch::Create("Close", "SN");
            ASSERT_EQ(pDispatch->SetExceptionCallback(&CloseStream::Callback, &cb), ZT_OK);
            ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pDispatch, "SN"), ZT_OK);
        }
        std::atomic<bool> bRun{true};
        std::thread transport([&] {
            while (bRun.load())
                stream.Raise(0x8001);
        });
        ASSERT_TRUE(PollUntil([&] { return log.Contains("ExceptionThread End"); }));
        bRun.store(false);
        transport.join();
        EXPECT_EQ(cb.nCalls.load(), 1);
    }
}

// A cancel on another thread waits for the send thread, whose callback closes the stream while
// a transport thread forwards a record: none of the three may wait for another in a circle.
struct HeldClose {
    LoopbackStream* pStream = nullptr;
    std::mutex lock;
    std::condition_variable cv;
    bool bInside = false;
    bool bRelease = false;
    static void Callback(ZT_TS_STREAM_EXCEPTION_INFO*, void* pUser) {
        auto* pThis = static_cast<HeldClose*>(pUser);
        {
            std::unique_lock<std::mutex> guard(pThis->lock);
            pThis->bInside = true;
            pThis->cv.notify_all();
            pThis->cv.wait(guard, [&] { return pThis->bRelease; });
        }
        pThis->pStream->Close();
    }
};

TEST(StreamExceptionLifetime, CancelCloseAndTransportRecordTogetherNeverDeadlock) {
    Watchdog watchdog("cancel, close from the callback and a transport record");
    LoopbackStream stream;
    HeldClose cb;
    cb.pStream = &stream;
    auto pDispatch = CExceptionDispatch::Create("Held", "SN");
    ASSERT_EQ(pDispatch->SetExceptionCallback(&HeldClose::Callback, &cb), ZT_OK);
    ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pDispatch, "SN"), ZT_OK);
    stream.Raise(1);
    {
        std::unique_lock<std::mutex> guard(cb.lock);
        ASSERT_TRUE(cb.cv.wait_for(guard, 10s, [&] { return cb.bInside; }));
    }
    WatchedThread cancel([&] { pDispatch->SetExceptionCallback(nullptr, nullptr); });
    EXPECT_TRUE(cancel.WaitUntilBlocked()) << "the cancel waits for the send thread";
    WatchedThread transport([&] { stream.Raise(2); });
    EXPECT_TRUE(transport.WaitUntilBlockedOrDone()) << "the record is in, or waits to get in";
    {
        std::lock_guard<std::mutex> guard(cb.lock);
        cb.bRelease = true;
    }
    cb.cv.notify_all();
    cancel.Join();
    transport.Join();
    EXPECT_FALSE(pDispatch->HasCallback());
}

// The engine over a test stream, its callback doing what the test asks with the engine.
struct EngineCallback {
    std::function<void()> fnAction;
    std::atomic<int> nCalls{0};
    std::atomic<bool> bDone{false};
    static void Callback(ZT_TS_STREAM_EXCEPTION_INFO*, void* pUser) {
        auto* pThis = static_cast<EngineCallback*>(pUser);
        if (pThis->nCalls.fetch_add(1) == 0) {
            pThis->fnAction();
            pThis->bDone.store(true);
        }
    }
};

TEST(StreamExceptionLifetime, EngineStoppedOrClosedFromInsideItsCallbackWhileRecordsArrive) {
    struct Case {
        const char* pName;
        bool bClose;  // else only the grab stops: the dispatcher stays
    };
    const Case cases[] = {{"stop grabbing", false}, {"close", true}};
    LogCapture log;
    for (const Case& c : cases) {
        for (int nRound = 0; nRound < 3; ++nRound) {
            SCOPED_TRACE(c.pName);
            log.Clear();
            KeyCamRig rig;
            CStreamGrab& grab = rig.device.Grab();
            EngineCallback cb;
            cb.fnAction = [&] {
                grab.StopGrabbing(true);
                if (c.bClose)
                    grab.Close();
            };
            ASSERT_EQ(grab.RegisterStreamExceptionCallBack(&EngineCallback::Callback, &cb), ZT_OK);
            ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
            std::atomic<bool> bRun{true};
            std::thread transport([&] {
                while (bRun.load())
                    rig.device.Stream().RaiseException(0x8002);
            });
            ASSERT_TRUE(PollUntil([&] { return cb.bDone.load(); }));
            if (c.bClose) {
                ASSERT_TRUE(PollUntil([&] { return log.Contains("ExceptionThread End"); }));
                EXPECT_TRUE(log.Contains("Stream channel[0] closed"));
            }
            bRun.store(false);
            transport.join();
            EXPECT_EQ(log.Count("ExceptionThread End"), c.bClose ? 1u : 0u);
            if (c.bClose) {
                EXPECT_EQ(cb.nCalls.load(), 1);  // nothing once the stream closed
                ASSERT_EQ(grab.Open(), ZT_OK);
            }
            // The engine grabs again and a new callback is served.
            EngineCallback again;
            again.fnAction = [] {};
            ASSERT_EQ(grab.RegisterStreamExceptionCallBack(&EngineCallback::Callback, &again),
                      ZT_OK);
            ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
            rig.device.Stream().RaiseException(0x8003);
            EXPECT_TRUE(PollUntil([&] { return again.bDone.load(); }));
            grab.StopGrabbing(true);
        }
    }
}

TEST(StreamExceptionLifetime, EngineDestroyedFromInsideItsCallback) {
    LogCapture log;
    for (int nRound = 0; nRound < 5; ++nRound) {
        log.Clear();
        KeyCamRig rig;
        EngineCallback cb;
        std::atomic<bool> bTransportDone{false};
        cb.fnAction = [&] {
            // The transport's forward has returned before its stream goes with the engine.
            while (!bTransportDone.load())
                std::this_thread::sleep_for(1ms);
            delete rig.device.m_vecGrab[0];
            rig.device.m_vecGrab[0] = nullptr;
            rig.device.streams[0] = nullptr;
        };
        ASSERT_EQ(rig.device.Grab().RegisterStreamExceptionCallBack(&EngineCallback::Callback, &cb),
                  ZT_OK);
        ASSERT_EQ(rig.device.Grab().StartGrabbing(true), ZT_OK);
        std::thread transport([&] {
            rig.device.Stream().RaiseException(0x8004);
            bTransportDone.store(true);
        });
        transport.join();
        ASSERT_TRUE(
            PollUntil([&] { return cb.bDone.load() && log.Contains("ExceptionThread End"); }));
        EXPECT_EQ(cb.nCalls.load(), 1);
    }
}

}  // namespace
