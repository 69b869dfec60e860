// The GenTL device's description: located through the first URL of its producer port (module
// memory, or a file the producer names), fetched from the machine-wide cache or the device,
// and handed to callers unzipped. Every length a producer reports is bounded before it sizes
// a buffer or a read.
#include "Modules/Device/GenTLDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "Modules/Base/Common.h"
#include "Modules/Base/TextField.h"
#include "Modules/Device/DeviceXmlCache.h"
#include "Modules/System/SystemManager.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

// Receiving buffers add one zeroed byte to this size, so a URL that fills all of it still ends in
// a terminator.
constexpr size_t kDeviceUrlSize = 128;
constexpr uint64_t kDebugUrlAddress = 0x11340;
constexpr uint32_t kDebugUrlSize = 64;
constexpr uint32_t kDebugReadSize = 0x300000;
constexpr uint64_t kDebugAlignment = 32;
// A 64-bit address needs 16 digits at most; the rest can only be leading zeros, since ParseHex
// refuses a value that overflows.
constexpr size_t kMaxAddressDigits = 32;
// Fifteen digits are at most 60 bits, so a length never overflows in ParseHex; ParseXmlURL then
// holds it to 32 bits.
constexpr size_t kMaxLengthDigits = 15;

// Gives -1 for anything but a hexadecimal digit, so callers must test the sign before using the
// value.
int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// Hexadecimal digits only, at most nMaxDigits of them (an empty text is 0).
bool ParseHex(std::string_view text, size_t nMaxDigits, uint64_t* pValue) {
    if (text.size() > nMaxDigits)
        return false;
    uint64_t nValue = 0;
    for (const char c : text) {
        const int nDigit = HexDigit(c);
        // The test comes before the shift: once any of the top four bits is set, another digit
        // would push it out and the value would wrap. "1F" goes 0, 1, 0x1F.
        if (nDigit < 0 || nValue > (UINT64_MAX >> 4))
            return false;
        nValue = (nValue << 4) | static_cast<uint64_t>(nDigit);
    }
    *pValue = nValue;
    return true;
}

// "file:" then an absolute path, "%xx" escapes decoded, up to a query.
uint32_t ParseFileUrl(std::string_view text, GenTLXmlLocation* pLocation) {
    // The caller has already matched the five characters of "file:", so this cut stays within the
    // text.
    std::string_view rest = text.substr(5);
    if (rest.substr(0, 2) == "//")
        rest.remove_prefix(2);
    if (rest.substr(0, 9) == "localhost")
        rest.remove_prefix(9);
    // The query is cut before the escapes are decoded, so a "%3F" in a file name survives as a
    // question mark instead of ending the path.
    rest = rest.substr(0, rest.find('?'));
    std::string strPath;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Both digits must exist and be hexadecimal; a broken escape such as "%zz" is kept as it
        // stands. "%20" at the very end still decodes, as i + 2 is then the last index.
        if (rest[i] == '%' && i + 2 < rest.size() && HexDigit(rest[i + 1]) >= 0 &&
            HexDigit(rest[i + 2]) >= 0) {
            strPath.push_back(
                static_cast<char>(HexDigit(rest[i + 1]) * 16 + HexDigit(rest[i + 2])));
            // Skips the two digits; the loop's own increment steps over the percent sign.
            i += 2;
        } else {
            strPath.push_back(rest[i]);
        }
    }
    // An absolute path to a named description; no escaped terminator inside it.
    if (strPath.empty() || strPath[0] != '/' || strPath.find('\0') != std::string::npos)
        return ZT_E_NO_RESOURCE;
    // The path is known to start with a slash, so this search cannot fail. It runs on the decoded
    // path, so a "%2F" separates directories too.
    const size_t nSlash = strPath.rfind('/');
    const std::string strName = strPath.substr(nSlash + 1);
    // More than four characters means that a bare ".zip" or ".xml" is refused. The comparison is
    // case-sensitive.
    const bool bZip = strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".zip") == 0;
    const bool bXml = strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".xml") == 0;
    // A name as long as the field is refused as well, which leaves room for the terminator.
    if ((!bZip && !bXml) || strName.size() >= sizeof(pLocation->stInfo.chName))
        return ZT_E_NO_RESOURCE;
    pLocation->bFile = true;
    pLocation->strPath = strPath;
    // A file URL carries no length; GetXmlInfo fills nLength from the file's size afterwards.
    pLocation->stInfo.nFileType = bZip ? 1 : 0;
    std::memcpy(pLocation->stInfo.chName, strName.data(), strName.size());
    return ZT_OK;
}

}  // namespace

