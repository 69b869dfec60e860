/*
 * Handles creation, teardown, connection state and stream-channel access for a USB3 Vision camera
 * that has one grabbing engine. Init stores the device record first, and the serial number and the
 * library record are later taken from that stored copy. Queries load the atomic transport handle
 * without the device lock, while destroy and the multi-channel start and stop hold it. A lost
 * camera is reported by a library callback, which tells the engine before it posts the code to the
 * event object.
 */
#include "Modules/Device/U3VDevice.h"

#include <cstring>

#include "Modules/Device/MultiGrab.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Tessaro/ZtDeviceApi.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// The library's exception code for a camera that left the bus.
constexpr uint32_t kU3VExceptionDisconnected = 0x8001;
constexpr size_t kU3VRecordOffset = offsetof(ZT_TS_DEVICE_INFO, SpecialInfo);
static_assert(kU3VRecordOffset == 32, "USB3 part of the device record");
// The library's record is read in place from byte 32 of the device record, so a larger one would
// make the casts and copies below run past its end.
static_assert(sizeof(ZT_U3V_LIB_DEVICE_INFO) <= sizeof(ZT_TS_DEVICE_INFO) - kU3VRecordOffset,
              "USB3 library record inside the device record");
}  // namespace

CU3VDevice::~CU3VDevice() {
    // Closed here when not through a handle, so the debug manager never keeps a pointer to it.
    if (m_state.m_bOpened.load()) {
        // Members are destroyed only after this body, so the port, engine and event object still
        // exist during the close.
        CloseDevice();
    }
}

uint32_t CU3VDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_U3V_DEVICE_INFO& u3v = pInfo->SpecialInfo.stUsb3VInfo;
    m_state.Bind(pInfo, u3v.chModelName, sizeof(u3v.chModelName), u3v.chSerialNumber,
                 sizeof(u3v.chSerialNumber));
    // Views the same bytes as the library's layout. A text field that fills all 64 bytes has no
    // terminator; strnlen then gives 64 as the print precision and the log stops there.
    const ZT_U3V_LIB_DEVICE_INFO* pLib =
        reinterpret_cast<const ZT_U3V_LIB_DEVICE_INFO*>(&pInfo->SpecialInfo);
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(),
           "[U3V Info]Speed[0x%x], DeviceAddress[%d], VendorName[%.*s], ManufacturerInfo[%.*s], "
           "DeviceVersion[%.*s], UserID[%.*s]",
           pLib->nbcdUSB, static_cast<int>(pLib->nDeviceAddress),
           static_cast<int>(strnlen(pLib->chVendorName, 64)), pLib->chVendorName,
           static_cast<int>(strnlen(pLib->chManufacturerName, 64)), pLib->chManufacturerName,
           static_cast<int>(strnlen(pLib->chDeviceVersion, 64)), pLib->chDeviceVersion,
           static_cast<int>(strnlen(pLib->chUserDefinedName, 64)), pLib->chUserDefinedName);
    m_streamGrab.Init();
    return ZT_OK;
}

// The target must have room for a whole library record; no size is passed or checked.
void CU3VDevice::CopyLibraryRecord(void* pRecord) const {
    std::memcpy(pRecord, &m_state.m_stDeviceInfo.SpecialInfo, sizeof(ZT_U3V_LIB_DEVICE_INFO));
}

std::string CU3VDevice::RecordSerialNumber() const {
    const ZT_U3V_DEVICE_INFO& u3v = m_state.m_stDeviceInfo.SpecialInfo.stUsb3VInfo;
    return std::string(u3v.chSerialNumber, strnlen(u3v.chSerialNumber, sizeof(u3v.chSerialNumber)));
}

// Loading comes before the entry check because it is what fills the entry pointer. A plain "no"
// from the library is reported as Held, whatever its cause.
EDeviceAccess CU3VDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo,
                                             uint32_t /*nAccessMode*/) {
    // Only a missing library or entry is silent.
    if (pInfo == nullptr || LoadU3VAllFunctions() != ZT_OK ||
        g_pZT_U3V_IsDeviceAccessible.load() == nullptr) {
        return EDeviceAccess::Unknown;
    }
    // The library works on a local copy, so the caller's const record stays unchanged.
    ZT_U3V_LIB_DEVICE_INFO copy;
    std::memcpy(&copy, &pInfo->SpecialInfo, sizeof(copy));
    return ZT_U3V_IsDeviceAccessible(&copy) ? EDeviceAccess::Accessible : EDeviceAccess::Held;
}

