#include "Modules/Base/HandleFactory.h"

#include "Modules/Base/DeliveryThread.h"

namespace nsTessaro {

bool CHandleUsageGate::InsideLocked(std::thread::id self) const {
    for (const std::thread::id& id : m_vecInside) {
        if (id == self) {
            return true;
        }
    }
    return false;
}

bool CHandleUsageGate::Enter() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_mutex);
    // A call from inside one of this thread's calls goes in at once: an exclusive section
    // draining the outer call would otherwise wait for it for ever.
    if (!InsideLocked(self)) {
        m_cvExclusiveEnded.wait(guard, [this] { return !m_bExclusive; });
    }
    try {
        m_vecInside.push_back(self);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CHandleUsageGate::Leave() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_vecInside.empty()) {
        return;
    }
    size_t nAt = 0;  // the oldest record, when this thread has none
    for (size_t i = m_vecInside.size(); i-- > 0;) {
        if (m_vecInside[i] == self) {
            nAt = i;
            break;
        }
    }
    m_vecInside.erase(m_vecInside.begin() + static_cast<std::ptrdiff_t>(nAt));
    if (m_bExclusive && m_vecInside.empty()) {
        m_cvDrained.notify_one();
    }
}

bool CHandleUsageGate::Idle() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_vecInside.empty();
}

bool CHandleUsageGate::EnteredByThisThread() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return InsideLocked(std::this_thread::get_id());
}

void CHandleUsageGate::BeginExclusive() {
    BeginExclusiveIf([] { return true; }, true);
}

void CHandleUsageGate::EndExclusive() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bExclusive = false;
    }
    m_cvExclusiveEnded.notify_all();
}

CHandleFactory::~CHandleFactory() {
    // Objects are gone by now (shut-down clean-up); only the entries remain.
    for (CHandleEntry* pEntry : m_vecEntries) {
        delete pEntry;
    }
}

void CHandleFactory::LogException(const char* pFunction, const char* pFormat, const char* pWhat) {
    LogPrint(ZT_LOG_ERROR, __FILE__, __LINE__, pFunction, "", pFormat, pWhat);
}

CHandleEntry* CHandleFactory::FindEntry(void* pObject) {
    for (CHandleEntry* pEntry : m_vecEntries) {
        if (pEntry->m_pObject.load() == pObject) {
            return pEntry;
        }
    }
    return nullptr;
}

// The entry forgets its object before the object's memory is released, so the address can
// never be found in an entry once the allocator may hand it out again.
void CHandleFactory::ReleaseEntry(CHandleEntry* pEntry) {
    ScopedLock guard(&m_listLock);
    pEntry->m_pObject.store(nullptr);
}

