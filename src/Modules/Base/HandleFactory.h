// Registry of handles: one entry per live object, each with a usage gate, so that calls may
// use a handle at the same time while its destruction waits for them and later calls fail.
// Two instances: device and interface handles, and stream handles.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <vector>

#include "Modules/Base/HandleObject.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

// Calls in flight on one handle, and the exclusive section of its destruction. The gate knows
// which threads its calls run on, so that a call made from inside another (a callback the
// outer call delivers) is never made to wait for that outer call. A call is left on the
// thread that entered it; one left elsewhere drops the oldest thread record instead.
// Lock order: the registry's list lock may be held while the gate's mutex is taken, never the
// other way round.
class CHandleUsageGate {
  public:
    // False when the call cannot be recorded (no memory): it has not entered then.
    bool Enter();
    void Leave();
    void BeginExclusive();
    void EndExclusive();
    // The calling thread is inside a call through this gate.
    bool EnteredByThisThread();
    // No call is in flight.
    bool Idle();

    // Waits for any other exclusive section to end; then, only while bStillWanted() holds
    // (checked under the gate's mutex), takes the section and, when bDrain, waits for the
    // calls in flight. Returns whether the section was taken.
    template <class Pred>
    bool BeginExclusiveIf(Pred bStillWanted, bool bDrain) {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_cvExclusiveEnded.wait(guard, [this] { return !m_bExclusive; });
        if (!bStillWanted()) {
            return false;
        }
        m_bExclusive = true;
        if (bDrain) {
            m_cvDrained.wait(guard, [this] { return m_vecInside.empty(); });
        }
        return true;
    }

  private:
    bool InsideLocked(std::thread::id self) const;

    std::mutex m_mutex;
    std::condition_variable m_cvExclusiveEnded;
    std::condition_variable m_cvDrained;
    std::vector<std::thread::id> m_vecInside;  // one per call in flight; under m_mutex
    bool m_bExclusive = false;
};

struct CHandleEntry {
    std::atomic<void*> m_pObject{nullptr};  // null: free for the next registration
    std::atomic<bool> m_bDestroying{false};
    CHandleUsageGate m_gate;
    // Changes with every object stored here, so a destroyer knows the object it set out for.
    std::atomic<uint64_t> m_nGeneration{0};
    bool m_bOwned = false;  // made by CreateHandle (torn down and deleted here); list lock
    // Generation of the object whose destroy, asked from a delivery thread, waits for the
    // last call in flight to leave; 0 when none. Claimed by exchange, so it runs once.
    std::atomic<uint64_t> m_nDeferredGeneration{0};
};

class CHandleFactory {
  public:
    CHandleFactory() = default;
    ~CHandleFactory();
    CHandleFactory(const CHandleFactory&) = delete;
    CHandleFactory& operator=(const CHandleFactory&) = delete;

    template <class T>
    uint32_t CreateHandle(void** phHandle);
    // The object as a T with its gate entered, or null with *pStatus set.
    template <class T>
    T* GetHandleObjAndLock(void* hHandle, uint32_t* pStatus);

    void* LockHandleObj(void* hHandle, uint32_t* pStatus);
    uint32_t UnlockHandleObj(void* hHandle);
    // Waits for the calls in flight, then tears the object down. From inside a call on the
    // same handle (a callback it delivers) it cannot wait for that call: ZT_E_BAD_STATE at once,
    // and the handle stays usable until it is destroyed from outside. From a delivery thread
    // (DeliveryThread.h) with calls in flight it answers ZT_OK at once: new calls are refused
    // from then on, and the last call in flight to leave tears the object down.
    uint32_t DestroyHandle(void* hHandle);
    uint32_t RegisterHandleObj(void* pObject);
    uint32_t UnregisterHandleObj(void* pObject);
    void DestroyAllHandles();
    void ReleaseAllHandles();
    // The calling thread is inside a call on one of the handles: a callback that the call
    // delivers, which must not tear down what the call still uses.
    bool CalledFromInsideAHandle();

    size_t GetEntryCount();

  private:
    uint32_t InsertObject(void* pObject, bool bOwned);
    // Finds the handle, enters its gate and checks it again; null with *pStatus on failure.
    void* EnterObject(void* hHandle, uint32_t* pStatus, bool* pbOwned);
    CHandleEntry* FindEntry(void* pObject);  // list lock held
    // Leaves a call, and finishes a destroy that waited for the last one.
    void LeaveEntry(CHandleEntry* pEntry, void* hHandle);
    // Drains the calls in flight and tears down the object of that generation, if the entry
    // still holds it; false when another teardown got it first.
    bool TearDown(CHandleEntry* pEntry, void* hHandle, uint64_t nGeneration);
    void ReleaseEntry(CHandleEntry* pEntry);
    static void LogException(const char* pFunction, const char* pFormat, const char* pWhat);

    CZTMutex m_listLock;
    std::vector<CHandleEntry*> m_vecEntries;
};

CHandleFactory* GetDeviceHandleFactory();
CHandleFactory* GetStreamHandleFactory();

template <class T>
uint32_t CHandleFactory::CreateHandle(void** phHandle) {
    static_assert(std::is_base_of_v<CHandleObject, T>, "handles name CHandleObject objects");
    if (phHandle == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    T* pObject = nullptr;
    try {
        pObject = new T();
    } catch (const std::exception& e) {
        LogException("nsTessaro::CHandleFactory::CreateHandle", "new T failed! Exception[%s]",
                     e.what());
        return ZT_E_NO_RESOURCE;
    }
    CHandleObject* pBase = pObject;
    if (pBase->OnCreate() != 0) {
        delete pBase;
        return ZT_E_NO_RESOURCE;
    }
    if (InsertObject(pBase, true) != ZT_OK) {
        pBase->OnDestroy();
        delete pBase;
        return ZT_E_NO_RESOURCE;
    }
    *phHandle = pBase;
    return ZT_OK;
}

template <class T>
T* CHandleFactory::GetHandleObjAndLock(void* hHandle, uint32_t* pStatus) {
    uint32_t nIgnored = ZT_OK;
    uint32_t* pOut = pStatus != nullptr ? pStatus : &nIgnored;
    bool bOwned = false;
    void* pObject = EnterObject(hHandle, pOut, &bOwned);
    if (pObject == nullptr) {
        return nullptr;
    }
    T* pTarget = nullptr;
    if (bOwned) {  // only registry-made objects are CHandleObjects
        try {
            pTarget = dynamic_cast<T*>(static_cast<CHandleObject*>(pObject));
        } catch (const std::exception& e) {
            LogException("nsTessaro::CHandleFactory::GetHandleObjAndLock",
                         "dynamic_cast handle failed! Exception[%s]", e.what());
        }
    }
    if (pTarget == nullptr) {
        *pOut = ZT_E_NOT_SUPPORTED;
        UnlockHandleObj(hHandle);
    }
    return pTarget;
}

}  // namespace nsTessaro
