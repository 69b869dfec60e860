/*
 * Sends chosen events to a debug tool over a pipe, from a thread of its own so that the pushing
 * thread does not wait for the pipe. Start connects, checks who serves the pipe and starts the
 * thread; PushbackToDataList queues events, and SendLoop takes them, drops those without a record
 * and writes the rest in batches. Start and Stop exclude each other through m_controlLock, which
 * the sending thread does not take, so Stop may hold it while joining. The queue and the records
 * have a lock each, and neither is held during a pipe write.
 */
#include "Modules/Event/PipeEventForward.h"

#include <errno.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Modules/Base/Common.h"
#include "Modules/Pipe/PipeMessage.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

constexpr uint32_t kHead = sizeof(ZT_PIPE_MSG_HEAD);
constexpr uint32_t kEntry = sizeof(ZT_PIPE_EVENT_INFO);
constexpr uint32_t kWriteTimeoutMs = 3000;

// The steady clock is used because only differences matter; setting the system time does not
// disturb the batch interval.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// The entry is zeroed and one byte less than the name field is copied, so the name is always
// terminated, cut short if need be.
void FillEntry(const ZT_TS_EVENT_INFO& info, ZT_PIPE_EVENT_INFO* pEntry) {
    std::memset(pEntry, 0, sizeof(*pEntry));
    std::memcpy(pEntry->szEventName, info.EventName, sizeof(pEntry->szEventName) - 1);
    pEntry->nEventId = info.nEventID;
    pEntry->nReserved = info.nTransportValue0;
    pEntry->nTimestampHigh = info.nTimestampHigh;
    pEntry->nTimestampLow = info.nTimestampLow;
}

}  // namespace

CPipeEventForward::~CPipeEventForward() {
    // The sending thread works on this object's members, so it has to be joined before they go.
    Stop();
}

uint32_t CPipeEventForward::Start(const std::string& strOwnerId, uint32_t nToolPid) {
    std::lock_guard<std::mutex> control(m_controlLock);
    // A running forwarder keeps its pipe, thread, queue and counters; the call changes nothing.
    if (m_bStarted.load()) {
        ZT_LOG(ZT_LOG_INFO, strOwnerId.c_str(), "CPipeEventForward already init, retun .");
        return ZT_OK;
    }
    ZT_LOG(ZT_LOG_INFO, strOwnerId.c_str(), "PipeEvent Forward start begin.");
    // A thread that ended on a broken pipe leaves its pipe end for this start to close.
    StopThreadLocked();
    DestroyPipeLocked();
    // Reset only after the old thread was joined, since it adds to these counters and prints them
    // as it ends.
    m_nRecv.store(0);
    m_nDrop.store(0);
    m_nForward.store(0);
    m_nSeq.store(0);
    m_strOwnerId = strOwnerId;
    char szName[256] = {};
    // The process id is kept in a member because the head of every message carries it.
    uint32_t nRet = GetCurrentProcessInfo(szName, sizeof(szName), &m_nProcessId);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strOwnerId.c_str(), "GetCurrentProcessInfo  failed [%#x].", nRet);
        return nRet;
    }
    std::string strSerial;
    std::string strPipe;
    if (PipeSerialFromOwner(strOwnerId, strSerial) != ZT_OK ||
        PipeSocketFileName(strSerial, PipeKind::Event, strPipe) != ZT_OK) {
        return ZT_E_INVALID_PARAM;
    }
    // From here on a failure only sets nRet, so that the common exit below closes whatever was
    // opened. The returns above come before there is a pipe to close.
    m_hPipe = ZT_PIPE_OpenClient(strPipe.c_str(), kWriteTimeoutMs);
    uint32_t nServer = 0;
    if (m_hPipe == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, strOwnerId.c_str(),
               "debug device create event Pipe[%s] client failed, Error[%d]", strPipe.c_str(),
               errno);
        nRet = ZT_E_NO_RESOURCE;
    } else if (ZT_PIPE_GetServerProcessId(m_hPipe, &nServer) != 0) {
        ZT_LOG(ZT_LOG_ERROR, strOwnerId.c_str(), "debug device GetServerProcessId failed, nRet[%d]",
               errno);
        nRet = ZT_E_NO_RESOURCE;
    } else if (nToolPid != 0 && nServer != nToolPid) {
        // Events go only to the tool that holds the request pipe, not to whoever took the name.
        ZT_LOG(ZT_LOG_ERROR, strOwnerId.c_str(),
               "Event pipe[%s] served by process [%u], not by the debug tool [%u]", strPipe.c_str(),
               nServer, nToolPid);
        nRet = ZT_E_ACCESS_DENIED;
    }
    if (nRet == ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, strOwnerId.c_str(),
               "Event pipe[%s] Client[%s][%u] Connect Server[%u] success", strPipe.c_str(), szName,
               m_nProcessId, nServer);
        {
            // Pushes are refused while m_bRunning is false, so the new thread starts with an empty
            // queue and sees only events that arrive after this start.
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_queue.clear();
        }
        // Must be true before the thread exists: SendLoop tests it first and would otherwise end
        // at once. A failed creation takes it back.
        m_bRunning.store(true);
        const int32_t nLevel = ZT_THREAD_TIME_CRITICAL;
        m_hThread = ZT_CreateThread(&nLevel, &CPipeEventForward::ThreadEntry, this);
        if (m_hThread == nullptr) {
            m_bRunning.store(false);
            ZT_LOG(ZT_LOG_ERROR, strOwnerId.c_str(), "StartDebugEventThread failed.");
            nRet = ZT_E_NO_RESOURCE;
        }
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strOwnerId.c_str(), "PipeEvent Forward start failed [%#x].", nRet);
        DestroyPipeLocked();
        return nRet;
    }
    m_bStarted.store(true);
    ZT_LOG(ZT_LOG_INFO, strOwnerId.c_str(), "PipeEvent Forward start success.");
    return ZT_OK;
}

