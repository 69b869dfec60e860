#include "Modules/Device/DebugDevice.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

uint32_t CDebugDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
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
            m_state.Bind(pInfo, info.stUsb3VInfo.chModelName,
                         sizeof(info.stUsb3VInfo.chModelName), info.stUsb3VInfo.chSerialNumber,
                         sizeof(info.stUsb3VInfo.chSerialNumber));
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

int32_t CDebugDevice::OnDestroy() {
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

uint32_t CDebugDevice::GetGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* pLength,
                            bool /*bLengthOnly*/) {
    return CDeviceState::NoDescription(pLength);
}

uint32_t CDebugDevice::LocalUpgrade(const char* pFilePath) { return CDeviceState::NotSupported(pFilePath); }

uint32_t CDebugDevice::GetUpgradeProcess(uint32_t* pProgress) { return CDeviceState::NotSupported(pProgress); }

uint32_t CDebugDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* /*pErrorList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CDebugDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* /*pNodeList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CDebugDevice::OpenDevice(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) {
    return ZT_E_NOT_SUPPORTED;  // the transport's open fills the device skeleton
}

uint32_t CDebugDevice::CloseDevice() { return m_state.Close(); }

uint32_t CDebugDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) { return m_state.CopyInfo(pInfo); }

uint32_t CDebugDevice::GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) {
    if (pRequest == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Current device not support GetAllMatchInfo");
    return ZT_E_NOT_SUPPORTED;
}

}  // namespace nsTessaro
