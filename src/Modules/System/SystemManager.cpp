/*
 * Keeps the process-wide settings in one CSystemManager: log start-up, path and level, the
 * debug-tool mode and the Java attach callbacks. m_lock covers starting and stopping the log and
 * switching the debug mode; methods holding it call others that take it again, so it must allow
 * nested locking by one thread. m_valueLock guards the path string and the callbacks during short
 * copies, and where both are needed m_lock is taken first. SetSDKLogPath stores a path, restarts a
 * running log on it and passes it to the loaders.
 */
#include "Modules/System/SystemManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/SdkLogPath.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

constexpr const char* ZT_LOG_DIR_NAME = "ZtSDKLog";
constexpr const char* ZT_LOG_BASE_NAME = "Tessaro";
// Reported by GetLogLevel when the log library gives no usable level; it is not set anywhere here.
constexpr uint32_t ZT_DEFAULT_LOG_LEVEL = 4;
// The first level the SDK's own log does not take: 0 to 7 are passed to it.
constexpr uint32_t ZT_LOG_LEVEL_LIMIT = 8;
constexpr uint32_t ZT_LOG_MODE_FILE = 2;

// The owner must be the effective user or root, and others must have no write permission: mode
// 0644 passes, 0646 does not.
bool IsOwnedAndClosed(const struct stat& st) {
    const bool bOwner = st.st_uid == geteuid() || st.st_uid == 0;
    return bOwner && (st.st_mode & S_IWOTH) == 0;
}

}  // namespace

// Never destroyed: its lock must outlive every thread of the library.
CSystemManager* GetSdkContext() {
    // A function-local static is built once even when threads race, and it is ready for a static
    // object that asks before g_pSdkContextAtLoad is set.
    static CSystemManager* pContext = new CSystemManager;
    return pContext;
}

namespace {
// Built when the library is loaded, not at the first call.
[[maybe_unused]] CSystemManager* const g_pSdkContextAtLoad = GetSdkContext();
}  // namespace

void SetLogLevelCallBack(int32_t nValue, const char* pKey, void* pUser) {
    // The user pointer only decides whether to log; it is not dereferenced.
    if (pUser != nullptr) {
        ZT_LOG(ZT_LOG_INFO, "", "Set private log level name[%s] valude[%d]",
               pKey != nullptr ? pKey : "", nValue);
    }
}

std::string CSystemManager::GetLogServerIniPath() {
    const char* pTmp = std::getenv("TMPDIR");
    std::string strPath = (pTmp != nullptr && pTmp[0] != '\0') ? pTmp : "/tmp";
    // A TMPDIR of "/var/tmp//" gives "/var/tmp/ZtSDKLog/LogServer.ini". The size test keeps a lone
    // "/" from becoming empty.
    while (strPath.size() > 1 && strPath.back() == '/') {
        strPath.pop_back();
    }
    return strPath + "/" + ZT_LOG_DIR_NAME + "/LogServer.ini";
}

bool CSystemManager::IsTrustedSettingsFile(const std::string& strPath) {
    struct stat stFile;
    // lstat reports a symbolic link as itself, so a link fails the regular-file test even when its
    // target would pass.
    if (lstat(strPath.c_str(), &stFile) != 0 || !S_ISREG(stFile.st_mode) ||
        !IsOwnedAndClosed(stFile)) {
        return false;
    }
    // A directory others may write to would let them swap the file after this check.
    const size_t nSlash = strPath.find_last_of('/');
    // The slash is kept, so "/a.ini" yields "/" and not an empty name; a bare file name is judged
    // by the current directory.
    const std::string strDir = nSlash == std::string::npos ? "." : strPath.substr(0, nSlash + 1);
    struct stat stDir;
    return stat(strDir.c_str(), &stDir) == 0 && S_ISDIR(stDir.st_mode) && IsOwnedAndClosed(stDir);
}

void CSystemManager::StartLog() {
    ScopedLock guard(&m_lock);
    // Tested under the lock, so two threads starting at once cannot both initialise the writer.
    if (!m_bLogEnabled.load() || m_bLogStarted.load()) {
        return;
    }
    const std::string strIni = GetLogServerIniPath();
    // The settings file is optional: when it is missing or turned down, the start goes on without
    // it.
    if (IsTrustedSettingsFile(strIni)) {
        LogLoadIniFile(strIni.c_str());
    }
    std::string strLogPath;
    GetSDKLogPath(strLogPath);
    // With no path set, the directory name alone is passed, which is a relative path.
    LogSetFilePath(strLogPath.empty() ? ZT_LOG_DIR_NAME : strLogPath.c_str(), ZT_LOG_BASE_NAME);
    LogSetPrivateLevelKey(&SetLogLevelCallBack, "TessaroLogLevel", this);
    LogSetModuleName("libTessaro.so");
    LogSetMode(ZT_LOG_MODE_FILE);
    if (LogWriterInit() == ZT_LOG_OK) {
        m_bLogStarted.store(true);
    } else {
        LogWriterDeInit();  // logging stays off until the next start-up
    }
}

void CSystemManager::StopLog() {
    ScopedLock guard(&m_lock);
    if (m_bLogStarted.load()) {
        LogWriterDeInit();
        m_bLogStarted.store(false);
    }
}

