/*
 * Loads the Camera Link library on first use and converts the devices it reports into the common
 * device records. DoEnumDevices runs on the base class's worker and leaves its outcome in
 * m_nResult and m_nCount, which the base hands over once the worker has ended. The serial-port
 * calls run on the caller's thread and load the library the same way. DeInit unloads it, so the
 * worker has to be collected first, as the manager does.
 */
#include "Modules/Discovery/CamLDeviceEnumerator.h"

#include <string.h>

#include "Modules/Base/TextField.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Taken from the array in the library's list type, so the loop bound follows any change of that
// structure.
constexpr uint32_t kMaxCamLDevices =
    sizeof(ZT_CAML_DEVICE_LIST::stDevices) / sizeof(ZT_CAML_LIB_DEVICE_INFO);
}

CCamLDeviceEnumerator::CCamLDeviceEnumerator() {
    memset(&m_stDeviceList, 0, sizeof(m_stDeviceList));
}

uint32_t CCamLDeviceEnumerator::LoadCamLLibrary() {
    ScopedLock guard(&m_camlLock);
    // The flag is set only after a successful load, so a failed load is tried again by the next
    // call.
    if (!m_bLibraryLoaded) {
        uint32_t nRet = LoadCamLAllFunctions();
        if (nRet != ZT_OK)
            return nRet;
        m_bLibraryLoaded = true;
    }
    return ZT_OK;
}

uint32_t CCamLDeviceEnumerator::DeInit() {
    ScopedLock guard(&m_camlLock);
    UnloadCamLAllFunctions();
    m_bLibraryLoaded = false;
    return ZT_OK;
}

uint32_t CCamLDeviceEnumerator::GetSerialPortList(uint8_t* pBuffer) {
    if (pBuffer == nullptr)
        return ZT_E_INVALID_PARAM;
    uint32_t nRet = LoadCamLLibrary();
    if (nRet != ZT_OK)
        return nRet;
    // The library fills a local list, and pBuffer is written only on success. The caller's buffer
    // needs room for the whole structure, whatever the number of ports.
    ZT_CAML_SERIAL_PORT_LIST stList;
    memset(&stList, 0, sizeof(stList));
    nRet = ZT_CamL_GetSerialPortList(&stList);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_CamL_GetSerialPortList failed! Ret[0x%x]", nRet);
        return nRet;
    }
    memcpy(pBuffer, &stList, sizeof(stList));
    return ZT_OK;
}

uint32_t CCamLDeviceEnumerator::SetEnumSerialPorts(const ZT_CAML_SERIAL_PORT_LIST* pList) {
    if (pList == nullptr || pList->nPortNum == 0)
        return ZT_E_INVALID_PARAM;
    uint32_t nRet = LoadCamLLibrary();
    if (nRet != ZT_OK)
        return nRet;
    ZT_CAML_SERIAL_PORT_LIST stList;
    // The library works on a copy, so the caller's const list stays unchanged.
    memcpy(&stList, pList, sizeof(stList));
    nRet = ZT_CamL_SetEnumSerialPorts(&stList);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_CamL_SetEnumSerialPorts failed! Ret[0x%x]", nRet);
        return nRet;
    }
    return ZT_OK;
}

void CCamLDeviceEnumerator::DoEnumDevices() {
    m_nResult = LoadCamLLibrary();
    if (m_nResult != ZT_OK)
        return;

    // Entries of the previous run must not remain behind the devices of this one.
    memset(&m_stDeviceList, 0, sizeof(m_stDeviceList));
    uint32_t nRet = ZT_CamL_EnumDevice(&m_stDeviceList);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_CamL_EnumDevice failed! Ret[0x%x]", nRet);
        m_nResult = nRet;
        return;
    }

    m_nCount = 0;
    // The reported count is limited to the array size, so a larger number cannot lead past
    // stDevices.
    for (uint32_t i = 0; i < m_stDeviceList.nDeviceNum && i < kMaxCamLDevices; ++i) {
        ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(m_nCount);
        if (pInfo == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Alloc ZT_TS_DEVICE_INFO failed!");
            // Running out of slots ends the listing but not the run: m_nResult stays ZT_OK and the
            // records filled so far are reported.
            break;
        }
        const ZT_CAML_LIB_DEVICE_INFO& src = m_stDeviceList.stDevices[i];
        ZT_CAML_DEVICE_INFO& dst = pInfo->SpecialInfo.stCamLInfo;
        // Slots are reused between runs, so fields without a Camera Link source are cleared
        // explicitly.
        pInfo->nMajorVer = 0;
        pInfo->nMinorVer = 0;
        pInfo->nMacAddrHigh = 0;
        pInfo->nMacAddrLow = 0;
        pInfo->nTLayerType = ZT_TLAYER_CAML;
        CopyTextField(dst.chPortID, src.chPortID);
        CopyTextField(dst.chModelName, src.chModelName);
        CopyTextField(dst.chFamilyName, src.chFamilyName);
        CopyTextField(dst.chDeviceVersion, src.chDeviceVersion);
        CopyTextField(dst.chManufacturerName, src.chManufacturerName);
        CopyTextField(dst.chSerialNumber, src.chSerialNumber);
        ++m_nCount;
    }
}

}  // namespace nsTessaro
