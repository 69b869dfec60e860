// The grabbing engine with threads: waits ended by a stop, the receive thread and its
// callbacks, stops from inside a callback, and stream exceptions reaching their callback.
#include "Modules/Stream/StreamGrab.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Modules/Stream/GrabFakes.h"
#include "Modules/System/SystemManager.h"
#include "kit/PollUntil.h"
#include "kit/Watchdog.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using namespace tessaro_test;
using namespace std::chrono_literals;

namespace {

// Counts callback calls; a test waits for a number of them.
struct Calls {
    // Guards all the recorded values below. Callbacks write them on the engine's threads while the
    // test thread reads them.
    std::mutex lock;
    std::condition_variable cv;
    int count = 0;
    std::vector<uint32_t> heights;
    std::vector<ZT_TS_STREAM_EXCEPTION_INFO> exceptions;
    // Copies of the frame records, kept so that the test can hand the frames back itself later
    // through FreeImageBuffer.
    std::vector<ZT_TS_FRAME_OUT> kept;
    // Set only by the tests whose callback stops or deletes the engine it was called from.
    CStreamGrab* pGrab = nullptr;
    void* pEnv = nullptr;

    // Callbacks store their other data before they call this, so once WaitFor sees the count, that
    // data is there too.
    void Note(uint32_t nHeight) {
        std::lock_guard<std::mutex> guard(lock);
        ++count;
        heights.push_back(nHeight);
        cv.notify_all();
    }
    // The predicate is checked before sleeping, so calls that came earlier count as well. It waits
    // for at least n calls and returns false after 10 seconds, which turns a lost callback into a
    // failed test and not a hang.
    bool WaitFor(int n) {
        std::unique_lock<std::mutex> guard(lock);
        return cv.wait_for(guard, 10s, [&] { return count >= n; });
    }
    int Count() {
        std::lock_guard<std::mutex> guard(lock);
        return count;
    }
};

// A failed ASSERT returns at once, so a call without pixel data is never counted and the waiting
// test fails as well.
void OnEx(uint8_t* pData, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
    ASSERT_NE(pData, nullptr);
    static_cast<Calls*>(pUser)->Note(pInfo->nHeightEx);
}
void OnEx2Keep(ZT_TS_FRAME_OUT* pFrame, void* pUser, bool bAutoFree) {
    auto* pCalls = static_cast<Calls*>(pUser);
    EXPECT_FALSE(bAutoFree);
    {
        // The inner block releases the lock before Note takes it again; std::mutex is not
        // recursive, and locking it twice on one thread would be undefined.
        std::lock_guard<std::mutex> guard(pCalls->lock);
        pCalls->kept.push_back(*pFrame);
    }
    pCalls->Note(pFrame->stFrameInfo.nHeightEx);
}
void OnObsolete(uint8_t*, ZT_TS_FRAME_INFO_OBSOLETE* pInfo, void* pUser) {
    static_cast<Calls*>(pUser)->Note(pInfo->nHeight);
}
void OnJava(uint8_t*, ZT_TS_FRAME_INFO* pInfo, void* pEnv, void* pUser) {
    auto* pCalls = static_cast<Calls*>(pUser);
    {
        std::lock_guard<std::mutex> guard(pCalls->lock);
        pCalls->pEnv = pEnv;
    }
    pCalls->Note(pInfo->nHeightEx);
}
// Stops its own grab on the first frame.
void OnExStopInside(uint8_t*, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
    auto* pCalls = static_cast<Calls*>(pUser);
    if (pCalls->Count() == 0) {
        EXPECT_EQ(pCalls->pGrab->StopGrabbing(true), ZT_OK);
    }
    pCalls->Note(pInfo->nHeightEx);
}
// On the first frame, waits until another thread stops the grab, then stops it too.
void OnExStopRacing(uint8_t*, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
    auto* pCalls = static_cast<Calls*>(pUser);
    if (pCalls->Count() == 0) {
        // Notes the frame before waiting, unlike the callback above. The test calls its own stop
        // only after WaitFor(1), so waiting for that stop first would leave both threads waiting
        // for each other.
        pCalls->Note(pInfo->nHeightEx);
        while (!pCalls->pGrab->IsStopping())
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(pCalls->pGrab->StopGrabbing(true), ZT_E_BAD_STATE);  // the other stop owns it
        return;
    }
    pCalls->Note(pInfo->nHeightEx);
}
// Destroys the engine it runs for.
void OnExDestroy(uint8_t*, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
    auto* pCalls = static_cast<Calls*>(pUser);
    // The call record lives on the test's stack and not in the engine, so it can still be used
    // after the delete. Nothing after this line may go through pGrab.
    delete pCalls->pGrab;
    pCalls->Note(pInfo->nHeightEx);
}
void OnException(ZT_TS_STREAM_EXCEPTION_INFO* pInfo, void* pUser) {
    auto* pCalls = static_cast<Calls*>(pUser);
    {
        std::lock_guard<std::mutex> guard(pCalls->lock);
        pCalls->exceptions.push_back(*pInfo);
    }
    // An exception has no image height; the 0 only keeps the count going.
    pCalls->Note(0);
}

// Returns a fixed non-null marker as the environment. It is never dereferenced, only compared with
// what the callback received.
void* AttachJava(void*) {
    return reinterpret_cast<void*>(0x1234);
}
void DetachJava(void*) {}

TEST(StreamGrabThreads, StopEndsAWaitWithoutLimit) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    // Form 0 waits in the lending call and form 1 in the copying call. The grab is started anew
    // for each, so the second round also shows that an interrupted wait leaves the engine able to
    // start again.
    for (int form = 0; form < 2; ++form) {
        ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
        std::atomic<uint32_t> result{ZT_OK};
        std::thread waiter([&] {
            if (form == 0) {
                ZT_TS_FRAME_OUT frame{};
                result = grab.GetImageBuffer(&frame, 0xFFFFFFFF);
            } else {
                std::vector<uint8_t> buffer(640);
                ZT_TS_FRAME_INFO info{};
                result = grab.GetOneFrameTimeout(buffer.data(), 640, &info, 0xFFFFFFFF);
            }
        });
        // The stop must come while the thread is really waiting. If it came earlier, the getter
        // would be refused for not grabbing, and the test would pass without having ended any
        // wait.
        ASSERT_TRUE(rig.device.Stream().WaitForWaiter());
        {
            // Covers both the stop and the join, since either could hang if the waiting thread
            // were not woken.
            Watchdog dog("stop ends a wait without limit");
            EXPECT_EQ(grab.StopGrabbing(true), ZT_OK);
            waiter.join();
        }
        EXPECT_NE(result.load(), ZT_OK) << form;
    }
}

