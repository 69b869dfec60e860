#include "log/LogLineFormat.h"

#include <stdio.h>
#include <string.h>

#include "log/LogMessageFormat.h"

namespace nsTessaro {

const char* LogLevelName(int32_t nLevel) {
    switch (nLevel) {
        case 1:
            return "Fatal";
        case 2:
            return "Error";
        case 3:
            return "Warning";
        case 4:
            return "Info";
        case 5:
            return "Debug";
        default:
            return "Trace";
    }
}

const char* LogShortFunctionName(const char* pFunction) {
    if (pFunction == nullptr)
        return "";
    // Left to right, like repeated searches for "::".
    const char* pLast = pFunction;
    for (const char* p = pFunction; *p != '\0';) {
        if (p[0] == ':' && p[1] == ':') {
            p += 2;
            pLast = p;
        } else {
            ++p;
        }
    }
    return pLast;
}

const char* LogSourceFileName(const char* pPath) {
    if (pPath == nullptr)
        return "";
    const char* pName = pPath;
    for (const char* p = pPath; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            pName = p + 1;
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

namespace {

// Appends like snprintf into the line: at most kLogLineSize - 1 characters, always terminated.
// The header is built by hand because vsnprintf of its fifteen fields is most of a call's cost;
// the text is the same as that of the header's format string (a test holds them equal).
class LineAppender {
  public:
    explicit LineAppender(char* pLine) : m_pLine(pLine) {}
    void Put(const char* p) { Put(p, strnlen(p, kLogLineSize)); }
    void Put(const char* p, size_t nLen) {
        size_t nRoom = kLogLineSize - 1 - m_n;
        if (nLen > nRoom)
            nLen = nRoom;
        memcpy(m_pLine + m_n, p, nLen);
        m_n += nLen;
    }
    void PutChar(char c) {
        if (m_n < kLogLineSize - 1)
            m_pLine[m_n++] = c;
    }
    // "%-<width>s"
    void PutLeft(const char* p, size_t nWidth) {
        size_t nLen = strlen(p);
        Put(p, nLen);
        for (; nLen < nWidth; ++nLen)
            PutChar(' ');
    }
    // "%0<width>d" (width 1 is "%d"): the sign first, zeros up to the width.
    void PutInt(int64_t v, int nWidth) {
        char digits[24];
        int n = 0;
        uint64_t u = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (v < 0) {
            PutChar('-');
            --nWidth;
        }
        for (int i = n; i < nWidth; ++i)
            PutChar('0');
        while (n > 0)
            PutChar(digits[--n]);
    }
    size_t Length() const { return m_n; }
    void Terminate() { m_pLine[m_n] = '\0'; }

  private:
    char* m_pLine;
    size_t m_n = 0;
};

// "YYYY-MM-DD HH:MM:SS:" of a broken-down time, kept per thread: it changes once a second.
const char* DateTimeText(const struct tm& t, size_t* pLen) {
    thread_local struct tm t_last = {};
    thread_local bool t_bValid = false;
    thread_local char t_szText[64];
    thread_local size_t t_nLen = 0;
    if (!t_bValid || t.tm_sec != t_last.tm_sec || t.tm_min != t_last.tm_min ||
        t.tm_hour != t_last.tm_hour || t.tm_mday != t_last.tm_mday || t.tm_mon != t_last.tm_mon ||
        t.tm_year != t_last.tm_year) {
        LineAppender a(t_szText);
        a.PutInt(t.tm_year + 1900, 1);
        a.PutChar('-');
        a.PutInt(t.tm_mon + 1, 2);
        a.PutChar('-');
        a.PutInt(t.tm_mday, 2);
        a.PutChar(' ');
        a.PutInt(t.tm_hour, 2);
        a.PutChar(':');
        a.PutInt(t.tm_min, 2);
        a.PutChar(':');
        a.PutInt(t.tm_sec, 2);
        a.PutChar(':');
        a.Terminate();
        t_nLen = a.Length();
        t_last = t;
        t_bValid = true;
    }
    *pLen = t_nLen;
    return t_szText;
}

}  // namespace

uint32_t FormatLogHeader(char* pLine, const LogLineHeader& h) {
    static const char* const kPaddedLevels[] = {"Trace   ", "Fatal   ", "Error   ",
                                                "Warning ", "Info    ", "Debug   "};
    LineAppender a(pLine);
    a.Put(kPaddedLevels[h.nLevel >= 1 && h.nLevel <= 5 ? h.nLevel : 0], 8);
    size_t nDateLen;
    const char* pDate = DateTimeText(*h.pTime, &nDateLen);
    a.Put(pDate, nDateLen);
    a.PutInt(h.nMillis, 3);
    a.Put("  DevID:", 8);
    a.Put(h.pContext ? h.pContext : "");
    a.Put("  Source-Line:", 14);
    a.Put(h.pModule ? h.pModule : "");
    a.PutChar('(');
    a.Put(LogSourceFileName(h.pSourcePath));
    a.Put("-L", 2);
    a.PutInt(h.nLine, 4);
    a.Put(")  ProcessName:", 15);
    a.Put(h.pExeName ? h.pExeName : "");
    a.PutChar('(');
    a.PutInt(static_cast<int32_t>(h.nProcessId), 1);
    a.Put(")     Description:[", 19);
    a.Put(LogShortFunctionName(h.pFunction));
    a.PutChar(']');
    a.Terminate();
    return static_cast<uint32_t>(a.Length());
}

uint32_t FormatLogLine(char* pLine, const LogLineHeader& h, const char* pFormat, va_list ap) {
    uint32_t n = FormatLogHeader(pLine, h);
    if (n >= 1 && n <= kLogLineSize - 1 && pFormat != nullptr)
        FormatLogMessage(pLine + n, kLogLineSize - n, pFormat, ap);
    // Up to the first zero byte: a "%c" of 0 ends the line there.
    n += static_cast<uint32_t>(strlen(pLine + n));
    if (n == 0)
        return 0;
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
