#include "Modules/Device/DebugDevice.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CDebugDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    const uint32_t nStatus = Bind(pInfo);
    if (nStatus == ZT_OK) {
        m_mediaProcess.Init(m_state.m_strLogTag);
    }
    return nStatus;
}

uint32_t CDebugDevice::Bind(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const auto& info = pInfo->SpecialInfo;
    switch (pInfo->nTLayerType) {
        case ZT_TLAYER_GIGE:
            m_state.Bind(pInfo, info.stGigEInfo.chModelName, sizeof(info.stGigEInfo.chModelName),
                         info.stGigEInfo.chSerialNumber, sizeof(info.stGigEInfo.chSerialNumber));
            return ZT_OK;
        case ZT_TLAYER_USB3:
            m_state.Bind(pInfo, info.stUsb3VInfo.chModelName, sizeof(info.stUsb3VInfo.chModelName),
                         info.stUsb3VInfo.chSerialNumber, sizeof(info.stUsb3VInfo.chSerialNumber));
            return ZT_OK;
        case ZT_TLAYER_CAML:
            m_state.Bind(pInfo, info.stCamLInfo.chModelName, sizeof(info.stCamLInfo.chModelName),
                         info.stCamLInfo.chSerialNumber, sizeof(info.stCamLInfo.chSerialNumber));
            return ZT_OK;
        case ZT_TLAYER_FG_GIGE:
        case ZT_TLAYER_FG_CAML:
        case ZT_TLAYER_FG_CXP:
        case ZT_TLAYER_FG_XOF:
            m_state.Bind(pInfo, info.stFGInfo.chModelName, sizeof(info.stFGInfo.chModelName),
                         info.stFGInfo.chSerialNumber, sizeof(info.stFGInfo.chSerialNumber));
            return ZT_OK;
        default:
            return ZT_E_NOT_SUPPORTED;
    }
}

}  // namespace nsTessaro
