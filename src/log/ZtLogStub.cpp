// Placeholder until the writer lands.
#include "log/ZtLog.h"
namespace nsTessaro {
// The functions with a result return 0, which equals ZT_LOG_OK, so callers carry on normally.
int32_t LogWriterInit() { return 0; }
int32_t LogWriterDeInit() { return 0; }
int32_t LogGetLevel(int32_t*) { return 0; }
int32_t LogSetLevel(uint32_t) { return 0; }
int32_t LogSetPrivateLevelKey(ZT_LOG_LEVEL_CALLBACK, const char*, void*) { return 0; }
int32_t LogLoadIniFile(const char*) { return 0; }
int32_t LogSetModuleName(const char*) { return 0; }
int32_t LogSetFilePath(const char*, const char*) { return 0; }
int32_t LogSetMode(uint32_t) { return 0; }
// Discards the line without formatting it, though the caller still evaluates the arguments.
void LogPrint(int32_t, const char*, int32_t, const char*, const char*, const char*, ...) {}
void LogSetTap(ZT_LOG_TAP, void*) {}
}
