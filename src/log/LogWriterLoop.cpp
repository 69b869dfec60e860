// The writer thread: empties the ring queue into the log files or the local log service, and
// re-reads the settings file when it changed.
#include <stdlib.h>

#include "log/LogContext.h"
#include "log/LogIniSettings.h"
#include "log/LogTestHooks.h"

namespace nsTessaro {

namespace {

constexpr int32_t kIniCheckPasses = 300;
constexpr uint32_t kIdleWaitMs = 5;
constexpr uint32_t kReopenWaitMs = 100;
constexpr uint16_t kServicePort = 12345;

std::atomic<bool> g_bTestHold{false};

}  // namespace

void LogTestHoldWriter(bool bHold) {
    g_bTestHold.store(bHold, std::memory_order_release);
}

bool LogContext::WriterHeld() const {
    return g_bTestHold.load(std::memory_order_acquire) &&
           m_bWriterRunning.load(std::memory_order_acquire);
}

uint32_t LogContext::LogWriterThread(void* pArg) {
    auto* pContext = static_cast<LogContext*>(pArg);
    if (pContext->m_bServiceRunning)
        pContext->ServiceWriterLoop();
    else
        pContext->FileWriterLoop();
    return 0;
}

// Counts a pass; every 300th pass re-reads the settings file when its time stamp moved by 2 s
// or more (or when either time is unknown).
bool LogContext::CheckIniFile(int64_t* pRecordedTime, int32_t* pPasses) {
    if (++*pPasses < kIniCheckPasses)
        return false;
    *pPasses = 0;
    int64_t nNow = GetFileModifyTime(m_szIniPath);
    if (*pRecordedTime != 0 && nNow != 0 && llabs(nNow - *pRecordedTime) < 2)
        return false;
    ReloadIniFile();
    *pRecordedTime = nNow;
    return true;
}

void LogContext::FileWriterLoop() {
    int64_t nIniTime = GetFileModifyTime(m_szIniPath);
    int32_t nPasses = 0;
    while (m_bWriterRunning.load(std::memory_order_acquire) || !m_queue.IsEmpty()) {
        CheckIniFile(&nIniTime, &nPasses);
        const LogSlot* pSlot = WriterHeld() ? nullptr : m_queue.Front();
        if (pSlot == nullptr) {
            ZT_WaitForSingleObject(m_hWake, kIdleWaitMs);
            continue;
        }
        if (m_pFile == nullptr) {
            bool bStopping = !m_bWriterRunning.load(std::memory_order_acquire);
            if (!bStopping)
                ZT_WaitForSingleObject(m_hWake, kReopenWaitMs);
            int32_t r;
            {
                ScopedLock g(&m_lock);
                r = OpenLogFile(m_szFileNames[0], 1);
            }
            if (r != 0 && bStopping) {
                // File 0 cannot be reopened and the writer is asked to stop: the lines still
                // queued have nowhere to go, and Stop must not wait on them.
                while (m_queue.Front() != nullptr)
                    m_queue.Pop();
                break;
            }
            continue;  // the line stays queued for the reopened file
        }
        fwrite(pSlot->pData, 1, pSlot->nLength, m_pFile);
        fflush(m_pFile);
        long nPos = ftell(m_pFile);
        // The line is out once written; whatever rotation does next, it must not be written
        // a second time.
        m_queue.Pop();
        if (nPos >= 0 && nPos >= m_nFileSizeBytes.load(std::memory_order_relaxed)) {
            CloseLogFile();
            ScopedLock g(&m_lock);
            if (RotateLogFiles() == 0)
                OpenLogFile(m_szFileNames[0], 0);
            // On failure file 0 is reopened for appending in the next pass.
        }
    }
    ZT_SetEvent(m_hWriterExited);
}

void LogContext::ServiceWriterLoop() {
    int64_t nIniTime = GetFileModifyTime(m_szIniPath);
    int32_t nPasses = 0;
    while (m_bWriterRunning.load(std::memory_order_acquire) || !m_queue.IsEmpty()) {
        CheckIniFile(&nIniTime, &nPasses);
        const LogSlot* pSlot = WriterHeld() ? nullptr : m_queue.Front();
        if (pSlot == nullptr) {
            ZT_WaitForSingleObject(m_hWake, kIdleWaitMs);
            continue;
        }
        if (m_pSocket != nullptr) {
            UdpSendRequest req = {
                pSlot->pData, pSlot->nLength, kLoopbackAddress, kServicePort, 0, 0, 0};
            UdpSend(m_pSocket, &req);  // a failed send drops the line
        }
        m_queue.Pop();
    }
    ZT_SetEvent(m_hWriterExited);
}

int32_t LogContext::ReloadIniFile() {
    LogIniValues v;
    if (!ReadLogIniFile(m_szIniPath, m_szPrivateKey, &v))
        return -5;
    if (v.bLevel)
        SetLevel(v.nLevel);
    if (v.bPrivateLevel) {
        SetLevel(v.nPrivateLevel);
        if (m_pfnPrivateLevel != nullptr)
            m_pfnPrivateLevel(v.nPrivateLevel, m_szPrivateKey, m_pPrivateUser);
    }
    if (v.bFileSize)
        SetFileSizeMiB(v.nFileSizeMiB);
    if (v.bFileNum)
        SetFileCount(v.nFileNum);
    return 0;
}

int32_t LogContext::RotateLogFiles() {
    ScopedLock g(&m_lock);
    return RotateLogFileSet(m_szDirectory, m_szFileNames,
                            m_nFileCount.load(std::memory_order_relaxed));
}

}  // namespace nsTessaro
