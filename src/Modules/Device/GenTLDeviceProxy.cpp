/*
 * Finds a device in the GenTL manager's enumeration and opens and closes it there, turning a
 * device record into the producer index, interface handle and IDs the manager works with. One of
 * the Init overloads has to run first, because OpenDevice and CloseDevice pass on what it stored.
 * Some devices that are not found are still bound, marked offline, and opening them fails with
 * "not ready". The accessibility query uses none of this state: it repeats the lookup from the
 * record and asks the producer for the access status.
 */
#include "Modules/Device/GenTLDeviceProxy.h"

#include "Modules/Base/Common.h"
#include "Modules/Base/TextField.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

constexpr uint32_t kAccessExclusive = 1;
constexpr uint32_t kAccessControl = 3;
constexpr uint32_t kAccessReadOnly = 7;

// The serial number text and the MAC of a GigE or USB3 part record: with the layer type
// they tell the device apart in every producer.
struct SerialKey {
    std::string strSerial;
    uint64_t nMac = 0;
};

// False means the record has no serial key and the caller has to look further, by interface and
// device ID.
bool SerialKeyOf(const ZT_TS_DEVICE_INFO* pInfo, SerialKey* pKey) {
    switch (pInfo->nTLayerType) {
        case ZT_TLAYER_GIGE:
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_FG_GIGE:
            pKey->strSerial = FieldView(pInfo->SpecialInfo.stGigEInfo.chSerialNumber);
            // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High
            // 0x0011 and low 0x22334455 give 0x001122334455.
            pKey->nMac = (uint64_t{pInfo->nMacAddrHigh} << 32) | pInfo->nMacAddrLow;
            return true;
        case ZT_TLAYER_USB3:
        case ZT_TLAYER_VIR_USB3:
            // A USB3 record leaves the MAC at 0, so the serial number and layer type alone
            // identify it.
            pKey->strSerial = FieldView(pInfo->SpecialInfo.stUsb3VInfo.chSerialNumber);
            return true;
        default:
            return false;
    }
}

// ZT_TLAYER_FG_GIGE is left out because SerialKeyOf, which is asked first, already handles it.
bool IsFrameGrabberRecord(uint32_t nType) {
    return nType == ZT_TLAYER_FG_CAML || nType == ZT_TLAYER_FG_CXP || nType == ZT_TLAYER_FG_XOF ||
           nType == ZT_TLAYER_VIR_FG;
}

}  // namespace

// The IDs are copied into strings, so the record may be a local of the caller. An empty record
// therefore also clears an earlier binding.
void CGenTLDeviceProxy::Take(const GENTL_DEVICE_INFO_INTER& stRecord) {
    m_nCtiIndex = stRecord.nCtiIndex;
    m_hInterface = stRecord.hInterface;
    m_strDeviceID = FieldView(stRecord.chDeviceID);
    m_strInterfaceID = FieldView(stRecord.chInterfaceID);
}

