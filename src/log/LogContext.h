// The one log context of a started writer: destination, ring queue, writer thread and the
// settings the writer thread may change while it runs.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "log/LogFiles.h"
#include "log/LogRingQueue.h"
#include "log/UdpSocket.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

class LogContext {
  public:
    // The context's level lives in the given cell (see LogModule).
    explicit LogContext(std::atomic<int32_t>* pLevelCell) : m_pLevel(pLevelCell) {}
    ~LogContext();
    LogContext(const LogContext&) = delete;
    LogContext& operator=(const LogContext&) = delete;

    // Settings copied in before Start.
    void SetLevel(int32_t nLevel) { m_pLevel->store(nLevel, std::memory_order_relaxed); }
    int32_t Level() const { return m_pLevel->load(std::memory_order_relaxed); }
    int32_t SetFileCount(int32_t nCount);  // 2..100, else -5
    int32_t SetFileSizeMiB(int32_t nMiB);  // 10..200, else -5
    void SetQueue(int32_t nDepth, int32_t nSlotSize);
    void SetPrivateLevelKey(const char* pKey, ZT_LOG_LEVEL_CALLBACK pCallback, void* pUser);
    void SetIniPath(const char* pPath);
    void SetMode(int32_t nMode) { m_nMode = nMode; }

    int32_t Start(const char* pDirectory, const char* pBaseName);
    // Drains the queue, ends the writer thread and releases everything. Never waits for a
    // thread that did not start.
    void Stop();
    // Producer side, under the log lock. 0, or -2 / -5 / -6 when the line is dropped.
    int32_t PushMessage(const char* pLine, uint32_t nLength);

    bool UsesService() const { return m_bServiceRunning; }
    int32_t OpenLogFile(const char* pFileName, int32_t nMode);

    // The writer thread's procedure and its two loops.
    static uint32_t LogWriterThread(void* pArg);
    void FileWriterLoop();
    void ServiceWriterLoop();
    int32_t ReloadIniFile();
    int32_t RotateLogFiles();

  private:
    bool CheckIniFile(int64_t* pRecordedTime, int32_t* pPasses);
    bool WriterHeld() const;
    void CloseLogFile();

    FILE* m_pFile = nullptr;  // writer thread only once started
    UdpSocketHolder* m_pSocket = nullptr;
    bool m_bServiceRunning = false;
    LogRingQueue m_queue;
    bool m_bQueueBuilt = false;
    std::atomic<bool> m_bWriterRunning{false};
    ZT_HANDLE m_hThread = nullptr;
    ZT_HANDLE m_hWriterExited = nullptr;
    ZT_HANDLE m_hWake = nullptr;
    char m_szBaseName[128] = {};
    LogFileNames m_szFileNames = {};
    std::atomic<int32_t> m_nFileCount{2};
    std::atomic<int64_t> m_nFileSizeBytes{0x1400000};
    char m_szDirectory[256] = {};
    int32_t m_nQueueDepth = 1024;
    int32_t m_nSlotSize = 1024;
    int32_t m_nMode = 2;
    CZTMutex m_lock;  // opening and rotating files, the file count
    char m_szIniPath[256] = {};
    std::atomic<int32_t>* m_pLevel;
    char m_szPrivateKey[64] = {};
    ZT_LOG_LEVEL_CALLBACK m_pfnPrivateLevel = nullptr;
    void* m_pPrivateUser = nullptr;
};

}  // namespace nsTessaro
