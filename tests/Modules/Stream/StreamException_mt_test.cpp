// Exception records from a transport thread through the stream's trampoline and the
// dispatcher's send thread to the caller's callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "kit/CallbackRecorder.h"
#include "kit/LoopbackStream.h"
#include "kit/PollUntil.h"
#include "kit/WatchedThread.h"
#include "kit/Watchdog.h"

namespace {

using namespace nsTessaro;
using namespace std::chrono_literals;

using tessaro_test::LoopbackStream;
using Received = tessaro_test::CallbackRecorder<ZT_TS_STREAM_EXCEPTION_INFO>;

// Raises two records on one thread and checks that they arrive in that order, with the serial
// number and the stream index filled in on the way.
TEST(StreamException, RecordFromATransportThreadReachesTheCallback) {
    auto pDispatch = CExceptionDispatch::Create("StreamChannel[2], ", "SN-0042");
    Received got;
    ASSERT_EQ(pDispatch->SetExceptionCallback(&Received::Callback, &got), ZT_OK);
    // The 2 is the stream's index and comes back as nStreamIndex.
    LoopbackStream stream(2);
    ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pDispatch, pDispatch->GetSerialNumber()),
              ZT_OK);

    std::thread transport([&] {
        stream.Raise(0x4007);
        stream.Raise(0x8003);
    });
    // The join shows only that both records were handed over. Delivery happens on the send thread,
    // hence the wait that follows.
    transport.join();
    ASSERT_TRUE(got.WaitFor(2));
    // The callback writes records under this lock, so it is held while they are read.
    std::lock_guard<std::mutex> guard(got.lock);
    EXPECT_STREQ(got.records[0].chSerialNumber, "SN-0042");
    EXPECT_EQ(got.records[0].nStreamIndex, 2u);
    EXPECT_EQ(got.records[0].nExceptionType, 0x4007u);
    EXPECT_EQ(got.records[1].nExceptionType, 0x8003u);  // oldest first
    const uint8_t* pRaw = reinterpret_cast<const uint8_t*>(&got.records[0]);
    // The bytes from offset 72 to the end must be zero, so nothing uninitialised reaches the
    // caller.
    for (size_t i = 72; i < sizeof(ZT_TS_STREAM_EXCEPTION_INFO); ++i)
        EXPECT_EQ(pRaw[i], 0) << i;
}

// Goes through the ways a record can have no target: no registration, no stream, no record data,
// and a stream that is closed. Each must return quietly.
TEST(StreamException, WithoutDispatcherOrStreamTheRecordIsDropped) {
    LoopbackStream stream(0);
    stream.Raise(1);  // never registered
    uint32_t record = 5;
    IDeviceStream::ExceptionTrampoline(&record, nullptr);
    IDeviceStream::ExceptionTrampoline(nullptr, &stream);

    auto pDispatch = CExceptionDispatch::Create("id", "SN");
    Received got;
    ASSERT_EQ(pDispatch->SetExceptionCallback(&Received::Callback, &got), ZT_OK);
    ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pDispatch, "SN"), ZT_OK);
    EXPECT_EQ(stream.Close(), ZT_OK);
    stream.Raise(2);  // after Close: no dispatcher any more
    // The cancel ends delivery before the counts are read, so a late record could not slip in
    // after the check.
    pDispatch->SetExceptionCallback(nullptr, nullptr);
    EXPECT_EQ(got.Count(), 0u);
    // A received count of 0 shows that the stream forwarded nothing, which is more than the
    // callback count alone would prove.
    EXPECT_EQ(pDispatch->GetReceivedCount(), 0u);
}

// The stream must replace its target only after the registration has succeeded. Otherwise record 9
// would go to the second dispatcher or be lost.
TEST(StreamException, FailedRegistrationKeepsThePreviousTarget) {
    auto pFirst = CExceptionDispatch::Create("id", "FIRST");
    auto pSecond = CExceptionDispatch::Create("id", "SECOND");
    Received first, second;
    ASSERT_EQ(pFirst->SetExceptionCallback(&Received::Callback, &first), ZT_OK);
    ASSERT_EQ(pSecond->SetExceptionCallback(&Received::Callback, &second), ZT_OK);
    LoopbackStream stream(1);
    ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pFirst, "FIRST"), ZT_OK);
    stream.m_bRefuse = true;
    EXPECT_EQ(stream.RegisterStreamExceptionCallBack(pSecond, "SECOND"), ZT_E_NOT_SUPPORTED);
    stream.Raise(9);
    ASSERT_TRUE(first.WaitFor(1));
    EXPECT_STREQ(first.records[0].chSerialNumber, "FIRST");
    // Both callbacks hold plain pointers to first and second, which are destroyed before the
    // dispatchers, so they are cancelled here. It also makes the count of second final.
    pFirst->SetExceptionCallback(nullptr, nullptr);
    pSecond->SetExceptionCallback(nullptr, nullptr);
    EXPECT_EQ(second.Count(), 0u);
}

