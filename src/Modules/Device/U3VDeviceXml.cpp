// The USB3 Vision camera's description: located through the first entry of the manifest
// table, fetched from the machine-wide cache or the camera's memory and handed to callers
// unzipped; in debug mode read from device memory through the debug location text.
#include "Modules/Device/U3VDevice.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Device/DeviceXmlCache.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
// Finds the camera's GenICam description, fetches it and copies it out to callers. In a normal
// open GetXmlInfo follows the manifest from a fixed register to the table and its first entry,
// then lets FetchDescription fill the XML cache and records the length. GetGenICamXML later copies
// from that cache. In debug mode the location comes from a text in device memory, and the
// description is read anew at each call. Camera reads go through m_port, which needs a connected
// handle first.
constexpr uint64_t kManifestTableAddressRegister = 0x1D0;
constexpr uint32_t kManifestEntrySize = 64;
constexpr uint32_t kDebugUrlAddress = 0x11340;
constexpr uint32_t kDebugUrlSize = 64;
constexpr uint32_t kDebugReadSize = 0x300000;
constexpr uint64_t kDebugAlignment = 32;
constexpr uint32_t kDebugModeOpen = 1;

// Builds the value from the highest byte down, so the result does not depend on the host's byte
// order or on alignment. The bytes 40 01 followed by six zeros give 0x0140, which is 320. Exactly
// eight bytes are read from p.
uint64_t LittleEndian64(const uint8_t* p) {
    uint64_t nValue = 0;
    for (int i = 7; i >= 0; --i) {
        nValue = (nValue << 8) | p[i];
    }
    return nValue;
}
}  // namespace

// Each of the three reads depends on the one before it, and the first failure ends the chain.
// pInfo is written only after all of them succeeded.
uint32_t CU3VDevice::GetXmlURLInfo(XmlURLInfo* pInfo) {
    uint8_t chValue[8] = {};
    uint32_t nStatus = m_port.ReadMem(chValue, kManifestTableAddressRegister, sizeof(chValue));
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get ManifestTableAddress failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    const uint64_t nTable = LittleEndian64(chValue);
    // The table begins with its eight-byte entry count. chValue can be reused because the table
    // address is already held in nTable.
    nStatus = m_port.ReadMem(chValue, static_cast<int64_t>(nTable), sizeof(chValue));
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get MTEntryCount failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    if (LittleEndian64(chValue) == 0) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "MTEntryCount equal to 0");
        return ZT_E_U3V_NO_MANIFEST;
    }
    uint8_t chEntry[kManifestEntrySize] = {};
    // Skips the count to reach the first entry: with the table at 0x10000, the entry starts at
    // 0x10008.
    nStatus = m_port.ReadMem(chEntry, static_cast<int64_t>(nTable + 8), sizeof(chEntry));
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get MTEntry failed, Ret[0x%x]", nStatus);
        return nStatus;
    }
    // The eight bytes read from offset 4 run into the address field at offset 8, so the mask keeps
    // just the lower four.
    const uint32_t nSchema = static_cast<uint32_t>(LittleEndian64(chEntry + 4) & 0xFFFFFFFFu);
    // The format sits in bits 10 to 15: a schema word of 0x0400 gives 1, the zipped format.
    pInfo->nFileType = (nSchema & 0xFC00u) >> 10;
    pInfo->nAddress = LittleEndian64(chEntry + 8);
    pInfo->nLength = static_cast<uint32_t>(LittleEndian64(chEntry + 16) & 0xFFFFFFFFu);
    return ZT_OK;
}

