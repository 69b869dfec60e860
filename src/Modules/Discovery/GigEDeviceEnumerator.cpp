/*
 * Finds GigE cameras by loading the transport library on demand, letting it fill a fixed array of
 * raw entries and converting these into reusable slots. The settings for mode and layer are stored
 * and take effect at the next enumeration. CheckIpConflict works on the stored results, so it
 * reflects the last enumeration and sends nothing itself. A single mutex covers this state and is
 * taken again by nested calls, so it must be recursive.
 */
#include "Modules/Discovery/GigEDeviceEnumerator.h"

#include <string.h>

#include "Modules/Base/TextField.h"
#include "Modules/Discovery/GigERecordConvert.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CGigEDeviceEnumerator::CGigEDeviceEnumerator() {
    memset(m_stDevices, 0, sizeof(m_stDevices));
}

// Waits for the lock, which DoEnumDevices holds throughout, so the functions aren't unloaded under
// a running enumeration. Clearing the flag makes the next LoadGigELibrary load them again.
uint32_t CGigEDeviceEnumerator::DeInit() {
    ScopedLock guard(&m_gigeLock);
    UnloadGigEAllFunctions();
    m_bLibraryLoaded = false;
    return ZT_OK;
}

uint32_t CGigEDeviceEnumerator::SetDiscoveryMode(uint32_t nMode) {
    if (nMode > 1)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_gigeLock);
    m_nDiscoveryMode = nMode;
    return ZT_OK;
}

uint32_t CGigEDeviceEnumerator::SetTLayerType(uint32_t nLayerType) {
    ScopedLock guard(&m_gigeLock);
    m_nLayerType = nLayerType;
    return ZT_OK;
}

uint32_t CGigEDeviceEnumerator::SetEnumDevTimeout(uint32_t nTimeoutMs) {
    uint32_t nRet = LoadGigELibrary();
    if (nRet != ZT_OK)
        return nRet;
    nRet = ZT_GEV_SetEnumDevTimeout(nTimeoutMs);
    // Stored only once the library has accepted it, so GetTransportTimeoutMs reports the value in
    // force. That getter takes no lock, hence the atomic.
    if (nRet == ZT_OK)
        m_nEnumTimeoutMs.store(nTimeoutMs);
    return nRet;
}

uint32_t CGigEDeviceEnumerator::LoadGigELibrary() {
    ScopedLock guard(&m_gigeLock);
    if (!m_bLibraryLoaded) {
        uint32_t nRet = LoadGigEAllFunctions();
        if (nRet != ZT_OK)
            return nRet;
        m_bLibraryLoaded = true;
    }
    return ZT_OK;
}

void CGigEDeviceEnumerator::DoEnumDevices() {
    ScopedLock guard(&m_gigeLock);
    m_nResult = LoadGigELibrary();
    if (m_nResult != ZT_OK)
        return;

    // From here on every way out must destroy this object.
    void* pNetObject = ZT_GEV_CreateNetObject();
    if (pNetObject == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_GEV_CreateNetObject failed!");
        m_nResult = ZT_E_NO_RESOURCE;
        return;
    }
    uint32_t nFound = 0;
    uint32_t nRet = ZT_GEV_EnumDevice(pNetObject, &nFound, m_stDevices, kMaxGigEDevices,
                                      m_nDiscoveryMode, m_nLayerType);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_GEV_EnumDevice failed! Ret[0x%x]", nRet);
        m_nResult = nRet;
        ZT_GEV_DestroyNetObject(pNetObject);
        return;
    }

    m_nCount = 0;
    // The library reports its count separately from the array size, so both limits are checked
    // before an entry is read.
    for (uint32_t i = 0; i < nFound && i < kMaxGigEDevices; ++i) {
        ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(m_nCount);
        if (pInfo == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Alloc ZT_TS_DEVICE_INFO failed!");
            // Ends the conversion but not the run: the cameras converted so far are kept and
            // m_nResult stays ZT_OK.
            break;
        }
        const ZT_GEV_ENUM_DEVICE_INFO& src = m_stDevices[i];
        FillGigEDeviceInfo(src, pInfo);
        pInfo->nDevTypeInfo = src.nDevTypeInfo;
        ++m_nCount;
    }
    ZT_GEV_DestroyNetObject(pNetObject);
}

// Reads the GigE part without testing the layer type, so the caller must pass a GigE record.
uint32_t CGigEDeviceEnumerator::CheckIpConflict(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_gigeLock);
    const ZT_GIGE_DEVICE_INFO& given = pInfo->SpecialInfo.stGigEInfo;
    for (uint32_t i = 0; i < m_nCount; ++i) {
        const ZT_TS_DEVICE_INFO* pSlot = m_deviceInfos.PeekSlot(i);
        if (pSlot == nullptr)
            continue;
        const ZT_GIGE_DEVICE_INFO& other = pSlot->SpecialInfo.stGigEInfo;
        // The same address behind two different host adapters is no conflict; both values must
        // match.
        if (other.nCurrentIp != given.nCurrentIp || other.nNetExport != given.nNetExport)
            continue;
        // An equal serial number means the entry is the given camera itself.
        if (FieldView(other.chSerialNumber, sizeof(other.chSerialNumber)) ==
            FieldView(given.chSerialNumber, sizeof(given.chSerialNumber)))
            continue;
        std::string strSerial(FieldView(given.chSerialNumber, sizeof(given.chSerialNumber)));
        std::string strOther(FieldView(other.chSerialNumber, sizeof(other.chSerialNumber)));
        ZT_LOG(ZT_LOG_ERROR, "",
               "IP Conflict! IP[0x%08x], SerialNumber[%s], OtherSerialNumber[%s], Ret[0x%x]",
               given.nCurrentIp, strSerial.c_str(), strOther.c_str(), ZT_E_IP_CONFLICT);
        return ZT_E_IP_CONFLICT;
    }
    return ZT_OK;
}

}  // namespace nsTessaro
