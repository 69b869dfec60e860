// Base of the per-transport enumerators: a store of reusable device records, one enumeration
// at a time on a worker thread of its own, and the hand-over of the filled records.
//
// The wait for a worker is bounded: a transport that never answers makes WaitEnumResult report
// ZT_E_GC_TIMEOUT instead of hanging the caller. The late worker keeps its object and its
// records; it is collected by a later call once it ends, and no new run starts before that.
#pragma once

#include <stdint.h>

#include <atomic>

#include "Modules/Discovery/InfoSlotArray.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

using CDeviceInfoStore = CInfoSlotArray<ZT_TS_DEVICE_INFO, ZT_MAX_DEVICE_NUM, 32>;

// Time-out of a transport whose own is not configurable (the producers' list updates).
constexpr uint32_t kDefaultTransportTimeoutMs = 1000;
// How long a worker may run beyond its transport's time-out before the wait gives up.
constexpr uint32_t kDefaultEnumWaitMarginMs = 4000;

class CDeviceEnumeratorBase {
  public:
    CDeviceEnumeratorBase() = default;
    virtual ~CDeviceEnumeratorBase();
    CDeviceEnumeratorBase(const CDeviceEnumeratorBase&) = delete;
    CDeviceEnumeratorBase& operator=(const CDeviceEnumeratorBase&) = delete;

    // Starts the worker. ZT_E_NO_RESOURCE when no thread could be made, ZT_E_GC_TIMEOUT while
    // the worker of an earlier timed-out run is still busy; the following WaitEnumResult then
    // reports the same.
    uint32_t EnumDevicesAsync();
    // Waits for the worker, at most its transport's time-out plus the margin, and hands over
    // the records of its run. ZT_E_GC_TIMEOUT when the worker did not end in time.
    uint32_t WaitEnumResult(ZT_TS_DEVICE_INFO_LIST* pList);
    // Collects an ended worker, waiting at most nTimeoutMs; false while one is still running.
    bool CollectWorker(uint32_t nTimeoutMs);

    void SetWaitMargin(uint32_t nMarginMs) { m_nWaitMarginMs.store(nMarginMs); }
    uint32_t GetWaitBoundMs() const;

    virtual uint32_t Init() { return ZT_OK; }
    virtual uint32_t DeInit() { return ZT_OK; }

  protected:
    // Runs on the worker: fills the store from slot 0 and sets m_nCount and m_nResult.
    virtual void DoEnumDevices() = 0;
    // The time-out the transport itself applies to one enumeration.
    virtual uint32_t GetTransportTimeoutMs() const { return kDefaultTransportTimeoutMs; }

    CDeviceInfoStore m_deviceInfos;
    uint32_t m_nCount = 0;
    uint32_t m_nResult = 0;

  private:
    static uint32_t WorkerProc(void* pArg);
    bool CollectWorkerLocked(uint32_t nTimeoutMs);

    ZT_HANDLE m_hThread = nullptr;
    // Status of the last start, owned by the callers (the worker never touches it).
    uint32_t m_nStartResult = ZT_OK;
    std::atomic<uint32_t> m_nWaitMarginMs{kDefaultEnumWaitMarginMs};
    CZTMutex m_lock;
};

}  // namespace nsTessaro