TEST(StreamGrabThreads, TheReceiveThreadDeliversToEachKind) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    {
        Calls calls;
        ASSERT_EQ(grab.RegisterImageCallBackEx(&OnEx, &calls), ZT_OK);
        ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
        stream.Queue({64, 10}, 3);
        ASSERT_TRUE(calls.WaitFor(3));
        // Every frame goes back after its callback (a stop meanwhile would leave the last
        // one to the stream's stop).
        PollUntil([&] { return stream.freed.load() >= 3; });
        EXPECT_EQ(stream.freed.load(), 3);
        EXPECT_EQ(stream.Lent(), 0u);
        ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
        ASSERT_EQ(grab.RegisterImageCallBackEx(nullptr, nullptr), ZT_OK);
    }
    {
        Calls calls;
        ASSERT_EQ(grab.RegisterImageCallback(&OnObsolete, &calls), ZT_OK);
        ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
        stream.Queue({64, 10});
        ASSERT_TRUE(calls.WaitFor(1));
        // The frame goes back once its callback has returned; a stop before that would leave
        // it lent into the next block's count.
        PollUntil([&] { return stream.Lent() == 0; });
        EXPECT_EQ(stream.Lent(), 0u);
        ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
        EXPECT_EQ(calls.heights[0], 10u);
        ASSERT_EQ(grab.RegisterImageCallback(nullptr, nullptr), ZT_OK);
    }
    {
        // Frames an Ex2 callback keeps stay lent until it hands them back.
        Calls calls;
        // With false, the engine leaves each delivered frame to the callback's owner. Both stay
        // lent after their callbacks have returned, until the loop below frees the copies.
        ASSERT_EQ(grab.RegisterImageCallBackEx2(&OnEx2Keep, &calls, false), ZT_OK);
        ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
        stream.Queue({64, 10}, 2);
        ASSERT_TRUE(calls.WaitFor(2));
        EXPECT_EQ(stream.Lent(), 2u);
        std::lock_guard<std::mutex> guard(calls.lock);
        for (ZT_TS_FRAME_OUT& frame : calls.kept)
            EXPECT_EQ(grab.FreeImageBuffer(&frame), ZT_OK);
        EXPECT_EQ(stream.Lent(), 0u);
    }
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    ASSERT_EQ(grab.RegisterImageCallBackEx2(nullptr, nullptr, true), ZT_OK);
    {
        // The Java-style kind needs an environment from the attach function.
        Calls calls;
        ASSERT_EQ(grab.RegisterImageCallBackExJava(&OnJava, &calls), ZT_OK);
        ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
        stream.Queue({64, 10});
        // Nothing signals that a callback did not happen, so the test allows a fixed 200 ms in
        // which a wrong call would show up.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(calls.Count(), 0);
        ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
        ASSERT_EQ(GetSdkContext()->RegisterJavaAttachDetach(&AttachJava, &DetachJava, nullptr),
                  ZT_OK);
        ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
        stream.Queue({64, 10});
        ASSERT_TRUE(calls.WaitFor(1));
        ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
        // The attach functions sit in the SDK context and not in the rig, so they are taken out
        // again here instead of staying for whatever runs next.
        GetSdkContext()->RegisterJavaAttachDetach(nullptr, nullptr, nullptr);
        std::lock_guard<std::mutex> guard(calls.lock);
        EXPECT_EQ(calls.pEnv, reinterpret_cast<void*>(0x1234));
    }
    ASSERT_EQ(grab.RegisterImageCallBackExJava(nullptr, nullptr), ZT_OK);
}

