// File helpers of the log writer: directory creation, modification times and the rotation of
// the numbered log files.
#pragma once

#include <stdint.h>
#include <time.h>

namespace nsTessaro {

constexpr int32_t kLogFileNameCount = 100;
constexpr int32_t kLogFileNameSize = 256;
using LogFileNames = char[kLogFileNameCount][kLogFileNameSize];

// "%s_%02d.log" of the base name for the indexes 0 to 99.
void BuildLogFileNames(const char* pBaseName, LogFileNames& names);
// "%s/%s" into the buffer; false when it does not fit.
bool JoinLogPath(char* pOut, uint32_t nSize, const char* pDirectory, const char* pName);
// Creates every missing level of the path; the result tells only whether the whole path is a
// directory afterwards.
bool MakeLogDirectories(const char* pDirectory);
// Seconds since 1970 of the last write; 0 for an empty path or a missing file.
int64_t GetFileModifyTime(const char* pPath);
// Shifts file i to i + 1 from the oldest kept index down to 0, deleting the last; afterwards
// file 0 does not exist. 0, or -5 when a rename fails.
int32_t RotateLogFileSet(const char* pDirectory, const LogFileNames& names, int32_t nFileCount);

}  // namespace nsTessaro
