// The GigE Vision camera's description: located through the first bootstrap URL, fetched
// from the machine-wide cache or the camera's memory, and handed to callers unzipped.
#include "Modules/Device/GigEDevice.h"

#include <cstring>
#include <string_view>

#include "Modules/Base/Common.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// First URL register of the GigE Vision bootstrap registers and its size.
constexpr uint64_t ZT_GEV_FIRST_URL_ADDRESS = 0x200;
constexpr uint32_t ZT_GEV_URL_SIZE = 512;
constexpr size_t ZT_URL_PREFIX_LENGTH = 6;     // "Local:"
constexpr size_t ZT_URL_EXTENSION_LENGTH = 4;  // ".zip", ".xml"

// A hexadecimal number of at most 32 bits with an optional "0x"; none gives 0. False when it
// does not fit in 32 bits.
bool ReadHex32(std::string_view text, size_t& nPos, uint32_t& nValue) {
    if (nPos + 1 < text.size() && text[nPos] == '0' &&
        (text[nPos + 1] == 'x' || text[nPos + 1] == 'X')) {
        nPos += 2;
    }
    uint64_t nAccumulated = 0;
    for (; nPos < text.size(); ++nPos) {
        const char c = text[nPos];
        uint32_t nDigit;
        if (c >= '0' && c <= '9') {
            nDigit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            nDigit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            nDigit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        nAccumulated = nAccumulated * 16 + nDigit;
        if (nAccumulated > 0xFFFFFFFFull) {
            return false;
        }
    }
    nValue = static_cast<uint32_t>(nAccumulated);
    return true;
}

}  // namespace

uint32_t CGigEDevice::ParseXmlURL(const char* pText, XmlURLInfo* pInfo) {
    if (pText == nullptr || pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Never past the URL register, whatever the caller's text holds.
    const std::string_view text(pText, strnlen(pText, ZT_GEV_URL_SIZE));
    size_t nPrefix = text.find("Local:");
    if (nPrefix == std::string_view::npos) {
        nPrefix = text.find("local:");
    }
    if (nPrefix == std::string_view::npos) {
        return ZT_E_NO_RESOURCE;
    }
    pInfo->nReserved = 0;
    const std::string strText(text);
    const size_t nZip = text.find(".zip");
    const size_t nXml = text.find(".xml");
    const size_t nExtension = nZip != std::string_view::npos ? nZip : nXml;
    const size_t nNameStart = nPrefix + ZT_URL_PREFIX_LENGTH;
    // An extension before the prefix names no file of this location.
    if (nExtension == std::string_view::npos || nExtension < nNameStart) {
        ZT_LOG(ZT_LOG_ERROR, "", "Cannot find extention in URL, chURL[%s], nRet[%d]",
               strText.c_str(), static_cast<int>(ZT_E_NO_RESOURCE));
        return ZT_E_NO_RESOURCE;
    }
    const size_t nNameEnd = nExtension + ZT_URL_EXTENSION_LENGTH;
    if (nNameEnd - nNameStart >= sizeof(pInfo->chName)) {
        ZT_LOG(ZT_LOG_ERROR, "", "XML file name too long in URL, chURL[%s], nRet[%d]",
               strText.c_str(), static_cast<int>(ZT_E_NO_RESOURCE));
        return ZT_E_NO_RESOURCE;
    }
    pInfo->nFileType = nZip != std::string_view::npos ? 1 : 0;
    std::memset(pInfo->chName, 0, sizeof(pInfo->chName));
    std::memcpy(pInfo->chName, text.data() + nNameStart, nNameEnd - nNameStart);
    size_t nPos = nNameEnd;
    uint32_t nAddress = 0;
    uint32_t nLength = 0;
    bool bFits = true;
    if (nPos < text.size() && text[nPos] == ';') {
        ++nPos;
        bFits = ReadHex32(text, nPos, nAddress);
        if (bFits && nPos < text.size() && text[nPos] == ';') {
            ++nPos;
            bFits = ReadHex32(text, nPos, nLength);
        }
    }
    if (!bFits) {
        ZT_LOG(ZT_LOG_ERROR, "", "Invalid address or length in URL, chURL[%s], nRet[%d]",
               strText.c_str(), static_cast<int>(ZT_E_NO_RESOURCE));
        return ZT_E_NO_RESOURCE;
    }
    pInfo->nAddress = nAddress;
    pInfo->nLength = nLength;
    return ZT_OK;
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
    if (m_xmlCacheInfo.IsSameKey(key)) {
        return ZT_OK;  // the description already held, and the node map built from it, stay
    }
    nStatus = m_xmlCacheInfo.Init(key);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "XmlCacheInfo init failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    m_nXmlLength = stUrl.nLength;
    if (m_xmlCacheInfo.ReadCacheFile() == ZT_OK) {
        m_xmlCacheInfo.UpdateFlags(true, false);
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get GenICamXML From local File, len [0x%x] Type[%d]",
               stUrl.nLength, static_cast<int>(stUrl.nFileType));
    } else {
        nStatus = ReadDescriptionFromDevice(stUrl);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
        m_xmlCacheInfo.UpdateFlags(true, true);  // the close saves it to the cache
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get GenICamXML From device, len [0x%x] Type[%d]",
               stUrl.nLength, static_cast<int>(stUrl.nFileType));
    }
    m_state.m_bXmlLoaded.store(false);  // a new description must be loaded
    return ZT_OK;
}

