#include "Modules/Device/CamLDevice.h"

#include "Modules/LoadLibrary/CamLLoadLibrary.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

uint32_t CCamLDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_CAML_DEVICE_INFO& caml = pInfo->SpecialInfo.stCamLInfo;
    m_state.Bind(pInfo, caml.chModelName, sizeof(caml.chModelName), caml.chSerialNumber,
                 sizeof(caml.chSerialNumber));
    return ZT_OK;
}

int32_t CCamLDevice::OnDestroy() {
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

uint32_t CCamLDevice::GetGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* pLength,
                            bool /*bLengthOnly*/) {
    return CDeviceState::NoDescription(pLength);
}

uint32_t CCamLDevice::LocalUpgrade(const char* pFilePath) { return CDeviceState::NotSupported(pFilePath); }

uint32_t CCamLDevice::GetUpgradeProcess(uint32_t* pProgress) { return CDeviceState::NotSupported(pProgress); }

uint32_t CCamLDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* /*pErrorList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CCamLDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* /*pNodeList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CCamLDevice::OpenDevice(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) {
    return ZT_E_NOT_SUPPORTED;  // the transport's open fills the device skeleton
}

uint32_t CCamLDevice::CloseDevice() { return m_state.Close(); }

uint32_t CCamLDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) { return m_state.CopyInfo(pInfo); }

uint32_t CCamLDevice::GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) {
    if (pRequest == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Current device not support GetAllMatchInfo");
    return ZT_E_NOT_SUPPORTED;
}

bool CCamLDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* /*pInfo*/, uint32_t /*nAccessMode*/) {
    return false;
}

}  // namespace nsTessaro