// Once the cancel has returned, the callback must not run again, even with three threads still
// raising records.
TEST(StreamException, NothingIsDeliveredOnceTheCallbackIsCancelled) {
    auto pDispatch = CExceptionDispatch::Create("id", "SN");
    Received got;
    ASSERT_EQ(pDispatch->SetExceptionCallback(&Received::Callback, &got), ZT_OK);
    LoopbackStream stream(0);
    ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pDispatch, "SN"), ZT_OK);

    std::atomic<bool> bRun{true};
    std::vector<std::thread> transports;
    for (int t = 0; t < 3; ++t) {
        transports.emplace_back([&] {
            while (bRun.load())
                stream.Raise(0x100);
        });
    }
    ASSERT_TRUE(got.WaitFor(5));
    pDispatch->SetExceptionCallback(nullptr, nullptr);
    // Read after the cancel: a callback that was running at that moment has finished and is
    // included in the count.
    const size_t nAtCancel = got.Count();
    std::this_thread::sleep_for(50ms);  // the transports keep raising meanwhile
    EXPECT_EQ(got.Count(), nAtCancel);

    // A new registration starts a new send thread, and records flow again.
    ASSERT_EQ(pDispatch->SetExceptionCallback(&Received::Callback, &got), ZT_OK);
    // The recorder keeps its old records, so five new ones mean nAtCancel + 5.
    EXPECT_TRUE(got.WaitFor(nAtCancel + 5));
    bRun.store(false);
    for (std::thread& t : transports)
        t.join();
    pDispatch->SetExceptionCallback(nullptr, nullptr);
    // Less or equal, because a received record need not end up as delivered or dropped, for
    // instance when a cancel finds it still queued.
    EXPECT_LE(pDispatch->GetDeliveredCount() + pDispatch->GetDroppedCount(),
              pDispatch->GetReceivedCount());
}

// Repeats the race 20 times, since one round may not make Close meet a running Raise.
TEST(StreamException, CloseRacingTheTransportNeverCrashesAndStopsForwarding) {
    for (int nRound = 0; nRound < 20; ++nRound) {
        auto pDispatch = CExceptionDispatch::Create("id", "SN");
        Received got;
        ASSERT_EQ(pDispatch->SetExceptionCallback(&Received::Callback, &got), ZT_OK);
        LoopbackStream stream(0);
        ASSERT_EQ(stream.RegisterStreamExceptionCallBack(pDispatch, "SN"), ZT_OK);
        std::atomic<bool> bRun{true};
        std::thread transport([&] {
            while (bRun.load())
                stream.Raise(1);
        });
        stream.Close();
        // Read once Close has returned. The count may no longer move, so Close must not return
        // while a forward is still on its way to the dispatcher.
        const uint64_t nReceived = pDispatch->GetReceivedCount();
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(pDispatch->GetReceivedCount(), nReceived);
        // The transport runs on until the count has been compared, or the check would prove
        // nothing. It is joined before the stream it uses goes out of scope.
        bRun.store(false);
        transport.join();
        pDispatch->SetExceptionCallback(nullptr, nullptr);
    }
}

// Cancels its own registration from the send thread. Waiting there for the send thread to finish
// would be a wait for itself.
struct SelfCancel {
    std::shared_ptr<CExceptionDispatch> pDispatch;
    std::atomic<int> nCalls{0};
    static void Callback(ZT_TS_STREAM_EXCEPTION_INFO*, void* pUser) {
        auto* pThis = static_cast<SelfCancel*>(pUser);
        pThis->nCalls.fetch_add(1);
        pThis->pDispatch->SetExceptionCallback(nullptr, nullptr);  // must not wait for itself
    }
};

