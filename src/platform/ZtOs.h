// Thin OS layer: events, threads, waits, critical sections, aligned memory, dynamic loading,
// bounded strings and time helpers. Free functions with no state of their own.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

namespace nsTessaro {

using ZT_HANDLE = void*;  // event, thread or library handle; null on failure
using ZT_THREAD_PROC = uint32_t (*)(void* pArg);

// Wait results.
constexpr uint32_t ZT_WAIT_OBJECT_0 = 0;
constexpr uint32_t ZT_WAIT_TIMEOUT = 0x102;
constexpr uint32_t ZT_WAIT_FAILED = 0xFFFFFFFF;
constexpr uint32_t ZT_INFINITE = 0xFFFFFFFF;

// Priority levels accepted by ZT_CreateThread (null level: highest).
enum ZtThreadLevel : int32_t {
    ZT_THREAD_LOWEST = 0,
    ZT_THREAD_BELOW_NORMAL = 1,
    ZT_THREAD_NORMAL = 2,
    ZT_THREAD_ABOVE_NORMAL = 3,
    ZT_THREAD_HIGHEST = 4,
    ZT_THREAD_TIME_CRITICAL = 5,
};

ZT_HANDLE ZT_CreateEvent(uint32_t bManualReset, uint32_t bInitialState);
int32_t ZT_SetEvent(ZT_HANDLE hEvent);
void ZT_ResetEvent(ZT_HANDLE hEvent);
// Works on events and threads (a thread is signalled once its procedure returned).
uint32_t ZT_WaitForSingleObject(ZT_HANDLE hObject, uint32_t nTimeoutMs);
uint32_t ZT_WaitForInfinite(ZT_HANDLE hObject);
// Waits for one (result 0 + index) or all (result 0) of several objects.
uint32_t ZT_WaitForMultipleObjects(uint32_t nCount, const ZT_HANDLE* pHandles, uint32_t bWaitAll,
                                   uint32_t nTimeoutMs);

ZT_HANDLE ZT_CreateThread(const int32_t* pLevel, ZT_THREAD_PROC pProc, void* pArg);
// Receives this layer's warnings, one line each (a refused thread priority, once per process).
// The layer sits below the log and writes none itself: the log installs the sink. Null, the
// start state, drops them.
using ZT_WARNING_SINK = void (*)(const char* pText);
void ZT_SetWarningSink(ZT_WARNING_SINK pSink);
// The Windows-style priority value a thread was given (-2..2, 15); 0 for unknown handles.
int32_t ZT_GetThreadPriority(ZT_HANDLE hThread);
// Exit code of a finished thread; false while it runs or for a non-thread handle.
bool ZT_GetExitCodeThread(ZT_HANDLE hThread, uint32_t* pExitCode);
int32_t ZT_CloseHandle(ZT_HANDLE hObject);

void ZT_InitCriticalSection(pthread_mutex_t* pCs);
uint32_t ZT_GetLastError();
uint32_t ZT_GetCurrentThreadId();

ZT_HANDLE ZT_LoadLibrary(const char* pFileName);
void* ZT_GetProcAddress(ZT_HANDLE hModule, const char* pName);
uint32_t ZT_FreeLibrary(ZT_HANDLE hModule);

void* ZT_Aligned_Malloc(uint64_t nSize, uint64_t nAlignment);
void ZT_Aligned_Free(void* pBlock);
int32_t ZT_RellocBufferAdapt(uint8_t** ppBuffer, uint32_t nNeeded, uint32_t* pCapacity);
void ZT_ZeroMemory(void* pDest, uint64_t nSize);
// Memory the system can give without swapping (MemAvailable of /proc/meminfo), in bytes; 0
// when it cannot be read.
uint64_t ZT_GetAvailablePhysicalMemory();

// Bounded copy: truncates to the destination and always terminates. Returns 0 when the whole
// source fit, 1 when it was cut, -1 for a null or empty destination.
int32_t ZT_StrCopy(char* pDest, size_t nDestSize, const char* pSrc);
void ZT_StrNCopy(char* pDest, const char* pSrc, size_t nCount);

// "%04d-%02d-%02d-%02d-%02d-%02d-%04d" local time with milliseconds into 64 bytes.
void FormatLocalTimeString(char* pOut);
void DebugOutputPrintf(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

// Milliseconds slept by the calling thread.
void ZT_Sleep(uint32_t nMs);

}  // namespace nsTessaro
