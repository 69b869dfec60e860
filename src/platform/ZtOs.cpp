/*
 * Rebuilds Windows-style events, threads and waits on top of pthreads and the standard library,
 * next to small helpers for libraries, memory, strings and time. Events and threads are both
 * ZtObject behind an opaque handle: setting an event or ending a thread marks the object
 * signalled, and the wait functions sleep until that happens. All signal state is guarded by
 * StateLock. A wait on one object sleeps on that object's own condition variable, while waits on
 * several share AnyChange. Objects are counted, so a thread's handle may be closed while the
 * thread still runs.
 */
#include "platform/ZtOs.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace nsTessaro {

namespace {

constexpr uint32_t kObjectMagic = 0x5A544F42;  // "ZTOB"

enum class ObjKind { Event, Thread };

// One mutex guards the state of every event and thread object, so that a wait for several
// objects sees a consistent picture; the critical sections are a few instructions long.
std::mutex& StateLock() {
    static std::mutex* p = new std::mutex;  // never destroyed: threads may outlive statics
    return *p;
}
// A thread can block on only one condition variable, so waits for several objects use this shared
// one and test their own objects again after each wake-up.
std::condition_variable& AnyChange() {
    static std::condition_variable* p = new std::condition_variable;
    return *p;
}
// Lets SignalLocked skip the shared wake-up when nobody waits for several objects.
int g_nMultiWaiters = 0;  // under StateLock

struct ZtObject {
    uint32_t nMagic = kObjectMagic;
    ObjKind eKind;
    bool bManualReset = true;
    bool bSignaled = false;
    std::condition_variable cv;
    int nRefs = 1;  // the handle, plus the running thread for thread objects
    // Threads only.
    ZT_THREAD_PROC pProc = nullptr;
    void* pArg = nullptr;
    // Meaningful only once bSignaled is set.
    uint32_t nExitCode = 0;
    int32_t nPriority = 0;  // Windows-style value actually applied
    int32_t nWantedNice = 0;
    int32_t nWantedPriority = 0;

