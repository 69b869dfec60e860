// Module state of the log writer: start and stop with reference counting, and the setters.
#include <string.h>
#include <unistd.h>

#include <new>

#include "log/LogContext.h"
#include "log/LogIniSettings.h"
#include "log/LogModule.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

// Both locks and the state are created once and never destroyed: threads of the library may
// still log while the statics of the process go away.
CZTMutex& LogLock() {
    static CZTMutex* p = new CZTMutex;
    return *p;
}

LogModule& LogState() {
    static LogModule* p = new LogModule;
    return *p;
}

namespace {

void LogOsWarning(const char* pText) {
    ZT_LOG(ZT_LOG_WARNING, "", "%s", pText);
}

}  // namespace

void LogUpdateListening() {
    // The OS layer's warnings come here from the first time anything listens.
    ZT_SetWarningSink(&LogOsWarning);
    LogModule& st = LogState();
    bool bRunning = st.s.nRunning != 0 && st.s.pContext != nullptr;
    st.bRunning.store(bRunning, std::memory_order_release);
    st.bListening.store(bRunning || st.pfnTap != nullptr, std::memory_order_release);
}

namespace {

// Serialises starts and stops. A stop waits for the writer thread without the log lock, since
// the writer itself may log (the private level callback does).
CZTMutex& LifecycleLock() {
    static CZTMutex* p = new CZTMutex;
    return *p;
}

// Created while the library loads, before any thread of it runs.
[[maybe_unused]] const bool g_bLocksCreated = (LogLock(), LogState(), LifecycleLock(), true);

void ReadExecutableName(char* pOut, size_t nSize) {
    char szPath[4096];
    ssize_t n = readlink("/proc/self/exe", szPath, sizeof(szPath) - 1);
    if (n <= 0) {
        pOut[0] = '\0';
        return;
    }
    szPath[n] = '\0';
    const char* pBase = strrchr(szPath, '/');
    ZT_StrCopy(pOut, nSize, pBase ? pBase + 1 : szPath);
}

// Detaches the context under the log lock (no further line is queued), then stops it.
void StopDetached(LogContext* pContext) {
    if (pContext == nullptr)
        return;
    pContext->Stop();
    delete pContext;
}

LogContext* DetachLocked() {
    LogModule& st = LogState();
    LogContext* pContext = st.s.pContext;
    st.s = LogModuleSettings{};
    st.nLevel.store(kLogDefaultLevel, std::memory_order_relaxed);
    LogUpdateListening();
    LogIdentityChanged();
    return pContext;
}

bool TextFits(const char* p, size_t nMax) {
    return p != nullptr && strnlen(p, nMax + 1) <= nMax;
}

// Stops the writer when the library unloads or the process exits, so queued lines still reach
// their destination.
__attribute__((destructor)) void LogWriterAtUnload() {
    LogWriterShutdown();
}

}  // namespace

int32_t LogWriterInit() {
    ScopedLock life(&LifecycleLock());
    ScopedLock g(&LogLock());
    LogModule& st = LogState();
    LogModuleSettings& m = st.s;
    if (m.nRunning) {
        ++m.nRefCount;
        return 0;
    }
    auto* pContext = new (std::nothrow) LogContext(&st.nContextLevel);
    if (pContext == nullptr)
        return -6;
    pContext->SetLevel(st.nLevel.load(std::memory_order_relaxed));
    if (pContext->SetFileCount(m.nFileCount) != 0 ||
        pContext->SetFileSizeMiB(m.nFileSizeMiB) != 0) {
        delete pContext;
        return -5;
    }
    pContext->SetQueue(m.nQueueDepth, 1024);
    if (m.pfnPrivateLevel != nullptr && m.szPrivateKey[0] != '\0')
        pContext->SetPrivateLevelKey(m.szPrivateKey, m.pfnPrivateLevel, m.pPrivateUser);
    if (m.szIniPath[0] != '\0')
        pContext->SetIniPath(m.szIniPath);
    pContext->SetMode(m.nMode);
    // No thread runs yet on any failure path of the start, so nothing waits here.
    int32_t r = m.szLogDir[0] == '\0' ? -5 : pContext->Start(m.szLogDir, m.szBaseName);
    if (r != 0) {
        delete pContext;
        return r;
    }
    ReadExecutableName(m.szExeName, sizeof(m.szExeName));
    m.nProcessId = static_cast<uint32_t>(getpid());
    m.pContext = pContext;
    ++m.nRefCount;
    m.nRunning = 1;
    LogUpdateListening();
    LogIdentityChanged();
    return 0;
}

