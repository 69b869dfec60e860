/*
 * Carries one interface's requests to the GenTL manager. Init looks up the producer by interface
 * ID and keeps the index, the ID and the kind of record; OpenInterface and CloseInterface later
 * pass these three on, so Init must have succeeded before them. Both also tell the manager about
 * the owner, after the producer call has succeeded. EnumDevices turns the manager's device records
 * into public ones held in the proxy's own slots.
 */
#include "Modules/Interface/GenTLInterfaceProxy.h"

#include <cstring>

#include "Modules/Base/TextField.h"
#include "Modules/Discovery/GenTLRecordConvert.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Shared by both Init overloads, which differ only in the flag they pass. The field's size comes
// along because a plain pointer no longer carries the array's length.
uint32_t CGenTLInterfaceProxy::Bind(const char* pInterfaceID, size_t nSize, bool bByGenTL,
                                    uint32_t* pCtiIndex) {
    const std::string strID(FieldView(pInterfaceID, nSize));
    uint32_t nIndex = 0;
    IF_HANDLE hInterface = nullptr;  // only the producer index is kept
    const uint32_t nRet =
        GetGenTLManager()->GetCtiIndexByInterfaceID(strID.c_str(), &nIndex, &hInterface);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strID.c_str(), "GetCtiIndexByInterfaceID failed!");
        return nRet;
    }
    // Members change only after the lookup succeeded, so a failed Init keeps the previous binding.
    m_bOpenedByGenTL = bByGenTL;
    m_nCtiIndex = nIndex;
    m_strInterfaceID = strID;
    *pCtiIndex = nIndex;
    return ZT_OK;
}

uint32_t CGenTLInterfaceProxy::Init(const ZT_INTERFACE_INFO* pInfo, uint32_t* pCtiIndex) {
    if (pInfo == nullptr || pCtiIndex == nullptr)
        return ZT_E_INVALID_PARAM;
    return Bind(pInfo->chInterfaceID, sizeof(pInfo->chInterfaceID), false, pCtiIndex);
}

uint32_t CGenTLInterfaceProxy::Init(const ZT_GENTL_IF_INFO* pInfo, uint32_t* pCtiIndex) {
    if (pInfo == nullptr || pCtiIndex == nullptr)
        return ZT_E_INVALID_PARAM;
    return Bind(pInfo->chInterfaceID, sizeof(pInfo->chInterfaceID), true, pCtiIndex);
}

uint32_t CGenTLInterfaceProxy::OpenInterface(IF_HANDLE* phInterface) {
    const uint32_t nRet = GetGenTLManager()->OpenInterface(m_bOpenedByGenTL, m_nCtiIndex,
                                                           m_strInterfaceID.c_str(), phInterface);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strInterfaceID.c_str(), "OpenInterface failed [%#x]!", nRet);
        return nRet;
    }
    // The owner is announced only for an interface that really opened; CloseInterface withdraws it
    // in the same way, after a successful close.
    GetGenTLManager()->GenTLInterfaceOpend(m_pOwner);
    return ZT_OK;
}

uint32_t CGenTLInterfaceProxy::CloseInterface() {
    // An interface opened from a producer record takes the cameras opened on it along.
    const uint32_t nRet = GetGenTLManager()->CloseInterface(
        m_bOpenedByGenTL, m_nCtiIndex, m_strInterfaceID.c_str(), m_bOpenedByGenTL);
    if (nRet != ZT_OK)
        return nRet;
    GetGenTLManager()->GenTLInterfaceClosed(m_pOwner);
    return ZT_OK;
}

uint32_t CGenTLInterfaceProxy::EnumDevices(uint32_t nCtiIndex, IF_HANDLE hInterface,
                                           ZT_TS_DEVICE_INFO_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    // Held until the pointers are copied out, because the slots and the count are shared by all
    // enumerations of this proxy.
    std::lock_guard<std::mutex> guard(m_lock);
    m_nDeviceCount = 0;
    GenTLDeviceList devices;
    const uint32_t nRet = GetGenTLManager()->EnumDevices(nCtiIndex, hInterface, devices);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strInterfaceID.c_str(), "EnumDevices failed! Ret[0x%x]", nRet);
        return nRet;
    }
    for (const GENTL_DEVICE_INFO_INTER& device : devices) {
        // The count is also the next free slot and grows only after a record is filled, so the
        // list has no gaps. With 256 slots and 258 devices, the last two are skipped and the call
        // still returns ZT_OK.
        ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(m_nDeviceCount);
        if (pInfo == nullptr)
            continue;  // no slot left: the device is not listed
        // Slots are reused, so values from an earlier enumeration must be wiped before the new
        // ones are filled in.
        std::memset(pInfo, 0, sizeof(*pInfo));
        pInfo->nTLayerType = device.nTLayerType;
        pInfo->nDevTypeInfo = device.nDevTypeInfo;
        // The three GigE kinds share one record layout and differ in origin: virtual for
        // ZT_TLAYER_VIR_GIGE, frame grabber for the other two. Any other type is filled as a
        // frame-grabber device.
        switch (device.nTLayerType) {
            case ZT_TLAYER_GIGE:
            case ZT_TLAYER_VIR_GIGE:
            case ZT_TLAYER_FG_GIGE:
                FillGigEPart(device,
                             device.nTLayerType == ZT_TLAYER_VIR_GIGE ? ZT_ORIGIN_VIRTUAL
                                                                      : ZT_ORIGIN_FRAME_GRABBER,
                             pInfo);
                break;
            default:
                FillFGPart(device, ZT_ORIGIN_NATIVE, device.nTLayerType == ZT_TLAYER_VIR_FG, pInfo);
                break;
        }
        ++m_nDeviceCount;
    }
    // The caller's list is touched only now, so a failed enumeration leaves it unchanged. For
    // three devices, nDeviceNum is 3, entries 0 to 2 point to the slots and the rest stay null.
    std::memset(pList, 0, sizeof(*pList));
    pList->nDeviceNum = m_nDeviceCount;
    for (uint32_t i = 0; i < m_nDeviceCount; ++i)
        pList->pDeviceInfo[i] = m_deviceInfos.PeekSlot(i);
    return ZT_OK;
}

}  // namespace nsTessaro
