// Local files of device file transfers: a file replaced whole through a temporary file beside
// it, and a regular file opened for reading with its 64-bit size.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace nsTessaro {

// Bytes go to a new temporary file in the target's directory, which takes the target's name
// only on Commit. Without a commit the temporary file is removed and the target stays as it
// was. A symbolic link is followed: its target is replaced, the link stays.
class CLocalFileReplace {
  public:
    CLocalFileReplace() = default;
    ~CLocalFileReplace();
    CLocalFileReplace(const CLocalFileReplace&) = delete;
    CLocalFileReplace& operator=(const CLocalFileReplace&) = delete;

    // False (errno set) when the temporary file cannot be created, the path names a directory
    // or an existing target is not writable. An existing target's permission bits are carried
    // over.
    bool Open(const std::string& strPath);
    // False on an error or a short write.
    bool Write(const void* pData, size_t nLength);
    // Closes the temporary file and renames it over the target; false on failure (the
    // temporary file is then gone).
    bool Commit();

  private:
    void Discard();

    std::string m_strTarget;
    std::string m_strTemp;
    int m_fd = -1;
};

// A regular file opened for reading (a symbolic link is followed), without blocking on special
// files; -1 (errno set) otherwise. *pnSize receives its size.
int OpenLocalFileForReading(const std::string& strPath, uint64_t* pnSize);

}  // namespace nsTessaro
