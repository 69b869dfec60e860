// The GigE Vision camera's description: located through the first bootstrap URL, fetched
// from the machine-wide cache or the camera's memory, and handed to callers unzipped.
#include "Modules/Device/GigEDevice.h"

#include <cstring>
#include <string_view>

#include "Modules/Base/Common.h"
#include "Modules/Device/DeviceXmlCache.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// First URL register of the GigE Vision bootstrap registers and its size.
constexpr uint64_t ZT_GEV_FIRST_URL_ADDRESS = 0x200;
constexpr uint32_t ZT_GEV_URL_SIZE = 512;
}  // namespace

uint32_t CGigEDevice::ParseXmlURL(const char* pText, XmlURLInfo* pInfo) {
    // Never past the URL register, whatever the caller's text holds.
    return ParseLocalXmlURL(pText, ZT_GEV_URL_SIZE, pInfo);
}

uint32_t CGigEDevice::GetXmlURLInfo(XmlURLInfo* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // One byte more than the register: the text always ends inside the buffer.
    char chUrl[ZT_GEV_URL_SIZE + 1] = {};
    uint32_t nStatus = m_port.ReadMem(chUrl, ZT_GEV_FIRST_URL_ADDRESS, ZT_GEV_URL_SIZE);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Read URL info failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    nStatus = ParseXmlURL(chUrl, pInfo);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ParseXmlURL URL info failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    m_strXmlUrlText.assign(chUrl, strnlen(chUrl, ZT_GEV_URL_SIZE));
    return ZT_OK;
}

uint32_t CGigEDevice::GetXmlCacheInfo(const XmlURLInfo* pInfo, XmlCacheKey* pKey) {
    if (pInfo == nullptr || pKey == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_GIGE_DEVICE_INFO& gige = m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo;
    pKey->deviceA.assign(
        gige.chManufacturerSpecificInfo,
        strnlen(gige.chManufacturerSpecificInfo, sizeof(gige.chManufacturerSpecificInfo)));
    pKey->transportTag = "GEV";
    pKey->deviceB.assign(gige.chModelName, strnlen(gige.chModelName, sizeof(gige.chModelName)));
    pKey->deviceC.assign(gige.chDeviceVersion,
                         strnlen(gige.chDeviceVersion, sizeof(gige.chDeviceVersion)));
    pKey->schemaVersion = std::to_string(1) + "." + std::to_string(0);
    pKey->xmlVersion = std::to_string(1) + "." + std::to_string(0) + "." + std::to_string(0);
    pKey->fileType = pInfo->nFileType == 1 ? 1 : 0;
    pKey->xmlLength = pInfo->nLength;
    // The location text tells descriptions of one model and version apart (another file name
    // or place in memory is another description), so a changed one is not taken from the cache.
    pKey->contentId = m_strXmlUrlText;
    return ZT_OK;
}

uint32_t CGigEDevice::GetXmlInfo() {
    XmlURLInfo stUrl;
    uint32_t nStatus = GetXmlURLInfo(&stUrl);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "GetXmlURLInfo failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    // The camera's length sizes the description buffer: bounded before it does.
    if (stUrl.nLength == 0 || stUrl.nLength > kMaxXmlDescriptionLength) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Invalid xml length in URL, nLength[0x%x], nRet[0x%x]",
               stUrl.nLength, ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    XmlCacheKey key;
    nStatus = GetXmlCacheInfo(&stUrl, &key);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "GetXmlCacheInfo failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    bool bNew = false;
    nStatus = FetchDescription(m_state.Tag(), stUrl, key,
                               "Get GenICamXML From local File, len [0x%x] Type[%d]", m_port,
                               m_xmlCacheInfo, &m_nXmlLength, &bNew);
    if (nStatus == ZT_OK && bNew) {
        m_state.m_bXmlLoaded.store(false);  // a new description must be loaded
    }
    return nStatus;
}

uint32_t CGigEDevice::GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                    bool bLengthOnly) {
    ScopedLock guard(&m_state.m_deviceLock);
    return CopyGenICamXML(pBuffer, nSize, pLength, bLengthOnly);
}

uint32_t CGigEDevice::CopyGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                     bool bLengthOnly) {
    if (pLength == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return CopyDescription(m_state.Tag(), m_xmlCacheInfo, m_nXmlLength, pBuffer, nSize, pLength,
                           bLengthOnly);
}

}  // namespace nsTessaro