void CSystemManager::DisableLog() {
    SetLogLevel(0);
    ScopedLock guard(&m_lock);
    // StopLog takes m_lock a second time inside this hold, so no other thread can restart the log
    // between the stop and the cleared flag.
    StopLog();
    m_bLogEnabled.store(false);
}

uint32_t CSystemManager::SetSDKLogPath(const char* pPath) {
    struct stat st;
    // Checked before anything changes, so a refused path leaves the former one in use.
    if (pPath == nullptr || pPath[0] == '\0' || stat(pPath, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return ZT_E_INVALID_PARAM;
    }
    const std::string strPath = pPath;
    {
        ScopedLock guard(&m_lock);
        {
            // Released before StartLog, which takes this lock again through GetSDKLogPath; a
            // std::mutex must not be locked twice by one thread. The member is set first because
            // StartLog reads the new path from it.
            std::lock_guard<std::mutex> valueGuard(m_valueLock);
            m_strSDKLogPath = strPath;
        }
        if (m_bLogStarted.load()) {
            StopLog();
            LogSetFilePath(strPath.c_str(), ZT_LOG_BASE_NAME);
            StartLog();
        } else {
            LogSetFilePath(strPath.c_str(), ZT_LOG_BASE_NAME);
        }
    }
    // Outside the state lock: the loaders hand the path on under their own locks.
    SetSDKLogPathForLoaders(strPath);
    return ZT_OK;
}

void CSystemManager::GetSDKLogPath(std::string& strPath) {
    std::lock_guard<std::mutex> guard(m_valueLock);
    strPath = m_strSDKLogPath;
}

uint32_t CSystemManager::GetLogLevel() {
    int32_t nLevel = static_cast<int32_t>(ZT_DEFAULT_LOG_LEVEL);
    // A failed query and a negative level are treated alike.
    if (LogGetLevel(&nLevel) != ZT_LOG_OK || nLevel < 0) {
        return ZT_DEFAULT_LOG_LEVEL;
    }
    return static_cast<uint32_t>(nLevel);
}

uint32_t CSystemManager::SetLogLevel(uint32_t nLevel) {
    if (nLevel < ZT_LOG_LEVEL_LIMIT) {
        LogSetLevel(nLevel);
    }
    // Not bound by the limit above: level 9 leaves the SDK's own log unchanged but still goes to
    // the three transport libraries, whose answers are not looked at.
    ZT_GEV_SetLogDebugLevel(nLevel);
    ZT_U3V_SetLogDebugLevel(nLevel);
    ZT_CamL_SetLogDebugLevel(nLevel);
    return ZT_OK;
}

uint32_t CSystemManager::SetMultiProcessDegbugMode(bool bOn) {
    ScopedLock guard(&m_lock);
    CMulProcessDebugManager* pManager = CMulProcessDebugManager::GetInstance();
    const uint32_t nStatus = bOn ? pManager->InitDebugTool() : pManager->DeInitDebugTool();
    // The stored mode follows the registry: if registering fails, the former mode stays.
    if (nStatus == ZT_OK) {
        m_nDebugMode.store(bOn ? 1 : 0);
    }
    return nStatus;
}

uint32_t CSystemManager::SetDebugToolMode(uint32_t nMode) {
    if (nMode > 2) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_lock);
    CMulProcessDebugManager* pManager = CMulProcessDebugManager::GetInstance();
    // Modes 1 and 2 both register this process and differ in the stored value alone. Going from 1
    // to 2, InitDebugTool finds the role already taken, returns ZT_OK, and just the number
    // changes.
    const uint32_t nStatus = nMode == 0 ? pManager->DeInitDebugTool() : pManager->InitDebugTool();
    if (nStatus == ZT_OK) {
        m_nDebugMode.store(nMode);
    }
    return nStatus;
}

uint32_t CSystemManager::RegisterJavaAttachDetach(ZtJavaAttachFunc pAttach,
                                                  ZtJavaDetachFunc pDetach, void* pContext) {
    // The three values are replaced in one lock hold, so a reader of all three gets a matching
    // set. Null functions are stored like any others.
    std::lock_guard<std::mutex> guard(m_valueLock);
    m_pJavaAttach = pAttach;
    m_pJavaDetach = pDetach;
    m_pJavaContext = pContext;
    return ZT_OK;
}

ZtJavaAttachFunc CSystemManager::GetJavaAttachFunc() {
    std::lock_guard<std::mutex> guard(m_valueLock);
    return m_pJavaAttach;
}

ZtJavaDetachFunc CSystemManager::GetJavaDetachFunc() {
    std::lock_guard<std::mutex> guard(m_valueLock);
    return m_pJavaDetach;
}

void* CSystemManager::GetJavaAttachDetachContext() {
    std::lock_guard<std::mutex> guard(m_valueLock);
    return m_pJavaContext;
}

// Use this when the functions and the context must belong together: three calls to the single
// getters could mix two registrations. A null out pointer skips that value.
void CSystemManager::GetJavaAttachDetach(ZtJavaAttachFunc* ppAttach, ZtJavaDetachFunc* ppDetach,
                                         void** ppContext) {
    std::lock_guard<std::mutex> guard(m_valueLock);
    if (ppAttach != nullptr) {
        *ppAttach = m_pJavaAttach;
    }
    if (ppDetach != nullptr) {
        *ppDetach = m_pJavaDetach;
    }
    if (ppContext != nullptr) {
        *ppContext = m_pJavaContext;
    }
}

}  // namespace nsTessaro
