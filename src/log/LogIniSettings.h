// LogServer.ini: the log level and the file rotation settings. Only values that are present,
// non-empty and within range are taken; everything else keeps the current setting.
#pragma once

#include <stdint.h>

namespace nsTessaro {

constexpr int32_t kLogMinLevel = 0, kLogMaxLevel = 7;
constexpr int32_t kLogMinFileSizeMiB = 10, kLogMaxFileSizeMiB = 200;
constexpr int32_t kLogMinFileNum = 2, kLogMaxFileNum = 100;

struct LogIniValues {
    bool bLevel = false;
    int32_t nLevel = 0;
    bool bPrivateLevel = false;  // only when a private key was asked for
    int32_t nPrivateLevel = 0;
    bool bFileSize = false;
    int32_t nFileSizeMiB = 0;
    bool bFileNum = false;
    int32_t nFileNum = 0;
};

// The settings file is honoured only as a regular file owned by the user or root and not
// writable by others; anything else counts as missing.
bool IsLogIniFileUsable(const char* pPath);
// False when the file is missing or not usable.
bool ReadLogIniFile(const char* pPath, const char* pPrivateKey, LogIniValues* pOut);

}  // namespace nsTessaro