// After a cancel from inside, the dispatcher must take a new callback from another thread, even if
// the old callback is still on its way out.
TEST(StreamException, CancelFromInsideTheCallbackThenRegisterAgainFromAnotherThread) {
    SelfCancel self;
    self.pDispatch = CExceptionDispatch::Create("id", "SN");
    ASSERT_EQ(self.pDispatch->SetExceptionCallback(&SelfCancel::Callback, &self), ZT_OK);
    ZT_TS_STREAM_EXCEPTION_INFO stInfo{};
    self.pDispatch->Push(stInfo);
    // The poll result is not used here because the next line checks the count anyway.
    tessaro_test::PollUntil([&] { return self.nCalls.load() != 0; });
    ASSERT_EQ(self.nCalls.load(), 1);

    Received got;
    ASSERT_EQ(self.pDispatch->SetExceptionCallback(&Received::Callback, &got), ZT_OK);
    self.pDispatch->Push(stInfo);
    EXPECT_TRUE(got.WaitFor(1));
    // The second record went to the new callback alone.
    EXPECT_EQ(self.nCalls.load(), 1);
    self.pDispatch->SetExceptionCallback(nullptr, nullptr);
}

// The callback cancels, re-registers or stops while another thread's cancel already waits
// for it: the other cancel is the later one, and neither thread waits for ever.
struct RaceInside {
    // What the callback does with the dispatcher while the other cancel waits.
    enum class EAct { Cancel, Register, Stop };
    std::shared_ptr<CExceptionDispatch> pDispatch;  // only read once set up
    EAct eAct = EAct::Cancel;
    // The target that the Register case installs from inside. It must stay empty until the test
    // registers it again itself.
    Received* pLater = nullptr;
    std::atomic<bool> bInside{false};
    std::atomic<bool> bOtherWaits{false};  // set once the other thread's cancel sleeps
    std::atomic<int> nCalls{0};
    // Starts at a value other than ZT_OK, so an action that did not finish cannot pass as a
    // success.
    std::atomic<uint32_t> nInnerStatus{0xFFFFFFFF};
    static void Callback(ZT_TS_STREAM_EXCEPTION_INFO*, void* pUser) {
        auto* pThis = static_cast<RaceInside*>(pUser);
        pThis->nCalls.fetch_add(1);
        pThis->bInside.store(true);
        // Holds the callback until the other cancel is asleep. This fixes the order, so that each
        // run tests the same overlap.
        EXPECT_TRUE(tessaro_test::PollUntil([&] { return pThis->bOtherWaits.load(); }));
        switch (pThis->eAct) {
            case EAct::Cancel:
                pThis->nInnerStatus.store(pThis->pDispatch->SetExceptionCallback(nullptr, nullptr));
                break;
            case EAct::Register:
                pThis->nInnerStatus.store(
                    pThis->pDispatch->SetExceptionCallback(&Received::Callback, pThis->pLater));
                break;
            case EAct::Stop:
                pThis->pDispatch->Stop();
                // The result of Stop is not used, so reaching this line counts as success.
                pThis->nInnerStatus.store(ZT_OK);
                break;
        }
    }
};

// Runs the three actions in turn. Whichever one the callback takes, the other thread's cancel must
// return and leave no callback set.
TEST(StreamException, InsideTheCallbackWhileAnotherThreadCancelsNeitherWaitsForEver) {
    const RaceInside::EAct acts[] = {RaceInside::EAct::Cancel, RaceInside::EAct::Register,
                                     RaceInside::EAct::Stop};
    for (RaceInside::EAct eAct : acts) {
        SCOPED_TRACE(static_cast<int>(eAct));
        // A deadlock would block Join for good, so the watchdog limits each case.
        tessaro_test::Watchdog watchdog("cancel racing the callback");
        Received later;
        RaceInside self;
        self.eAct = eAct;
        self.pLater = &later;
        self.pDispatch = CExceptionDispatch::Create("id", "SN");
        ASSERT_EQ(self.pDispatch->SetExceptionCallback(&RaceInside::Callback, &self), ZT_OK);
        ZT_TS_STREAM_EXCEPTION_INFO stInfo{};
        self.pDispatch->Push(stInfo);
        // The callback has to be running before the cancel starts, or the cancel would have
        // nothing to wait for.
        ASSERT_TRUE(tessaro_test::PollUntil([&] { return self.bInside.load(); }));
        tessaro_test::WatchedThread canceller(
            [&] { self.pDispatch->SetExceptionCallback(nullptr, nullptr); });
        ASSERT_TRUE(canceller.WaitUntilBlocked()) << "the other cancel waits for the callback";
        self.bOtherWaits.store(true);
        // The cancel returns after the callback has ended, so the inner status is final when it is
        // read next.
        canceller.Join();
        EXPECT_EQ(self.nInnerStatus.load(), ZT_OK);
        // Holds for the Register case too: the callback installed from inside is taken away by the
        // cancel that was waiting.
        EXPECT_FALSE(self.pDispatch->HasCallback());
        // A record without a callback must reach neither target. The short sleep gives a wrong
        // delivery time to show.
        self.pDispatch->Push(stInfo);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(self.nCalls.load(), 1);
        EXPECT_EQ(later.Count(), 0u);
        // Still usable afterwards.
        ASSERT_EQ(self.pDispatch->SetExceptionCallback(&Received::Callback, &later), ZT_OK);
        self.pDispatch->Push(stInfo);
        EXPECT_TRUE(later.WaitFor(1));
        self.pDispatch->SetExceptionCallback(nullptr, nullptr);
    }
}

