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
    int32_t nLevel = 4;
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

struct LogModule {
    LogModuleSettings s;
    // Not a setting: the test tap survives a stop.
    ZT_LOG_TAP pfnTap = nullptr;
    void* pTapUser = nullptr;
    // Mirrors "running or tapped" so that LogPrint can leave at once when nothing listens.
    std::atomic<bool> bListening{false};
};

// The log lock guards the module and the producer side of the queue.
CZTMutex& LogLock();
LogModule& LogState();
// Call under the log lock after changing running or the tap.
void LogUpdateListening();

}  // namespace nsTessaro