// The thread is joined before the pipe is destroyed, because it writes to m_hPipe without a lock.
// May be called repeatedly or without a start, as the helpers return on null handles. The records
// are cleared too, so a later start forwards nothing until events are added again.
uint32_t CPipeEventForward::Stop() {
    std::lock_guard<std::mutex> control(m_controlLock);
    m_bStarted.store(false);
    StopThreadLocked();
    DestroyPipeLocked();
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_records.clear();
    }
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.clear();
    }
    m_nSeq.store(0);
    return ZT_OK;
}

// The caller holds m_controlLock and must not be the sending thread, which would wait for itself.
// The join may last for a write in progress and the final one after it, each with a time-out of
// 3000 ms.
void CPipeEventForward::StopThreadLocked() {
    if (m_hThread == nullptr)
        return;
    {
        // Changed under the queue lock so that it cannot fall between the sender's test of its
        // wait condition and its sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_bRunning.store(false);
    }
    m_wake.notify_all();
    ZT_WaitForInfinite(m_hThread);
    ZT_CloseHandle(m_hThread);
    m_hThread = nullptr;
}

// Does nothing without a pipe, which lets Start use it as cleanup after a failed open too. The
// caller holds m_controlLock and has joined the thread.
void CPipeEventForward::DestroyPipeLocked() {
    if (m_hPipe == nullptr)
        return;
    if (ZT_PIPE_CloseClient(m_hPipe) != 0)
        ZT_LOG(ZT_LOG_ERROR, m_strOwnerId.c_str(), "Close Client failed, Error[%d]", errno);
    ZT_PIPE_Destory(m_hPipe);
    m_hPipe = nullptr;
    ZT_LOG(ZT_LOG_INFO, m_strOwnerId.c_str(), "Close Event pipe Client ");
}

// Records are keyed by event id, so adding an event twice replaces its record and leaves the
// number of records unchanged. The stored name is given a terminator in case the entry's name
// fills its field.
uint32_t CPipeEventForward::AddRegisterEventRecord(const EventSelectorEntry& entry) {
    std::lock_guard<std::mutex> lock(m_recordLock);
    EventSelectorEntry& slot = m_records[entry.nEventID];
    slot = entry;
    slot.chName[sizeof(slot.chName) - 1] = '\0';
    ZT_LOG(ZT_LOG_DEBUG, "", "CPipeEventForward AddRegisterEventRecord eventid [%d] name [%s] ",
           entry.nEventID, slot.chName);
    return ZT_OK;
}

