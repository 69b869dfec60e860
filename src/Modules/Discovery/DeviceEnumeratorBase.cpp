#include "Modules/Discovery/DeviceEnumeratorBase.h"

#include <string.h>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CDeviceEnumeratorBase::~CDeviceEnumeratorBase() {
    // A worker still outstanding uses this object: wait for it before the store goes.
    ScopedLock guard(&m_lock);
    if (m_hThread != nullptr) {
        ZT_WaitForInfinite(m_hThread);
        ZT_CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

uint32_t CDeviceEnumeratorBase::WorkerProc(void* pArg) {
    static_cast<CDeviceEnumeratorBase*>(pArg)->DoEnumDevices();
    return 0;
}

uint32_t CDeviceEnumeratorBase::EnumDevicesAsync() {
    ScopedLock guard(&m_lock);
    if (m_hThread != nullptr) {
        // The previous run was never collected; its results are dropped with it.
        ZT_WaitForInfinite(m_hThread);
        ZT_CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    const int32_t nLevel = ZT_THREAD_NORMAL;
    m_hThread = ZT_CreateThread(&nLevel, &CDeviceEnumeratorBase::WorkerProc, this);
    if (m_hThread == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_CreateThread failed");
        m_nResult = ZT_E_NO_RESOURCE;
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

uint32_t CDeviceEnumeratorBase::WaitEnumResult(ZT_TS_DEVICE_INFO_LIST* pList) {
    ScopedLock guard(&m_lock);
    if (m_hThread != nullptr) {
        ZT_WaitForInfinite(m_hThread);
        ZT_CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_nResult != ZT_OK) return m_nResult;
    if (pList == nullptr) return ZT_E_INVALID_PARAM;
    memset(pList, 0, sizeof(*pList));
    uint32_t nCount = m_nCount < ZT_MAX_DEVICE_NUM ? m_nCount : ZT_MAX_DEVICE_NUM;
    uint32_t nListed = 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(i);
        if (pInfo == nullptr) continue;
        pList->pDeviceInfo[nListed++] = pInfo;
    }
    pList->nDeviceNum = nListed;
    return ZT_OK;
}

}  // namespace nsTessaro
