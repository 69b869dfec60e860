/*
 * Settles the cache directory once, in the constructor, and then keeps a set of the file names
 * known to be in it. ScanDir fills the set from a directory listing and adds names this process
 * has written; Find answers from the set without touching the disk. m_dirLock guards the set and
 * m_patternLock the filter. Where both are held, m_dirLock is taken first, and new code must keep
 * that order.
 */
#include "Modules/Base/CacheXmlToFileDir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Modules/Base/Common.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

bool IsAbsolute(const char* p) {
    return p != nullptr && p[0] == '/';
}

std::string HomeFromPasswordEntry() {
    long nSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system names no limit, hence the fallback size.
    std::vector<char> buffer(nSize > 0 ? static_cast<size_t>(nSize) : 16384);
    struct passwd pw;
    struct passwd* pResult = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &pResult) != 0 ||
        pResult == nullptr || !IsAbsolute(pw.pw_dir))
        return std::string();
    // pw_dir points into the local buffer; the conversion to std::string copies it before the
    // buffer goes.
    return pw.pw_dir;
}

bool PathExists(const std::string& strPath) {
    struct stat st;
    return stat(strPath.c_str(), &st) == 0;
}

// Creates every missing level; stops at the first creation that fails.
void CreateMissingLevels(const std::string& strDir) {
    // "/a/b/" is tried as "/", "/a/" and "/a/b/". Without the closing '/' the last level would be
    // skipped.
    for (size_t pos = strDir.find('/'); pos != std::string::npos; pos = strDir.find('/', pos + 1)) {
        std::string strLevel = strDir.substr(0, pos + 1);
        if (PathExists(strLevel))
            continue;
        if (mkdir(strLevel.c_str(), 0700) != 0)
            return;
    }
}

// The cache is read without further checks, so only a directory that the user alone can
// write is used; one of the user's own that is open to others is closed first.
bool MakeDirectoryPrivate(const std::string& strDir) {
    struct stat st;
    if (stat(strDir.c_str(), &st) != 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "XML cache directory unusable, path[%s], error[%d]",
               strDir.c_str(), errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        ZT_LOG(ZT_LOG_ERROR, "",
               "XML cache directory refused, not a directory of this user, path[%s]",
               strDir.c_str());
        return false;
    }
    // Mode 0755 masked with 077 leaves 055, so chmod is tried; 0700 leaves 0 and needs none.
    if ((st.st_mode & 077) != 0 && chmod(strDir.c_str(), 0700) != 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "XML cache directory refused, open to others, path[%s], error[%d]",
               strDir.c_str(), errno);
        return false;
    }
    return true;
}

}  // namespace

// ALLUSERSPROFILE=/data gives "/data/GenICam/xml/cache/". Without it and XDG_CACHE_HOME,
// HOME=/home/u gives "/home/u/.cache/GenICam/xml/cache/".
std::string GetXmlCacheDirectoryText() {
    if (IsAbsolute(getenv("ALLUSERSPROFILE"))) {
        std::string strDir = "$(ALLUSERSPROFILE)/GenICam/xml/cache/";
        ExpandEnvVariables(strDir);
        return strDir;
    }
    std::string strBase;
    const char* pXdg = getenv("XDG_CACHE_HOME");
    const char* pHome = getenv("HOME");
    if (IsAbsolute(pXdg))
        strBase = pXdg;
    else if (IsAbsolute(pHome))
        strBase = std::string(pHome) + "/.cache";
    else {
        std::string strHome = HomeFromPasswordEntry();
        if (!strHome.empty())
            strBase = strHome + "/.cache";
    }
    if (strBase.empty())
        return std::string();
    return strBase + "/GenICam/xml/cache/";
}

CFileUtils& CFileUtils::GetInstance() {
    static CFileUtils s_instance;
    return s_instance;
}