// Events of this id that are already queued stay there; SendLoop looks the id up when it takes
// them and drops them then. The two locks are taken one after the other, not nested.
uint32_t CPipeEventForward::RemoveRegisterEventRecord(uint16_t nEventId) {
    size_t nQueued = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        nQueued = m_queue.size();
    }
    ZT_LOG(ZT_LOG_INFO, "",
           "[RemoveRegisterEventRecord] begin   ExistNode  [%llu]  RecvEventCount [%llu] "
           "ForwordEventCount[%llu]  DropEventCount[%llu] ",
           static_cast<unsigned long long>(nQueued),
           static_cast<unsigned long long>(m_nRecv.load()),
           static_cast<unsigned long long>(m_nForward.load()),
           static_cast<unsigned long long>(m_nDrop.load()));
    std::lock_guard<std::mutex> lock(m_recordLock);
    if (m_records.erase(nEventId) == 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "[RemoveRegisterEventRecord] key[%d], not exist.", nEventId);
        return ZT_E_INVALID_PARAM;
    }
    return ZT_OK;
}

uint32_t CPipeEventForward::GetRegisterEventRecordNum() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return static_cast<uint32_t>(m_records.size());
}

void CPipeEventForward::PushbackToDataList(const ZT_TS_EVENT_INFO& stInfo) {
    // A cheap first test without the lock. It is repeated under the lock, since StopThreadLocked
    // may have cleared the flag in between.
    if (!m_bRunning.load())
        return;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_bRunning.load())
            return;
        if (m_nRecv.load() == 0)
            ZT_LOG(ZT_LOG_INFO, "", "PipeEvent Forward begin put event to list.");
        // The oldest event makes room for the new one. As the size is tested before the push, the
        // list can reach kMaxQueued + 1 entries and then stays at that length.
        if (m_queue.size() > kMaxQueued) {
            m_nDrop.fetch_add(1);
            m_queue.pop_front();
            ZT_LOG(ZT_LOG_ERROR, "",
                   "Debug device Event data list is full, abandon a event ID[%d] name[%.127s]",
                   stInfo.nEventID, stInfo.EventName);
        }
        m_queue.push_back(stInfo);
        m_nRecv.fetch_add(1);
    }
    // Notified after the lock is released, so the woken sender does not run straight into it.
    m_wake.notify_one();
}

uint32_t CPipeEventForward::NextSequence() {
    // The first message after a start gets 1: the counter holds 0, fetch_add returns that 0, and
    // one is added.
    return m_nSeq.fetch_add(1) + 1;  // wraps to 0 after 0xFFFFFFFF
}

uint32_t CPipeEventForward::ThreadEntry(void* pArg) {
    auto* pSelf = static_cast<CPipeEventForward*>(pArg);
    ZT_LOG(ZT_LOG_INFO, pSelf->m_strOwnerId.c_str(),
           "debug device EventSendThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    pSelf->SendLoop();
    ZT_LOG(ZT_LOG_INFO, pSelf->m_strOwnerId.c_str(),
           "debug device EventSendThread End, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    return 0;
}

// Sends nCount entries that the caller has already placed behind the space for the head. Returns 0
// when everything was written; a negative result makes SendLoop give up the pipe.
int32_t CPipeEventForward::PipeSendEventInfo(uint8_t* pBuffer, uint32_t nCount) {
    ZT_PIPE_MSG_HEAD head;
    BuildPipeRequest(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_REGISTER_EVENT, m_nProcessId,
                     NextSequence(), &head);
    // The length in the head counts the entries only. For 3 events it is 3 * kEntry, while kHead +
    // 3 * kEntry bytes are written.
    head.nLength = nCount * kEntry;
    std::memcpy(pBuffer, &head, kHead);
    const uint32_t nSize = kHead + nCount * kEntry;
    uint32_t nWritten = 0;
    const int32_t rc = ZT_PIPE_Write(m_hPipe, pBuffer, nSize, &nWritten, kWriteTimeoutMs);
    if (rc != 0) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwnerId.c_str(), "Debug device event pipe send failed, Error[%d]",
               errno);
        return rc;
    }
    // A message cut short cannot be completed by a later write, which would start with a new head,
    // so it is treated like a broken pipe.
    if (nWritten != nSize) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwnerId.c_str(),
               "Debug device event pipe send error, bytesWrited [%u]  !=   bytesToWrite[%u] ",
               nWritten, nSize);
        return -1;
    }
    return 0;
}

