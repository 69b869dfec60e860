// Base of the per-transport enumerators: a store of reusable device records, one enumeration
// at a time on a worker thread of its own, and the hand-over of the filled records.
#pragma once

#include <stdint.h>

#include "Modules/Discovery/InfoSlotArray.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

using CDeviceInfoStore = CInfoSlotArray<ZT_TS_DEVICE_INFO, ZT_MAX_DEVICE_NUM, 32>;

class CDeviceEnumeratorBase {
public:
    CDeviceEnumeratorBase() = default;
    virtual ~CDeviceEnumeratorBase();
    CDeviceEnumeratorBase(const CDeviceEnumeratorBase&) = delete;
    CDeviceEnumeratorBase& operator=(const CDeviceEnumeratorBase&) = delete;

    // Starts the worker. ZT_E_NO_RESOURCE when no thread could be made; the following
    // WaitEnumResult then reports the same.
    uint32_t EnumDevicesAsync();
    // Waits for the worker and hands over the records of its run.
    uint32_t WaitEnumResult(ZT_TS_DEVICE_INFO_LIST* pList);

    virtual uint32_t Init() { return ZT_OK; }
    virtual uint32_t DeInit() { return ZT_OK; }

protected:
    // Runs on the worker: fills the store from slot 0 and sets m_nCount and m_nResult.
    virtual void DoEnumDevices() = 0;

    CDeviceInfoStore m_deviceInfos;
    uint32_t m_nCount = 0;
    uint32_t m_nResult = 0;

private:
    static uint32_t WorkerProc(void* pArg);

    ZT_HANDLE m_hThread = nullptr;
    CZTMutex m_lock;
};

}  // namespace nsTessaro
