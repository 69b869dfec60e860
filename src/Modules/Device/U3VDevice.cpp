#include "Modules/Device/U3VDevice.h"

#include "Modules/LoadLibrary/U3VLoadLibrary.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"
#include "Modules/Device/MultiGrab.h"

namespace nsTessaro {

uint32_t CU3VDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_U3V_DEVICE_INFO& u3v = pInfo->SpecialInfo.stUsb3VInfo;
    m_state.Bind(pInfo, u3v.chModelName, sizeof(u3v.chModelName), u3v.chSerialNumber,
                 sizeof(u3v.chSerialNumber));
    m_streamGrab.Init();
    return ZT_OK;
}

EDeviceAccess CU3VDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo,
                                             uint32_t /*nAccessMode*/) {
    // Only a missing library or entry is silent.
    if (pInfo == nullptr || LoadU3VAllFunctions() != ZT_OK ||
        g_pZT_U3V_IsDeviceAccessible.load() == nullptr) {
        return EDeviceAccess::Unknown;
    }
    ZT_U3V_LIB_DEVICE_INFO copy;
    static_assert(sizeof(copy) <= sizeof(pInfo->SpecialInfo), "USB3 library record");
    std::memcpy(&copy, &pInfo->SpecialInfo, sizeof(copy));
    return ZT_U3V_IsDeviceAccessible(&copy) ? EDeviceAccess::Accessible : EDeviceAccess::Held;
}

uint32_t CU3VDevice::GetStreamChannelNum(uint32_t* pCount) {
    if (pCount == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    *pCount = 1;
    return ZT_OK;
}

uint32_t CU3VDevice::GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) {
    if (ppGrab == nullptr || nIndex != 0) {
        return ZT_E_INVALID_PARAM;
    }
    *ppGrab = &m_streamGrab;
    return ZT_OK;
}

CStreamGrab* CU3VDevice::GetStreamGrab() {
    return &m_streamGrab;
}

uint32_t CU3VDevice::StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) {
    ScopedLock guard(&m_state.m_deviceLock);
    return StartSingleChannel(&m_streamGrab, nChannelMask, pFailedChannel);
}

uint32_t CU3VDevice::StopMultiGrabbing() {
    ScopedLock guard(&m_state.m_deviceLock);
    return StopSingleChannel(&m_streamGrab);
}

uint32_t CU3VDevice::GetTLayerType() {
    return ZT_TLAYER_USB3;
}

}  // namespace nsTessaro
