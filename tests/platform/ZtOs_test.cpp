/*
 * Checks the OS layer's memory, string, time, event and library calls and the mutex, mostly from a
 * single thread. Event waits use a time-out of zero or a few milliseconds, so they read the
 * present state instead of waiting for another thread. Just the mutex test starts a thread,
 * because a recursive lock can show that it is free only to someone other than its last owner.
 */
#include "platform/ZtOs.h"

#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "platform/ZtMutex.h"

using namespace nsTessaro;

TEST(AlignedMalloc, RefusesAlignmentsThatAreNotPowersOfTwo) {
    for (uint64_t a : {3ull, 12ull, 100ull})
        EXPECT_EQ(ZT_Aligned_Malloc(16, a), nullptr) << a;
}

// The word just before the returned pointer stores the address of the underlying allocation, which
// is what the two distance checks below start from.
TEST(AlignedMalloc, SmallAlignmentsBehaveLikeEightAndTheHeadWordHoldsTheAllocation) {
    struct {
        uint64_t align;
        uint64_t expect;
    } cases[] = {{0, 8}, {1, 8}, {2, 8}, {8, 8}, {64, 64}, {4096, 4096}};
    for (const auto& c : cases) {
        void* p = ZT_Aligned_Malloc(100, c.align);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.expect, 0u) << c.align;
        uintptr_t raw = reinterpret_cast<uintptr_t>(static_cast<void**>(p)[-1]);
        EXPECT_LE(raw + 8, reinterpret_cast<uintptr_t>(p));
        // The head word takes 8 bytes and alignment adds at most one more step: with 64, the block
        // starts between 8 and 72 bytes after the raw address.
        EXPECT_LE(reinterpret_cast<uintptr_t>(p) - raw, 8 + c.expect);
        memset(p, 0xAB, 100);  // the whole requested size is usable
        ZT_Aligned_Free(p);
    }
}

TEST(AlignedMalloc, SizesThatWouldOverflowAreRefused) {
    EXPECT_EQ(ZT_Aligned_Malloc(UINT64_MAX, 8), nullptr);
    // Adding the 8-byte head alone would still fit, but adding the alignment of 64 as well wraps
    // past zero and would ask for a tiny block.
    EXPECT_EQ(ZT_Aligned_Malloc(UINT64_MAX - 10, 64), nullptr);
    ZT_Aligned_Free(nullptr);  // harmless
}

TEST(RellocBufferAdapt, GrowsOnlyWhenLargerAndClearsTheNewBlock) {
    // A null buffer with capacity 0 is the valid starting state; the call updates both together.
    uint8_t* buf = nullptr;
    uint32_t cap = 0;
    ASSERT_EQ(ZT_RellocBufferAdapt(&buf, 128, &cap), 0);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(cap, 128u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buf) % 64, 0u);
    // A pattern that is not zero tells a kept block from a cleared one in the checks that follow.
    memset(buf, 0x5A, 128);
    uint8_t* same = buf;
    ASSERT_EQ(ZT_RellocBufferAdapt(&buf, 128, &cap), 0);
    EXPECT_EQ(buf, same);
    EXPECT_EQ(buf[127], 0x5A) << "contents kept";
    // A smaller request keeps the block, so cap goes on reporting the real 128 bytes and not the
    // 64 asked for.
    ASSERT_EQ(ZT_RellocBufferAdapt(&buf, 64, &cap), 0);
    EXPECT_EQ(cap, 128u);
    ASSERT_EQ(ZT_RellocBufferAdapt(&buf, 4096, &cap), 0);
    EXPECT_EQ(cap, 4096u);
    // Growing does not carry the old bytes over: the first 128 were 0x5A and must now be 0 too.
    for (uint32_t i = 0; i < 4096; ++i)
        ASSERT_EQ(buf[i], 0) << i;
    ZT_Aligned_Free(buf);
}

TEST(StrCopy, TruncatesAndTerminates) {
    char dst[8];
    EXPECT_EQ(ZT_StrCopy(dst, sizeof(dst), "abc"), 0);
    EXPECT_STREQ(dst, "abc");
    // Eight characters need nine bytes with the terminator, so one is cut, and the result 1
    // reports it.
    EXPECT_EQ(ZT_StrCopy(dst, sizeof(dst), "abcdefgh"), 1);
    EXPECT_STREQ(dst, "abcdefg");
    // A null source counts as an empty string, while a destination of size 0 has no room even for
    // the terminator and gives -1.
    EXPECT_EQ(ZT_StrCopy(dst, sizeof(dst), nullptr), 0);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(ZT_StrCopy(dst, 0, "x"), -1);
    char n[4] = {'x', 'x', 'x', 'x'};
    // The limit here counts characters, unlike ZT_StrCopy, where it is the buffer size including
    // the terminator.
    ZT_StrNCopy(n, "abcdef", 4);
    EXPECT_EQ(memcmp(n, "abcd", 4), 0) << "no terminator when the source is longer";
}

TEST(LocalTime, FormatHasFixedWidths) {
    char out[64];
    FormatLocalTimeString(out);
    ASSERT_EQ(strlen(out), 24u) << out;  // yyyy-mm-dd-hh-mm-ss-mmmm
    // The positions follow from the widths: four digits of the year, then a dash and two digits
    // five times, which puts the last dash at 19 and the total at 24.
    for (int i : {4, 7, 10, 13, 16, 19})
        EXPECT_EQ(out[i], '-') << out;
    FormatLocalTimeString(nullptr);
}