TEST(StreamGrabThreads, AStopInsideTheCallbackThenAStartElsewhereKeepsFramesComing) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    Calls calls;
    calls.pGrab = &grab;
    LogCapture log;
    ASSERT_EQ(grab.RegisterImageCallBackEx(&OnExStopInside, &calls), ZT_OK);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    stream.Queue({64, 10});
    ASSERT_TRUE(calls.WaitFor(1));
    PollUntil([&] { return !grab.IsGrabbing(); });
    EXPECT_FALSE(grab.IsGrabbing());
    // The engine notices that the stop runs on its own receive thread and logs it. That thread
    // cannot join itself, so this stop has to end differently from one made on another thread.
    EXPECT_TRUE(log.Contains("Close device in image callback!"));

    Watchdog dog("restart after a stop inside the callback");
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    stream.Queue({64, 10}, 3);
    // One call from the first grab plus three from the second. The callback stops only while the
    // count is 0, so the second grab runs on until the test stops it.
    ASSERT_TRUE(calls.WaitFor(4));  // a receive thread runs again
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    grab.Close();
    EXPECT_EQ(grab.Open(), ZT_OK);
}

// The test thread's stop waits for the receive thread, whose callback is itself calling stop. That
// works only if the inner call is refused at once: were it to wait for the outer stop, neither
// could finish.
TEST(StreamGrabThreads, AStopRacingAnotherFromInsideTheCallbackDoesNotDeadlock) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    Calls calls;
    calls.pGrab = &grab;
    ASSERT_EQ(grab.RegisterImageCallBackEx(&OnExStopRacing, &calls), ZT_OK);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);
    rig.device.Stream().Queue({64, 10});
    ASSERT_TRUE(calls.WaitFor(1));
    Watchdog dog("two stops, one inside the callback");
    EXPECT_EQ(grab.StopGrabbing(true), ZT_OK);  // joins the thread whose callback calls back in
    EXPECT_FALSE(grab.IsGrabbing());
    grab.Close();  // a close from another thread also waits for nothing held
}

