#include "Modules/Device/GenTLDevice.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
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

bool CGenTLDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* /*pInfo*/,
                                      uint32_t /*nAccessMode*/) {
    return false;
}

int32_t CGenTLDevice::OnDestroy() {
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

uint32_t CGenTLDevice::GetGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* pLength,
                            bool /*bLengthOnly*/) {
    return CDeviceState::NoDescription(pLength);
}

uint32_t CGenTLDevice::LocalUpgrade(const char* pFilePath) { return CDeviceState::NotSupported(pFilePath); }

uint32_t CGenTLDevice::GetUpgradeProcess(uint32_t* pProgress) { return CDeviceState::NotSupported(pProgress); }

uint32_t CGenTLDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* /*pErrorList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CGenTLDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* /*pNodeList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CGenTLDevice::OpenDevice(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) {
    return ZT_E_NOT_SUPPORTED;  // the transport's open fills the device skeleton
}

uint32_t CGenTLDevice::CloseDevice() { return m_state.Close(); }

uint32_t CGenTLDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) { return m_state.CopyInfo(pInfo); }

uint32_t CGenTLDevice::GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) {
    if (pRequest == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return GetAllMatchInfoEx(pRequest, 0);
}

uint32_t CGenTLDevice::GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t /*nChannel*/) {
    return pRequest == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
}

uint32_t CGenTLDevice::GetOptimalPacketSize(int32_t* pSize, uint32_t /*nChannel*/) {
    return pSize == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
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
