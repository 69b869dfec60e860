/*
 * Finds the virtual producer's interfaces through the GenTL manager and turns the devices behind
 * them into device records. EnumInterfaceInter keeps the interfaces whose transport-layer name
 * maps to m_nVirtualType, and DoEnumDevices runs it first, then asks for the devices of each kept
 * interface. The wanted type therefore has to be set before a run, by SetTLayerType or by
 * EnumInterfaces. GetInterfaceInfoByID only searches what the last enumeration stored. m_virLock
 * covers the type, the name map and the interface store, and nested calls take it again on the
 * same thread, so it has to be recursive.
 */
#include "Modules/Discovery/VirtualDeviceEnumerator.h"

#include <string.h>

#include "Modules/Base/Common.h"
#include "Modules/Base/TextField.h"
#include "Modules/Discovery/GenTLRecordConvert.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CVirtualDeviceEnumerator::CVirtualDeviceEnumerator()
    : m_tlTypes{{"VIRGEV", ZT_TLAYER_VIR_GIGE},   {"VIRU3V", ZT_TLAYER_VIR_USB3},
                {"VIRTLGEV", ZT_TLAYER_VIR_GIGE}, {"VIRTLCL", ZT_TLAYER_VIR_FG},
                {"VIRTLCXP", ZT_TLAYER_VIR_FG},   {"VIRTLXoF", ZT_TLAYER_VIR_FG}},
      m_strCtiPath(GetTLProducerFilePath(ZT_TLAYER_VIR_GIGE)) {}

uint32_t CVirtualDeviceEnumerator::SetTLayerType(uint32_t nType) {
    ScopedLock guard(&m_virLock);
    m_nVirtualType = nType;
    return ZT_OK;
}

uint32_t CVirtualDeviceEnumerator::TypeOfTLName(const char* pField, size_t nWidth) const {
    auto it = m_tlTypes.find(std::string(FieldView(pField, nWidth)));
    // An unknown name gives 0, which is also what m_nVirtualType holds until a type is set.
    return it == m_tlTypes.end() ? 0 : it->second;
}

uint32_t CVirtualDeviceEnumerator::EnumInterfaces(ZT_INTERFACE_INFO_LIST* pList,
                                                  uint32_t /*nInterfaceType*/) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_virLock);
    // Both assignments outlast this call. A later device run looks for frame grabbers until
    // SetTLayerType is called, and "VIRTLGEV" stays mapped to the frame-grabber type.
    m_nVirtualType = ZT_TLAYER_VIR_FG;
    m_tlTypes["VIRTLGEV"] = ZT_TLAYER_VIR_FG;
    uint32_t nRet = EnumInterfaceInter();
    if (nRet != ZT_OK)
        return nRet;
    pList->nInterfaceNum = m_nInterfaceCount;
    // The caller gets pointers into this object's store, not copies, so a later enumeration can
    // write over what they point to.
    for (uint32_t i = 0; i < m_nInterfaceCount; ++i)
        pList->pInterfaceInfos[i] = m_interfaceInfos.GetSlot(i);
    return ZT_OK;
}

uint32_t CVirtualDeviceEnumerator::GetInterfaceInfoByID(const char* pText,
                                                        ZT_INTERFACE_INFO* pOut) {
    if (pText == nullptr || pOut == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_virLock);
    for (uint32_t i = 0; i < m_nInterfaceCount; ++i) {
        const ZT_INTERFACE_INFO* pInfo = m_interfaceInfos.PeekSlot(i);
        if (pInfo == nullptr)
            continue;
        // A substring is enough and the first hit wins: "IF1" also finds "IF10" if that is stored
        // earlier, and an empty text matches the first stored interface.
        if (FieldView(pInfo->chInterfaceID, sizeof(pInfo->chInterfaceID)).find(pText) !=
            std::string_view::npos) {
            memcpy(pOut, pInfo, sizeof(*pOut));
            return ZT_OK;
        }
    }
    return ZT_E_INVALID_PARAM;
}

