/*
 * Prepares the names, paths and directories of a numbered log file set and rotates it. The names
 * are built once from a base name, and rotation joins them with the directory to move each file up
 * by one index, which frees index 0 for a new file.
 */
#include "log/LogFiles.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nsTessaro {

void BuildLogFileNames(const char* pBaseName, LogFileNames& names) {
    for (int32_t i = 0; i < kLogFileNameCount; ++i)
        snprintf(names[i], kLogFileNameSize, "%s_%02d.log", pBaseName, i);
}

bool JoinLogPath(char* pOut, uint32_t nSize, const char* pDirectory, const char* pName) {
    int n = snprintf(pOut, nSize, "%s/%s", pDirectory, pName);
    // snprintf returns the length the full text needs, so a result equal to the size means it was
    // cut: "/a/b.log" has 8 characters and needs a buffer of 9.
    return n >= 0 && static_cast<uint32_t>(n) < nSize;
}

namespace {

bool IsDirectory(const char* pPath) {
    struct stat st;
    return stat(pPath, &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const char* pPath) {
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    return lstat(pPath, &st) == 0;
}

}  // namespace

bool MakeLogDirectories(const char* pDirectory) {
    if (pDirectory == nullptr || pDirectory[0] == '\0')
        return false;
    char szPath[512];
    size_t nLen = strlen(pDirectory);
    if (nLen >= sizeof(szPath))
        return false;
    memcpy(szPath, pDirectory, nLen + 1);
    // Starts at 1 so that a leading slash is not cut to an empty path. For "/var/log/x" the loop
    // handles "/var" and "/var/log"; the full path follows after it.
    for (size_t i = 1; i < nLen; ++i) {
        if (szPath[i] != '/' && szPath[i] != '\\')
            continue;
        char c = szPath[i];
        szPath[i] = '\0';
        if (!IsDirectory(szPath))
            mkdir(szPath, 0755);
        szPath[i] = c;
    }
    if (!IsDirectory(szPath))
        mkdir(szPath, 0755);
    // The mkdir results are ignored, so a level that another process creates first does no harm.
    return IsDirectory(szPath);
}

int64_t GetFileModifyTime(const char* pPath) {
    if (pPath == nullptr || pPath[0] == '\0')
        return 0;
    struct stat st;
    if (stat(pPath, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

int32_t RotateLogFileSet(const char* pDirectory, const LogFileNames& names, int32_t nFileCount) {
    // Keeps every index inside the table of names; the last kept file is deleted, so names[i + 1]
    // is not reached for it.
    if (nFileCount > kLogFileNameCount)
        nFileCount = kLogFileNameCount;
    char szFrom[512], szTo[512];
    // Runs downwards so each target is vacated before it is needed: with a count of 3, file 2 is
    // deleted, 1 becomes 2 and 0 becomes 1. Gaps are skipped.
    for (int32_t i = nFileCount - 1; i >= 0; --i) {
        if (!JoinLogPath(szFrom, sizeof(szFrom), pDirectory, names[i]))
            return -5;
        if (!FileExists(szFrom))
            continue;
        if (i == nFileCount - 1) {
            unlink(szFrom);
            continue;
        }
        if (!JoinLogPath(szTo, sizeof(szTo), pDirectory, names[i + 1]))
            return -5;
        if (FileExists(szTo))
            unlink(szTo);
        if (rename(szFrom, szTo) != 0)
            return -5;
    }
    return 0;
}

}  // namespace nsTessaro