// Holds the send thread inside its first call until bRelease is set. The flag stays set, so later
// calls pass straight through.
struct Blocking {
    std::mutex lock;
    std::condition_variable cv;
    bool bInside = false;
    bool bRelease = false;
    std::vector<uint32_t> codes;
    static void Callback(ZT_TS_STREAM_EXCEPTION_INFO* pInfo, void* pUser) {
        auto* pThis = static_cast<Blocking*>(pUser);
        std::unique_lock<std::mutex> guard(pThis->lock);
        // Stored before the wait, so the order of codes is the order of delivery.
        pThis->codes.push_back(pInfo->nExceptionType);
        pThis->bInside = true;
        pThis->cv.notify_all();
        // The wait gives up the lock, which lets the test look at bInside and set bRelease while
        // the callback is held.
        pThis->cv.wait(guard, [&] { return pThis->bRelease; });
    }
};

// Record 0 is held in the callback while 1 to 1001 are pushed. The queue takes 1000, so record 1
// is lost, and 0 and 2 to 1001 are delivered: 1001 in all.
TEST(StreamException, FullQueueLosesTheOldestAndPushesNeverWaitForTheCallback) {
    auto pDispatch = CExceptionDispatch::Create("id", "SN");
    Blocking cb;
    ASSERT_EQ(pDispatch->SetExceptionCallback(&Blocking::Callback, &cb), ZT_OK);
    ZT_TS_STREAM_EXCEPTION_INFO stInfo{};
    stInfo.nExceptionType = 0;
    pDispatch->Push(stInfo);
    {
        std::unique_lock<std::mutex> guard(cb.lock);
        // Record 0 must have left the queue before the others are pushed. If it were still queued,
        // it would be the oldest and would be lost first.
        ASSERT_TRUE(cb.cv.wait_for(guard, 10s, [&] { return cb.bInside; }));
    }
    // The callback is held: these pushes complete anyway; 1001 records overflow by one.
    for (uint32_t i = 1; i <= CExceptionDispatch::kMaxQueued + 1; ++i) {
        // The same structure is used again for each push, so the codes checked below are right
        // only if the queue holds copies.
        stInfo.nExceptionType = i;
        pDispatch->Push(stInfo);
    }
    EXPECT_EQ(pDispatch->GetDroppedCount(), 1u);
    {
        std::lock_guard<std::mutex> guard(cb.lock);
        cb.bRelease = true;
        cb.cv.notify_all();
    }
    // Waits up to 2000 * 5 ms = 10 seconds for the queue to drain, because the cancel below would
    // end delivery early.
    for (int i = 0; i < 2000; ++i) {
        if (pDispatch->GetDeliveredCount() == CExceptionDispatch::kMaxQueued + 1)
            break;
        std::this_thread::sleep_for(5ms);
    }
    // Cancelled before cb.lock is taken. The callback needs that lock, so a cancel that waits for
    // it while holding the lock would not return.
    pDispatch->SetExceptionCallback(nullptr, nullptr);
    std::lock_guard<std::mutex> guard(cb.lock);
    ASSERT_EQ(cb.codes.size(), CExceptionDispatch::kMaxQueued + 1);
    EXPECT_EQ(cb.codes[0], 0u);
    EXPECT_EQ(cb.codes[1], 2u);  // record 1 was the oldest queued when the queue overflowed
    EXPECT_EQ(cb.codes.back(), CExceptionDispatch::kMaxQueued + 1);
}

}  // namespace
