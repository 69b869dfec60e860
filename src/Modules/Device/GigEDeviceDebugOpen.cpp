// The GigE Vision camera opened for a debug tool (debug mode 1): described by the second
// description the camera keeps behind its debug URL, read from the camera each time.
#include <cstring>
#include <new>

#include "Modules/Base/Common.h"
#include "Modules/Device/DeviceSkeleton.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Brings a camera up with its node map built from the debug description. OpenDeviceWhithDebug
// checks the library version and the address, connects, gives the handle to the port and then,
// unless the debug description is already loaded, fetches it through GetGenICamDebugXML and loads
// it. The fetch runs in stages: a 64-byte URL block is read and parsed, the file it points to is
// read into m_pDeviceMemory, and the result is unpacked or copied into the caller's buffer. The
// device lock is held throughout and taken again by the inner calls, so it has to be re-entrant.
constexpr uint64_t kDebugUrlAddress = 0x11340;
constexpr uint32_t kDebugUrlSize = 64;
// 3 MiB, shared by m_pDeviceMemory and m_pDebugXml. It is also the upper limit for the length the
// camera states, so enlarging the limit means enlarging both buffers.
constexpr uint32_t kDebugXmlBufferSize = 0x300000;
constexpr uint32_t kDebugDeviceType = 1;

// Allocates at the first call and keeps the buffer for later ones. A failed allocation comes back
// as false instead of an exception, and the wipe at each call keeps bytes of an earlier, longer
// description out of the next one.
bool MakeBuffer(std::unique_ptr<uint8_t[]>& pBuffer) {
    if (!pBuffer)
        pBuffer.reset(new (std::nothrow) uint8_t[kDebugXmlBufferSize]);
    if (pBuffer)
        std::memset(pBuffer.get(), 0, kDebugXmlBufferSize);
    return pBuffer != nullptr;
}

}  // namespace

// Copies the raw block into a terminated string and lets ParseXmlURL split it. pRaw must point to
// at least 64 readable bytes, since that many are copied whatever the text length.
uint32_t CGigEDevice::ParseDebugXmlURL(const uint8_t* pRaw, XmlURLInfo* pInfo) {
    if (pRaw == nullptr || pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    // One byte more than the register: the text ends within its 64 bytes.
    char chUrl[kDebugUrlSize + 1] = {};
    std::memcpy(chUrl, pRaw, kDebugUrlSize);
    const uint32_t nRet = ParseXmlURL(chUrl, pInfo);
    if (nRet != ZT_OK)
        return nRet;
    // The camera's length must fit the description buffers it is read into.
    if (pInfo->nLength == 0 || pInfo->nLength > kDebugXmlBufferSize) {
        // A length of 0x300000 still passes and 0x300001 is refused, as is 0. Later reads into the
        // buffers rely on this check and do not repeat it.
        ZT_LOG(ZT_LOG_ERROR, "", "Invalid debug xml length in URL, nLength[0x%x], nRet[0x%x]",
               pInfo->nLength, ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

// Needs a port that already has its transport handle. The fields of pInfo count only when ZT_OK is
// returned.
uint32_t CGigEDevice::GetDebugXmlURLInfo(XmlURLInfo* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    uint8_t raw[kDebugUrlSize] = {};
    uint32_t nRet = m_port.ReadMem(raw, kDebugUrlAddress, kDebugUrlSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ReadMemory failed, nRet[0x%x]", nRet);
        return nRet;
    }
    nRet = ParseDebugXmlURL(raw, pInfo);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ParseXmlURL failed, nRet[0x%x]", nRet);
    return nRet;
}

// Uses m_pDeviceMemory as the landing area for the file as the camera stores it, then produces the
// plain XML in pBuffer. The last parameter has no effect here.
uint32_t CGigEDevice::GetGenICamDebugXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                         bool /*bFlag*/) {
    if (pLength == nullptr)
        return ZT_E_INVALID_PARAM;
    // Guards m_pDeviceMemory, which each call wipes and refills. The debug open arrives here with
    // the lock already held.
    ScopedLock guard(&m_state.m_deviceLock);
    const char* pTag = m_state.Tag();
    if (!MakeBuffer(m_pDeviceMemory))
        return ZT_E_NO_RESOURCE;
    ZT_LOG(ZT_LOG_DEBUG, pTag, "GetGenICamDebugXML begin ");
    XmlURLInfo stUrl;
    uint32_t nRet = GetDebugXmlURLInfo(&stUrl);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "GetGenICamDebugXML GetDebugXmlURLInfo failed [%#x] ", nRet);
        return nRet;
    }
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "GetGenICamDebugXML success extension [%u] address [%#llx] len [%u] .", stUrl.nFileType,
           static_cast<unsigned long long>(stUrl.nAddress), stUrl.nLength);
    // The length was limited to the buffer size while the URL was parsed, so this read cannot run
    // past m_pDeviceMemory.
    nRet =
        m_port.ReadMem(m_pDeviceMemory.get(), static_cast<int64_t>(stUrl.nAddress), stUrl.nLength);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "ReadMemory failed, nRet[0x%x]", nRet);
    } else if (stUrl.nFileType == 1) {
        // For file type 1 the URL gives the packed size, so pLength is handed on for the unpacked
        // one.
        nRet = GetXmlDataFromZipData(pTag, m_pDeviceMemory.get(), stUrl.nLength, pBuffer, nSize,
                                     pLength);
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, pTag, "getxmldatafromzipdata failed! ret[0x%x]", nRet);
    } else {
        *pLength = stUrl.nLength;
        // The length is reported before the size is checked. With nSize 1000 and a file of 5000
        // bytes, *pLength becomes 5000, nothing is copied and ZT_E_INVALID_PARAM is returned.
        if (pBuffer == nullptr || nSize < stUrl.nLength)
            nRet = ZT_E_INVALID_PARAM;
        else
            std::memcpy(pBuffer, m_pDeviceMemory.get(), stUrl.nLength);
    }
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, pTag, "Get Debug XML failed! Ret[0x%x]", nRet);
    else
        ZT_LOG(ZT_LOG_INFO, pTag, "Get Debug XML success!");
    return nRet;
}