// Splits a URL into name, address and length, both numbers hexadecimal.
// "Local:Cam.zip;1000;2F00?x=1" gives the name "Cam.zip", type 1, address 0x1000 and length
// 0x2F00. The result is reset first, so after a refusal the caller finds nothing of an earlier URL
// in it.
uint32_t CGenTLDevice::ParseXmlURL(const char* pText, size_t nMax, GenTLXmlLocation* pLocation) {
    if (pText == nullptr || pLocation == nullptr)
        return ZT_E_INVALID_PARAM;
    *pLocation = GenTLXmlLocation();
    // The text need not be terminated: the scan stops at nMax, and every search below works on
    // this bounded view.
    const std::string_view text(pText, strnlen(pText, nMax));
    if (text.substr(0, 5) == "file:" || text.substr(0, 5) == "File:")
        return ParseFileUrl(text, pLocation);
    // The prefix may stand anywhere in the text, not just at its start. Both spellings have six
    // characters, which the name's start below relies on.
    size_t nPrefix = text.find("Local:");
    if (nPrefix == std::string_view::npos)
        nPrefix = text.find("local:");
    if (nPrefix == std::string_view::npos)
        return ZT_E_NO_RESOURCE;
    XmlURLInfo& info = pLocation->stInfo;
    // ".zip" wins over ".xml" wherever it stands; ".xml" is searched for only when there is no
    // ".zip".
    const size_t nZip = text.find(".zip");
    const size_t nExtension = nZip != std::string_view::npos ? nZip : text.find(".xml");
    const size_t nNameStart = nPrefix + 6;
    if (nExtension == std::string_view::npos || nExtension < nNameStart)
        return ZT_E_NO_RESOURCE;
    const size_t nNameEnd = nExtension + 4;
    // Leaves one byte of the field for the terminator, since the copy below moves only the name's
    // characters.
    if (nNameEnd - nNameStart >= sizeof(info.chName))
        return ZT_E_NO_RESOURCE;
    // ";address;length" after the extension, the length up to the last "?".
    const size_t nFirst = text.find(';', nNameEnd);
    // With no first semicolon the second is reported missing too, so one test covers both.
    const size_t nSecond = nFirst == std::string_view::npos ? nFirst : text.find(';', nFirst + 1);
    if (nSecond == std::string_view::npos)
        return ZT_E_NO_RESOURCE;
    // At least two semicolons exist by now, so nLast is at or after nSecond and the lengths
    // computed below cannot go negative.
    const size_t nLast = text.rfind(';');
    const size_t nQuery = text.rfind('?');
    // A question mark ends the length only when it follows the last semicolon; otherwise the
    // length runs to the end of the text.
    const size_t nLengthEnd =
        nQuery != std::string_view::npos && nQuery > nLast ? nQuery : text.size();
    uint64_t nAddress = 0;
    uint64_t nLength = 0;
    // An empty field parses as 0. For the length that passes here, and GetXmlInfo refuses it later
    // as an invalid size.
    if (!ParseHex(text.substr(nFirst + 1, nSecond - nFirst - 1), kMaxAddressDigits, &nAddress) ||
        !ParseHex(text.substr(nLast + 1, nLengthEnd - nLast - 1), kMaxLengthDigits, &nLength) ||
        nLength > UINT32_MAX) {
        return ZT_E_NO_RESOURCE;
    }
    info.nFileType = nZip != std::string_view::npos ? 1 : 0;
    std::memcpy(info.chName, text.data() + nNameStart, nNameEnd - nNameStart);
    info.nAddress = nAddress;
    info.nLength = static_cast<uint32_t>(nLength);
    return ZT_OK;
}

