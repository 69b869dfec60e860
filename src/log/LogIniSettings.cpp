/*
 * Fills a LogIniValues from the settings file in stages: the path is vetted, the file is loaded,
 * then each value is parsed and range-checked on its own. A bad value clears just its own flag,
 * and the call still succeeds when no value was accepted.
 */
#include "log/LogIniSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/ZtIniFile.h"

namespace nsTessaro {

namespace {

// Values are read into 16 bytes like the settings reader of the original platform.
bool ReadRanged(const CIniFile& ini, const char* pSection, const char* pKey, int32_t nMin,
                int32_t nMax, int32_t* pOut) {
    char szValue[16];
    if (ini.GetString(pSection, pKey, "", szValue, sizeof(szValue)) == 0)
        return false;
    int32_t n = ZtAtoi(szValue);
    // With the FileSize bounds of 10 and 200, a value of 5 returns here and leaves *pOut
    // untouched.
    if (n < nMin || n > nMax)
        return false;
    *pOut = n;
    return true;
}

}  // namespace

bool IsLogIniFileUsable(const char* pPath) {
    if (pPath == nullptr || pPath[0] == '\0')
        return false;
    struct stat st;
    if (stat(pPath, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid != geteuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & S_IWOTH) == 0;
}

bool ReadLogIniFile(const char* pPath, const char* pPrivateKey, LogIniValues* pOut) {
    if (!IsLogIniFileUsable(pPath))
        return false;
    CIniFile ini;
    if (!ini.Load(pPath))
        return false;
    // Collected in a local, so on failure the caller's struct keeps its old contents.
    LogIniValues v;
    v.bLevel = ReadRanged(ini, "Level", "LogLevel", kLogMinLevel, kLogMaxLevel, &v.nLevel);
    if (pPrivateKey != nullptr && pPrivateKey[0] != '\0')
        v.bPrivateLevel =
            ReadRanged(ini, "Level", pPrivateKey, kLogMinLevel, kLogMaxLevel, &v.nPrivateLevel);
    v.bFileSize = ReadRanged(ini, "File", "FileSize", kLogMinFileSizeMiB, kLogMaxFileSizeMiB,
                             &v.nFileSizeMiB);
    v.bFileNum = ReadRanged(ini, "File", "FileNum", kLogMinFileNum, kLogMaxFileNum, &v.nFileNum);
    *pOut = v;
    return true;
}

}  // namespace nsTessaro