// The outputs are written at the very end, so the caller's values survive an error.
uint32_t CGenTLDeviceProxy::Init(const ZT_TS_DEVICE_INFO* pInfo, uint32_t* pCtiIndex,
                                 std::string& strDeviceID, std::string& strInterfaceID,
                                 IF_HANDLE* phInterface) {
    if (pInfo == nullptr || pCtiIndex == nullptr || phInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    GENTL_DEVICE_INFO_INTER stRecord{};
    const uint32_t nType = pInfo->nTLayerType;
    uint32_t nRet = ZT_OK;
    SerialKey key;
    if (SerialKeyOf(pInfo, &key)) {
        nRet = GetGenTLManager()->GetDeviceInfoBySerialNumber(
            key.strSerial.c_str(), GetDeviceTLayerType(pInfo), key.nMac, &stRecord);
    } else if (IsFrameGrabberRecord(nType)) {
        const ZT_FG_DEVICE_INFO& fg = pInfo->SpecialInfo.stFGInfo;
        const std::string strIf(FieldView(fg.chInterfaceID));
        const std::string strDev(FieldView(fg.chDeviceID));
        nRet = GetGenTLManager()->GetDeviceInfoByID(strIf.c_str(), strDev.c_str(), &stRecord);
    } else {
        ZT_LOG(ZT_LOG_ERROR, "", "Device TLayerType error! TLayerType[0x%x]", nType);
        return ZT_E_UNKNOWN;
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, "",
               "Find device failed, the device has not been enumerated, maybe offline mode");
        // Camera Link, CoaXPress and XoF records may be bound without an enumerated device. GigE,
        // USB3 and virtual grabber records hand the lookup's error back.
        if (nType != ZT_TLAYER_FG_CAML && nType != ZT_TLAYER_FG_CXP && nType != ZT_TLAYER_FG_XOF)
            return nRet;
        m_bOffline = true;
        // Drops whatever the failed lookup may have written, so no half-filled index or ID gets
        // bound.
        stRecord = GENTL_DEVICE_INFO_INTER{};
    }
    m_bCreatedByGenTL = false;
    Take(stRecord);
    m_nTLayerType = GetDeviceTLayerType(pInfo);
    *pCtiIndex = m_nCtiIndex;
    strDeviceID = m_strDeviceID;
    strInterfaceID = m_strInterfaceID;
    *phInterface = m_hInterface;
    return ZT_OK;
}

// Fails for null pointers only: a device that is not found is bound as offline. InitByGenTL relies
// on this when it ignores the result.
uint32_t CGenTLDeviceProxy::Init(const ZT_GENTL_DEV_INFO* pInfo, uint32_t* pCtiIndex,
                                 IF_HANDLE* phInterface) {
    if (pInfo == nullptr || pCtiIndex == nullptr || phInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    GENTL_DEVICE_INFO_INTER stRecord{};
    if (GetGenTLManager()->GetDeviceInfoByGenTLInfo(pInfo, &stRecord) != ZT_OK) {
        const std::string strDev(FieldView(pInfo->chDeviceID));
        ZT_LOG(ZT_LOG_WARNING, strDev.c_str(),
               "Find device failed, the device has not been enumerated, maybe offline mode");
        m_bOffline = true;
        stRecord = GENTL_DEVICE_INFO_INTER{};
    }
    m_bCreatedByGenTL = true;
    Take(stRecord);
    *pCtiIndex = m_nCtiIndex;
    *phInterface = m_hInterface;
    return ZT_OK;
}

// Modes other than 1, 3 and 7 are refused and leave the flag untouched.
uint32_t CGenTLDeviceProxy::AccessMode2GenTLAccessMode(uint32_t nAccessMode,
                                                       DEVICE_ACCESS_FLAGS* pFlag) {
    if (pFlag == nullptr)
        return ZT_E_INVALID_PARAM;
    switch (nAccessMode) {
        case kAccessExclusive:
            *pFlag = DEVICE_ACCESS_EXCLUSIVE;
            return ZT_OK;
        case kAccessControl:
            *pFlag = DEVICE_ACCESS_CONTROL;
            return ZT_OK;
        case kAccessReadOnly:
            *pFlag = DEVICE_ACCESS_READONLY;
            return ZT_OK;
        default:
            return ZT_E_INVALID_PARAM;
    }
}

uint32_t CGenTLDeviceProxy::OpenDevice(DEV_HANDLE* phDevice, uint32_t nAccessMode) {
    if (phDevice == nullptr)
        return ZT_E_INVALID_PARAM;
    // The requested mode counts for ZT_TLAYER_FG_GIGE alone; other types open with control access.
    // Mode 1 thus gives exclusive access on such a GigE camera and control access on a CXP one.
    DEVICE_ACCESS_FLAGS nFlag = DEVICE_ACCESS_CONTROL;
    if (m_nTLayerType == ZT_TLAYER_FG_GIGE &&
        AccessMode2GenTLAccessMode(nAccessMode, &nFlag) != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strDeviceID.c_str(),
               "AccessMode2GenTLAccessMode failed! nAccessMode[%d]", static_cast<int>(nAccessMode));
        return ZT_E_INVALID_PARAM;
    }
    // An offline binding has no enumerated device behind it, so the manager is not asked.
    if (m_bOffline)
        return ZT_E_NOT_READY;
    const uint32_t nRet =
        GetGenTLManager()->OpenDevice(m_nCtiIndex, m_strDeviceID.c_str(), nFlag, phDevice);
    if (nRet != ZT_OK)
        return nRet;
    // The manager hears of the owner after the open has succeeded, so a failed open needs no
    // matching GenTLDeviceClosed.
    if (m_bCreatedByGenTL)
        GetGenTLManager()->GenTLDeviceOpened(m_pOwner);
    return ZT_OK;
}

