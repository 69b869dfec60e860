/*
 * Runs one enumeration at a time on a worker thread and passes its records to the caller.
 * EnumDevicesAsync starts the worker, and WaitEnumResult waits for it and reads the count and
 * result it left behind. The thread handle tells whether a worker is outstanding, and the store is
 * read only after that worker was collected. A failed start is kept in m_nStartResult for the wait
 * that follows.
 */
#include "Modules/Discovery/DeviceEnumeratorBase.h"

#include <string.h>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// By now the derived part is gone, so a derived class whose worker uses its own members must
// collect it in its own destructor.
CDeviceEnumeratorBase::~CDeviceEnumeratorBase() {
    // A worker still outstanding uses this object: wait for it before the store goes.
    ScopedLock guard(&m_lock);
    CollectWorkerLocked(ZT_INFINITE);
}

uint32_t CDeviceEnumeratorBase::WorkerProc(void* pArg) {
    static_cast<CDeviceEnumeratorBase*>(pArg)->DoEnumDevices();
    return 0;
}

uint32_t CDeviceEnumeratorBase::GetWaitBoundMs() const {
    // Added in 64 bits so that a large margin cannot wrap to a short wait. The defaults give 1000
    // + 4000 = 5000 ms.
    uint64_t nBound = static_cast<uint64_t>(GetTransportTimeoutMs()) + m_nWaitMarginMs.load();
    // ZT_INFINITE must never come out of the sum.
    return nBound >= ZT_INFINITE ? ZT_INFINITE - 1 : static_cast<uint32_t>(nBound);
}

// The caller must hold m_lock. No thread counts as collected, and a time-out of 0 only polls.
bool CDeviceEnumeratorBase::CollectWorkerLocked(uint32_t nTimeoutMs) {
    if (m_hThread == nullptr)
        return true;
    uint32_t nWait = nTimeoutMs == ZT_INFINITE ? ZT_WaitForInfinite(m_hThread)
                                               : ZT_WaitForSingleObject(m_hThread, nTimeoutMs);
    // The handle is kept on a time-out, so a later call can still collect the worker.
    if (nWait != ZT_WAIT_OBJECT_0)
        return false;
    ZT_CloseHandle(m_hThread);
    m_hThread = nullptr;
    return true;
}

bool CDeviceEnumeratorBase::CollectWorker(uint32_t nTimeoutMs) {
    ScopedLock guard(&m_lock);
    return CollectWorkerLocked(nTimeoutMs);
}

uint32_t CDeviceEnumeratorBase::EnumDevicesAsync() {
    ScopedLock guard(&m_lock);
    m_nStartResult = ZT_OK;
    // A worker not yet collected is either done (its results are dropped) or a late one from a
    // timed-out run, which still owns the store: no new run until it ends.
    if (!CollectWorkerLocked(0)) {
        ZT_LOG(ZT_LOG_ERROR, "", "The previous enumeration has not ended yet, skipped");
        m_nStartResult = ZT_E_GC_TIMEOUT;
        return m_nStartResult;
    }
    const int32_t nLevel = ZT_THREAD_NORMAL;
    m_hThread = ZT_CreateThread(&nLevel, &CDeviceEnumeratorBase::WorkerProc, this);
    if (m_hThread == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_CreateThread failed");
        m_nStartResult = ZT_E_NO_RESOURCE;
        return m_nStartResult;
    }
    return ZT_OK;
}

uint32_t CDeviceEnumeratorBase::WaitEnumResult(ZT_TS_DEVICE_INFO_LIST* pList) {
    ScopedLock guard(&m_lock);
    if (m_nStartResult != ZT_OK)
        return m_nStartResult;
    const uint32_t nBound = GetWaitBoundMs();
    if (!CollectWorkerLocked(nBound)) {
        ZT_LOG(ZT_LOG_ERROR, "", "Enumeration did not end within %u ms, transport not answering",
               nBound);
        return ZT_E_GC_TIMEOUT;
    }
    if (m_nResult != ZT_OK)
        return m_nResult;
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    memset(pList, 0, sizeof(*pList));
    // Limits the count to the size of the caller's pointer array.
    uint32_t nCount = m_nCount < ZT_MAX_DEVICE_NUM ? m_nCount : ZT_MAX_DEVICE_NUM;
    uint32_t nListed = 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(i);
        if (pInfo == nullptr)
            continue;
        // Hands out pointers into the store, not copies: the next run overwrites these records.
        pList->pDeviceInfo[nListed++] = pInfo;
    }
    pList->nDeviceNum = nListed;
    return ZT_OK;
}

}  // namespace nsTessaro