uint32_t CGigEDevice::OpenDeviceWhithDebug(uint32_t nAccessMode, uint16_t nSwitchoverKey,
                                           uint32_t nDebugMode) {
    ScopedLock guard(&m_state.m_deviceLock);
    const char* pTag = m_state.Tag();
    // The log shows whether a key was given, but not its value.
    const char* pKey = nSwitchoverKey == 0 ? "0" : "***";
    const double dStart = GetHighResTimeMs();
    if (!IsValidVersion()) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "PrivilegeMode[%u], SwitchoverKey[%s], Ret[0x%x]", nAccessMode,
               pKey, ZT_E_OLD_VERSION);
        return ZT_E_OLD_VERSION;
    }
    uint32_t nRet = GetDeviceEnumManager()->CheckIpConflict(&m_state.m_stDeviceInfo);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "IP Conflict! PrivilegeMode[%u], SwitchoverKey[%s], Ret[0x%x]",
               nAccessMode, pKey, nRet);
        return nRet;
    }
    nRet = OpenGevHandle(nAccessMode, nSwitchoverKey);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "Open device failed! PrivilegeMode[%u], SwitchoverKey[%s], Ret[0x%x]", nAccessMode,
               pKey, nRet);
        return nRet;
    }
    // The description is read through the port, so the port needs the handle before the fetch
    // below.
    m_port.SetHandle(m_hGevHandle.load());
    m_state.m_bOpened.store(true);
    // A normal open that loads its own XML clears this flag, which makes the next debug open fetch
    // and load again.
    if (!m_bDebugXmlLoaded.load()) {
        if (!MakeBuffer(m_pDebugXml)) {
            nRet = ZT_E_NO_RESOURCE;
            ZT_LOG(ZT_LOG_ERROR, pTag, "Malloc XMLBuf failed, Ret[0x%x]", nRet);
        } else {
            m_nDebugXmlLength = 0;
            nRet = GetGenICamDebugXML(m_pDebugXml.get(), kDebugXmlBufferSize, &m_nDebugXmlLength,
                                      false);
            if (nRet != ZT_OK)
                ZT_LOG(ZT_LOG_ERROR, pTag, "Get Debug GenICamXML falied, nRet[0x%x]", nRet);
        }
        if (nRet == ZT_OK) {
            nRet = m_state.m_genICam.LoadXml(&m_port, pTag, m_pDebugXml.get(), m_nDebugXmlLength, 0,
                                             false);
            if (nRet != ZT_OK)
                ZT_LOG(ZT_LOG_ERROR, pTag, "Load Debug XML data failed, Ret[0x%x]", nRet);
        }
        if (nRet != ZT_OK) {
            // The camera is connected and marked open by now, so a failure has to undo both. The
            // flag stays false, and the next attempt starts with a new fetch.
            CloseGigEDevice();
            ZT_LOG(ZT_LOG_ERROR, pTag,
                   "Open device failed! PrivilegeMode[%u], SwitchoverKey[%s], Ret[0x%x]",
                   nAccessMode, pKey, nRet);
            return nRet;
        }
        // The node map holds the debug description now, not the normal one.
        m_state.m_bXmlLoaded.store(false);
        m_bDebugXmlLoaded.store(true);
    }
    OpenNodeMapLogged(m_state.m_genICam, pTag);
    ApplyGvcpConfig();
    DebugSetDeviceHearbeatTimeOut();
    ZT_LOG(ZT_LOG_INFO, pTag, "Open device success! PrivilegeMode[%u], SwitchoverKey[%s]",
           nAccessMode, pKey);
    // Comes after the load, because the event object is given the node map along with the handle.
    m_event.Init(pTag, m_hGevHandle.load(), &m_state.m_genICam);
    CMulProcessDebugManager::GetInstance()->UpdateShareMemoryCameraInfo(
        kDebugDeviceType, RecordSerialNumber().c_str(), true);
    ZT_LOG(ZT_LOG_INFO, pTag, "OpenDevice debug mode [%u], cost time %fms ", nDebugMode,
           GetHighResTimeMs() - dStart);
    return ZT_OK;
}

}  // namespace nsTessaro