// Builds the key by which GetXmlInfo decides whether the description already held still fits. The
// location's nLength must be final before this call, as it becomes part of the key.
uint32_t CGenTLDevice::GetXmlCacheInfo(const GenTLXmlLocation& location, XmlCacheKey* pKey) {
    const ZT_TS_DEVICE_INFO& info = m_state.m_stDeviceInfo;
    pKey->schemaVersion = "1.0";
    pKey->xmlVersion = "1.0.0";
    pKey->fileType = location.stInfo.nFileType == 1 ? 1 : 0;
    pKey->xmlLength = location.stInfo.nLength;
    pKey->deviceA.clear();
    pKey->deviceB.clear();
    pKey->deviceC.clear();
    // The identity comes from the GenTL record when the device was created from one, else from the
    // transport-specific part of the device info.
    if (m_bCreatedByGenTL) {
        pKey->deviceA = FieldView(m_stGenTLInfo.chVendorName);
        pKey->transportTag = FieldView(m_stGenTLInfo.chTLType);
        pKey->deviceB = FieldView(m_stGenTLInfo.chModelName);
        pKey->deviceC = FieldView(m_stGenTLInfo.chDeviceVersion);
    } else {
        TLayerTypeToName(pKey->transportTag, &info);
        switch (info.nTLayerType) {
            case ZT_TLAYER_GIGE:
            case ZT_TLAYER_VIR_GIGE:
            case ZT_TLAYER_FG_GIGE:
                pKey->deviceA = FieldView(info.SpecialInfo.stGigEInfo.chManufacturerName);
                pKey->deviceB = FieldView(info.SpecialInfo.stGigEInfo.chModelName);
                pKey->deviceC = FieldView(info.SpecialInfo.stGigEInfo.chDeviceVersion);
                break;
            case ZT_TLAYER_USB3:
            case ZT_TLAYER_VIR_USB3:
                pKey->deviceA = FieldView(info.SpecialInfo.stUsb3VInfo.chManufacturerName);
                pKey->deviceB = FieldView(info.SpecialInfo.stUsb3VInfo.chModelName);
                pKey->deviceC = FieldView(info.SpecialInfo.stUsb3VInfo.chDeviceVersion);
                break;
            default:
                // Every layer not named above, virtual frame grabbers included, is described by
                // stFGInfo.
                pKey->deviceA = FieldView(info.SpecialInfo.stFGInfo.chVendorName);
                pKey->deviceB = FieldView(info.SpecialInfo.stFGInfo.chModelName);
                pKey->deviceC = FieldView(info.SpecialInfo.stFGInfo.chDeviceVersion);
                break;
        }
    }
    // The location tells descriptions of one model apart: a changed one is another description.
    pKey->contentId = location.bFile ? location.strPath
                                     : std::string(location.stInfo.chName) + ";" +
                                           std::to_string(location.stInfo.nAddress);
    return ZT_OK;
}

