// File handling of the description cache: safe names, private reads and whole-file writes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace nsTessaro {

// A text from a device, producer or caller reduced to a safe fragment of a file name: '/' and
// control characters become '_', and so does every '.' that follows a '.', so no ".." stays.
std::string MakeSafeFileNamePart(const std::string& strText);

// Opens a regular file for reading without following a final symbolic link and without
// blocking on special files; -1 with errno set on failure.
int OpenCacheFileForReading(const std::string& strPath);

// Reads exactly nLength bytes; false on an error or an early end.
bool ReadExactly(int fd, void* pBuffer, size_t nLength);

// Writes the bytes to a new private (0600) temporary file in the directory (ending in '/'),
// whose name no cache filter accepts. 0 and the temporary path, or the errno of the failure
// (the temporary file is then gone).
int WritePrivateTempFile(const std::string& strDirectory, const void* pData, size_t nLength,
                         std::string& strTempPath);

}  // namespace nsTessaro
