#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "Modules/Base/ProbeObjects.h"
#include "Modules/Base/DeliveryThread.h"
#include "Modules/Base/HandleFactory.h"
#include "kit/PollUntil.h"
#include "kit/Watchdog.h"

using namespace nsTessaro;
using namespace tessaro_test;
using namespace std::chrono_literals;

namespace {

class HandleFactoryMtTest : public ::testing::Test {
  protected:
    void SetUp() override { Counters().Reset(); }
    CHandleFactory factory;
};

// A call in flight holds destruction back; a third caller meanwhile is refused and never
// reaches the object.
TEST_F(HandleFactoryMtTest, CallInFlightBlocksDestructionAndLaterCallersAreRefused) {
    Watchdog watchdog("call in flight vs destruction");
    void* h = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);

    uint32_t status = ZT_OK;
    CProbeObject* pHeld = factory.GetHandleObjAndLock<CProbeObject>(h, &status);
    ASSERT_NE(pHeld, nullptr);

    auto destroy = std::async(std::launch::async, [&] { return factory.DestroyHandle(h); });

    // Once the destruction has begun, lookups fail.
    ASSERT_TRUE(PollUntil([&] {
        uint32_t s = ZT_OK;
        void* p = factory.LockHandleObj(h, &s);
        if (p != nullptr) {
            factory.UnlockHandleObj(h);
            return false;
        }
        return s == ZT_E_HANDLE;
    }));
    auto third = std::async(std::launch::async, [&] {
        uint32_t s = ZT_OK;
        CProbeObject* p = factory.GetHandleObjAndLock<CProbeObject>(h, &s);
        return p == nullptr ? s : ZT_OK;
    });
    ASSERT_TRUE(ReadyWithin(third, 10s));
    EXPECT_EQ(third.get(), ZT_E_HANDLE);

    // Still held: not torn down.
    EXPECT_FALSE(ReadyWithin(destroy, 100ms));
    EXPECT_EQ(Counters().nOnDestroy, 0);
    EXPECT_TRUE(pHeld->IsAlive());

    EXPECT_EQ(factory.UnlockHandleObj(h), ZT_OK);
    ASSERT_TRUE(ReadyWithin(destroy, 10s));
    EXPECT_EQ(destroy.get(), ZT_OK);
    EXPECT_EQ(Counters().nOnDestroy, 1);
    EXPECT_EQ(Counters().nDeleted, 1);
}

// A callback delivered by a call on the handle destroys that handle: the destroy cannot wait
// for the call it runs in. It returns at once, alone and while another destroy waits for the
// very call; a call nested inside it is never held back either.
TEST_F(HandleFactoryMtTest, DestroyFromInsideACallOnTheSameHandleReturnsAtOnce) {
    Watchdog watchdog("destroy from inside a call on the same handle");
    void* h = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);
    uint32_t status = ZT_OK;
    ASSERT_NE(factory.GetHandleObjAndLock<CProbeObject>(h, &status), nullptr);

    EXPECT_EQ(factory.DestroyHandle(h), ZT_E_BAD_STATE);
    EXPECT_EQ(Counters().nOnDestroyBegin, 0) << "nothing of a destruction began";
    EXPECT_TRUE(factory.CalledFromInsideAHandle());
    EXPECT_FALSE(
        std::async(std::launch::async, [&] { return factory.CalledFromInsideAHandle(); }).get())
        << "another thread is not inside";
    ASSERT_EQ(factory.LockHandleObj(h, &status), h) << "the handle still works inside the call";
    EXPECT_EQ(factory.DestroyHandle(h), ZT_E_BAD_STATE) << "nested twice";
    EXPECT_EQ(factory.UnlockHandleObj(h), ZT_OK);

    // Another thread's destroy waits for the outer call; the inner calls end at once.
    auto destroy = std::async(std::launch::async, [&] { return factory.DestroyHandle(h); });
    ASSERT_TRUE(tessaro_test::PollUntil([&] { return Counters().nOnDestroyBegin == 1; }));
    EXPECT_EQ(factory.LockHandleObj(h, &status), nullptr);
    EXPECT_EQ(status, ZT_E_HANDLE);
    EXPECT_EQ(factory.DestroyHandle(h), ZT_E_BAD_STATE);
    EXPECT_FALSE(ReadyWithin(destroy, 100ms));
    EXPECT_EQ(factory.UnlockHandleObj(h), ZT_OK);
    ASSERT_TRUE(ReadyWithin(destroy, 10s));
    EXPECT_EQ(destroy.get(), ZT_OK);
    EXPECT_EQ(Counters().nOnDestroy, 1);
    EXPECT_EQ(Counters().nDeleted, 1);
    EXPECT_EQ(factory.DestroyHandle(h), ZT_E_HANDLE);
    EXPECT_FALSE(factory.CalledFromInsideAHandle());
}