int32_t LogWriterDeInit() {
    ScopedLock life(&LifecycleLock());
    LogContext* pContext = nullptr;
    {
        ScopedLock g(&LogLock());
        LogModuleSettings& m = LogState().s;
        if (m.nRefCount > 0)
            --m.nRefCount;
        if (m.nRefCount > 0)
            return 0;
        pContext = DetachLocked();
    }
    StopDetached(pContext);
    return 0;
}

int32_t LogWriterShutdown() {
    ScopedLock life(&LifecycleLock());
    LogContext* pContext = nullptr;
    {
        ScopedLock g(&LogLock());
        if (LogState().s.pContext == nullptr)
            return 0;
        pContext = DetachLocked();
    }
    StopDetached(pContext);
    return 0;
}

int32_t LogGetLevel(int32_t* pLevel) {
    if (pLevel == nullptr)
        return -5;
    ScopedLock g(&LogLock());
    LogContext* pContext = LogState().s.pContext;
    if (pContext != nullptr)
        *pLevel = pContext->Level();
    return 0;
}

int32_t LogSetLevel(uint32_t nLevel) {
    ScopedLock g(&LogLock());
    LogModule& st = LogState();
    st.nLevel.store(static_cast<int32_t>(nLevel), std::memory_order_relaxed);
    if (st.s.pContext != nullptr)
        st.s.pContext->SetLevel(static_cast<int32_t>(nLevel));
    return 0;
}

int32_t LogSetPrivateLevelKey(ZT_LOG_LEVEL_CALLBACK pCallback, const char* pKey, void* pUser) {
    if (pCallback == nullptr || !TextFits(pKey, 63))
        return -5;
    ScopedLock g(&LogLock());
    LogModuleSettings& m = LogState().s;
    ZT_StrCopy(m.szPrivateKey, sizeof(m.szPrivateKey), pKey);
    m.pfnPrivateLevel = pCallback;
    m.pPrivateUser = pUser;
    return 0;
}

int32_t LogLoadIniFile(const char* pPath) {
    if (pPath == nullptr)
        return -5;
    ScopedLock g(&LogLock());
    LogIniValues v;
    if (!ReadLogIniFile(pPath, nullptr, &v))
        return -5;
    LogModuleSettings& m = LogState().s;
    if (v.bLevel)
        LogState().nLevel.store(v.nLevel, std::memory_order_relaxed);
    if (v.bFileSize)
        m.nFileSizeMiB = v.nFileSizeMiB;
    if (v.bFileNum)
        m.nFileCount = v.nFileNum;
    size_t nLen = strnlen(pPath, 256);
    if (nLen >= 1 && nLen <= 255)
        memcpy(m.szIniPath, pPath, nLen + 1);
    if (m.pContext != nullptr) {
        // A running writer would otherwise overwrite the new level with its own at the next line.
        if (v.bLevel)
            m.pContext->SetLevel(v.nLevel);
        m.pContext->SetFileSizeMiB(m.nFileSizeMiB);
        m.pContext->SetFileCount(m.nFileCount);
    }
    return 0;
}

int32_t LogSetModuleName(const char* pName) {
    ScopedLock g(&LogLock());
    LogModuleSettings& m = LogState().s;
    if (m.nRunning)
        return -3;
    if (!TextFits(pName, 127))
        return -5;
    ZT_StrCopy(m.szModuleName, sizeof(m.szModuleName), pName);
    LogIdentityChanged();
    return 0;
}

int32_t LogSetFilePath(const char* pDirectory, const char* pBaseName) {
    ScopedLock g(&LogLock());
    LogModuleSettings& m = LogState().s;
    if (m.nRunning)
        return -3;
    if (pDirectory == nullptr || pBaseName == nullptr || pDirectory[0] == '\0' ||
        pBaseName[0] == '\0' || !TextFits(pDirectory, 255) || !TextFits(pBaseName, 127))
        return -5;
    ZT_StrCopy(m.szLogDir, sizeof(m.szLogDir), pDirectory);
    ZT_StrCopy(m.szBaseName, sizeof(m.szBaseName), pBaseName);
    return 0;
}

int32_t LogSetMode(uint32_t nMode) {
    ScopedLock g(&LogLock());
    LogModuleSettings& m = LogState().s;
    if (m.nRunning)
        return -3;
    m.nMode = static_cast<int32_t>(nMode);
    return 0;
}

}  // namespace nsTessaro
