/*
 * Fills the base class's device records from the USB3 transport library's device list.
 * DoEnumDevices loads the library, lets it write its list into m_stDeviceList, then copies it
 * entry by entry into slots of m_deviceInfos. The outcome is left in m_nResult and the number of
 * filled slots in m_nCount. DeInit unloads the library's functions.
 */
#include "Modules/Discovery/U3VDeviceEnumerator.h"

#include <string.h>

#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// The library entry up to bcdUSB and the device address has the layout of the USB3 part.
constexpr size_t kU3VCopiedBytes = offsetof(ZT_U3V_LIB_DEVICE_INFO, nDevTypeInfo);
static_assert(kU3VCopiedBytes == 532, "USB3 entry part copied into the record");
static_assert(offsetof(ZT_U3V_DEVICE_INFO, nReserved0) == kU3VCopiedBytes, "USB3 record layout");
constexpr uint32_t kMaxU3VDevices =
    sizeof(ZT_U3V_DEVICE_LIST::stDevices) / sizeof(ZT_U3V_LIB_DEVICE_INFO);
}  // namespace

CU3VDeviceEnumerator::CU3VDeviceEnumerator() {
    memset(&m_stDeviceList, 0, sizeof(m_stDeviceList));
}

uint32_t CU3VDeviceEnumerator::DeInit() {
    UnloadU3VAllFunctions();
    return ZT_OK;
}

void CU3VDeviceEnumerator::DoEnumDevices() {
    m_nResult = LoadU3VAllFunctions();
    if (m_nResult != ZT_OK)
        return;

    memset(&m_stDeviceList, 0, sizeof(m_stDeviceList));
    uint32_t nRet = ZT_U3V_EnumDevice(&m_stDeviceList);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_U3V_EnumDevice failed! Ret[0x%x]", nRet);
        m_nResult = nRet;
        return;
    }

    // Reset only once the library has answered, so a failed load or enumeration leaves the earlier
    // count and records as they were.
    m_nCount = 0;
    for (uint32_t i = 0; i < m_stDeviceList.nDeviceNum && i < kMaxU3VDevices; ++i) {
        ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(m_nCount);
        if (pInfo == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Alloc ZT_TS_DEVICE_INFO failed!");
            break;
        }
        const ZT_U3V_LIB_DEVICE_INFO& src = m_stDeviceList.stDevices[i];
        pInfo->nMajorVer = 0;
        pInfo->nMinorVer = 0;
        pInfo->nMacAddrHigh = 0;
        pInfo->nMacAddrLow = 0;
        pInfo->nTLayerType = ZT_TLAYER_USB3;
        // One copy covers the common first 532 bytes. nDevTypeInfo lies just past them, where the
        // record has nReserved0, so it is assigned by name.
        memcpy(&pInfo->SpecialInfo.stUsb3VInfo, &src, kU3VCopiedBytes);
        pInfo->nDevTypeInfo = src.nDevTypeInfo;
        ++m_nCount;
    }
}

}  // namespace nsTessaro
