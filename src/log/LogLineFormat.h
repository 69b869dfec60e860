// Formatting of one log line: the fixed header, the caller's message and the CR LF ending,
// within 1024 bytes.
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <time.h>

namespace nsTessaro {

constexpr uint32_t kLogLineSize = 1024;

struct LogLineHeader {
    int32_t nLevel;
    const struct tm* pTime;
    int32_t nMillis;
    const char* pContext;
    const char* pModule;
    const char* pSourcePath;
    int32_t nLine;
    const char* pExeName;
    uint32_t nProcessId;
    const char* pFunction;
};

// "Fatal", "Error", "Warning", "Info", "Debug", else "Trace".
const char* LogLevelName(int32_t nLevel);
// The text after the last "::"; empty for null.
const char* LogShortFunctionName(const char* pFunction);
// The text after the last '/' or '\'.
const char* LogSourceFileName(const char* pPath);
// Local time of now with milliseconds; the broken-down time is cached per thread and second.
void LogLocalTime(struct tm* pTime, int32_t* pMillis);

// The header alone, as "%-7s %d-%02d-%02d %02d:%02d:%02d:%03d  DevID:%s  Source-Line:%s(%s-L%04d)
// ProcessName:%s(%d)     Description:[%s]" would print it (two blanks before ProcessName),
// cut to 1023 characters. Returns its length.
uint32_t FormatLogHeader(char* pLine, const LogLineHeader& header);

// Writes the line into pLine (kLogLineSize bytes, zero-terminated) and returns its length:
// at most 1023 bytes, always ending in CR LF.
uint32_t FormatLogLine(char* pLine, const LogLineHeader& header, const char* pFormat, va_list ap)
    __attribute__((format(printf, 3, 0)));

}  // namespace nsTessaro