uint32_t CGigEDevice::ReadDescriptionFromDevice(const XmlURLInfo& stUrl) {
    uint32_t nCapacity = 0;
    uint8_t* pBuffer = m_xmlCacheInfo.GetBufferAdapter(nCapacity);
    if (pBuffer == nullptr || nCapacity < stUrl.nLength) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "m_XmlCacheInfo buffer is null");
        return ZT_E_NO_RESOURCE;
    }
    const uint32_t nStatus =
        m_port.ReadMem(pBuffer, static_cast<int64_t>(stUrl.nAddress), stUrl.nLength);
    if (nStatus != ZT_OK) {
        // Part of the buffer may be overwritten: it holds no description now.
        m_xmlCacheInfo.UpdateFlags(false, false);
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Read Xml Data failed, nRet[0x%x]", nStatus);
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
    const uint32_t nZipFlag = m_xmlCacheInfo.GetXmlType();
    uint32_t nCapacity = 0;
    const uint8_t* pCache = m_xmlCacheInfo.GetBufferAdapter(nCapacity);
    // Only a buffer that holds this camera's description is handed out.
    if (pCache == nullptr || !m_xmlCacheInfo.IsCached() || m_nXmlLength == 0 ||
        m_nXmlLength > nCapacity) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "XmlCacheInfo'Buffer is null, nRet[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    if (nZipFlag == 0) {
        uint32_t nLength = m_nXmlLength;
        while (nLength > 0 && pCache[nLength - 1] == 0) {
            --nLength;
        }
        *pLength = nLength;
        if (pBuffer == nullptr || nSize < nLength) {
            nStatus = bLengthOnly ? ZT_OK : ZT_E_INVALID_PARAM;
        } else {
            std::memcpy(pBuffer, pCache, nLength);
        }
    } else {
        nStatus = GetXmlDataFromZipData(m_state.Tag(), pCache, m_nXmlLength, pBuffer,
                                        pBuffer != nullptr ? nSize : 0, pLength);
        if (nStatus == ZT_E_BUFFER_TOO_SMALL && bLengthOnly) {
            nStatus = ZT_OK;  // the length is the size the unzipped text needs
        } else if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "GetXmlDataFromZipData failed! Ret[0x%x]", nStatus);
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get XML failed! Ret[0x%x]", nStatus);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get XML success!");
    }
    return nStatus;
}

}  // namespace nsTessaro