int32_t CU3VDevice::OnDestroy() {
    // The lock is recursive, so a close that takes it again on this thread does not block.
    ScopedLock guard(&m_state.m_deviceLock);
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    m_streamGrab.DeInit();
    return 0;
}

bool CU3VDevice::IsDeviceConnected() {
    // Loaded once, so the null check and the call use the same value; no handle counts as not
    // connected.
    void* hHandle = m_hU3VHandle.load();
    const bool bConnected = hHandle != nullptr && ZT_U3V_IsDeviceConnected(hHandle);
    const int nType = static_cast<int>(m_state.m_stDeviceInfo.nTLayerType);
    if (bConnected) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "IsDeviceConnected success, TLayerType[0x%x], Ret[true]",
               nType);
    } else {
        ZT_LOG(ZT_LOG_WARNING, m_state.Tag(),
               "IsDeviceConnected failed, TLayerType[0x%x], Ret[false]", nType);
    }
    return bConnected;
}

void CU3VDevice::OnTransportException(uint32_t nCode, void* pUser) {
    // The registered user pointer must be a CU3VDevice pointer, not one to a base: a cast from
    // void* applies no base offset.
    CU3VDevice* pDevice = static_cast<CU3VDevice*>(pUser);
    if (nCode == kU3VExceptionDisconnected) {
        ZT_LOG(ZT_LOG_WARNING, pDevice->m_state.Tag(), "Device connection lost, Ret[0x%x]",
               ZT_E_COMM);
        pDevice->m_streamGrab.OnDeviceLost();
    }
    // Every code is passed on, not just the disconnect.
    pDevice->m_event.PostException(nCode);
}

uint32_t CU3VDevice::GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) {
    if (pRequest == nullptr || nChannel != 0) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "pstInfo[null]return[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Stays the result for an unknown type, a null buffer or one even a byte too small. A
    // well-formed USB request without a handle gives ZT_E_BAD_STATE instead.
    uint32_t nStatus = ZT_E_INVALID_PARAM;
    if (pRequest->nType == ZT_MATCH_TYPE_NET_DETECT) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Current dev not support Type[%d] ",
               static_cast<int>(pRequest->nType));
        nStatus = ZT_E_NOT_SUPPORTED;
    } else if (pRequest->nType == ZT_MATCH_TYPE_USB_DETECT && pRequest->pInfo != nullptr &&
               pRequest->nInfoSize >= sizeof(ZT_TS_USB_DETECT_INFO)) {
        void* hHandle = m_hU3VHandle.load();
        nStatus = hHandle == nullptr ? ZT_E_BAD_STATE
                                     : ZT_U3V_GetU3VTranferInfo(hHandle, pRequest->pInfo);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get All Match Info failed!, Type[%d], Ret[0x%x]",
               static_cast<int>(pRequest->nType), nStatus);
    }
    return nStatus;
}

uint32_t CU3VDevice::GetOptimalPacketSize(int32_t* /*pSize*/, uint32_t /*nChannel*/) {
    ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "U3V Get OptimalPacketSize failed, Ret[0x%x]",
           ZT_E_NOT_SUPPORTED);
    return ZT_E_NOT_SUPPORTED;
}

// Answers 1 even when the device is closed, so OnDestroyBegin always checks channel 0 here.
uint32_t CU3VDevice::GetStreamChannelNum(uint32_t* pCount) {
    if (pCount == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    *pCount = 1;
    return ZT_OK;
}

// Lends the embedded engine, which the device keeps owning; on failure the output pointer is left
// untouched.
uint32_t CU3VDevice::GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) {
    if (ppGrab == nullptr || nIndex != 0) {
        return ZT_E_INVALID_PARAM;
    }
    *ppGrab = &m_streamGrab;
    return ZT_OK;
}

CStreamGrab* CU3VDevice::GetStreamGrab() {
    return &m_streamGrab;
}

uint32_t CU3VDevice::StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) {
    ScopedLock guard(&m_state.m_deviceLock);
    return StartSingleChannel(&m_streamGrab, nChannelMask, pFailedChannel);
}

uint32_t CU3VDevice::StopMultiGrabbing() {
    ScopedLock guard(&m_state.m_deviceLock);
    return StopSingleChannel(&m_streamGrab);
}

// Not one of the frame-grabber types, so StartAcquisition returns a failed camera start to its
// caller instead of hiding it.
uint32_t CU3VDevice::GetTLayerType() {
    return ZT_TLAYER_USB3;
}

}  // namespace nsTessaro
