#include "Modules/Device/GigEDevice.h"

#include "Modules/LoadLibrary/GigELoadLibrary.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "Modules/Device/MultiGrab.h"
#include "Modules/Stream/StreamGrab.h"

namespace nsTessaro {

namespace {
constexpr uint16_t ZT_GVCP_PORT = 3956;
constexpr uint32_t ZT_MAX_MULTI_CHANNELS = 32;
}  // namespace

CGigEDevice::CGigEDevice() {
    m_vecStreamGrab.reserve(16);
    m_vecStreamGrab.push_back(new CStreamGrab(this, 0));
}

CGigEDevice::~CGigEDevice() {
    for (CStreamGrab* pGrab : m_vecStreamGrab) {
        delete pGrab;
    }
}

uint32_t CGigEDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_GIGE_DEVICE_INFO& gige = pInfo->SpecialInfo.stGigEInfo;
    m_state.Bind(pInfo, gige.chModelName, sizeof(gige.chModelName), gige.chSerialNumber,
                 sizeof(gige.chSerialNumber));
    m_nControlPort = ZT_GVCP_PORT;
    m_vecStreamGrab[0]->Init();  // its stream arrives with the GigE transport
    return ZT_OK;
}

void CGigEDevice::ReleaseActionCommandResources() {}

int32_t CGigEDevice::OnDestroy() {
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

uint32_t CGigEDevice::GetGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/, uint32_t* pLength,
                            bool /*bLengthOnly*/) {
    return CDeviceState::NoDescription(pLength);
}

uint32_t CGigEDevice::LocalUpgrade(const char* pFilePath) { return CDeviceState::NotSupported(pFilePath); }

uint32_t CGigEDevice::GetUpgradeProcess(uint32_t* pProgress) { return CDeviceState::NotSupported(pProgress); }

uint32_t CGigEDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* /*pErrorList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CGigEDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* /*pNodeList*/) {
    return m_state.FeatureFileNotYet(pFileName);
}

uint32_t CGigEDevice::OpenDevice(uint32_t /*nAccessMode*/, uint16_t /*nSwitchoverKey*/) {
    return ZT_E_NOT_SUPPORTED;  // the transport's open fills the device skeleton
}

uint32_t CGigEDevice::CloseDevice() { return m_state.Close(); }

uint32_t CGigEDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) { return m_state.CopyInfo(pInfo); }

uint32_t CGigEDevice::GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) {
    if (pRequest == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return GetAllMatchInfoEx(pRequest, 0);
}

uint32_t CGigEDevice::GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t /*nChannel*/) {
    return pRequest == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
}

uint32_t CGigEDevice::GetOptimalPacketSize(int32_t* pSize, uint32_t /*nChannel*/) {
    return pSize == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
}

uint32_t CGigEDevice::SetLogDebugLevel(uint32_t nLevel) { return ZT_GEV_SetLogDebugLevel(nLevel); }

uint32_t CGigEDevice::SetGigELogPath(const char* pDirectory) {
    return pDirectory == nullptr ? ZT_E_INVALID_PARAM : ZT_GEV_SetGigELogPath(pDirectory);
}

bool CGigEDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* /*pInfo*/, uint32_t /*nAccessMode*/) {
    return false;
}

uint32_t CGigEDevice::GetStreamChannelNum(uint32_t* pCount) {
    if (pCount == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    if (!m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    *pCount = m_nChannelCount;
    return ZT_OK;
}

uint32_t CGigEDevice::GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) {
    ScopedLock guard(&m_state.m_deviceLock);
    if (ppGrab == nullptr || nIndex >= m_nChannelCount || nIndex >= m_vecStreamGrab.size()) {
        return ZT_E_INVALID_PARAM;
    }
    *ppGrab = m_vecStreamGrab[nIndex];
    return ZT_OK;
}

CStreamGrab* CGigEDevice::GetStreamGrab() { return m_vecStreamGrab[0]; }

uint32_t CGigEDevice::StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) {
    ScopedLock guard(&m_state.m_deviceLock);
    if (m_nChannelCount > ZT_MAX_MULTI_CHANNELS) {
        return ZT_E_NOT_SUPPORTED;
    }
    if (!m_vecMultiGrab.empty()) {
        return ZT_E_BAD_STATE;
    }
    for (uint32_t i = 0; i < m_nChannelCount && i < m_vecStreamGrab.size(); ++i) {
        if ((nChannelMask & (1u << i)) != 0) {
            m_vecMultiGrab.push_back(m_vecStreamGrab[i]);
        }
    }
    return StartGrabList(m_vecMultiGrab, pFailedChannel);
}

uint32_t CGigEDevice::StopMultiGrabbing() {
    ScopedLock guard(&m_state.m_deviceLock);
    return StopGrabList(m_vecMultiGrab);
}

uint32_t CGigEDevice::GetTLayerType() { return ZT_TLAYER_GIGE; }

uint32_t CGigEDevice::GetCtiIndex() { return ZT_NO_CTI_INDEX; }

bool CGigEDevice::IsCreatedByGenTL() { return false; }

}  // namespace nsTessaro
