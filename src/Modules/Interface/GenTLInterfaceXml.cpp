// The interface's description: located through the first URL of the interface port (module
// memory only), fetched from the machine-wide cache or the interface, handed out unzipped.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Base/TextField.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/Interface/GenTLInterface.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Longest URL accepted, in bytes, terminator aside; the buffer in GetXmlInfo is one byte longer.
constexpr size_t kInterfaceUrlSize = 256;
// Selector whose text fills deviceA, the key field that takes chManufacturer for an interface not
// opened by GenTL.
constexpr uint32_t kExtraManufacturer = 4;
constexpr uint32_t kExtraVersion = 3;

// The text becomes the transportTag of the cache key, so changing a tag also changes the key of
// every description of that interface type.
const char* InterfaceTypeTag(uint32_t nType) {
    switch (nType) {
        case ZT_IFTYPE_GIGE:
            return "GEV";
        case ZT_IFTYPE_CAML:
            return "CL";
        case ZT_IFTYPE_CXP:
            return "CXP";
        case ZT_IFTYPE_XOF:
            return "XoF";
        case ZT_IFTYPE_VIRTUAL:
            return "VIR";
        case ZT_IFTYPE_WQ:
            return "WQ";
        default:
            return "Unknow";
    }
}

// Asks the GenTL manager for one extra text of the interface. A failed query gives an empty
// string, so a missing text leaves one key field empty and does not stop the description from
// being fetched.
std::string ExtraText(const ZT_GENTL_IF_INFO& info, uint32_t nType) {
    char chText[64] = {};
    // Goes in as the capacity of chText, which is zeroed beforehand.
    uint32_t nSize = sizeof(chText);
    if (GetGenTLManager()->GetInterfaceExtralInfo(&info, nType, reinterpret_cast<uint8_t*>(chText),
                                                  &nSize) != ZT_OK)
        return std::string();
    return std::string(FieldView(chText));
}

}  // namespace

// Fills the key from the record that matches how the interface was opened. contentId is not set
// here; GetXmlInfo adds it afterwards, before the key is compared or used.
void CGenTLInterface::GetXmlCacheInfo(uint32_t nFileType, uint32_t nLength, XmlCacheKey* pKey) {
    pKey->schemaVersion = "1.0";
    pKey->xmlVersion = "1.0.0";
    // Every type other than 1 is folded to 0, matching GetGenICamXML, which unzips type 1 and
    // copies anything else as it is.
    pKey->fileType = nFileType == 1 ? 1 : 0;
    pKey->xmlLength = nLength;
    if (m_bOpenedByGenTL) {
        pKey->deviceA = ExtraText(m_stGenTLInfo, kExtraManufacturer);
        pKey->deviceB = FieldView(m_stGenTLInfo.chDisplayName);
        pKey->deviceC = ExtraText(m_stGenTLInfo, kExtraVersion);
        pKey->transportTag = FieldView(m_stGenTLInfo.chTLType);
    } else {
        pKey->deviceA = FieldView(m_stInfo.chManufacturer);
        pKey->deviceB = FieldView(m_stInfo.chModelName);
        pKey->deviceC = FieldView(m_stInfo.chDeviceVersion);
        pKey->transportTag = InterfaceTypeTag(m_nInterfaceType);
    }
}