// Body of the sending thread. Each round takes one event or waits for one, filters it, and adds it
// to the batch; the batch is sent when it is full or when kBatchWaitMs has passed since the last
// successful send.
void CPipeEventForward::SendLoop() {
    std::vector<uint8_t> batch(kHead + kPipeMaxEventsPerBatch * kEntry);
    const char* pId = m_strOwnerId.c_str();
    ZT_LOG(ZT_LOG_INFO, pId, "DebugEventSendThreadProc begin.");
    uint32_t nCount = 0;
    uint64_t nLastSend = NowMs();
    bool bBroken = false;
    auto send = [&]() {
        const int32_t rc = PipeSendEventInfo(batch.data(), nCount);
        if (rc == 0) {
            // Only events that were written completely are counted as forwarded.
            m_nForward.fetch_add(nCount);
            nCount = 0;
            nLastSend = NowMs();
        } else if (rc < 0) {
            // The tool is gone; a later forwarding request starts again.
            ZT_LOG(ZT_LOG_ERROR, pId, "DebugEventSendThreadProc pipeline break,and over .");
            nCount = 0;
            bBroken = true;
        }  // a time-out keeps the batch for the next send
    };
    while (m_bRunning.load() && !bBroken) {
        ZT_TS_EVENT_INFO info;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            if (m_queue.empty()) {
                // The wait is limited so that a partly filled batch goes out even if no further
                // event arrives. Stopping also ends it through the condition.
                m_wake.wait_for(lock, std::chrono::milliseconds(kBatchWaitMs),
                                [&] { return !m_bRunning.load() || !m_queue.empty(); });
            }
            if (m_queue.empty()) {
                // Released before the write, or a slow pipe would block the threads that push
                // events.
                lock.unlock();
                if (nCount > 0 && NowMs() - nLastSend >= kBatchWaitMs)
                    send();
                continue;
            }
            info = m_queue.front();
            m_queue.pop_front();
        }
        bool bForward = false;
        {
            // Looked up as the event is taken, not as it was pushed, so switching an event off
            // also affects those still queued.
            std::lock_guard<std::mutex> lock(m_recordLock);
            bForward = m_records.count(info.nEventID) != 0;
        }
        if (!bForward) {
            ZT_LOG(ZT_LOG_DEBUG, pId,
                   "DebugEventSendThreadProc nEventID[%d], no register, so no need send out.",
                   info.nEventID);
            continue;
        }
        FillEntry(info, reinterpret_cast<ZT_PIPE_EVENT_INFO*>(batch.data() + kHead) + nCount);
        ++nCount;
        // After a quiet spell nLastSend is already older than kBatchWaitMs, so a single event is
        // sent at once instead of waiting for company.
        if (nCount >= kPipeMaxEventsPerBatch || NowMs() - nLastSend >= kBatchWaitMs)
            send();
    }
    // A stop still sends the batch built so far. Events left in the queue are not sent; Stop or
    // the next Start clears them.
    if (nCount > 0 && !bBroken) {
        const uint32_t nLast = nCount;
        send();
        if (nCount == 0 && !bBroken)
            ZT_LOG(ZT_LOG_INFO, pId,
                   "DebugEventSendThreadProc pipeline send last event count [%u] .", nLast);
    }
    m_bRunning.store(false);
    // After a broken pipe this lets the next Start go past its early return, join this thread and
    // open a new pipe.
    m_bStarted.store(false);
    ZT_LOG(
        ZT_LOG_INFO, pId,
        "Quit Debug event pipe send thread and  m_nRecvEventCount [%llu]m_nForwordEventCount[%llu] "
        "m_nDropEventCount[%llu]  m_nSeq[%u] ",
        static_cast<unsigned long long>(m_nRecv.load()),
        static_cast<unsigned long long>(m_nForward.load()),
        static_cast<unsigned long long>(m_nDrop.load()), m_nSeq.load());
}

}  // namespace nsTessaro
