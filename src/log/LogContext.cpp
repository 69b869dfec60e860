/*
 * Starts and stops a log writer and feeds it lines. The settings are copied in first; Start then
 * picks the destination, a UDP socket to a local log service or a numbered file, builds the queue
 * and creates the writer thread. PushMessage places lines in that queue and wakes the thread
 * through an event. Stop ends the thread before it releases the file, socket, events and queue,
 * and Start also calls it to undo a start that fails after the wake event exists.
 */
#include "log/LogContext.h"

#include <string.h>

#include "log/LogServiceProbe.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

LogContext::~LogContext() {
    Stop();
}

int32_t LogContext::SetFileCount(int32_t nCount) {
    // The upper limit equals kLogFileNameCount, the number of prepared names. With the lowest
    // count, 2, a rotation still keeps one older file.
    if (nCount < 2 || nCount > 100)
        return -5;
    ScopedLock g(&m_lock);
    m_nFileCount.store(nCount, std::memory_order_relaxed);
    return 0;
}

int32_t LogContext::SetFileSizeMiB(int32_t nMiB) {
    if (nMiB < 10 || nMiB > 200)
        return -5;
    // Shifting by 20 turns MiB into bytes: 20 becomes 20971520, which is the default 0x1400000.
    m_nFileSizeBytes.store(static_cast<int64_t>(nMiB) << 20, std::memory_order_relaxed);
    return 0;
}

// Start reads both values when it builds the queue, so a change made later leaves an existing
// queue as it is.
void LogContext::SetQueue(int32_t nDepth, int32_t nSlotSize) {
    m_nQueueDepth = nDepth;
    m_nSlotSize = nSlotSize;
}

void LogContext::SetPrivateLevelKey(const char* pKey, ZT_LOG_LEVEL_CALLBACK pCallback,
                                    void* pUser) {
    ZT_StrCopy(m_szPrivateKey, sizeof(m_szPrivateKey), pKey);
    m_pfnPrivateLevel = pCallback;
    m_pPrivateUser = pUser;
}

void LogContext::SetIniPath(const char* pPath) {
    ZT_StrCopy(m_szIniPath, sizeof(m_szIniPath), pPath);
}

int32_t LogContext::Start(const char* pDirectory, const char* pBaseName) {
    m_bServiceRunning = false;
    {
        ScopedLock g(&m_lock);
        // A null base name counts as length 0 and is refused. At most 127 characters plus the
        // terminator fill m_szBaseName exactly.
        size_t nLen = pBaseName ? strlen(pBaseName) : 0;
        if (nLen < 1 || nLen > 127)
            return -5;
        memcpy(m_szBaseName, pBaseName, nLen + 1);
        BuildLogFileNames(m_szBaseName, m_szFileNames);
    }
    if (pDirectory == nullptr)
        return -5;
    ZT_StrCopy(m_szDirectory, sizeof(m_szDirectory), pDirectory);
    if (m_hWake == nullptr)
        m_hWake = ZT_CreateEvent(0, 0);
    if (m_hWake == nullptr)
        return -6;

    // Mode 2 alone looks for the service; in other modes the flag stays false and the lines go to
    // a file.
    if (m_nMode == 2)
        m_bServiceRunning = IsLogServiceRunning(kLogServiceName);
    if (m_bServiceRunning && m_pSocket == nullptr) {
        int32_t r = UdpStartup();
        if (r != 0) {
            Stop();
            return r;
        }
        m_pSocket = CreateUdpSocket(kLoopbackAddress, 54321);
        if (m_pSocket == nullptr) {
            Stop();
            return -6;
        }
        if (m_pSocket->pSocket->Status() != 0) {
            // A socket that did not open would drop every line: write files instead.
            DestroyUdpSocket(m_pSocket);
            m_pSocket = nullptr;
            // Undoes UdpStartup at this point, because Stop does so only while m_pSocket is set.
            // Clearing the flag then leads into the file branch below.
            UdpCleanup();
            m_bServiceRunning = false;
        }
    }
    if (!m_bServiceRunning) {
        int32_t r;
        {
            // The lock ends with this block, before Stop can run: Stop waits for the writer thread
            // and must not hold a lock that thread may need.
            ScopedLock g(&m_lock);
            // Mode 1 appends, so a restart continues file 0 instead of emptying it.
            r = OpenLogFile(m_szFileNames[0], 1);
        }
        if (r != 0) {
            Stop();
            return r;
        }
    }

    if (!m_bQueueBuilt) {
        if (m_queue.Init(m_nQueueDepth, static_cast<uint32_t>(m_nSlotSize)) != 0) {
            Stop();
            return -6;
        }
        m_bQueueBuilt = true;
    }
    // A repeated Start keeps the thread that is already there.
    if (m_hThread != nullptr)
        return 0;
    // The exit event exists before the thread does, so Stop always has one to wait on.
    if (m_hWriterExited == nullptr)
        m_hWriterExited = ZT_CreateEvent(0, 0);
    if (m_hWriterExited == nullptr) {
        Stop();
        return -6;
    }
    // Set before the thread is created, so the thread cannot find it still false. PushMessage also
    // needs it before it takes a line.
    m_bWriterRunning.store(true, std::memory_order_release);
    m_hThread = ZT_CreateThread(nullptr, &LogContext::LogWriterThread, this);
    if (m_hThread == nullptr) {
        m_bWriterRunning.store(false, std::memory_order_release);
        Stop();
        return -6;
    }
    return 0;
}

