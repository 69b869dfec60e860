// The directory of the machine-wide description cache and the names of the valid cache files
// in it. One process-wide object; tests may build their own over another environment.
#pragma once

#include <regex>
#include <set>
#include <string>

#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

// Names that count as cache files.
constexpr const char* kXmlCacheFilePattern = "SchemaVersion.*@.*#.*#.*#.*@.*";

// The cache directory text with its environment variable expanded, ending in '/'. When
// ALLUSERSPROFILE is unset (or empty, or not an absolute path) the user's cache directory
// (XDG_CACHE_HOME, else HOME/.cache, else the password entry's home) stands for it; empty
// when no absolute base can be found.
std::string GetXmlCacheDirectoryText();

class CFileUtils {
  public:
    static CFileUtils& GetInstance();

    // Reads the environment now, creates the missing directory levels (0700) and makes sure
    // the directory is the user's own and private; an unusable directory leaves the object
    // without a directory, so that nothing is found and nothing is written.
    CFileUtils();
    CFileUtils(const CFileUtils&) = delete;
    CFileUtils& operator=(const CFileUtils&) = delete;

    void SetValidPattern(const std::string& strPattern);
    // Lists the directory once (again when forced) and records the name when not empty.
    ZT_STATUS ScanDir(const std::string& strName, bool bForce);
    // ZT_OK and the full path when the name is valid and recorded.
    ZT_STATUS Find(const std::string& strName, std::string& strFullPath);

    // Empty when the directory cannot be used.
    const std::string& GetDirectory() const { return m_strDirectory; }

  private:
    bool MatchesFilter(const std::string& strName);
    void AddIfValid(const std::string& strName);

    bool m_bScanned = false;
    std::string m_strDirectory;
    CZTMutex m_dirLock;
    std::set<std::string> m_setNames;
    CZTMutex m_patternLock;
    std::regex m_filter;
    std::string m_strPattern;
};

}  // namespace nsTessaro
