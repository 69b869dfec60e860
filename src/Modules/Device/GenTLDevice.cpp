#include "Modules/Device/GenTLDevice.h"

#include "Tessaro/ZtErrorCode.h"
#include "Modules/Device/MultiGrab.h"

namespace nsTessaro {

uint32_t CGenTLDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_FG_DEVICE_INFO& fg = pInfo->SpecialInfo.stFGInfo;
    m_state.Bind(pInfo, fg.chModelName, sizeof(fg.chModelName), fg.chSerialNumber,
                 sizeof(fg.chSerialNumber));
    m_bCreatedByGenTL = false;
    m_nTLayerType = pInfo->nTLayerType;
    m_streamGrab.Init();  // its stream arrives with the GenTL producers
    return ZT_OK;
}

EDeviceAccess CGenTLDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* /*pInfo*/,
                                               uint32_t /*nAccessMode*/) {
    return EDeviceAccess::Unknown;
}

uint32_t CGenTLDevice::GetStreamChannelNum(uint32_t* pCount) {
    if (pCount == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    *pCount = 1;
    return ZT_OK;
}

uint32_t CGenTLDevice::GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) {
    if (ppGrab == nullptr || nIndex != 0) {
        return ZT_E_INVALID_PARAM;
    }
    *ppGrab = &m_streamGrab;
    return ZT_OK;
}

CStreamGrab* CGenTLDevice::GetStreamGrab() { return &m_streamGrab; }

uint32_t CGenTLDevice::StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) {
    ScopedLock guard(&m_state.m_deviceLock);
    return StartSingleChannel(&m_streamGrab, nChannelMask, pFailedChannel);
}

uint32_t CGenTLDevice::StopMultiGrabbing() {
    ScopedLock guard(&m_state.m_deviceLock);
    return StopSingleChannel(&m_streamGrab);
}

uint32_t CGenTLDevice::GetTLayerType() { return m_nTLayerType; }

uint32_t CGenTLDevice::GetCtiIndex() { return m_nCtiIndex; }

bool CGenTLDevice::IsCreatedByGenTL() { return m_bCreatedByGenTL; }

}  // namespace nsTessaro
