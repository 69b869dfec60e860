// The log writer: one formatted line per call, queued without blocking and written by one
// writer thread to rotating files or to the local log service.
#pragma once

#include <stdint.h>

namespace nsTessaro {

// Log levels used by callers.
enum ZtLogLevel : int32_t {
    ZT_LOG_FATAL = 1,
    ZT_LOG_ERROR = 2,
    ZT_LOG_WARNING = 3,
    ZT_LOG_INFO = 4,
    ZT_LOG_DEBUG = 5,
    ZT_LOG_TRACE = 6,
};

// Private results of the writer (never leave the library).
constexpr int32_t ZT_LOG_OK = 0;
constexpr int32_t ZT_LOG_E_NOT_RUNNING = -2;
constexpr int32_t ZT_LOG_E_RUNNING = -3;
constexpr int32_t ZT_LOG_E_PARAM = -5;
constexpr int32_t ZT_LOG_E_RESOURCE = -6;
constexpr int32_t ZT_LOG_E_NAME_TOO_LONG = -7;

using ZT_LOG_LEVEL_CALLBACK = void (*)(int32_t nValue, const char* pKey, void* pUser);

int32_t LogWriterInit();
int32_t LogWriterDeInit();
// Stops the writer whatever the count (library unload, process exit); queued lines are written.
int32_t LogWriterShutdown();
int32_t LogGetLevel(int32_t* pLevel);
int32_t LogSetLevel(uint32_t nLevel);
int32_t LogSetPrivateLevelKey(ZT_LOG_LEVEL_CALLBACK pCallback, const char* pKey, void* pUser);
int32_t LogLoadIniFile(const char* pPath);
int32_t LogSetModuleName(const char* pName);
int32_t LogSetFilePath(const char* pDirectory, const char* pBaseName);
int32_t LogSetMode(uint32_t nMode);

void LogPrint(int32_t nLevel, const char* pSourceFile, int32_t nLine, const char* pFunction,
              const char* pContext, const char* pFormat, ...) __attribute__((format(printf, 6, 7)));

// Test tap: when set, every line that passes the level filter is also handed, whole and
// formatted, to the tap (even while no writer runs). Null removes it.
using ZT_LOG_TAP = void (*)(const char* pLine, uint32_t nLength, void* pUser);
void LogSetTap(ZT_LOG_TAP pTap, void* pUser);

}  // namespace nsTessaro

// The call every module uses; the context is the device's log tag or an object name.
#define ZT_LOG(level, context, ...) \
    ::nsTessaro::LogPrint((level), __FILE__, __LINE__, __func__, (context), __VA_ARGS__)