// Locates the description and brings it into m_xmlCacheInfo, from where GetGenICamXML serves it.
// The URL is parsed and its length checked before the key is built; an unchanged key ends the work
// early, and a new one makes room for the cache file or a fresh read.
uint32_t CGenTLDevice::GetXmlInfo() {
    CGenTLLibrary* pLib = CGenTLLibrary::GetInstance();
    // Loaded once, so that both calls below ask the same port.
    const PORT_HANDLE hPort = m_hPort.load();
    uint32_t nCount = 0;
    uint32_t nRet = pLib->GCGetNumPortURLs(m_nCtiIndex, hPort, &nCount);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "GCGetNumPortURLs failed! Ret[0x%x], InterfaceID[%s]",
               nRet, m_strInterfaceID.c_str());
        return nRet;
    }
    if (nCount == 0)
        return ZT_E_NOT_READY;
    char chUrl[kDeviceUrlSize + 1] = {};
    size_t nSize = kDeviceUrlSize;
    INFO_DATATYPE nType = 0;
    // Index 0 asks for the first URL; further ones are not tried when it proves unusable.
    nRet = pLib->GCGetPortURLInfo(m_nCtiIndex, hPort, 0, URL_INFO_URL, &nType, chUrl, &nSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "GCGetPortURLInfo failed! Ret[0x%x], InterfaceID[%s]",
               nRet, m_strInterfaceID.c_str());
        return nRet;
    }
    if (nSize == 0)
        return ZT_E_NOT_READY;
    // A size beyond the buffer is no text the producer wrote into it.
    if (nSize > kDeviceUrlSize)
        return ZT_E_NO_RESOURCE;
    GenTLXmlLocation location;
    nRet = ParseXmlURL(chUrl, nSize, &location);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ParseXmlURL failed, URL[%s], nRet[0x%x]", chUrl, nRet);
        return nRet;
    }
    if (location.bFile) {
        struct stat st;
        if (stat(location.strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Description file not found, Path[%s]",
                   location.strPath.c_str());
            return ZT_E_FILE;
        }
        // A file size can exceed 32 bits. An oversized file gets the limit plus one, so the cast
        // cannot shrink 4 GiB + 10 bytes to 10, and the check below refuses it.
        location.stInfo.nLength = st.st_size > kMaxXmlDescriptionLength
                                      ? kMaxXmlDescriptionLength + 1
                                      : static_cast<uint32_t>(st.st_size);
    }
    // Covers both sources: the length a producer wrote into its URL and the size found on disk.
    if (location.stInfo.nLength == 0 || location.stInfo.nLength > kMaxXmlDescriptionLength) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Invalid xml length in URL, nLength[0x%x], nRet[0x%x]",
               location.stInfo.nLength, ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    XmlCacheKey key;
    GetXmlCacheInfo(location, &key);
    if (m_xmlCacheInfo.IsSameKey(key))
        return ZT_OK;  // the description held, and its node map, stay
    nRet = m_xmlCacheInfo.Init(key);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "XmlCacheInfo init failed, nRet[0x%x]", nRet);
        return nRet;
    }
    // This is the stored length, compressed for a zip, and not the length of the XML a caller
    // receives.
    m_nXmlLength = location.stInfo.nLength;
    // A file URL skips the cache and is read from its own path.
    if (!location.bFile && m_xmlCacheInfo.ReadCacheFile() == ZT_OK) {
        m_xmlCacheInfo.UpdateFlags(true, false);
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get GenICamXML From local file, len [0x%x] Type[%d]",
               location.stInfo.nLength, static_cast<int>(location.stInfo.nFileType));
    } else {
        nRet = ReadDescription(location);
        if (nRet != ZT_OK)
            return nRet;
        // Saved at close, except what a virtual device serves or a file that is already on disk.
        const uint32_t nLayer = GetTLayerType();
        const bool bVirtual = nLayer == ZT_TLAYER_VIR_GIGE || nLayer == ZT_TLAYER_VIR_USB3 ||
                              nLayer == ZT_TLAYER_VIR_FG;
        m_xmlCacheInfo.UpdateFlags(true, !bVirtual && !location.bFile);
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get GenICamXML From device, len [0x%x] Type[%d]",
               location.stInfo.nLength, static_cast<int>(location.stInfo.nFileType));
    }
    m_state.m_bXmlLoaded.store(false);  // a new description must be loaded
    return ZT_OK;
}

// Reads the description into the cache's buffer, which GetXmlInfo must have prepared for the new
// key. The capacity test keeps both kinds of read within it.
uint32_t CGenTLDevice::ReadDescription(const GenTLXmlLocation& location) {
    uint32_t nCapacity = 0;
    uint8_t* pBuffer = m_xmlCacheInfo.GetBufferAdapter(nCapacity);
    const uint32_t nLength = location.stInfo.nLength;
    if (pBuffer == nullptr || nCapacity < nLength) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "m_XmlCacheInfo buffer is null");
        return ZT_E_NO_RESOURCE;
    }
    uint32_t nRet = ZT_OK;
    if (location.bFile) {
        const int fd = open(location.strPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        // Checked again on the open descriptor, because the file may have been replaced or resized
        // since GetXmlInfo looked at its path. A size other than the expected one fails.
        nRet = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == nLength
                   ? ZT_OK
                   : ZT_E_FILE;
        // One read may deliver less than asked, so the loop goes on from nDone. An error, or an
        // end of file before nLength bytes, fails the whole read.
        for (uint32_t nDone = 0; nRet == ZT_OK && nDone < nLength;) {
            const ssize_t n = read(fd, pBuffer + nDone, nLength - nDone);
            if (n <= 0)
                nRet = ZT_E_FILE;
            else
                nDone += static_cast<uint32_t>(n);
        }
        if (fd >= 0)
            close(fd);
    } else {
        nRet = m_port.ReadMem(pBuffer, static_cast<int64_t>(location.stInfo.nAddress), nLength);
    }
    if (nRet != ZT_OK) {
        m_xmlCacheInfo.UpdateFlags(false, false);  // the buffer holds no description now
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Read Xml Data failed, nRet[0x%x]", nRet);
    }
    return nRet;
}

