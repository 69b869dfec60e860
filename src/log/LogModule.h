// Process-wide state of the log writer, shared by the setters and LogPrint.
#pragma once

#include <stdint.h>

#include <atomic>

#include "log/ZtLog.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

class LogContext;

// Every field returns to this default after the last LogWriterDeInit.
struct LogModuleSettings {
    int32_t nRunning = 0;
    int32_t nRefCount = 0;
    LogContext* pContext = nullptr;
    int32_t nFileCount = 10;
    int32_t nFileSizeMiB = 20;
    int32_t nMode = 2;
    int32_t nQueueDepth = 1024;
    int32_t nSlotSize = 1024;
    char szLogDir[256] = {};
    char szBaseName[128] = {};
    char szModuleName[128] = {};
    char szPrivateKey[64] = {};
    ZT_LOG_LEVEL_CALLBACK pfnPrivateLevel = nullptr;
    void* pPrivateUser = nullptr;
    char szIniPath[256] = {};
    char szExeName[260] = {};
    uint32_t nProcessId = 0;
};

constexpr int32_t kLogDefaultLevel = 4;

struct LogModule {
    LogModuleSettings s;
    // The module level (default 4), and the level of the running context. The context keeps
    // its level here rather than in itself, so that LogPrint can filter without the lock; a
    // context exists only between a start and its stop, and the next start sets the level anew.
    std::atomic<int32_t> nLevel{kLogDefaultLevel};
    std::atomic<int32_t> nContextLevel{kLogDefaultLevel};
    // Mirrors of "running" and "running or tapped", written under the lock.
    std::atomic<bool> bRunning{false};
    std::atomic<bool> bListening{false};
    // Counts changes of the module name, executable name and process id, so that callers keep
    // a copy per thread and take the lock only after a change.
    std::atomic<uint64_t> nIdentityGeneration{1};
    // Not a setting: the test tap survives a stop.
    ZT_LOG_TAP pfnTap = nullptr;
    void* pTapUser = nullptr;
};

// The log lock guards the module and the producer side of the queue.
CZTMutex& LogLock();
LogModule& LogState();
// Call under the log lock after changing running or the tap.
void LogUpdateListening();
// Call under the log lock after changing the module name, executable name or process id.
inline void LogIdentityChanged() {
    LogState().nIdentityGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace nsTessaro