void LogContext::Stop() {
    // Cleared before the wake event is set, so a writer woken by that event sees the end request.
    // From here on PushMessage answers -2.
    m_bWriterRunning.store(false, std::memory_order_release);
    if (m_hWake != nullptr)
        ZT_SetEvent(m_hWake);
    // Without a thread nothing would ever signal the exit event, and the wait would not return.
    if (m_hThread != nullptr) {
        ZT_WaitForInfinite(m_hWriterExited);
        // The procedure has returned once its handle is signalled; nothing of it then touches
        // this object.
        ZT_WaitForInfinite(m_hThread);
        ZT_CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hWriterExited != nullptr) {
        ZT_CloseHandle(m_hWriterExited);
        m_hWriterExited = nullptr;
    }
    // The file is closed only after the thread has ended, since the writer uses it until then.
    CloseLogFile();
    if (m_pSocket != nullptr) {
        DestroyUdpSocket(m_pSocket);
        m_pSocket = nullptr;
        UdpCleanup();
    }
    if (m_hWake != nullptr) {
        ZT_CloseHandle(m_hWake);
        m_hWake = nullptr;
    }
    m_queue.Destroy();
    m_bQueueBuilt = false;
}

int32_t LogContext::PushMessage(const char* pLine, uint32_t nLength) {
    if (!m_bQueueBuilt)
        return -2;
    if (!m_bWriterRunning.load(std::memory_order_acquire))
        return -2;
    bool bWasEmpty = false;
    int32_t r = m_queue.Push(pLine, nLength, &bWasEmpty);
    if (r != 0)
        return r;
    // Only the line that ends an empty queue sets the event: if three lines arrive before the
    // writer takes one, it is set once.
    if (bWasEmpty)
        ZT_SetEvent(m_hWake);
    return 0;
}

int32_t LogContext::OpenLogFile(const char* pFileName, int32_t nMode) {
    if (pFileName == nullptr || nMode < 0 || nMode > 1)
        return -5;
    if (strlen(pFileName) >= 128)
        return -7;
    char szName[128];
    ZT_StrCopy(szName, sizeof(szName), pFileName);
    MakeLogDirectories(m_szDirectory);
    char szPath[512];
    if (!JoinLogPath(szPath, sizeof(szPath), m_szDirectory, szName))
        return -6;
    // The old file is closed only after the name and path checks, so a refused name leaves it
    // open. If fopen then fails, no file is open.
    CloseLogFile();
    // Mode 1 appends and mode 0 empties the file; the e flag closes the descriptor when the
    // process executes another program.
    m_pFile = fopen(szPath, nMode == 1 ? "ab+e" : "wb+e");
    return m_pFile != nullptr ? 0 : -6;
}

void LogContext::CloseLogFile() {
    if (m_pFile != nullptr)
        fclose(m_pFile);
    m_pFile = nullptr;
}

}  // namespace nsTessaro