TEST(StreamGrabThreads, AnEngineDestroyedFromInsideItsCallbackLetsItsThreadEnd) {
    // A rig without channels of its own. The engine is made by hand because the callback deletes
    // it, and an engine owned by the rig would then be destroyed twice.
    KeyCamRig rig(ZT_TLAYER_GIGE, 0);
    auto* pStream = new QueueStream;
    auto* pGrab = new CStreamGrab(&rig.device, 0);
    pGrab->AttachStream(pStream);
    ASSERT_EQ(pGrab->Open(), ZT_OK);
    Calls calls;
    calls.pGrab = pGrab;
    LogCapture log;
    ASSERT_EQ(pGrab->RegisterImageCallBackEx(&OnExDestroy, &calls), ZT_OK);
    ASSERT_EQ(pGrab->StartGrabbing(true), ZT_OK);
    // Two frames, of which only the first may be delivered: its callback deletes the engine, so
    // the receive thread has to end without going on to the second.
    pStream->Queue({64, 10}, 2);
    // From here on the engine is gone, so the test looks only at its own records and the log.
    ASSERT_TRUE(calls.WaitFor(1));
    std::this_thread::sleep_for(200ms);  // the thread would touch the engine here if it did
    EXPECT_EQ(calls.Count(), 1);
    EXPECT_TRUE(log.Contains("Destroyed in image callback"));
}

TEST(StreamGrabThreads, StreamExceptionsReachTheCallback) {
    KeyCamRig rig;
    // Selects the mode that drops short frames. It has to be set before the start, which reads it
    // with the other key parameters.
    rig.port.Set(KeyCamRegs::Partial, 2);
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    Calls calls;
    ASSERT_EQ(grab.RegisterStreamExceptionCallBack(&OnException, &calls), ZT_OK);
    ASSERT_EQ(grab.StartGrabbing(true), ZT_OK);

    stream.Queue({64, 4}, 2);  // two short frames: dropped and reported
    ZT_TS_FRAME_OUT frame{};
    // This call is what takes the frames. It finds 4 lines where 10 are expected, drops both and
    // then runs out of time with nothing to return.
    EXPECT_EQ(grab.GetImageBuffer(&frame, 200), ZT_E_NO_DATA);
    std::thread transport([&] { stream.RaiseException(0x8003); });  // the transport's own
    transport.join();
    // Two drops and one transport exception. The transport raised its exception after the getter
    // had returned, so it comes third in the list checked below.
    ASSERT_TRUE(calls.WaitFor(3));
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        EXPECT_STREQ(calls.exceptions[0].chSerialNumber, "0042");
        EXPECT_EQ(calls.exceptions[0].nStreamIndex, 0u);
        EXPECT_EQ(calls.exceptions[0].nExceptionType, ZT_STREAM_EXCEPTION_PARTIAL_IMAGE_DISCARDED);
        EXPECT_EQ(calls.exceptions[1].nExceptionType, ZT_STREAM_EXCEPTION_PARTIAL_IMAGE_DISCARDED);
        EXPECT_EQ(calls.exceptions[2].nExceptionType, 0x8003u);
    }
    ASSERT_EQ(grab.StopGrabbing(true), ZT_OK);
    grab.Close();  // drops the dispatcher: its send thread ends
}

TEST(StreamGrabThreads, StartsAndStopsFromTwoThreadsWhileFramesFlow) {
    KeyCamRig rig;
    CStreamGrab& grab = rig.device.Grab();
    QueueStream& stream = rig.device.Stream();
    Calls calls;
    ASSERT_EQ(grab.RegisterImageCallBackEx(&OnEx, &calls), ZT_OK);
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        while (!done) {
            stream.Queue({64, 10});
            std::this_thread::sleep_for(1ms);
        }
    });
    auto cycle = [&] {
        for (int i = 0; i < 40; ++i) {
            // The results are ignored on purpose: with two threads, a start often finds the grab
            // running and a stop finds it already ended. What matters is the state after both
            // threads are done.
            grab.StartGrabbing(true);
            std::this_thread::sleep_for(1ms);
            grab.StopGrabbing(true);
        }
    };
    {
        Watchdog dog("start and stop from two threads");
        std::thread a(cycle), b(cycle);
        a.join();
        b.join();
    }
    done = true;
    feeder.join();
    EXPECT_FALSE(grab.IsGrabbing());
    // Up to 80 starts were tried and many refused. However they interleaved, each start that
    // reached the stream must have been matched by exactly one stop.
    EXPECT_EQ(stream.starts.load(), stream.stops.load());
}

}  // namespace