// A thread that delivers callbacks destroys the handle while another thread's call on it is
// in flight, a call that may be waiting for that very thread (a stop joining it). The destroy
// answers at once; the call in flight goes on with the object, and its leaving tears it down.
// With no call in flight the destroy finishes at once, as from any thread.
TEST_F(HandleFactoryMtTest, DestroyFromADeliveryThreadIsFinishedByTheLastCallInFlight) {
    Watchdog watchdog("destroy from a delivery thread");
    void* h = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);
    uint32_t status = ZT_OK;
    CProbeObject* pHeld = factory.GetHandleObjAndLock<CProbeObject>(h, &status);
    ASSERT_NE(pHeld, nullptr);

    auto delivery = std::async(std::launch::async, [&] {
        CDeliveryThreadScope scope;
        return factory.DestroyHandle(h);
    });
    ASSERT_TRUE(ReadyWithin(delivery, 10s)) << "the delivery thread never waits for the call";
    EXPECT_EQ(delivery.get(), ZT_OK);
    EXPECT_EQ(Counters().nOnDestroyBegin, 1);
    EXPECT_EQ(Counters().nOnDestroy, 0);
    EXPECT_TRUE(pHeld->IsAlive()) << "the call in flight still uses the object";
    EXPECT_EQ(factory.LockHandleObj(h, &status), nullptr);
    EXPECT_EQ(status, ZT_E_HANDLE) << "new calls are refused";
    auto again = std::async(std::launch::async, [&] {
        CDeliveryThreadScope scope;
        return factory.DestroyHandle(h);
    });
    ASSERT_TRUE(ReadyWithin(again, 10s));
    EXPECT_EQ(again.get(), ZT_OK);

    EXPECT_EQ(factory.UnlockHandleObj(h), ZT_OK);
    EXPECT_EQ(Counters().nOnDestroy, 1);
    EXPECT_EQ(Counters().nDeleted, 1);
    EXPECT_EQ(factory.DestroyHandle(h), ZT_E_HANDLE);

    void* hIdle = nullptr;
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&hIdle), ZT_OK);
    auto idle = std::async(std::launch::async, [&] {
        CDeliveryThreadScope scope;
        return factory.DestroyHandle(hIdle);
    });
    ASSERT_TRUE(ReadyWithin(idle, 10s));
    EXPECT_EQ(idle.get(), ZT_OK);
    EXPECT_EQ(Counters().nOnDestroy, 2);
    EXPECT_EQ(Counters().nDeleted, 2);
}

TEST_F(HandleFactoryMtTest, ConcurrentDestroysOfOneHandleTearDownOnce) {
    Watchdog watchdog("concurrent destroys", std::chrono::seconds(120));
    constexpr int kRounds = 200;
    constexpr int kThreads = 6;
    for (int round = 0; round < kRounds; ++round) {
        void* h = nullptr;
        ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);
        std::atomic<int> ready{0};
        std::vector<std::future<uint32_t>> results;
        for (int t = 0; t < kThreads; ++t) {
            results.push_back(std::async(std::launch::async, [&] {
                ready++;
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                return factory.DestroyHandle(h);
            }));
        }
        for (auto& r : results) {
            const uint32_t s = r.get();
            // A destroyer that looked the handle up after the first one finished finds nothing.
            EXPECT_TRUE(s == ZT_OK || s == ZT_E_HANDLE) << std::hex << s;
        }
        ASSERT_EQ(Counters().nOnDestroy, round + 1);
        ASSERT_EQ(Counters().nDeleted, round + 1);
    }
}

