// Process-wide SDK state: started flag, log control and directory, debug mode, and the
// attach/detach hooks a Java host registers for callback threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

using ZtJavaAttachFunc = void* (*)(void* pContext);  // returns the thread's environment
using ZtJavaDetachFunc = void (*)(void* pContext);

class CSystemManager {
  public:
    CSystemManager() = default;
    CSystemManager(const CSystemManager&) = delete;
    CSystemManager& operator=(const CSystemManager&) = delete;

    // Start-up, once until the next shut-down: log, settings, singletons, enumerators, exit
    // hook, auxiliary libraries. Always ZT_OK: missing parts surface when they are used.
    uint32_t Init();
    // From the user: closes every handle, producer and library, then the log. At process exit
    // (not from the user): clears the started state and stops the log writer only.
    uint32_t DeInit(bool bFromUser);

    // Held by start-up and shut-down for their whole run.
    CZTMutex* GetLock() { return &m_lock; }
    bool IsInitialized() const { return m_bInitialized.load(); }
    void SetInitialized(bool bInitialized) { m_bInitialized.store(bInitialized); }

    void StartLog();
    void StopLog();
    bool IsLogStarted() const { return m_bLogStarted.load(); }
    bool IsLogEnabled() const { return m_bLogEnabled.load(); }
    void DisableLog();

    uint32_t SetSDKLogPath(const char* pPath);
    void GetSDKLogPath(std::string& strPath);
    uint32_t GetLogLevel();
    uint32_t SetLogLevel(uint32_t nLevel);

    uint32_t SetMultiProcessDegbugMode(bool bOn);
    uint32_t SetDebugToolMode(uint32_t nMode);
    uint32_t GetDebugMode() const { return m_nDebugMode.load(); }

    uint32_t RegisterJavaAttachDetach(ZtJavaAttachFunc pAttach, ZtJavaDetachFunc pDetach,
                                      void* pContext);
    ZtJavaAttachFunc GetJavaAttachFunc();
    ZtJavaDetachFunc GetJavaDetachFunc();
    void* GetJavaAttachDetachContext();
    // The three as one consistent set (a concurrent registration may replace them).
    void GetJavaAttachDetach(ZtJavaAttachFunc* ppAttach, ZtJavaDetachFunc* ppDetach,
                             void** ppContext);

    // "$TMPDIR/ZtSDKLog/LogServer.ini", /tmp when TMPDIR is unset or empty.
    static std::string GetLogServerIniPath();
    // Honoured only when it is a regular file owned by the user or root, not writable by
    // others, in a directory that is equally owned and not writable by others.
    static bool IsTrustedSettingsFile(const std::string& strPath);

  private:
    CZTMutex m_lock;
    std::atomic<bool> m_bInitialized{false};
    std::atomic<bool> m_bLogStarted{false};
    std::atomic<bool> m_bLogEnabled{true};
    // Leaf lock of the values other threads read (loaders, opens, callback threads), never
    // held while calling out, so readers under their own locks cannot deadlock with start-up.
    std::mutex m_valueLock;
    std::string m_strSDKLogPath;  // m_valueLock
    std::atomic<uint32_t> m_nDebugMode{0};
    ZtJavaAttachFunc m_pJavaAttach = nullptr;  // the three under m_valueLock
    ZtJavaDetachFunc m_pJavaDetach = nullptr;
    void* m_pJavaContext = nullptr;
};

CSystemManager* GetSdkContext();

// Once per process: the exit hook that runs DeInit(false) on the SDK state.
void RegisterAutoFinalize();

// Private-level callback given to the log writer.
void SetLogLevelCallBack(int32_t nValue, const char* pKey, void* pUser);

}  // namespace nsTessaro