uint32_t CU3VDevice::GetXmlCacheInfo(const XmlURLInfo* pInfo, XmlCacheKey* pKey) {
    if (pInfo == nullptr || pKey == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_U3V_DEVICE_INFO& u3v = m_state.m_stDeviceInfo.SpecialInfo.stUsb3VInfo;
    pKey->deviceA.assign(u3v.chManufacturerName,
                         strnlen(u3v.chManufacturerName, sizeof(u3v.chManufacturerName)));
    pKey->transportTag = "U3V";
    pKey->deviceB.assign(u3v.chModelName, strnlen(u3v.chModelName, sizeof(u3v.chModelName)));
    pKey->deviceC.assign(u3v.chDeviceVersion,
                         strnlen(u3v.chDeviceVersion, sizeof(u3v.chDeviceVersion)));
    // These version texts are constants, the same for every camera, so they do not tell two
    // descriptions apart; the names, device version, length and contentId do.
    pKey->schemaVersion = std::to_string(1) + "." + std::to_string(0);
    pKey->xmlVersion = std::to_string(1) + "." + std::to_string(0) + "." + std::to_string(0);
    // Folded to 0 or 1 as in GetXmlInfo, and used again in contentId: a zipped description at
    // address 65536 yields "65536;1".
    pKey->fileType = pInfo->nFileType == 1 ? 1 : 0;
    pKey->xmlLength = pInfo->nLength;
    // Where the description lies tells descriptions of one model and version apart.
    pKey->contentId = std::to_string(pInfo->nAddress) + ";" + std::to_string(pKey->fileType);
    return ZT_OK;
}

uint32_t CU3VDevice::GetXmlInfo() {
    XmlURLInfo stUrl;
    uint32_t nStatus = GetXmlURLInfo(&stUrl);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "GetXmlURLInfo failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    // Format 1 is zipped; any other is read as plain XML.
    stUrl.nFileType = stUrl.nFileType == 1 ? 1 : 0;
    // The camera's length sizes the description buffer: bounded before it does.
    if (stUrl.nLength == 0 || stUrl.nLength > kMaxXmlDescriptionLength) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "Invalid xml length in manifest, nLength[0x%x], "
               "nRet[0x%x]",
               stUrl.nLength, ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    XmlCacheKey key;
    // The status can be ignored, as the function fails only on null pointers and both arguments
    // are locals.
    GetXmlCacheInfo(&stUrl, &key);
    bool bNew = false;
    nStatus = FetchDescription(m_state.Tag(), stUrl, key,
                               "Get GenICamXML From local file, len [0x%x] Type[%d]", m_port,
                               m_xmlCacheInfo, &m_nXmlLength, &bNew);
    if (nStatus == ZT_OK && bNew) {
        m_state.m_bXmlLoaded.store(false);  // a new description must be loaded
    }
    return nStatus;
}

uint32_t CU3VDevice::GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                   bool bLengthOnly) {
    ScopedLock guard(&m_state.m_deviceLock);
    // Debug mode is decided before the pLength test because GetGenICamDebugXML makes its own
    // check. It also takes m_deviceLock again on this thread, so that lock has to be recursive.
    // bLengthOnly has no effect on this path.
    if (GetSdkContext()->GetDebugMode() == kDebugModeOpen) {
        return GetGenICamDebugXML(pBuffer, nSize, pLength);
    }
    if (pLength == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return CopyDescription(m_state.Tag(), m_xmlCacheInfo, m_nXmlLength, pBuffer, nSize, pLength,
                           bLengthOnly);
}

uint32_t CU3VDevice::GetDebugXmlURLInfo(XmlURLInfo* pInfo) {
    // One byte more than the field: the text always ends inside the buffer.
    char chUrl[kDebugUrlSize + 1] = {};
    uint32_t nRet = m_port.ReadMem(chUrl, kDebugUrlAddress, kDebugUrlSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ReadMemory failed, nRet[0x%x]", nRet);
        return nRet;
    }
    nRet = ParseLocalXmlURL(chUrl, kDebugUrlSize, pInfo);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ParseXmlURL failed, nRet[0x%x]", nRet);
    }
    return nRet;
}

uint32_t CU3VDevice::GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength) {
    // A null buffer is accepted only together with a size of 0.
    if (pLength == nullptr || (pBuffer == nullptr && nSize != 0)) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_state.m_deviceLock);
    // The working buffer is allocated once and shared by later calls, so it may be touched only
    // under the lock taken above.
    if (!m_pDebugRead) {
        m_pDebugRead.reset(
            static_cast<uint8_t*>(ZT_Aligned_Malloc(kDebugReadSize, kDebugAlignment)));
    }
    if (!m_pDebugRead) {
        return ZT_E_NO_RESOURCE;
    }
    std::memset(m_pDebugRead.get(), 0, kDebugReadSize);
    XmlURLInfo stUrl;
    uint32_t nRet = GetDebugXmlURLInfo(&stUrl);
    if (nRet == ZT_OK) {
        // The data passes through the working buffer on its way to the caller's, and both sizes
        // are handed over so that each can be respected.
        nRet = ReadDebugDescription(m_state.Tag(), stUrl, m_port, m_pDebugRead.get(),
                                    kDebugReadSize, pBuffer, nSize, pLength);
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get Debug XML failed! Ret[0x%x]", nRet);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get Debug XML success!");
    }
    return nRet;
}

}  // namespace nsTessaro
