#include "Modules/Stream/ExceptionDispatch.h"

#include <new>

#include "Modules/Base/DeliveryThread.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

std::shared_ptr<CExceptionDispatch> CExceptionDispatch::Create(const std::string& strId,
                                                               const std::string& strSerialNumber) {
    CExceptionDispatch* pThis = new (std::nothrow) CExceptionDispatch(strId, strSerialNumber);
    if (pThis == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<CExceptionDispatch>(pThis, &CExceptionDispatch::Release);
}

void CExceptionDispatch::Release(CExceptionDispatch* pThis) {
    // Inside the callback the thread cannot wait for itself, and its loop still runs on the
    // object: it stops, and frees the object once its thread function is done with it.
    if (pThis->m_nSendThreadId.load() == ZT_GetCurrentThreadId()) {
        pThis->m_bFreeOnThreadEnd = true;
        pThis->Stop();
        return;
    }
    delete pThis;
}

CExceptionDispatch::CExceptionDispatch(const std::string& strId, const std::string& strSerialNumber)
    : m_strId(strId), m_strSerialNumber(strSerialNumber) {}

CExceptionDispatch::~CExceptionDispatch() {
    {
        ScopedLock guard(&m_stateLock);
        if (m_bFreeOnThreadEnd && m_hSendThread != nullptr) {
            // Run by the send thread itself as it ends: nothing to wait for.
            ZT_CloseHandle(m_hSendThread);
            m_hSendThread = nullptr;
            m_nSendThreadId.store(0);
        }
        StopLocked();
    }
    if (m_hTriggerExceptEvent != nullptr) {
        ZT_CloseHandle(m_hTriggerExceptEvent);
        m_hTriggerExceptEvent = nullptr;
    }
}

bool CExceptionDispatch::EnterState() {
    if (m_nSendThreadId.load() != ZT_GetCurrentThreadId()) {
        m_stateLock.Lock();
        return true;
    }
    // Inside the callback: the holder of the lock may be waiting for this very thread to end,
    // and would wait for ever for a call blocked on its lock.
    for (;;) {
        if (m_stateLock.TryLock()) {
            return true;
        }
        if (m_bJoining.load()) {
            return false;
        }
        ZT_Sleep(1);
    }
}

uint32_t CExceptionDispatch::SetExceptionCallback(StreamExceptionCallBack pCallback, void* pUser) {
    if (!EnterState()) {
        return ZT_OK;  // a cancel waiting for this callback follows and wins
    }
    const uint32_t nStatus = SetExceptionCallbackLocked(pCallback, pUser);
    m_stateLock.Unlock();
    return nStatus;
}

uint32_t CExceptionDispatch::SetExceptionCallbackLocked(StreamExceptionCallBack pCallback,
                                                        void* pUser) {
    if (pCallback == nullptr) {
        StopLocked();
        m_pCallback.store(nullptr);
        m_pUser.store(nullptr);
        return ZT_OK;
    }
    if (m_hTriggerExceptEvent == nullptr) {
        m_hTriggerExceptEvent = ZT_CreateEvent(0, 0);
        if (m_hTriggerExceptEvent == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Create TriggerExceptEvent failed, nRet[0x%x]",
                   ZT_E_NO_RESOURCE);
            return ZT_E_NO_RESOURCE;
        }
    }
    // A thread that stopped itself from inside its callback has ended (or is about to): collect
    // it so that a new one serves this registration.
    if (m_hSendThread != nullptr && m_bStop.load() &&
        m_nSendThreadId.load() != ZT_GetCurrentThreadId()) {
        JoinSendThreadLocked();
    }
    // Set before the thread starts, so that its first record already finds the callback; a
    // stop asked from inside the callback is taken back by this registration.
    m_pUser.store(pUser);
    m_pCallback.store(pCallback);
    m_bStop.store(false);
    if (m_hSendThread == nullptr) {
        const int32_t nLevel = ZT_THREAD_TIME_CRITICAL;
        m_hSendThread = ZT_CreateThread(&nLevel, &CExceptionDispatch::ExceptionSendThread, this);
        if (m_hSendThread == nullptr) {
            m_pCallback.store(nullptr);
            m_pUser.store(nullptr);
            ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Create ExceptionSendThread failed, nRet[0x%x]",
                   ZT_E_NO_RESOURCE);
            return ZT_E_NO_RESOURCE;
        }
    }
    m_bAccepting.store(true);
    return ZT_OK;
}