// Finds the description and brings it into m_xmlCacheInfo, from the cache file if that can be read
// and from interface memory otherwise. GetGenICamXML can hand out data only after this has
// succeeded.
uint32_t CGenTLInterface::GetXmlInfo() {
    CGenTLLibrary* pLib = CGenTLLibrary::GetInstance();
    // Loaded once, so that the URL count and the URL come from the same handle.
    const IF_HANDLE hInterface = m_hInterface.load();
    uint32_t nCount = 0;
    uint32_t nRet = pLib->GCGetNumPortURLs(m_nCtiIndex, hInterface, &nCount);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "GCGetNumPortURLs failed! Ret[0x%x]", nRet);
        return nRet;
    }
    if (nCount == 0)
        return ZT_E_NOT_READY;
    // The library is told of 256 bytes while the zeroed array has 257, so the last byte stays zero
    // and chUrl can be logged as text even when the URL fills the whole size.
    char chUrl[kInterfaceUrlSize + 1] = {};
    size_t nSize = kInterfaceUrlSize;
    INFO_DATATYPE nType = 0;
    nRet = pLib->GCGetPortURLInfo(m_nCtiIndex, hInterface, 0, URL_INFO_URL, &nType, chUrl, &nSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "GCGetPortURLInfo failed! Ret[0x%x]", nRet);
        return nRet;
    }
    if (nSize == 0)
        return ZT_E_NOT_READY;
    if (nSize > kInterfaceUrlSize)
        return ZT_E_NO_RESOURCE;
    ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "xml url: %s", chUrl);
    GenTLXmlLocation location;
    nRet = CGenTLDevice::ParseXmlURL(chUrl, nSize, &location);
    // An interface description is read from the interface's memory only.
    if (nRet == ZT_OK && location.bFile)
        nRet = ZT_E_NO_RESOURCE;
    if (nRet != ZT_OK)
        return nRet;
    const uint32_t nLength = location.stInfo.nLength;
    // The length comes from the URL text, so it is bounded before it reaches the cache and the
    // memory read.
    if (nLength == 0 || nLength > kMaxXmlDescriptionLength) {
        ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "Invalid xml length in URL, nLength[0x%x]", nLength);
        return ZT_E_NO_RESOURCE;
    }
    XmlCacheKey key;
    GetXmlCacheInfo(location.stInfo.nFileType, nLength, &key);
    // The location tells descriptions of one model apart.
    key.contentId =
        std::string(location.stInfo.chName) + ";" + std::to_string(location.stInfo.nAddress);
    // Same description, already held: the buffer stays as it is and m_bXmlLoaded is not reset. For
    // example, name "a.zip" at address 4096 gives the contentId "a.zip;4096", and another address
    // gives another key.
    if (m_xmlCacheInfo.IsSameKey(key) && m_xmlCacheInfo.IsCached())
        return ZT_OK;
    nRet = m_xmlCacheInfo.Init(key);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "XmlCacheInfo init failed, nRet[0x%x]", nRet);
        return nRet;
    }
    // Set before either source is tried, because GetGenICamXML takes the byte count from here for
    // cached and freshly read data alike.
    m_nXmlLength = nLength;
    if (m_xmlCacheInfo.ReadCacheFile() == ZT_OK) {
        m_xmlCacheInfo.UpdateFlags(true, false);
        ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "Get GenICamXML From local file, len [0x%x] Type[%d]",
               nLength, static_cast<int>(location.stInfo.nFileType));
    } else {
        uint32_t nCapacity = 0;
        uint8_t* pBuffer = m_xmlCacheInfo.GetBufferAdapter(nCapacity);
        // ReadMem writes nLength bytes, so a smaller buffer is refused before the read.
        if (pBuffer == nullptr || nCapacity < nLength) {
            ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "m_XmlCacheInfo buffer is null");
            return ZT_E_NO_RESOURCE;
        }
        nRet = m_port.ReadMem(pBuffer, static_cast<int64_t>(location.stInfo.nAddress), nLength);
        if (nRet != ZT_OK) {
            // The buffer may be partly written and m_nXmlLength is already the new one, so the
            // flags are cleared.
            m_xmlCacheInfo.UpdateFlags(false, false);
            ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "Read Xml Data failed, nRet[0x%x]", nRet);
            return nRet;
        }
        // The second flag is set only for data read from the interface, and not for a virtual one;
        // data that came from the cache file passes false above.
        m_xmlCacheInfo.UpdateFlags(true, m_nInterfaceType != ZT_IFTYPE_VIRTUAL);
        ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "Get GenICamXML From device, len [0x%x] Type[%d]",
               nLength, static_cast<int>(location.stInfo.nFileType));
    }
    // Reached only when the buffer was filled anew, from either source.
    m_state.m_bXmlLoaded.store(false);
    return ZT_OK;
}

// Copies or unzips the cached description into pBuffer. A null pBuffer is allowed with nSize 0, to
// ask for the length. With 5000 plain bytes cached, such a call sets *pLength to 5000 and gives
// ZT_E_BUFFER_TOO_SMALL, or ZT_OK if bLengthOnly is set.
uint32_t CGenTLInterface::GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                        bool bLengthOnly) {
    if ((pBuffer == nullptr && nSize != 0) || pLength == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_state.m_deviceLock);
    uint32_t nCapacity = 0;
    const uint8_t* pCache = m_xmlCacheInfo.GetBufferAdapter(nCapacity);
    if (pCache == nullptr || !m_xmlCacheInfo.IsCached()) {
        ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "XmlCacheInfo'Buffer is null, nRet[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // Also catches a length beyond the buffer, since the copy below reads m_nXmlLength bytes from
    // pCache.
    if (m_nXmlLength == 0 || m_nXmlLength > nCapacity) {
        ZT_LOG(ZT_LOG_INFO, m_strID.c_str(), "XmlCacheInfo'Buffer length is 0, nRet[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    uint32_t nRet = ZT_OK;
    if (m_xmlCacheInfo.GetXmlType() == 1) {
        nRet =
            GetXmlDataFromZipData(m_strID.c_str(), pCache, m_nXmlLength, pBuffer, nSize, pLength);
        // A buffer that is too small is the expected result of a length query, so it is not logged
        // as an error then.
        if (nRet != ZT_OK && !(nRet == ZT_E_BUFFER_TOO_SMALL && bLengthOnly))
            ZT_LOG(ZT_LOG_ERROR, m_strID.c_str(), "GetXmlDataFromZipData failed! Ret[0x%x]", nRet);
    } else {
        *pLength = m_nXmlLength;
        if (pBuffer == nullptr || nSize < m_nXmlLength)
            nRet = ZT_E_BUFFER_TOO_SMALL;
        else
            std::memcpy(pBuffer, pCache, m_nXmlLength);
    }
    return nRet == ZT_E_BUFFER_TOO_SMALL && bLengthOnly ? ZT_OK : nRet;
}

}  // namespace nsTessaro