CFileUtils::CFileUtils() : m_filter(kXmlCacheFilePattern), m_strPattern(kXmlCacheFilePattern) {
    std::string strDir = GetXmlCacheDirectoryText();
    if (strDir.empty()) {
        ZT_LOG(ZT_LOG_ERROR, "", "XML cache directory unusable, no home directory");
        return;
    }
    // The variables may hold backslashes, while CreateMissingLevels splits at '/' only.
    for (char& c : strDir)
        if (c == '\\')
            c = '/';
    if (strDir.back() != '/')
        strDir += '/';
    // Reports no failure itself: a level that could not be made shows up as a failed stat in
    // MakeDirectoryPrivate.
    CreateMissingLevels(strDir);
    if (MakeDirectoryPrivate(strDir))
        m_strDirectory = strDir;
}

// Each Init of a record calls this, so an unchanged pattern returns before the costly compilation.
// Names already recorded are not filtered again here; Find applies the current filter at lookup.
void CFileUtils::SetValidPattern(const std::string& strPattern) {
    ScopedLock lock(&m_patternLock);
    if (strPattern == m_strPattern)
        return;
    try {
        std::regex filter(strPattern, std::regex::ECMAScript);
        m_filter = std::move(filter);
        m_strPattern = strPattern;
    } catch (const std::exception&) {
        // A pattern that does not compile leaves the old filter in place.
    }
}

bool CFileUtils::MatchesFilter(const std::string& strName) {
    ScopedLock lock(&m_patternLock);
    try {
        // The whole name must match, not a part of it, so the ".xmlcache-" temporary files are
        // refused.
        return std::regex_match(strName, m_filter);
    } catch (const std::exception&) {
        return false;  // too complex for the matcher: not a cache file
    }
}

void CFileUtils::AddIfValid(const std::string& strName) {
    if (!strName.empty() && MatchesFilter(strName))
        m_setNames.insert(strName);
}

ZT_STATUS CFileUtils::ScanDir(const std::string& strName, bool bForce) {
    ScopedLock lock(&m_dirLock);
    if (!m_bScanned || bForce) {
        // Forgets all names first, so deleted files drop out. If the directory then cannot be
        // opened, m_bScanned stays false and the next call lists it again.
        if (bForce) {
            m_bScanned = false;
            m_setNames.clear();
        }
        if (m_strDirectory.empty())
            return ZT_E_INVALID_PARAM;
        std::string strPath = m_strDirectory.substr(0, m_strDirectory.size() - 1);
        DIR* pDir = opendir(strPath.c_str());
        if (pDir == nullptr)
            return ZT_E_INVALID_PARAM;
        while (struct dirent* pEntry = readdir(pDir)) {
            if (strcmp(pEntry->d_name, ".") == 0 || strcmp(pEntry->d_name, "..") == 0)
                continue;
            bool bIsDir = pEntry->d_type == DT_DIR;
            // Some file systems do not report the entry type. Links are not followed here, so a
            // link to a directory is not skipped as one.
            if (pEntry->d_type == DT_UNKNOWN) {
                struct stat st;
                bIsDir = fstatat(dirfd(pDir), pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(st.st_mode);
            }
            if (bIsDir)
                continue;
            AddIfValid(pEntry->d_name);
        }
        closedir(pDir);
        m_bScanned = true;
    }
    // Also reached when no new listing was needed; this is how UpdateXmlFile records the file it
    // has just written.
    AddIfValid(strName);
    return ZT_OK;
}

// Knows only the last listing and the names added since. A file deleted meanwhile is still found
// and fails at opening; one added by another process stays unknown until a forced scan.
ZT_STATUS CFileUtils::Find(const std::string& strName, std::string& strFullPath) {
    ScopedLock lock(&m_dirLock);
    if (m_strDirectory.empty() || !MatchesFilter(strName) || m_setNames.count(strName) == 0)
        return ZT_E_INVALID_PARAM;
    strFullPath = m_strDirectory + strName;
    return ZT_OK;
}

}  // namespace nsTessaro
