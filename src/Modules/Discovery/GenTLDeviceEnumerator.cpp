/*
 * Queries a producer in two steps: EnumInterfaces lists its interfaces, and EnumDevices takes one
 * of those records and lists the cameras behind it. Each interface record carries the CTI index,
 * which ties the second step to the producer found in the first. Records live in slots owned by
 * the object, and the lists receive only pointers to them.
 */
#include "Modules/Discovery/GenTLDeviceEnumerator.h"

#include "Modules/Base/TextField.h"
#include "Modules/LoadLibrary/GenTLManager.h"

namespace nsTessaro {

uint32_t CGenTLDeviceEnumerator::EnumInterfaces(ZT_GENTL_IF_INFO_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    GenTLInterfaceList records;
    uint32_t nRet = GetGenTLManager()->EnumInterfacesGenTL(m_strCtiPath.c_str(), records);
    if (nRet != ZT_OK)
        return nRet;
    // Without records the index from an earlier call is kept.
    if (!records.empty())
        m_nCtiIndex = records.front().nCtiIndex;
    // The caller's list has room for so many; the rest is left out.
    size_t nCount = records.size() < ZT_MAX_DEVICE_NUM ? records.size() : ZT_MAX_DEVICE_NUM;
    for (size_t i = 0; i < nCount; ++i) {
        ZT_GENTL_IF_INFO* pInfo = m_interfaceInfos.GetSlot(i);
        if (pInfo == nullptr)
            return ZT_E_NO_RESOURCE;
        CopyTextField(pInfo->chInterfaceID, records[i].chInterfaceID);
        CopyTextField(pInfo->chTLType, records[i].chTLType);
        CopyTextField(pInfo->chDisplayName, records[i].chDisplayName);
        pInfo->nCtiIndex = m_nCtiIndex;
        pList->pIFInfo[i] = pInfo;
    }
    // The count is written last, so a call that fails leaves the caller's previous count in place.
    pList->nInterfaceNum = static_cast<uint32_t>(nCount);
    return ZT_OK;
}

// The producer is chosen by the index inside the given record, not by m_nCtiIndex, so that record
// must come from a successful EnumInterfaces or be filled equally.
uint32_t CGenTLDeviceEnumerator::EnumDevices(const ZT_GENTL_IF_INFO* pInterface,
                                             ZT_GENTL_DEV_INFO_LIST* pList) {
    if (pList == nullptr || pInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    const std::string strID(
        FieldView(pInterface->chInterfaceID, sizeof(pInterface->chInterfaceID)));
    GenTLDeviceList records;
    uint32_t nRet =
        GetGenTLManager()->EnumDevices(true, pInterface->nCtiIndex, strID.c_str(), records);
    if (nRet != ZT_OK)
        return nRet;
    size_t nCount = records.size() < ZT_MAX_DEVICE_NUM ? records.size() : ZT_MAX_DEVICE_NUM;
    // Each call fills the slots from 0 again, whichever interface is asked. Listing a second
    // interface therefore overwrites the camera records returned for the first; a caller that
    // needs both must copy them in between.
    for (size_t i = 0; i < nCount; ++i) {
        ZT_GENTL_DEV_INFO* pInfo = m_deviceInfos.GetSlot(i);
        if (pInfo == nullptr)
            return ZT_E_NO_RESOURCE;
        const GENTL_DEVICE_INFO_INTER& src = records[i];
        CopyTextField(pInfo->chInterfaceID, src.chInterfaceID);
        CopyTextField(pInfo->chDeviceID, src.chDeviceID);
        CopyTextField(pInfo->chVendorName, src.chVendorName);
        CopyTextField(pInfo->chModelName, src.chModelName);
        CopyTextField(pInfo->chTLType, src.chTLType);
        CopyTextField(pInfo->chDisplayName, src.chDisplayName);
        CopyTextField(pInfo->chUserDefinedName, src.chUserDefinedName);
        CopyTextField(pInfo->chSerialNumber, src.chSerialNumber);
        CopyTextField(pInfo->chDeviceVersion, src.chDeviceVersion);
        pInfo->nCtiIndex = pInterface->nCtiIndex;
        pList->pDeviceInfo[i] = pInfo;
    }
    pList->nDeviceNum = static_cast<uint32_t>(nCount);
    return ZT_OK;
}

}  // namespace nsTessaro