    explicit ZtObject(ObjKind k) : eKind(k) {}
};

// Filters null handles and memory without the magic number; it does not tell events from threads,
// so callers that care check eKind too.
ZtObject* AsObject(ZT_HANDLE h) {
    auto* p = static_cast<ZtObject*>(h);
    if (p == nullptr || p->nMagic != kObjectMagic)
        return nullptr;
    return p;
}

// Drops one reference; the caller holds StateLock. Returns true when the object must be freed.
bool ReleaseLocked(ZtObject* p) {
    if (--p->nRefs > 0)
        return false;
    p->nMagic = 0;
    return true;
}

// The caller holds StateLock. An auto-reset event wakes a single waiter because only one can
// consume the signal; the other kinds stay signalled and wake everyone.
void SignalLocked(ZtObject* p) {
    p->bSignaled = true;
    if (p->bManualReset || p->eKind == ObjKind::Thread)
        p->cv.notify_all();
    else
        p->cv.notify_one();
    if (g_nMultiWaiters > 0)
        AnyChange().notify_all();
}

// Consumes the signal of an auto-reset event; threads and manual events stay signalled.
bool TryTakeLocked(ZtObject* p) {
    if (!p->bSignaled)
        return false;
    if (p->eKind == ObjKind::Event && !p->bManualReset)
        p->bSignaled = false;
    return true;
}

struct PriorityRow {
    int32_t nWindows;
    int32_t nNice;
};
// Level 0..5 -> Windows priority value and the nice value that stands for it here.
constexpr PriorityRow kPriorityTable[] = {
    {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {15, -20},
};
// Limits the refusal warning to one per process, however many threads are refused.
std::atomic<bool> g_bPriorityRefusalLogged{false};
std::atomic<ZT_WARNING_SINK> g_pWarningSink{nullptr};

void Warn(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
// Does nothing without a sink. Longer text is cut to 255 characters, and the sink runs on the
// calling thread.
void Warn(const char* pFormat, ...) {
    ZT_WARNING_SINK pSink = g_pWarningSink.load();
    if (pSink == nullptr)
        return;
    char szText[256];
    va_list ap;
    va_start(ap, pFormat);
    vsnprintf(szText, sizeof(szText), pFormat, ap);
    va_end(ap);
    pSink(szText);
}

// Body of each new thread: applies the wanted priority, runs the caller's procedure, then
// publishes the exit code and gives up the thread's own reference.
void* ThreadTrampoline(void* pRaw) {
    auto* p = static_cast<ZtObject*>(pRaw);
    {
        // Nice values are per thread and inherited from the creator, so every thread sets its
        // own, relative to the process's main thread.
        errno = 0;
        // Since -1 is also a valid nice value, only errno, cleared just before, tells a failure
        // from a result.
        int nBase = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        if (errno != 0)
            nBase = 0;
        // With a base of 5 and a wanted -5 the thread gets 0; a base of 15 and a wanted 10 give
        // 25, which is clamped to 19.
        int nNice = nBase + p->nWantedNice;
        if (nNice < -20)
            nNice = -20;
        if (nNice > 19)
            nNice = 19;
        pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nNice) == 0) {
            // ZT_GetThreadPriority reads nPriority under the same lock. After a refusal the field
            // keeps its 0.
            std::lock_guard<std::mutex> g(StateLock());
            p->nPriority = p->nWantedPriority;
        } else if (!g_bPriorityRefusalLogged.exchange(true)) {
            // Raising a priority needs CAP_SYS_NICE; the thread runs at normal priority.
            Warn("Thread priority [%d] refused, errno[%d]; running at normal priority",
                 p->nWantedPriority, errno);
        }
    }
    uint32_t nCode = p->pProc(p->pArg);
    bool bFree;
    {
        std::lock_guard<std::mutex> g(StateLock());
        // The code is stored before the signal and under the same lock, so whoever sees the thread
        // signalled also sees its exit code.
        p->nExitCode = nCode;
        SignalLocked(p);
        // If this was not the last reference, the handle's owner may free the object as soon as
        // the lock is released, so p must not be used after that.
        bFree = ReleaseLocked(p);
    }
    if (bFree)
        delete p;
    return nullptr;
}

std::mutex g_libLock;
// Guarded by g_libLock. Loading a library twice yields the same dlopen handle, so a multiset keeps
// one entry per load and each load can be freed once.
std::multiset<void*>& LoadedLibraries() {
    static auto* p = new std::multiset<void*>;
    return *p;
}

}  // namespace

void ZT_SetWarningSink(ZT_WARNING_SINK pSink) {
    g_pWarningSink.store(pSink);
}

ZT_HANDLE ZT_CreateEvent(uint32_t bManualReset, uint32_t bInitialState) {
    auto* p = new (std::nothrow) ZtObject(ObjKind::Event);
    if (p == nullptr)
        return nullptr;
    p->bManualReset = bManualReset != 0;
    p->bSignaled = bInitialState != 0;
    return p;
}

int32_t ZT_SetEvent(ZT_HANDLE hEvent) {
    ZtObject* p = AsObject(hEvent);
    if (p == nullptr || p->eKind != ObjKind::Event) {
        errno = EINVAL;
        return 0;
    }
    std::lock_guard<std::mutex> g(StateLock());
    SignalLocked(p);
    return 1;
}

void ZT_ResetEvent(ZT_HANDLE hEvent) {
    ZtObject* p = AsObject(hEvent);
    if (p == nullptr || p->eKind != ObjKind::Event)
        return;
    std::lock_guard<std::mutex> g(StateLock());
    p->bSignaled = false;
}

// Auto-reset events are consumed by a successful wait. A timeout of 0 only tests the state.
uint32_t ZT_WaitForSingleObject(ZT_HANDLE hObject, uint32_t nTimeoutMs) {
    ZtObject* p = AsObject(hObject);
    if (p == nullptr) {
        errno = EINVAL;
        return ZT_WAIT_FAILED;
    }
    std::unique_lock<std::mutex> g(StateLock());
    if (nTimeoutMs == ZT_INFINITE) {
        p->cv.wait(g, [p] { return p->bSignaled; });
        TryTakeLocked(p);
        return ZT_WAIT_OBJECT_0;
    }
    // A fixed deadline on the steady clock keeps early wake-ups and changes of the system time
    // from stretching the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    if (!p->cv.wait_until(g, deadline, [p] { return p->bSignaled; }))
        return ZT_WAIT_TIMEOUT;
    TryTakeLocked(p);
    return ZT_WAIT_OBJECT_0;
}

