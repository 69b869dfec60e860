#include "log/LogLineFormat.h"

#include <stdio.h>
#include <string.h>

namespace nsTessaro {

const char* LogLevelName(int32_t nLevel) {
    switch (nLevel) {
        case 1: return "Fatal";
        case 2: return "Error";
        case 3: return "Warning";
        case 4: return "Info";
        case 5: return "Debug";
        default: return "Trace";
    }
}

const char* LogShortFunctionName(const char* pFunction) {
    if (pFunction == nullptr) return "";
    const char* pLast = pFunction;
    for (const char* p = strstr(pFunction, "::"); p != nullptr; p = strstr(p + 2, "::")) pLast = p + 2;
    return pLast;
}

const char* LogSourceFileName(const char* pPath) {
    if (pPath == nullptr) return "";
    const char* pName = pPath;
    for (const char* p = pPath; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') pName = p + 1;
    return pName;
}

void LogLocalTime(struct tm* pTime, int32_t* pMillis) {
    // localtime_r takes the time-zone lock on every call; one conversion per second is enough.
    thread_local time_t t_nCachedSecond = static_cast<time_t>(-1);
    thread_local struct tm t_cachedTime;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != t_nCachedSecond) {
        localtime_r(&ts.tv_sec, &t_cachedTime);
        t_nCachedSecond = ts.tv_sec;
    }
    *pTime = t_cachedTime;
    *pMillis = static_cast<int32_t>(ts.tv_nsec / 1000000);
}

uint32_t FormatLogLine(char* pLine, const LogLineHeader& h, const char* pFormat, va_list ap) {
    char szLevel[15];
    snprintf(szLevel, sizeof(szLevel), "%s", LogLevelName(h.nLevel));
    const struct tm& t = *h.pTime;
    snprintf(pLine, kLogLineSize,
             "%-7s %d-%02d-%02d %02d:%02d:%02d:%03d  DevID:%s  Source-Line:%s(%s-L%04d)  "
             "ProcessName:%s(%d)     Description:[%s]",
             szLevel, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
             h.nMillis, h.pContext ? h.pContext : "", h.pModule ? h.pModule : "",
             LogSourceFileName(h.pSourcePath), h.nLine, h.pExeName ? h.pExeName : "",
             static_cast<int>(h.nProcessId), LogShortFunctionName(h.pFunction));
    uint32_t n = static_cast<uint32_t>(strlen(pLine));
    if (n >= 1 && n <= kLogLineSize - 1 && pFormat != nullptr)
        vsnprintf(pLine + n, kLogLineSize - n, pFormat, ap);
    n = static_cast<uint32_t>(strlen(pLine));
    if (n == 0) return 0;
    if (n >= kLogLineSize - 2) {
        pLine[kLogLineSize - 3] = '\r';
        pLine[kLogLineSize - 2] = '\n';
        pLine[kLogLineSize - 1] = '\0';
        return kLogLineSize - 1;
    }
    pLine[n] = '\r';
    pLine[n + 1] = '\n';
    pLine[n + 2] = '\0';
    return n + 2;
}

}  // namespace nsTessaro
