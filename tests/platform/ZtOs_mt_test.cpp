/*
 * Runs real threads through the OS layer to check priorities, exit codes, handle lifetime and
 * event wake-ups. Thread functions get a pointer to data on the test's stack and report back
 * through atomics and events, so a test waits for its threads before that data goes away. Waits
 * carry a time limit, which makes a lost signal a failure rather than a hang.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "kit/PollUntil.h"
#include "platform/ZtOs.h"

using namespace nsTessaro;

namespace {

// Shared between a test and the thread it measures. The thread stores its nice value and then
// stays alive until go is set; the destructor closes go, so the thread must have ended by then.
struct PrioProbe {
    // Nice values run from -20 to 19, so a difference of two cannot reach 99; finding it means the
    // thread did not report.
    std::atomic<int> nice{99};
    ZT_HANDLE go = ZT_CreateEvent(1, 0);
    ~PrioProbe() { ZT_CloseHandle(go); }
};

uint32_t ReadOwnNice(void* p) {
    auto* probe = static_cast<PrioProbe*>(p);
    // Relative to the process: levels are, and a test may itself run niced.
    errno = 0;
    // On Linux the nice value belongs to a thread, and a thread id passed to PRIO_PROCESS reads
    // just that thread. Subtracting the process's value leaves the change made by the level: 5 in
    // a process niced to 5 gives 0.
    const int nOwn = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
    probe->nice = nOwn - getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    ZT_WaitForSingleObject(probe->go, 10000);
    // An arbitrary non-zero code, so that the exit code read by the test cannot be a default 0.
    return 7;
}

}  // namespace

TEST(Threads, PriorityTableAndExitCode) {
    struct {
        const int32_t* level;
        int32_t windows;
    } cases[] = {{nullptr, 2}};
    static const int32_t levels[] = {0, 1, 2, 3, 4, 5};
    static const int32_t windows[] = {-2, -1, 0, 1, 2, 15};
    bool bCanRaise = geteuid() == 0;  // raising needs privilege; refusal falls back to normal
    // A failed ASSERT in here leaves just this lambda, and the remaining levels are still checked.
    auto check = [&](const int32_t* level, int32_t expected) {
        PrioProbe probe;
        ZT_HANDLE t = ZT_CreateThread(level, ReadOwnNice, &probe);
        ASSERT_NE(t, nullptr) << "a thread that started is never reported as failed";
        ZT_SetEvent(probe.go);
        ASSERT_EQ(ZT_WaitForSingleObject(t, 10000), ZT_WAIT_OBJECT_0);
        uint32_t code = 0;
        ASSERT_TRUE(ZT_GetExitCodeThread(t, &code));
        EXPECT_EQ(code, 7u);
        // The priority is asked for after the thread has ended; the open handle still has to know
        // it.
        int32_t got = ZT_GetThreadPriority(t);
        if (expected <= 0 || bCanRaise)
            EXPECT_EQ(got, expected);
        else
            EXPECT_TRUE(got == expected || got == 0);
        // Without the privilege a raised level may have been refused, so the nice value is then
        // not checked.
        if (expected > 0 && bCanRaise) {
            EXPECT_LT(probe.nice.load(), 0);
        }
        if (expected < 0) {
            EXPECT_GT(probe.nice.load(), 0);
        }
        if (expected == 0) {
            EXPECT_EQ(probe.nice.load(), 0);
        }
        ZT_CloseHandle(t);
    };
    // A null level pointer must give the same priority as level 4 in the table below, which is 2.
    for (const auto& c : cases)
        check(c.level, c.windows);
    for (int i = 0; i < 6; ++i)
        check(&levels[i], windows[i]);
}

TEST(Threads, HandleClosedWhileRunningDoesNotDisturbTheThread) {
    std::atomic<int> ran{0};
    ZT_HANDLE go = ZT_CreateEvent(1, 0);
    ZT_HANDLE done = ZT_CreateEvent(1, 0);
    struct Arg {
        std::atomic<int>* ran;
        ZT_HANDLE go;
        ZT_HANDLE done;
    } arg{&ran, go, done};
    int32_t level = ZT_THREAD_NORMAL;
    ZT_HANDLE t = ZT_CreateThread(
        &level,
        [](void* p) -> uint32_t {
            auto* a = static_cast<Arg*>(p);
            // Runs on only once its handle is closed.
            if (ZT_WaitForSingleObject(a->go, 10000) != ZT_WAIT_OBJECT_0)
                return 1;
            a->ran->store(1);
            ZT_SetEvent(a->done);
            return 0;
        },
        &arg);
    ASSERT_NE(t, nullptr);
    // The thread is held at go, so the handle is certain to be closed while it still runs.
    ZT_CloseHandle(t);
    ZT_SetEvent(go);
    // The thread can no longer be waited for, so done stands in for its end. It is set after ran
    // is stored, which makes the read of ran below reliable.
    EXPECT_EQ(ZT_WaitForSingleObject(done, 10000), ZT_WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    ZT_CloseHandle(done);
    ZT_CloseHandle(go);
}

TEST(Events, AutoResetWakesExactlyOneWaiterPerSignal) {
    // Auto reset and initially clear: a successful wait takes the signal away again.
    ZT_HANDLE ev = ZT_CreateEvent(0, 0);
    std::atomic<int> woken{0};
    struct Arg {
        ZT_HANDLE ev;
        std::atomic<int>* woken;
    } arg{ev, &woken};
    int32_t level = ZT_THREAD_NORMAL;
    ZT_HANDLE threads[4];
    for (auto& t : threads) {
        t = ZT_CreateThread(
            &level,
            [](void* p) -> uint32_t {
                auto* a = static_cast<Arg*>(p);
                if (ZT_WaitForSingleObject(a->ev, 10000) == ZT_WAIT_OBJECT_0)
                    a->woken->fetch_add(1);
                return 0;
            },
            &arg);
        ASSERT_NE(t, nullptr);
    }
    // Setting an event that is already set changes nothing, so each signal is given only after
    // the previous one has been taken; each releases exactly one waiter.
    for (int i = 0; i < 4; ++i) {
        ZT_SetEvent(ev);
        // Waits until the count reaches i + 1, which shows that the signal was taken and the event
        // is clear for the next one.
        tessaro_test::PollUntil([&] { return woken.load() >= i + 1; });
        usleep(2000);  // a second waiter woken by the same signal would show up here
        EXPECT_EQ(woken.load(), i + 1);
    }
    // Wait for all four threads, since they use arg and ev from this stack frame.
    EXPECT_EQ(ZT_WaitForMultipleObjects(4, threads, 1, 20000), ZT_WAIT_OBJECT_0);
    EXPECT_EQ(woken.load(), 4);
    for (auto* t : threads)
        ZT_CloseHandle(t);
    ZT_CloseHandle(ev);
}

TEST(Events, WaitForSeveralWakesOnASignalFromAnotherThread) {
    ZT_HANDLE ev[2] = {ZT_CreateEvent(0, 0), ZT_CreateEvent(0, 0)};
    int32_t level = ZT_THREAD_NORMAL;
    ZT_HANDLE t = ZT_CreateThread(
        &level,
        [](void* p) -> uint32_t {
            usleep(20000);
            ZT_SetEvent(static_cast<ZT_HANDLE*>(p)[1]);
            return 0;
        },
        ev);
    // The result carries the index of the signalled event; the thread sets ev[1], hence OBJECT_0 +
    // 1.
    EXPECT_EQ(ZT_WaitForMultipleObjects(2, ev, 0, 20000), ZT_WAIT_OBJECT_0 + 1);
    // The thread may still be inside ZT_SetEvent when the wait above returns, so the events are
    // closed only after it has ended.
    ZT_WaitForSingleObject(t, 10000);
    ZT_CloseHandle(t);
    for (auto* e : ev)
        ZT_CloseHandle(e);
}

TEST(Threads, ANormalThreadStartedByALowThreadRunsAtNormalPriority) {
    // Nice values are inherited from the creating thread; the level must still hold.
    struct Outer {
        PrioProbe inner;
        ZT_HANDLE hInner = nullptr;
    } outer;
    int32_t low = ZT_THREAD_LOWEST;
    ZT_HANDLE t = ZT_CreateThread(
        &low,
        [](void* p) -> uint32_t {
            auto* o = static_cast<Outer*>(p);
            int32_t normal = ZT_THREAD_NORMAL;
            o->hInner = ZT_CreateThread(&normal, ReadOwnNice, &o->inner);
            return 0;
        },
        &outer);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ZT_WaitForSingleObject(t, 10000), ZT_WAIT_OBJECT_0);
    // hInner is written by the outer thread and may be read here because that thread has been
    // waited for.
    ASSERT_NE(outer.hInner, nullptr);
    ZT_SetEvent(outer.inner.go);
    ASSERT_EQ(ZT_WaitForSingleObject(outer.hInner, 10000), ZT_WAIT_OBJECT_0);
    EXPECT_EQ(outer.inner.nice.load(), 0);
    ZT_CloseHandle(outer.hInner);
    ZT_CloseHandle(t);
}
