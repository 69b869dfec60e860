#include "Modules/Device/U3VDevice.h"

#include "Modules/LoadLibrary/U3VLoadLibrary.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "Modules/Device/MultiGrab.h"

namespace nsTessaro {

uint32_t CU3VDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_U3V_DEVICE_INFO& u3v = pInfo->SpecialInfo.stUsb3VInfo;
    m_state.Bind(pInfo, u3v.chModelName, sizeof(u3v.chModelName), u3v.chSerialNumber,
                 sizeof(u3v.chSerialNumber));
    m_streamGrab.Init();  // its stream arrives with the USB3 Vision transport
    return ZT_OK;
}

int32_t CU3VDevice::OnDestroy() {
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

uint32_t CU3VDevice::GetGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* pLength,
                            bool /*bLengthOnly*/) {
    return CDeviceState::NoDescription(pLength);
}

uint32_t CU3VDevice::LocalUpgrade(const char* pFilePath) { return CDeviceState::NotSupported(pFilePath); }

uint32_t CU3VDevice::GetUpgradeProcess(uint32_t* pProgress) { return CDeviceState::NotSupported(pProgress); }

uint32_t CU3VDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* /*pErrorList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CU3VDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* /*pNodeList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CU3VDevice::OpenDevice(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) {
    return ZT_E_NOT_SUPPORTED;  // the transport's open fills the device skeleton
}

uint32_t CU3VDevice::CloseDevice() { return m_state.Close(); }

uint32_t CU3VDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) { return m_state.CopyInfo(pInfo); }

uint32_t CU3VDevice::GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) {
    if (pRequest == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return GetAllMatchInfoEx(pRequest, 0);
}

uint32_t CU3VDevice::GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t /*nChannel*/) {
    return pRequest == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
}

uint32_t CU3VDevice::GetOptimalPacketSize(int32_t* pSize, uint32_t /*nChannel*/) {
    return pSize == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
}

bool CU3VDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* /*pInfo*/, uint32_t /*nAccessMode*/) {
    return false;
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

CStreamGrab* CU3VDevice::GetStreamGrab() { return &m_streamGrab; }

uint32_t CU3VDevice::StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) {
    ScopedLock guard(&m_state.m_deviceLock);
    return StartSingleChannel(&m_streamGrab, nChannelMask, pFailedChannel);
}

uint32_t CU3VDevice::StopMultiGrabbing() {
    ScopedLock guard(&m_state.m_deviceLock);
    return StopSingleChannel(&m_streamGrab);
}

uint32_t CU3VDevice::GetTLayerType() { return ZT_TLAYER_USB3; }

uint32_t CU3VDevice::GetCtiIndex() { return ZT_NO_CTI_INDEX; }

bool CU3VDevice::IsCreatedByGenTL() { return false; }

}  // namespace nsTessaro
