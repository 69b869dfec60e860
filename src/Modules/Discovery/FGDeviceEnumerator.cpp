/*
 * Lists a frame-grabber producer's interfaces through the GenTL manager, then asks for the cameras
 * on each one. The interface step comes first because it yields both the CTI index and the
 * interface IDs that the camera query needs. Results go into reusable slots, and callers receive
 * pointers to them rather than copies. One mutex guards the stored state, and the public calls
 * take it again in the nested interface step, so it has to be recursive.
 */
#include "Modules/Discovery/FGDeviceEnumerator.h"

#include <string.h>

#include "Modules/Base/Common.h"
#include "Modules/Base/TextField.h"
#include "Modules/Discovery/GenTLRecordConvert.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CFGDeviceEnumerator::CFGDeviceEnumerator(uint32_t nBoardType)
    : m_nBoardType(nBoardType), m_strCtiPath(GetFGProducerFilePath(nBoardType)) {}

uint32_t CFGDeviceEnumerator::Init() {
    ZT_LOG(ZT_LOG_DEBUG, "", "CFGDeviceEnumerator init, CTI[%s]", m_strCtiPath.c_str());
    return ZT_OK;
}

// The list is written only after a successful refresh. Its pointers lead to this object's slots,
// so a later enumeration changes the contents the caller sees.
uint32_t CFGDeviceEnumerator::EnumInterfaces(ZT_INTERFACE_INFO_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_fgLock);
    uint32_t nRet = EnumInterfaceInter();
    if (nRet != ZT_OK)
        return nRet;
    pList->nInterfaceNum = m_nInterfaceCount;
    for (uint32_t i = 0; i < m_nInterfaceCount; ++i)
        pList->pInterfaceInfos[i] = m_interfaceInfos.GetSlot(i);
    return ZT_OK;
}

uint32_t CFGDeviceEnumerator::GetInterfaceInfoByID(const char* pText, ZT_INTERFACE_INFO* pOut) {
    if (pText == nullptr || pOut == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_fgLock);
    // Searches what the last successful listing stored, so with no interfaces stored the result is
    // ZT_E_INVALID_PARAM. An empty text matches the first stored interface.
    for (uint32_t i = 0; i < m_nInterfaceCount; ++i) {
        const ZT_INTERFACE_INFO* pInfo = m_interfaceInfos.PeekSlot(i);
        if (pInfo == nullptr)
            continue;
        if (FieldView(pInfo->chInterfaceID, sizeof(pInfo->chInterfaceID)).find(pText) !=
            std::string_view::npos) {
            // The caller gets its own copy, which later refreshes don't alter.
            memcpy(pOut, pInfo, sizeof(*pOut));
            return ZT_OK;
        }
    }
    return ZT_E_INVALID_PARAM;
}

uint32_t CFGDeviceEnumerator::EnumInterfaceInter() {
    ScopedLock guard(&m_fgLock);
    GenTLInterfaceList list;
    uint32_t nRet = GetGenTLManager()->EnumInterfacesFG(m_nBoardType, m_strCtiPath.c_str(), list);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "EnumInterfaces failed! Ret[0x%x], TLayerType[0x%x], CTI[%s]",
               nRet, m_nBoardType, m_strCtiPath.c_str());
        return nRet;
    }
    // An empty listing keeps the index from an earlier run.
    if (!list.empty())
        m_nCtiIndex = list.front().nCtiIndex;
    // Interfaces beyond the store's capacity are left out rather than failing the listing.
    size_t nCount = list.size() < CInterfaceInfoStore::Capacity() ? list.size()
                                                                  : CInterfaceInfoStore::Capacity();
    for (size_t i = 0; i < nCount; ++i) {
        ZT_INTERFACE_INFO* pInfo = m_interfaceInfos.GetSlot(i);
        if (pInfo == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Alloc ZT_INTERFACE_INFO failed!");
            return ZT_E_NO_RESOURCE;
        }
        FillInterfaceInfo(list[i], list[i].nInterfaceType, pInfo);
    }
    // The count is set only once all slots are filled, so it never covers a slot that could not be
    // allocated.
    m_nInterfaceCount = static_cast<uint32_t>(nCount);
    return ZT_OK;
}

void CFGDeviceEnumerator::DoEnumDevices() {
    ScopedLock guard(&m_fgLock);
    m_nResult = EnumInterfaceInter();
    if (m_nResult != ZT_OK)
        return;

    m_nCount = 0;
    for (uint32_t i = 0; i < m_nInterfaceCount; ++i) {
        const ZT_INTERFACE_INFO* pInterface = m_interfaceInfos.PeekSlot(i);
        if (pInterface == nullptr)
            continue;
        // The ID may fill its field without a terminator, so a terminated copy is made for the
        // c_str() calls below.
        const std::string strID(
            FieldView(pInterface->chInterfaceID, sizeof(pInterface->chInterfaceID)));
        GenTLDeviceList devices;
        uint32_t nRet = GetGenTLManager()->EnumDevices(false, m_nCtiIndex, strID.c_str(), devices);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, "", "EnumDevices failed! Ret[0x%x], InterfaceID[%s]", nRet,
                   strID.c_str());
            // One failing interface doesn't fail the run: m_nResult stays ZT_OK and the cameras of
            // the other interfaces are still collected.
            continue;
        }
        for (const GENTL_DEVICE_INFO_INTER& device : devices) {
            ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(m_nCount);
            // The count doesn't advance for a camera without a slot, so the stored records stay
            // contiguous.
            if (pInfo == nullptr)
                continue;
            // Slots are reused, and FillFGPart writes neither versions nor MAC, so values from an
            // earlier camera would otherwise show through. FillGigEPart sets the MAC again
            // afterwards.
            pInfo->nMajorVer = 0;
            pInfo->nMinorVer = 0;
            pInfo->nMacAddrHigh = 0;
            pInfo->nMacAddrLow = 0;
            pInfo->nTLayerType = device.nTLayerType;
            pInfo->nDevTypeInfo = device.nDevTypeInfo;
            if (device.nTLayerType == ZT_TLAYER_GIGE || device.nTLayerType == ZT_TLAYER_FG_GIGE)
                FillGigEPart(device, ZT_ORIGIN_FRAME_GRABBER, pInfo);
            else
                FillFGPart(device, ZT_ORIGIN_NATIVE, false, pInfo);
            ++m_nCount;
        }
    }
}

}  // namespace nsTessaro