// Destroyers that lose the race to a destruction that already finished must leave alone the
// object a new creation put into the same entry, and must not leave it marked as dying.
TEST_F(HandleFactoryMtTest, LateDestroyerNeverTouchesTheObjectThatReusedTheEntry) {
    Watchdog watchdog("destroy vs reuse", std::chrono::seconds(120));
    for (int round = 0; round < 300; ++round) {
        void* h = nullptr;
        ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);
        std::atomic<bool> go{false};
        auto d1 = std::async(std::launch::async, [&] {
            while (!go)
                std::this_thread::yield();
            return factory.DestroyHandle(h);
        });
        auto d2 = std::async(std::launch::async, [&] {
            while (!go)
                std::this_thread::yield();
            return factory.DestroyHandle(h);
        });
        auto creator = std::async(std::launch::async, [&] {
            while (!go)
                std::this_thread::yield();
            void* hNew = nullptr;
            while (factory.CreateHandle<CProbeObject>(&hNew) != ZT_OK)
                std::this_thread::yield();
            return hNew;
        });
        go = true;
        d1.get();
        d2.get();
        void* hNew = creator.get();
        uint32_t status = ZT_OK;
        CProbeObject* p = factory.GetHandleObjAndLock<CProbeObject>(hNew, &status);
        ASSERT_NE(p, nullptr) << "new object was destroyed or left dying, round " << round;
        EXPECT_TRUE(p->IsAlive());
        factory.UnlockHandleObj(hNew);
        ASSERT_EQ(factory.DestroyHandle(hNew), ZT_OK);
        ASSERT_EQ(Counters().nOnDestroy, 2 * (round + 1));
    }
}

TEST_F(HandleFactoryMtTest, ThousandCreateDestroyCyclesWithLookups) {
    Watchdog watchdog("create/destroy cycles");
    constexpr int kThreads = 4;
    constexpr int kCycles = 1000;
    std::atomic<bool> bStop{false};
    std::atomic<void*> hShared{nullptr};
    std::atomic<int> nDeadReached{0};
    // Readers look up whatever handle is current and check the object is alive while held.
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!bStop) {
                void* h = hShared.load();
                uint32_t s = ZT_OK;
                CProbeObject* p = factory.GetHandleObjAndLock<CProbeObject>(h, &s);
                if (p != nullptr) {
                    if (!p->IsAlive()) {
                        nDeadReached++;
                    }
                    factory.UnlockHandleObj(h);
                }
            }
        });
    }
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kCycles; ++i) {
                void* h = nullptr;
                ASSERT_EQ(factory.CreateHandle<CProbeObject>(&h), ZT_OK);
                hShared.store(h);
                ASSERT_EQ(factory.DestroyHandle(h), ZT_OK);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    bStop = true;
    for (auto& r : readers) {
        r.join();
    }
    EXPECT_EQ(nDeadReached, 0);
    EXPECT_EQ(Counters().nOnDestroy, kThreads * kCycles);
    EXPECT_EQ(Counters().nDeleted, kThreads * kCycles);
    EXPECT_LE(factory.GetEntryCount(), static_cast<size_t>(kThreads));
}

// The shut-down clean-up must not hold the list lock while an object is torn down: this
// teardown joins a thread that looks a handle up.
class CJoiningObject : public CProbeObject {
  public:
    static CHandleFactory* s_pFactory;
    static void* s_hOther;
    int32_t OnDestroy() override {
        std::thread lookup([] {
            uint32_t s = ZT_OK;
            void* p = s_pFactory->LockHandleObj(s_hOther, &s);
            if (p != nullptr) {
                s_pFactory->UnlockHandleObj(s_hOther);
            }
        });
        lookup.join();
        return CProbeObject::OnDestroy();
    }
};
CHandleFactory* CJoiningObject::s_pFactory = nullptr;
void* CJoiningObject::s_hOther = nullptr;

