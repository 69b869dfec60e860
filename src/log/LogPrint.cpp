// LogPrint: formats one line on the caller's stack and queues it without waiting for output.
#include <stdarg.h>
#include <string.h>

#include "log/LogContext.h"
#include "log/LogLineFormat.h"
#include "log/LogModule.h"

namespace nsTessaro {

namespace {

// The names printed in every header, copied per thread and refreshed after they change.
struct LogIdentity {
    uint64_t nGeneration = 0;  // the module starts at 1, so the first call copies
    char szModule[128] = {};
    char szExe[260] = {};
    uint32_t nProcessId = 0;
};

const LogIdentity& CurrentIdentity(LogModule& st) {
    thread_local LogIdentity t_identity;
    if (t_identity.nGeneration != st.nIdentityGeneration.load(std::memory_order_acquire)) {
        ScopedLock g(&LogLock());
        const LogModuleSettings& m = st.s;
        memcpy(t_identity.szModule, m.szModuleName, strlen(m.szModuleName) + 1);
        memcpy(t_identity.szExe, m.szExeName, strlen(m.szExeName) + 1);
        t_identity.nProcessId = m.nProcessId;
        t_identity.nGeneration = st.nIdentityGeneration.load(std::memory_order_relaxed);
    }
    return t_identity;
}

}  // namespace

void LogSetTap(ZT_LOG_TAP pTap, void* pUser) {
    ScopedLock g(&LogLock());
    LogModule& st = LogState();
    st.pfnTap = pTap;
    st.pTapUser = pTap != nullptr ? pUser : nullptr;
    LogUpdateListening();
}

void LogPrint(int32_t nLevel, const char* pSourceFile, int32_t nLine, const char* pFunction,
              const char* pContext, const char* pFormat, ...) {
    LogModule& st = LogState();
    // Nothing listens: no writer and no tap.
    if (!st.bListening.load(std::memory_order_acquire))
        return;
    // While a writer runs its context's level decides, else the module's.
    int32_t nSetting = st.bRunning.load(std::memory_order_acquire)
                           ? st.nContextLevel.load(std::memory_order_relaxed)
                           : st.nLevel.load(std::memory_order_relaxed);
    if (nLevel > nSetting)
        return;
    if (pSourceFile == nullptr)
        return;
    const LogIdentity& id = CurrentIdentity(st);

    struct tm t;
    LogLineHeader h;
    LogLocalTime(&t, &h.nMillis);
    h.nLevel = nLevel;
    h.pTime = &t;
    h.pContext = pContext;
    h.pModule = id.szModule;
    h.pSourcePath = pSourceFile;
    h.nLine = nLine;
    h.pExeName = id.szExe;
    h.nProcessId = id.nProcessId;
    h.pFunction = pFunction;
    char szLine[kLogLineSize];
    va_list ap;
    va_start(ap, pFormat);
    uint32_t n = FormatLogLine(szLine, h, pFormat, ap);
    va_end(ap);

    ScopedLock g(&LogLock());
    if (st.s.pContext != nullptr)
        st.s.pContext->PushMessage(szLine, n);  // a full queue drops it
    if (st.pfnTap != nullptr)
        st.pfnTap(szLine, n, st.pTapUser);
}

}  // namespace nsTessaro