uint32_t CGenTLDeviceProxy::CloseDevice() {
    // The reverse of OpenDevice: the owner is signed off before the device is closed.
    if (m_bCreatedByGenTL)
        GetGenTLManager()->GenTLDeviceClosed(m_pOwner);
    return GetGenTLManager()->CloseDevice(m_nCtiIndex, m_strDeviceID.c_str());
}

// Asks for the access status through the interface, without opening the device. Unknown covers
// both a failed lookup or query and a status the producer itself gives as unknown.
EDeviceAccess CGenTLDeviceProxy::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo,
                                                    uint32_t nAccessMode) {
    if (pInfo == nullptr)
        return EDeviceAccess::Unknown;
    uint32_t nCti = 0;
    IF_HANDLE hInterface = nullptr;
    std::string strDeviceID, strInterfaceID;
    SerialKey key;
    uint32_t nRet = ZT_OK;
    if (SerialKeyOf(pInfo, &key)) {
        nRet = GetGenTLManager()->FindDeviceBySerialNumber(
            key.strSerial.c_str(), GetDeviceTLayerType(pInfo), key.nMac, &nCti, strDeviceID,
            strInterfaceID, &hInterface);
    } else if (IsFrameGrabberRecord(pInfo->nTLayerType)) {
        const ZT_FG_DEVICE_INFO& fg = pInfo->SpecialInfo.stFGInfo;
        // A frame grabber record carries its own IDs, so just the producer index and interface
        // handle are looked up.
        strInterfaceID = FieldView(fg.chInterfaceID);
        strDeviceID = FieldView(fg.chDeviceID);
        nRet =
            GetGenTLManager()->GetCtiIndexByInterfaceID(strInterfaceID.c_str(), &nCti, &hInterface);
    } else {
        ZT_LOG(ZT_LOG_ERROR, "", "Device TLayerType error! TLayerType[0x%x]", pInfo->nTLayerType);
        return EDeviceAccess::Unknown;
    }
    if (nRet != ZT_OK || hInterface == nullptr)
        return EDeviceAccess::Unknown;
    INFO_DATATYPE nType = 0;
    int32_t nStatus = 0;
    // Passes the capacity of nStatus in, as GenTL info calls expect.
    size_t nSize = sizeof(nStatus);
    nRet = CGenTLLibrary::GetInstance()->IFGetDeviceInfo(
        nCti, hInterface, strDeviceID.c_str(), DEVICE_INFO_ACCESS_STATUS, &nType, &nStatus, &nSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strDeviceID.c_str(),
               "IFGetDeviceInfo get device access status failed! Ret[0x%x]", nRet);
        return EDeviceAccess::Unknown;
    }
    if (nStatus == DEVICE_ACCESS_STATUS_READWRITE)
        return EDeviceAccess::Accessible;
    // With a read-only status, mode 7 is accessible, while mode 3 falls through and is reported as
    // held.
    if (nStatus == DEVICE_ACCESS_STATUS_READONLY && nAccessMode == kAccessReadOnly)
        return EDeviceAccess::Accessible;
    // Read-only for a writing mode, busy, no access or opened: the producer sees it held.
    return nStatus == DEVICE_ACCESS_STATUS_UNKNOWN ? EDeviceAccess::Unknown : EDeviceAccess::Held;
}

}  // namespace nsTessaro