uint32_t ZT_WaitForInfinite(ZT_HANDLE hObject) {
    ZT_WaitForSingleObject(hObject, ZT_INFINITE);
    return 0;
}

// Tests all objects under StateLock, then sleeps and tests again after each signal. The handles
// must stay open during the wait, as they are checked only once, up front.
uint32_t ZT_WaitForMultipleObjects(uint32_t nCount, const ZT_HANDLE* pHandles, uint32_t bWaitAll,
                                   uint32_t nTimeoutMs) {
    if (nCount == 0 || pHandles == nullptr) {
        errno = EINVAL;
        return ZT_WAIT_FAILED;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        if (AsObject(pHandles[i]) == nullptr) {
            errno = EINVAL;
            return ZT_WAIT_FAILED;
        }
    }
    std::unique_lock<std::mutex> g(StateLock());
    // Returns the result when the wait is satisfied, else ZT_WAIT_TIMEOUT as "not yet".
    auto check = [&]() -> uint32_t {
        if (bWaitAll) {
            for (uint32_t i = 0; i < nCount; ++i)
                if (!static_cast<ZtObject*>(pHandles[i])->bSignaled)
                    return ZT_WAIT_TIMEOUT;
            // Signals are consumed only after all objects were found signalled, so an unfinished
            // wait takes none of them.
            for (uint32_t i = 0; i < nCount; ++i)
                TryTakeLocked(static_cast<ZtObject*>(pHandles[i]));
            return ZT_WAIT_OBJECT_0;
        }
        // The lowest signalled index wins, and only that object's signal is consumed: if 1 and 2
        // are both set, the result is ZT_WAIT_OBJECT_0 + 1.
        for (uint32_t i = 0; i < nCount; ++i)
            if (TryTakeLocked(static_cast<ZtObject*>(pHandles[i])))
                return ZT_WAIT_OBJECT_0 + i;
        return ZT_WAIT_TIMEOUT;
    };
    uint32_t r = check();
    if (r != ZT_WAIT_TIMEOUT)
        return r;
    // Raised while the lock is still held from the first check, so no signal can slip in between
    // that check and the sleep.
    ++g_nMultiWaiters;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
        if (nTimeoutMs == ZT_INFINITE) {
            AnyChange().wait(g);
        } else if (AnyChange().wait_until(g, deadline) == std::cv_status::timeout) {
            // One last test, because a signal may have arrived just as the deadline passed.
            r = check();
            break;
        }
        r = check();
        if (r != ZT_WAIT_TIMEOUT)
            break;
    }
    --g_nMultiWaiters;
    return r;
}

ZT_HANDLE ZT_CreateThread(const int32_t* pLevel, ZT_THREAD_PROC pProc, void* pArg) {
    if (pProc == nullptr)
        return nullptr;
    // A null pLevel means highest priority, while a value outside the range means normal.
    int32_t nLevel = pLevel == nullptr ? ZT_THREAD_HIGHEST : *pLevel;
    if (nLevel < ZT_THREAD_LOWEST || nLevel > ZT_THREAD_TIME_CRITICAL)
        nLevel = ZT_THREAD_NORMAL;
    auto* p = new (std::nothrow) ZtObject(ObjKind::Thread);
    if (p == nullptr)
        return nullptr;
    p->pProc = pProc;
    p->pArg = pArg;
    p->nWantedNice = kPriorityTable[nLevel].nNice;
    p->nWantedPriority = kPriorityTable[nLevel].nWindows;
    // One reference for the handle and one for the thread, set before the start because the thread
    // may end before pthread_create returns.
    p->nRefs = 2;
    pthread_t tid;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins these threads; their end is seen by waiting on the handle.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&tid, &attr, ThreadTrampoline, p);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        // No thread was started, so nothing else refers to the object and it is deleted whatever
        // its count.
        delete p;
        return nullptr;
    }
    return p;
}