TEST(Events, WaitResultsForSignalledTimedOutAndInvalid) {
    ZT_HANDLE manual = ZT_CreateEvent(1, 0);
    ZT_HANDLE autoEv = ZT_CreateEvent(0, 1);
    ASSERT_NE(manual, nullptr);
    ASSERT_NE(autoEv, nullptr);
    EXPECT_EQ(ZT_WaitForSingleObject(manual, 0), ZT_WAIT_TIMEOUT);
    EXPECT_NE(ZT_SetEvent(manual), 0);
    EXPECT_EQ(ZT_WaitForSingleObject(manual, 0), ZT_WAIT_OBJECT_0);
    EXPECT_EQ(ZT_WaitForSingleObject(manual, 0), ZT_WAIT_OBJECT_0) << "manual reset stays set";
    ZT_ResetEvent(manual);
    EXPECT_EQ(ZT_WaitForSingleObject(manual, 10), ZT_WAIT_TIMEOUT);
    EXPECT_EQ(ZT_WaitForSingleObject(autoEv, 0), ZT_WAIT_OBJECT_0) << "initially signalled";
    EXPECT_EQ(ZT_WaitForSingleObject(autoEv, 0), ZT_WAIT_TIMEOUT) << "auto reset consumed";
    // The address of a plain int must be recognised as no handle and give a failure, not a
    // time-out.
    int notAnObject = 0;
    EXPECT_EQ(ZT_WaitForSingleObject(&notAnObject, 0), ZT_WAIT_FAILED);
    EXPECT_EQ(ZT_WaitForSingleObject(nullptr, 0), ZT_WAIT_FAILED);
    EXPECT_EQ(ZT_SetEvent(nullptr), 0);
    ZT_CloseHandle(manual);
    ZT_CloseHandle(autoEv);
}

TEST(Events, WaitForSeveralReportsTheFirstSignalledOrAll) {
    ZT_HANDLE ev[3] = {ZT_CreateEvent(1, 0), ZT_CreateEvent(0, 0), ZT_CreateEvent(1, 0)};
    EXPECT_EQ(ZT_WaitForMultipleObjects(3, ev, 0, 0), ZT_WAIT_TIMEOUT);
    ZT_SetEvent(ev[1]);
    // ev[1] is the one signalled, so the index 1 is added to the base. The wait also consumes it,
    // as the next line shows.
    EXPECT_EQ(ZT_WaitForMultipleObjects(3, ev, 0, 0), ZT_WAIT_OBJECT_0 + 1);
    EXPECT_EQ(ZT_WaitForMultipleObjects(3, ev, 0, 0), ZT_WAIT_TIMEOUT) << "auto event consumed";
    ZT_SetEvent(ev[0]);
    ZT_SetEvent(ev[2]);
    // ev[0] and ev[2] are set, but ev[1] was consumed above, and waiting for all needs the three
    // together.
    EXPECT_EQ(ZT_WaitForMultipleObjects(3, ev, 1, 0), ZT_WAIT_TIMEOUT) << "one is still clear";
    ZT_SetEvent(ev[1]);
    // A wait for all has no single index to report, so success is the plain base value.
    EXPECT_EQ(ZT_WaitForMultipleObjects(3, ev, 1, 0), ZT_WAIT_OBJECT_0);
    EXPECT_EQ(ZT_WaitForMultipleObjects(0, ev, 0, 0), ZT_WAIT_FAILED);
    for (auto* e : ev)
        ZT_CloseHandle(e);
}

TEST(Library, LoadResolveAndFreeWithInvalidHandlesRefused) {
    ZT_HANDLE h = ZT_LoadLibrary("libm.so.6");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(ZT_GetProcAddress(h, "cos"), nullptr);
    EXPECT_EQ(ZT_GetProcAddress(h, "no_such_entry_anywhere"), nullptr);
    // Zero means success here; failures return an errno value.
    EXPECT_EQ(ZT_FreeLibrary(h), 0u);
    int bogus = 0;
    EXPECT_EQ(ZT_FreeLibrary(&bogus), static_cast<uint32_t>(EINVAL))
        << "an invalid handle gives an error code";
    // The pointer value is unchanged after the free, so validity has to be judged by more than its
    // being non-null.
    EXPECT_EQ(ZT_FreeLibrary(h), static_cast<uint32_t>(EINVAL))
        << "a handle freed already is invalid";
    EXPECT_EQ(ZT_LoadLibrary("/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(ZT_LoadLibrary(nullptr), nullptr);
}

TEST(Mutex, RecursiveLockingLeavesItFree) {
    CZTMutex m;
    m.Lock();
    m.Lock();
    m.Unlock();
    m.Unlock();
    {
        ScopedLock a(&m);
        // The second guard locks a mutex this thread already owns; at the closing brace both give
        // up their level, the inner one first.
        ScopedLock b(&m);
    }
    // Free again: another thread can take it at once.
    ZT_HANDLE done = ZT_CreateEvent(1, 0);
    struct Arg {
        CZTMutex* m;
        ZT_HANDLE done;
    } arg{&m, done};
    int32_t level = ZT_THREAD_NORMAL;
    // This thread could take the recursive mutex again even with a level left over, so a second
    // thread has to try it. A missing unlock would show as a time-out on done.
    ZT_HANDLE t = ZT_CreateThread(
        &level,
        [](void* p) -> uint32_t {
            auto* a = static_cast<Arg*>(p);
            a->m->Lock();
            a->m->Unlock();
            ZT_SetEvent(a->done);
            return 0;
        },
        &arg);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ZT_WaitForSingleObject(done, 10000), ZT_WAIT_OBJECT_0);
    // arg lives on this stack frame, and the thread still touches it when it sets done, so its end
    // is awaited too.
    EXPECT_EQ(ZT_WaitForSingleObject(t, 10000), ZT_WAIT_OBJECT_0);
    ZT_CloseHandle(t);
    ZT_CloseHandle(done);
}