// Copies out the XML and reports its length. With a stored plain XML of 5000 bytes and nSize 0,
// *pLength becomes 5000 and the result is ZT_E_BUFFER_TOO_SMALL, or ZT_OK when bLengthOnly is set.
// A null buffer is accepted only with size 0.
uint32_t CGenTLDevice::GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                     bool bLengthOnly) {
    if ((pBuffer == nullptr && nSize != 0) || pLength == nullptr)
        return ZT_E_INVALID_PARAM;
    // GetGenICamDebugXML takes m_deviceLock again while it is held here, so the lock has to be
    // recursive.
    ScopedLock guard(&m_state.m_deviceLock);
    uint32_t nRet = ZT_OK;
    if (GetSdkContext()->GetDebugMode() == 1) {
        nRet = GetGenICamDebugXML(pBuffer, nSize, pLength);
    } else {
        uint32_t nCapacity = 0;
        const uint8_t* pCache = m_xmlCacheInfo.GetBufferAdapter(nCapacity);
        if (pCache == nullptr || !m_xmlCacheInfo.IsCached() || m_nXmlLength == 0 ||
            m_nXmlLength > nCapacity) {
            ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "XmlCacheInfo'Buffer is null, nRet[0x%x]",
                   ZT_E_BAD_STATE);
            return ZT_E_BAD_STATE;
        }
        if (m_xmlCacheInfo.GetXmlType() == 1) {
            nRet = GetXmlDataFromZipData(m_strInterfaceID.c_str(), pCache, m_nXmlLength, pBuffer,
                                         nSize, pLength);
            // A short buffer is the expected outcome of a length query, so it is not logged as an
            // error.
            if (nRet != ZT_OK && !(nRet == ZT_E_BUFFER_TOO_SMALL && bLengthOnly)) {
                ZT_LOG(ZT_LOG_ERROR, m_strInterfaceID.c_str(),
                       "GetXmlDataFromZipData failed! Ret[0x%x]", nRet);
            }
        } else {
            *pLength = m_nXmlLength;
            // The length is already set at this point, so a caller whose buffer is too small
            // learns the size to allocate.
            if (pBuffer == nullptr || nSize < m_nXmlLength) {
                nRet = ZT_E_BUFFER_TOO_SMALL;
            } else {
                std::memcpy(pBuffer, pCache, m_nXmlLength);
            }
        }
    }
    // Applies to the debug path as well: a length query counts a short buffer as success.
    return nRet == ZT_E_BUFFER_TOO_SMALL && bLengthOnly ? ZT_OK : nRet;
}

// Reads the URL text from a fixed device address instead of asking the producer, then parses it
// like any other URL.
uint32_t CGenTLDevice::GetDebugXmlURLInfo(XmlURLInfo* pInfo) {
    char chUrl[kDebugUrlSize + 1] = {};
    uint32_t nRet = m_port.ReadMem(chUrl, static_cast<int64_t>(kDebugUrlAddress), kDebugUrlSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ReadMemory failed, nRet[0x%x]", nRet);
        return nRet;
    }
    GenTLXmlLocation location;
    nRet = ParseXmlURL(chUrl, kDebugUrlSize, &location);
    // Only device memory can be read over the debug path.
    if (nRet == ZT_OK && location.bFile)
        nRet = ZT_E_NO_RESOURCE;
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ParseXmlURL failed, nRet[0x%x]", nRet);
        return nRet;
    }
    *pInfo = location.stInfo;
    return ZT_OK;
}

// Fetches the description through the debug URL on each call, without touching m_xmlCacheInfo.
uint32_t CGenTLDevice::GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength) {
    if (pLength == nullptr || (pBuffer == nullptr && nSize != 0))
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_state.m_deviceLock);
    // Allocated on first use and kept for later calls; the lock above keeps two callers from
    // sharing the buffer at once.
    if (!m_pDebugRead)
        m_pDebugRead.reset(
            static_cast<uint8_t*>(ZT_Aligned_Malloc(kDebugReadSize, kDebugAlignment)));
    if (!m_pDebugRead)
        return ZT_E_NO_RESOURCE;
    // Clears what an earlier call left, so a shorter description is not followed by old bytes.
    std::memset(m_pDebugRead.get(), 0, kDebugReadSize);
    XmlURLInfo stUrl;
    uint32_t nRet = GetDebugXmlURLInfo(&stUrl);
    if (nRet == ZT_OK) {
        nRet = ReadDebugDescription(m_state.Tag(), stUrl, m_port, m_pDebugRead.get(),
                                    kDebugReadSize, pBuffer, nSize, pLength);
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get XML failed! Ret[0x%x]", nRet);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get XML success!");
    }
    return nRet;
}

}  // namespace nsTessaro