int32_t ZT_GetThreadPriority(ZT_HANDLE hThread) {
    ZtObject* p = AsObject(hThread);
    if (p == nullptr || p->eKind != ObjKind::Thread)
        return 0;
    std::lock_guard<std::mutex> g(StateLock());
    return p->nPriority;
}

// Returns false while the thread is still running and leaves *pExitCode alone.
bool ZT_GetExitCodeThread(ZT_HANDLE hThread, uint32_t* pExitCode) {
    ZtObject* p = AsObject(hThread);
    if (p == nullptr || p->eKind != ObjKind::Thread || pExitCode == nullptr)
        return false;
    std::lock_guard<std::mutex> g(StateLock());
    if (!p->bSignaled)
        return false;
    *pExitCode = p->nExitCode;
    return true;
}

// Drops the handle's reference. For a running thread the object lives on until ThreadTrampoline
// drops the other one.
int32_t ZT_CloseHandle(ZT_HANDLE hObject) {
    ZtObject* p = AsObject(hObject);
    if (p == nullptr)
        return 0;
    bool bFree;
    {
        std::lock_guard<std::mutex> g(StateLock());
        bFree = ReleaseLocked(p);
    }
    if (bFree)
        delete p;
    return 0;
}

// Recursive because locks nest: FileWriterLoop calls RotateLogFiles with m_lock held, and that
// locks it again. A plain mutex would deadlock there.
void ZT_InitCriticalSection(pthread_mutex_t* pCs) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(pCs, &attr);
    pthread_mutexattr_destroy(&attr);
}

// errno belongs to the calling thread and may be changed by the next library call, so read it
// right after the failure.
uint32_t ZT_GetLastError() {
    return static_cast<uint32_t>(errno);
}

