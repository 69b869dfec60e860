#include "Modules/Device/CamLDevice.h"

#include "Modules/LoadLibrary/CamLLoadLibrary.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CCamLDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_CAML_DEVICE_INFO& caml = pInfo->SpecialInfo.stCamLInfo;
    m_state.Bind(pInfo, caml.chModelName, sizeof(caml.chModelName), caml.chSerialNumber,
                 sizeof(caml.chSerialNumber));
    m_mediaProcess.Init(m_state.m_strLogTag);
    return ZT_OK;
}

EDeviceAccess CCamLDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* /*pInfo*/,
                                              uint32_t /*nAccessMode*/) {
    return EDeviceAccess::Unknown;
}

}  // namespace nsTessaro