TEST_F(HandleFactoryMtTest, DestroyAllTeardownMayJoinAThreadDoingLookups) {
    Watchdog watchdog("teardown joining a lookup");
    void* hJoining = nullptr;
    void* hOther = nullptr;
    ASSERT_EQ(factory.CreateHandle<CJoiningObject>(&hJoining), ZT_OK);
    ASSERT_EQ(factory.CreateHandle<CProbeObject>(&hOther), ZT_OK);
    CJoiningObject::s_pFactory = &factory;
    CJoiningObject::s_hOther = hOther;
    factory.DestroyAllHandles();
    EXPECT_EQ(Counters().nOnDestroy, 2);
    // The same holds for a single destruction.
    ASSERT_EQ(factory.CreateHandle<CJoiningObject>(&hJoining), ZT_OK);
    EXPECT_EQ(factory.DestroyHandle(hJoining), ZT_OK);
}

// A call in flight that waits for something only the destruction ends (a frame wait without
// a time-out): the destruction tells the object first, once, then waits for the call.
class CWaitingObject : public CProbeObject {
  public:
    std::atomic<int> nBegun{0};
    std::atomic<bool> bWoken{false};
    void OnDestroyBegin() override {
        nBegun++;
        bWoken.store(true);
    }
    void WaitUntilWoken() const {
        while (!bWoken.load())
            std::this_thread::sleep_for(1ms);
    }
};

TEST_F(HandleFactoryMtTest, DestructionEndsTheWaitOfACallInFlightBeforeWaitingForIt) {
    Watchdog watchdog("destruction vs endless wait");
    for (int nDestroyers : {1, 4}) {
        SCOPED_TRACE(nDestroyers);
        Counters().Reset();
        void* h = nullptr;
        ASSERT_EQ(factory.CreateHandle<CWaitingObject>(&h), ZT_OK);
        uint32_t status = ZT_OK;
        CWaitingObject* pHeld = factory.GetHandleObjAndLock<CWaitingObject>(h, &status);
        ASSERT_NE(pHeld, nullptr);
        auto call = std::async(std::launch::async, [&] {
            pHeld->WaitUntilWoken();
            const int nBegun = pHeld->nBegun.load();
            factory.UnlockHandleObj(h);
            return nBegun;
        });
        std::vector<std::future<uint32_t>> destroys;
        for (int i = 0; i < nDestroyers; ++i)
            destroys.push_back(
                std::async(std::launch::async, [&] { return factory.DestroyHandle(h); }));
        ASSERT_TRUE(ReadyWithin(call, 10s));
        EXPECT_EQ(call.get(), 1) << "told once";
        for (auto& d : destroys) {
            ASSERT_TRUE(ReadyWithin(d, 10s));
            const uint32_t s = d.get();
            EXPECT_TRUE(s == ZT_OK || s == ZT_E_HANDLE) << std::hex << s;
        }
        EXPECT_EQ(Counters().nOnDestroy, 1);
        EXPECT_EQ(Counters().nDeleted, 1);
    }
}

TEST_F(HandleFactoryMtTest, UnregisterWaitsForCallsOnAStreamHandle) {
    Watchdog watchdog("unregister vs call in flight");
    CProbeObject object;
    ASSERT_EQ(factory.RegisterHandleObj(&object), ZT_OK);
    uint32_t status = ZT_OK;
    ASSERT_EQ(factory.LockHandleObj(&object, &status), &object);
    auto unregister =
        std::async(std::launch::async, [&] { return factory.UnregisterHandleObj(&object); });
    EXPECT_FALSE(ReadyWithin(unregister, 100ms));
    factory.UnlockHandleObj(&object);
    ASSERT_TRUE(ReadyWithin(unregister, 10s));
    EXPECT_EQ(unregister.get(), ZT_OK);
    EXPECT_EQ(factory.LockHandleObj(&object, &status), nullptr);
}

}  // namespace