uint32_t ZT_GetCurrentThreadId() {
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

ZT_HANDLE ZT_LoadLibrary(const char* pFileName) {
    if (pFileName == nullptr)
        return nullptr;
    // RTLD_NOW makes unresolved functions fail here rather than at their first call.
    void* h = dlopen(pFileName, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> g(g_libLock);
    LoadedLibraries().insert(h);
    return h;
}

void* ZT_GetProcAddress(ZT_HANDLE hModule, const char* pName) {
    if (hModule == nullptr || pName == nullptr)
        return nullptr;
    {
        std::lock_guard<std::mutex> g(g_libLock);
        if (LoadedLibraries().count(hModule) == 0)
            return nullptr;
    }
    return dlsym(hModule, pName);
}

uint32_t ZT_FreeLibrary(ZT_HANDLE hModule) {
    {
        // dlclose on a handle it never gave out is undefined; refuse it instead.
        std::lock_guard<std::mutex> g(g_libLock);
        auto it = LoadedLibraries().find(hModule);
        if (it == LoadedLibraries().end())
            return EINVAL;
        // Erasing by iterator removes a single entry; erasing by value would forget the other
        // loads of the same library.
        LoadedLibraries().erase(it);
    }
    return dlclose(hModule) == 0 ? 0 : EINVAL;
}

// Over-allocates, aligns the address inside the raw block and stores the raw pointer just below
// the result for ZT_Aligned_Free. The alignment must be 0 or a power of two, and values under 8
// are raised to 8 so that the stored pointer is aligned as well.
void* ZT_Aligned_Malloc(uint64_t nSize, uint64_t nAlignment) {
    if (nAlignment != 0 && (nAlignment & (nAlignment - 1)) != 0)
        return nullptr;
    uint64_t nAlign = nAlignment > 8 ? nAlignment : 8;
    // size + 8 + alignment must not wrap.
    if (nSize > UINT64_MAX - 8 - nAlign || nSize + 8 + nAlign > SIZE_MAX)
        return nullptr;
    auto* pRaw = static_cast<uint8_t*>(malloc(static_cast<size_t>(nSize + 8 + nAlign)));
    if (pRaw == nullptr)
        return nullptr;
    memset(pRaw, 0, static_cast<size_t>(nAlign + 8));
    uintptr_t nAddr = reinterpret_cast<uintptr_t>(pRaw) + 8;
    // With alignment 64 and a raw address of 0x1010, 0x1018 is rounded up to 0x1040 and the raw
    // pointer goes to 0x1038.
    nAddr = (nAddr + nAlign - 1) & ~static_cast<uintptr_t>(nAlign - 1);
    reinterpret_cast<void**>(nAddr)[-1] = pRaw;
    return reinterpret_cast<void*>(nAddr);
}

// Accepts only null or a block from ZT_Aligned_Malloc, since it reads the raw pointer from the 8
// bytes before the block.
void ZT_Aligned_Free(void* pBlock) {
    if (pBlock == nullptr)
        return;
    free(static_cast<void**>(pBlock)[-1]);
}

// Makes sure the buffer holds nNeeded bytes. A large enough buffer is kept as it is; otherwise the
// old one is freed first, so its contents are lost and the new one starts zeroed.
int32_t ZT_RellocBufferAdapt(uint8_t** ppBuffer, uint32_t nNeeded, uint32_t* pCapacity) {
    if (ppBuffer == nullptr || pCapacity == nullptr)
        return -1;
    if (*ppBuffer != nullptr && nNeeded <= *pCapacity)
        return 0;
    if (*ppBuffer != nullptr)
        ZT_Aligned_Free(*ppBuffer);
    *ppBuffer = static_cast<uint8_t*>(ZT_Aligned_Malloc(nNeeded, 64));
    if (*ppBuffer == nullptr)
        return -1;
    *pCapacity = nNeeded;
    memset(*ppBuffer, 0, nNeeded);
    return 0;
}

void ZT_ZeroMemory(void* pDest, uint64_t nSize) {
    if (pDest != nullptr && nSize != 0)
        memset(pDest, 0, static_cast<size_t>(nSize));
}

// Returns 0 when the text fits, 1 when it was cut and -1 without a destination. With room for 4,
// "abc" fits and "abcd" becomes "abc".
int32_t ZT_StrCopy(char* pDest, size_t nDestSize, const char* pSrc) {
    if (pDest == nullptr || nDestSize == 0)
        return -1;
    if (pSrc == nullptr) {
        pDest[0] = '\0';
        return 0;
    }
    size_t n = strnlen(pSrc, nDestSize);
    if (n < nDestSize) {
        memcpy(pDest, pSrc, n + 1);
        return 0;
    }
    memcpy(pDest, pSrc, nDestSize - 1);
    pDest[nDestSize - 1] = '\0';
    return 1;
}

// Has strncpy's rules: a source of nCount or more characters leaves pDest without a terminator,
// and a shorter one is padded with zeros.
void ZT_StrNCopy(char* pDest, const char* pSrc, size_t nCount) {
    if (pDest == nullptr || pSrc == nullptr)
        return;
    strncpy(pDest, pSrc, nCount);
}

// pOut must have room for 64 bytes. The last field is milliseconds padded to four digits, so
// 123456 microseconds print as 0123.
void FormatLocalTimeString(char* pOut) {
    if (pOut == nullptr)
        return;
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmLocal;
    localtime_r(&tv.tv_sec, &tmLocal);
    snprintf(pOut, 64, "%04d-%02d-%02d-%02d-%02d-%02d-%04d", tmLocal.tm_year + 1900,
             tmLocal.tm_mon + 1, tmLocal.tm_mday, tmLocal.tm_hour, tmLocal.tm_min, tmLocal.tm_sec,
             static_cast<int>(tv.tv_usec / 1000));
}

void DebugOutputPrintf(const char* pFormat, ...) {
    if (pFormat == nullptr)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, pFormat);
    vsnprintf(buf, sizeof(buf), pFormat, ap);
    va_end(ap);
    // The debugger output of this platform is standard error.
    fputs(buf, stderr);
}

void ZT_Sleep(uint32_t nMs) {
    struct timespec ts;
    ts.tv_sec = nMs / 1000;
    ts.tv_nsec = static_cast<long>(nMs % 1000) * 1000000L;
    // nanosleep writes the remaining time back into ts, so a signal does not shorten the sleep or
    // start it over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace nsTessaro