uint32_t CHandleFactory::InsertObject(void* pObject, bool bOwned) {
    {
        ScopedLock guard(&m_listLock);
        if (FindEntry(pObject) != nullptr) {
            return ZT_E_INVALID_PARAM;  // an object lives in one entry only
        }
        for (CHandleEntry* pEntry : m_vecEntries) {
            if (pEntry->m_pObject.load() == nullptr) {
                pEntry->m_bOwned = bOwned;
                pEntry->m_nGeneration.fetch_add(1);
                pEntry->m_bDestroying.store(false);
                pEntry->m_pObject.store(pObject);
                return ZT_OK;
            }
        }
    }
    // No free entry: allocate outside the list lock.
    CHandleEntry* pEntry = new (std::nothrow) CHandleEntry;
    if (pEntry == nullptr) {
        return ZT_E_NO_RESOURCE;
    }
    pEntry->m_bOwned = bOwned;
    pEntry->m_nGeneration.store(1);
    pEntry->m_pObject.store(pObject);
    ScopedLock guard(&m_listLock);
    try {
        m_vecEntries.push_back(pEntry);
    } catch (const std::exception&) {
        delete pEntry;
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

void* CHandleFactory::EnterObject(void* hHandle, uint32_t* pStatus, bool* pbOwned) {
    if (hHandle == nullptr) {
        *pStatus = ZT_E_HANDLE;
        return nullptr;
    }
    CHandleEntry* pEntry = nullptr;
    uint64_t nGeneration = 0;
    {
        ScopedLock guard(&m_listLock);
        pEntry = FindEntry(hHandle);
        if (pEntry != nullptr) {
            nGeneration = pEntry->m_nGeneration.load();
            *pbOwned = pEntry->m_bOwned;
        }
    }
    // The gate is never waited on under the list lock.
    if (pEntry == nullptr || pEntry->m_bDestroying.load()) {
        *pStatus = ZT_E_HANDLE;
        return nullptr;
    }
    if (!pEntry->m_gate.Enter()) {
        *pStatus = ZT_E_NO_RESOURCE;
        return nullptr;
    }
    if (pEntry->m_bDestroying.load() || pEntry->m_pObject.load() != hHandle ||
        pEntry->m_nGeneration.load() != nGeneration) {
        LeaveEntry(pEntry, hHandle);
        *pStatus = ZT_E_HANDLE;
        return nullptr;
    }
    return hHandle;
}

void* CHandleFactory::LockHandleObj(void* hHandle, uint32_t* pStatus) {
    uint32_t nIgnored = ZT_OK;
    bool bOwned = false;
    return EnterObject(hHandle, pStatus != nullptr ? pStatus : &nIgnored, &bOwned);
}

uint32_t CHandleFactory::UnlockHandleObj(void* hHandle) {
    if (hHandle == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    CHandleEntry* pEntry = nullptr;
    {
        ScopedLock guard(&m_listLock);
        pEntry = FindEntry(hHandle);
    }
    if (pEntry == nullptr) {
        return ZT_E_HANDLE;
    }
    LeaveEntry(pEntry, hHandle);
    return ZT_OK;
}

void CHandleFactory::LeaveEntry(CHandleEntry* pEntry, void* hHandle) {
    pEntry->m_gate.Leave();
    if (pEntry->m_nDeferredGeneration.load() == 0 || !pEntry->m_gate.Idle()) {
        return;
    }
    const uint64_t nGeneration = pEntry->m_nDeferredGeneration.exchange(0);
    if (nGeneration != 0) {
        TearDown(pEntry, hHandle, nGeneration);
    }
}

bool CHandleFactory::TearDown(CHandleEntry* pEntry, void* hHandle, uint64_t nGeneration) {
    // Waits for a destruction already running on this entry, then for the calls in flight.
    // When that destruction finished first, the entry may hold a new object by now: only the
    // object of that generation is ever torn down here.
    const bool bMine = pEntry->m_gate.BeginExclusiveIf(
        [&] {
            return pEntry->m_pObject.load() == hHandle &&
                   pEntry->m_nGeneration.load() == nGeneration;
        },
        true);
    if (!bMine) {
        return false;
    }
    CHandleObject* pObject = static_cast<CHandleObject*>(hHandle);
    pObject->OnDestroy();
    ReleaseEntry(pEntry);
    delete pObject;
    pEntry->m_gate.EndExclusive();
    return true;
}

uint32_t CHandleFactory::DestroyHandle(void* hHandle) {
    if (hHandle == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    CHandleEntry* pEntry = nullptr;
    uint64_t nGeneration = 0;
    bool bFirst = false;
    bool bInside = false;
    {
        ScopedLock guard(&m_listLock);
        pEntry = FindEntry(hHandle);
        if (pEntry == nullptr) {
            return ZT_E_HANDLE;
        }
        if (!pEntry->m_bOwned) {
            return ZT_E_NOT_SUPPORTED;  // registered by its owner, who also releases it
        }
        // Waiting for the calls in flight would wait for this thread's own call.
        bInside = pEntry->m_gate.EnteredByThisThread();
        if (!bInside) {
            nGeneration = pEntry->m_nGeneration.load();
            // Marked while the entry is known to hold this very object.
            bFirst = !pEntry->m_bDestroying.exchange(true);
        }
    }
    if (bInside) {
        ZT_LOG(ZT_LOG_ERROR, "", "Destroy from inside a call on the same handle, Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // New calls are refused from here on; the ones in flight are told to end their waits.
    // Entered like a call, so that no other teardown frees the object meanwhile.
    if (bFirst && pEntry->m_gate.Enter()) {
        if (pEntry->m_pObject.load() == hHandle && pEntry->m_nGeneration.load() == nGeneration) {
            static_cast<CHandleObject*>(hHandle)->OnDestroyBegin();
        }
        pEntry->m_gate.Leave();
    }
    if (IsDeliveryThread()) {
        // A call in flight may wait for this very thread (a stop joining the thread that runs
        // this callback): never wait for one here.
        if (!bFirst) {
            return ZT_OK;  // the destroy under way finishes it
        }
        if (!pEntry->m_gate.Idle()) {
            pEntry->m_nDeferredGeneration.store(nGeneration);
            if (!pEntry->m_gate.Idle()) {
                ZT_LOG(ZT_LOG_INFO, "",
                       "Destroy from a callback thread, finished by the last call in flight");
                return ZT_OK;
            }
            // They all left meanwhile: finish here, unless a leaving call already does.
            if (pEntry->m_nDeferredGeneration.exchange(0) == 0) {
                return ZT_OK;
            }
        }
    }
    TearDown(pEntry, hHandle, nGeneration);
    return ZT_OK;
}

uint32_t CHandleFactory::RegisterHandleObj(void* pObject) {
    if (pObject == nullptr) {
        return ZT_E_HANDLE;
    }
    return InsertObject(pObject, false);
}

uint32_t CHandleFactory::UnregisterHandleObj(void* pObject) {
    if (pObject == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    CHandleEntry* pEntry = nullptr;
    uint64_t nGeneration = 0;
    {
        ScopedLock guard(&m_listLock);
        pEntry = FindEntry(pObject);
        if (pEntry == nullptr) {
            return ZT_E_HANDLE;
        }
        if (pEntry->m_bOwned) {
            return ZT_E_NOT_SUPPORTED;  // registry-made objects go through DestroyHandle
        }
        nGeneration = pEntry->m_nGeneration.load();
        pEntry->m_bDestroying.store(true);
    }
    const bool bMine = pEntry->m_gate.BeginExclusiveIf(
        [&] {
            return pEntry->m_pObject.load() == pObject &&
                   pEntry->m_nGeneration.load() == nGeneration;
        },
        true);
    if (!bMine) {
        return ZT_OK;
    }
    ReleaseEntry(pEntry);
    pEntry->m_gate.EndExclusive();
    return ZT_OK;
}

void CHandleFactory::DestroyAllHandles() {
    // One object at a time, its teardown outside the list lock: a teardown may join a thread
    // that is itself looking a handle up. Calls in flight are not waited for (shut-down runs
    // when no call is inside a device handle); a destruction in progress is.
    for (;;) {
        CHandleEntry* pEntry = nullptr;
        void* pObject = nullptr;
        uint64_t nGeneration = 0;
        {
            ScopedLock guard(&m_listLock);
            for (CHandleEntry* pCandidate : m_vecEntries) {
                if (pCandidate->m_bOwned && pCandidate->m_pObject.load() != nullptr) {
                    pEntry = pCandidate;
                    break;
                }
            }
            if (pEntry == nullptr) {
                return;
            }
            pObject = pEntry->m_pObject.load();
            nGeneration = pEntry->m_nGeneration.load();
            pEntry->m_bDestroying.store(true);
        }
        const bool bMine = pEntry->m_gate.BeginExclusiveIf(
            [&] {
                return pEntry->m_pObject.load() == pObject &&
                       pEntry->m_nGeneration.load() == nGeneration;
            },
            false);
        if (!bMine) {
            continue;
        }
        CHandleObject* pHandleObject = static_cast<CHandleObject*>(pObject);
        pHandleObject->OnDestroy();
        ReleaseEntry(pEntry);
        delete pHandleObject;
        pEntry->m_gate.EndExclusive();
    }
}

void CHandleFactory::ReleaseAllHandles() {
    for (;;) {
        void* pObject = nullptr;
        {
            ScopedLock guard(&m_listLock);
            for (CHandleEntry* pCandidate : m_vecEntries) {
                if (!pCandidate->m_bOwned && pCandidate->m_pObject.load() != nullptr) {
                    pObject = pCandidate->m_pObject.load();
                    break;
                }
            }
        }
        if (pObject == nullptr) {
            return;
        }
        UnregisterHandleObj(pObject);
    }
}

bool CHandleFactory::CalledFromInsideAHandle() {
    ScopedLock guard(&m_listLock);
    for (CHandleEntry* pEntry : m_vecEntries) {
        if (pEntry->m_pObject.load() != nullptr && pEntry->m_gate.EnteredByThisThread()) {
            return true;
        }
    }
    return false;
}

size_t CHandleFactory::GetEntryCount() {
    ScopedLock guard(&m_listLock);
    return m_vecEntries.size();
}

// Both never destroyed: threads of the library may still look handles up at process exit.
CHandleFactory* GetDeviceHandleFactory() {
    static CHandleFactory* s_pFactory = new CHandleFactory;
    return s_pFactory;
}

CHandleFactory* GetStreamHandleFactory() {
    static CHandleFactory* s_pFactory = new CHandleFactory;
    return s_pFactory;
}

}  // namespace nsTessaro