void CExceptionDispatch::Push(const ZT_TS_STREAM_EXCEPTION_INFO& stInfo) {
    // Not under m_stateLock: the transport's forward holds the stream's lock, which a callback
    // that closes the stream waits for while a cancel holds m_stateLock and joins that callback.
    // A stop clears the queue under m_queueLock after it ended acceptance: nothing stale stays.
    {
        ScopedLock queue(&m_queueLock);
        if (!m_bAccepting.load()) {
            return;
        }
        if (m_records.size() >= kMaxQueued) {
            m_records.pop_front();
            m_nDropped.fetch_add(1);
        }
        m_records.push_back(stInfo);
        m_nReceived.fetch_add(1);
    }
    // The event, made before acceptance began, lives as long as the object.
    ZT_SetEvent(m_hTriggerExceptEvent);
}

void CExceptionDispatch::Stop() {
    if (!EnterState()) {
        return;  // the cancel waiting for this callback stops it
    }
    StopLocked();
    m_stateLock.Unlock();
}

void CExceptionDispatch::JoinSendThreadLocked() {
    m_bJoining.store(true);
    ZT_WaitForInfinite(m_hSendThread);
    m_bJoining.store(false);
    ZT_CloseHandle(m_hSendThread);
    m_hSendThread = nullptr;
    m_nSendThreadId.store(0);
}

void CExceptionDispatch::StopLocked() {
    m_bAccepting.store(false);
    m_bStop.store(true);
    if (m_hTriggerExceptEvent != nullptr) {
        ZT_SetEvent(m_hTriggerExceptEvent);
    }
    // From inside the callback the thread cannot wait for itself: it ends once the callback
    // returns and a later stop from another thread collects it.
    if (m_hSendThread != nullptr && m_nSendThreadId.load() == ZT_GetCurrentThreadId()) {
        ScopedLock queue(&m_queueLock);
        m_records.clear();
        return;
    }
    if (m_hSendThread != nullptr) {
        JoinSendThreadLocked();
    }
    ScopedLock queue(&m_queueLock);
    m_records.clear();
}

uint32_t CExceptionDispatch::ExceptionSendThread(void* pArg) {
    auto* pThis = static_cast<CExceptionDispatch*>(pArg);
    const uint32_t nThreadId = ZT_GetCurrentThreadId();
    pThis->m_nSendThreadId.store(nThreadId);
    ZT_LOG(ZT_LOG_INFO, pThis->m_strId.c_str(), "ExceptionThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(nThreadId));
    {
        CDeliveryThreadScope delivery;
        pThis->ExceptionSendThreadProc();
    }
    ZT_LOG(ZT_LOG_INFO, pThis->m_strId.c_str(), "ExceptionThread End, ThreadId[%lu]",
           static_cast<unsigned long>(nThreadId));
    // A later thread given this id must not pass for the send thread.
    uint32_t nExpected = nThreadId;
    pThis->m_nSendThreadId.compare_exchange_strong(nExpected, 0);
    if (pThis->m_bFreeOnThreadEnd) {
        delete pThis;  // the last reference went inside the callback
    }
    return 0;
}

void CExceptionDispatch::ExceptionSendThreadProc() {
    while (!m_bStop.load()) {
        const uint32_t nWait = ZT_WaitForSingleObject(m_hTriggerExceptEvent, 500);
        if (nWait == ZT_WAIT_TIMEOUT) {
            continue;
        }
        if (nWait != ZT_WAIT_OBJECT_0) {
            ZT_LOG(ZT_LOG_DEBUG, m_strId.c_str(),
                   "DS Trigger ExceptionThread nWaitResult[%d], nRet[%d]", static_cast<int>(nWait),
                   0);
            continue;
        }
        if (m_bStop.load()) {
            break;
        }
        ZT_TS_STREAM_EXCEPTION_INFO stRecord;
        bool bHave = false;
        bool bMore = false;
        {
            ScopedLock queue(&m_queueLock);
            if (!m_records.empty()) {
                stRecord = m_records.front();
                m_records.pop_front();
                bHave = true;
                bMore = !m_records.empty();
            }
        }
        if (bMore) {
            ZT_SetEvent(m_hTriggerExceptEvent);
        }
        if (!bHave) {
            continue;
        }
        // Called without the queue lock, so that pushes never wait for the caller's code.
        StreamExceptionCallBack pCallback = m_pCallback.load();
        if (pCallback != nullptr && !m_bStop.load()) {
            pCallback(&stRecord, m_pUser.load());
            m_nDelivered.fetch_add(1);
        } else {
            m_nDropped.fetch_add(1);
        }
    }
    ZT_LOG(
        ZT_LOG_INFO, m_strId.c_str(),
        "ExceptionThreadProc End, nReceivedCount[%llu], nDeliveredCount[%llu], nDroppedCount[%llu]",
        static_cast<unsigned long long>(m_nReceived.load()),
        static_cast<unsigned long long>(m_nDelivered.load()),
        static_cast<unsigned long long>(m_nDropped.load()));
}

}  // namespace nsTessaro
