// LogPrint: formats one line on the caller's stack and queues it without waiting for output.
#include <stdarg.h>
#include <string.h>

#include "log/LogContext.h"
#include "log/LogLineFormat.h"
#include "log/LogModule.h"

namespace nsTessaro {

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
    if (!st.bListening.load(std::memory_order_acquire)) return;
    // The names are copied under the lock: a stop may restore their defaults meanwhile.
    char szModule[128];
    char szExe[260];
    uint32_t nProcessId;
    {
        ScopedLock g(&LogLock());
        LogModuleSettings& m = st.s;
        bool bRunning = m.nRunning != 0 && m.pContext != nullptr;
        if (!bRunning && st.pfnTap == nullptr) return;
        if (m.pContext != nullptr) m.nLevel = m.pContext->Level();
        if (nLevel > m.nLevel) return;
        memcpy(szModule, m.szModuleName, strlen(m.szModuleName) + 1);
        memcpy(szExe, m.szExeName, strlen(m.szExeName) + 1);
        nProcessId = m.nProcessId;
    }
    if (pSourceFile == nullptr) return;

    struct tm t;
    LogLineHeader h;
    LogLocalTime(&t, &h.nMillis);
    h.nLevel = nLevel;
    h.pTime = &t;
    h.pContext = pContext;
    h.pModule = szModule;
    h.pSourcePath = pSourceFile;
    h.nLine = nLine;
    h.pExeName = szExe;
    h.nProcessId = nProcessId;
    h.pFunction = pFunction;
    char szLine[kLogLineSize];
    va_list ap;
    va_start(ap, pFormat);
    uint32_t n = FormatLogLine(szLine, h, pFormat, ap);
    va_end(ap);

    ScopedLock g(&LogLock());
    if (st.s.pContext != nullptr) st.s.pContext->PushMessage(szLine, n);  // a full queue drops it
    if (st.pfnTap != nullptr) st.pfnTap(szLine, n, st.pTapUser);
}

}  // namespace nsTessaro