uint32_t CVirtualDeviceEnumerator::EnumInterfaceInter() {
    ScopedLock guard(&m_virLock);
    m_nResult = ZT_OK;
    GenTLInterfaceList list;
    uint32_t nRet = GetGenTLManager()->EnumInterfacesVirtual(m_strCtiPath.c_str(), list);
    if (nRet != ZT_OK) {
        m_nResult = nRet;
        return nRet;
    }
    // The list was asked for with one producer path, so the first record's index serves for the
    // later EnumDevices calls, even if that record is filtered out below.
    if (!list.empty())
        m_nCtiIndex = list.front().nCtiIndex;
    uint32_t nKept = 0;
    for (const GENTL_INTERFACE_INFO_INTER& record : list) {
        if (TypeOfTLName(record.chTLType, sizeof(record.chTLType)) != m_nVirtualType)
            continue;
        if (nKept == CInterfaceInfoStore::Capacity())
            break;
        ZT_INTERFACE_INFO* pInfo = m_interfaceInfos.GetSlot(nKept);
        if (pInfo == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Alloc ZT_INTERFACE_INFO failed!");
            return ZT_E_NO_RESOURCE;
        }
        FillInterfaceInfo(record, ZT_IFTYPE_VIRTUAL, pInfo);
        ++nKept;
    }
    // Set only after the whole list is handled, so an error return above keeps the previous count.
    m_nInterfaceCount = nKept;
    return ZT_OK;
}

void CVirtualDeviceEnumerator::DoEnumDevices() {
    ScopedLock guard(&m_virLock);
    m_nResult = ZT_OK;
    if (EnumInterfaceInter() != ZT_OK) {
        // A manager failure is already in m_nResult, but a failed slot allocation is only
        // returned. Without this the run would end with ZT_OK.
        if (m_nResult == ZT_OK)
            m_nResult = ZT_E_NO_RESOURCE;
        return;
    }

    m_nCount = 0;
    for (uint32_t i = 0; i < m_nInterfaceCount; ++i) {
        const ZT_INTERFACE_INFO* pInterface = m_interfaceInfos.PeekSlot(i);
        if (pInterface == nullptr)
            continue;
        const std::string strID(
            FieldView(pInterface->chInterfaceID, sizeof(pInterface->chInterfaceID)));
        GenTLDeviceList devices;
        uint32_t nRet = GetGenTLManager()->EnumDevices(false, m_nCtiIndex, strID.c_str(), devices);
        // A failure on one interface ends the run with its error; records of earlier interfaces
        // stay counted.
        if (nRet != ZT_OK) {
            m_nResult = nRet;
            return;
        }
        for (const GENTL_DEVICE_INFO_INTER& device : devices) {
            ZT_TS_DEVICE_INFO* pInfo = m_deviceInfos.GetSlot(m_nCount);
            if (pInfo == nullptr) {
                ZT_LOG(ZT_LOG_ERROR, "", "Alloc ZT_TS_DEVICE_INFO failed!");
                break;
            }
            pInfo->nMajorVer = 0;
            pInfo->nMinorVer = 0;
            pInfo->nTLayerType = m_nVirtualType;
            pInfo->nDevTypeInfo = device.nDevTypeInfo;
            // The kept interfaces all matched m_nVirtualType, so this one value picks the record
            // layout for the whole run.
            switch (m_nVirtualType) {
                case ZT_TLAYER_VIR_GIGE:
                    FillGigEPart(device, ZT_ORIGIN_VIRTUAL, pInfo);
                    break;
                case ZT_TLAYER_VIR_USB3:
                    FillU3VPart(device, pInfo);
                    break;
                default:
                    pInfo->nMacAddrHigh = 0;
                    pInfo->nMacAddrLow = 0;
                    FillFGPart(device, ZT_ORIGIN_VIRTUAL, true, pInfo);
                    break;
            }
            ++m_nCount;
        }
    }
}

}  // namespace nsTessaro
