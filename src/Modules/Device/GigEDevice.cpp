/*
 * Serves one GigE camera as a device object: Init binds it to its record and prepares channel 0,
 * and the later calls answer through the transport handle or the grabbing engines. The handle, the
 * open flag and the channel count are atomics read without a lock, while engine lookups and the
 * multi-grab list are used under the device lock. A lost connection takes its own path: the
 * library's exception marks the port lost, and OnDeviceLost then tells the engines before it posts
 * the caller's exception.
 */
#include "Modules/Device/GigEDevice.h"

#include <cstring>

#include "Modules/Base/TextField.h"
#include "Modules/Device/MultiGrab.h"
#include "Modules/Discovery/GigERecordConvert.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint16_t ZT_GVCP_PORT = 3956;
// StartMultiGrabbing takes one bit per channel in a 32-bit mask, and shifting 1u by 32 or more is
// undefined.
constexpr uint32_t ZT_MAX_MULTI_CHANNELS = 32;
// Room for this many engines up front: until it is used up, adding a channel does not move the
// array.
constexpr size_t ZT_RESERVED_CHANNELS = 16;

// Dotted parts of an address whose first part is the most significant byte.
inline int Octet(uint32_t nIp, int nIndex) {
    // For 0xC0A80105, index 0 shifts by 24 and gives 192, index 3 shifts by 0 and gives 5:
    // 192.168.1.5. The index must be 0 to 3.
    return static_cast<int>((nIp >> (24 - 8 * nIndex)) & 0xFF);
}
}  // namespace

// The port is the first member, so the others do not exist yet while it is built: its constructor
// may keep the pointer but must not use the device through it.
CGigEDevice::CGigEDevice() : m_port(this) {
    m_vecStreamGrab.reserve(ZT_RESERVED_CHANNELS);
    // Entry 0 exists from here to the destructor, which is why Init and GetStreamGrab index it
    // unchecked.
    m_vecStreamGrab.push_back(new CStreamGrab(this, 0));
}

CGigEDevice::~CGigEDevice() {
    // OnDestroy has closed the camera; an object destroyed without it (not through a handle)
    // closes here, so the debug manager never keeps a pointer to it.
    if (m_state.m_bOpened.load()) {
        // Inside a destructor this virtual call runs the version of this class, never one of a
        // derived class.
        CloseDevice();
    }
    // The engines hold a pointer to this device, so they go while its members still exist; those
    // are destroyed after this body.
    for (CStreamGrab* pGrab : m_vecStreamGrab) {
        delete pGrab;
    }
    m_vecStreamGrab.clear();
    // A handle made by a setting before any open (the close destroys the others).
    void* hHandle = m_hGevHandle.exchange(nullptr);
    // The exchange left null in the member, so the handle destroyed here can no longer be fetched
    // from it.
    if (hHandle != nullptr) {
        ZT_GEV_DestroyHandle(hHandle);
    }
}

uint32_t CGigEDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_GIGE_DEVICE_INFO& gige = pInfo->SpecialInfo.stGigEInfo;
    m_state.Bind(pInfo, gige.chModelName, sizeof(gige.chModelName), gige.chSerialNumber,
                 sizeof(gige.chSerialNumber));
    // Copies with a terminating zero, which the %s of the log line needs.
    const std::string strMaker(FieldView(gige.chManufacturerName));
    const std::string strVersion(FieldView(gige.chDeviceVersion));
    const std::string strUser(FieldView(gige.chUserDefinedName));
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(),
           "GEV INFO DeviceIP[%d.%d.%d.%d], NetIP[%d.%d.%d.%d], ManufacturerInfo[%s], "
           "DeviceVersion[%s], UserID[%s]",
           Octet(gige.nCurrentIp, 0), Octet(gige.nCurrentIp, 1), Octet(gige.nCurrentIp, 2),
           Octet(gige.nCurrentIp, 3), Octet(gige.nNetExport, 0), Octet(gige.nNetExport, 1),
           Octet(gige.nNetExport, 2), Octet(gige.nNetExport, 3), strMaker.c_str(),
           strVersion.c_str(), strUser.c_str());
    // Overwrites a port set earlier, so SetControlPort has to come after Init.
    m_nControlPort = ZT_GVCP_PORT;
    ZT_GEV_SetLogDebugLevel(GetSdkContext()->GetLogLevel());
    m_vecStreamGrab[0]->Init();  // makes the channel's GigE stream
    return ZT_OK;
}

uint32_t CGigEDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    if (pFileName == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FeatureLoad Parmeter null Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Checked after the name, because the refusal logs it.
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FileName[%s], Ret[0x%x]", pFileName, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    return m_state.m_genICam.FeatureLoad(pFileName, pErrorList);
}

uint32_t CGigEDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) {
    if (pFileName == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FeatureSave Parmeter null Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FileName[%s], Ret[0x%x]", pFileName, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    return m_state.m_genICam.FeatureSave(pFileName, pNodeList);
}

// A closed device counts as busy too, so one test covers both refusals. The device lock is taken
// anew for each channel, inside IsChannelGrabbing.
bool CGigEDevice::IsBusy() {
    if (!m_state.m_bOpened.load() || m_hGevHandle.load() == nullptr) {
        return true;
    }
    const uint32_t nCount = m_nChannelCount.load();
    for (uint32_t i = 0; i < nCount; ++i) {
        if (IsChannelGrabbing(i)) {
            return true;
        }
    }
    return false;
}

// Works on a closed camera as well: it uses a network object of its own and the address in the
// stored record, not the device's handle. On failure the caller's structure is left as it was.
uint32_t CGigEDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    void* pNet = ZT_GEV_CreateNetObject();
    if (pNet == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get Device Info fail Ret[0x%x]", ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    ZT_GEV_ENUM_DEVICE_INFO entry;
    std::memset(&entry, 0, sizeof(entry));
    const uint32_t nStatus = ZT_GEV_GetDeviceInfo(
        pNet, m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo.nCurrentIp, &entry);
    if (nStatus == ZT_OK) {
        FillGigEDeviceInfo(entry, pInfo);
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get Device Info success!");
    } else {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get Device Info fail Ret[0x%x]", nStatus);
    }
    // Reached on success and failure alike, so the network object is released either way.
    ZT_GEV_DestroyNetObject(pNet);
    return nStatus;
}

uint32_t CGigEDevice::IsDriverWorking() {
    void* hHandle = m_hGevHandle.load();
    if (!m_state.m_bOpened.load() || hHandle == nullptr) {
        return 0;
    }
    return ZT_GEV_IsDriverWorking(hHandle);
}

// The loss mark is tested before the library is asked: once it is set the answer stays false, even
// if the library would call the camera connected again.
bool CGigEDevice::IsDeviceConnected() {
    void* hHandle = m_hGevHandle.load();
    const bool bConnected =
        hHandle != nullptr && !m_port.IsDeviceLost() && ZT_GEV_IsDeviceConnected(hHandle);
    if (bConnected) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "IsDeviceConnected success, Ret[true]");
    } else {
        ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "IsDeviceConnected failed, Ret[false]");
    }
    return bConnected;
}

// The user pointer must be the CGigEDevice itself, since the cast from void* cannot adjust a
// pointer to one of its bases. Other exception codes are ignored.
void CGigEDevice::OnTransportException(uint32_t nCode, void* pUser) {
    if (nCode == ZT_DEVICE_EXCEPTION_CONNECTION_LOST) {
        static_cast<CGigEDevice*>(pUser)->m_port.MarkDeviceLost();
    }
}

void CGigEDevice::OnDeviceLost() {
    ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Device connection lost, Ret[0x%x]", ZT_E_COMM);
    NotifyChannelsLost();
    // The caller's device exception callback hears of it once, on a thread of its own.
    m_event.PostException(ZT_DEVICE_EXCEPTION_CONNECTION_LOST);
}

void CGigEDevice::NotifyChannelsLost() {
    // Engines are never deleted while the device is open: copies of the pointers do.
    std::vector<CStreamGrab*> vecGrabs;
    {
        // Held for the copy only: growing the vector could move its array during the read, and the
        // engines are called without this lock.
        ScopedLock guard(&m_channelListLock);
        vecGrabs = m_vecStreamGrab;
    }
    for (CStreamGrab* pGrab : vecGrabs) {
        pGrab->OnDeviceLost();
    }
}

EDeviceAccess CGigEDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo,
                                              uint32_t nAccessMode) {
    // Static, so no device may have loaded the library yet; a null record is answered without
    // loading it.
    if (pInfo == nullptr || LoadGigEAllFunctions() != ZT_OK) {
        return EDeviceAccess::Unknown;
    }
    const ZT_GIGE_DEVICE_INFO& gige = pInfo->SpecialInfo.stGigEInfo;
    const uint32_t nStatus =
        ZT_GEV_IsDeviceAccessible(gige.nNetExport, gige.nCurrentIp, nAccessMode);
    if (nStatus == ZT_OK) {
        return EDeviceAccess::Accessible;
    }
    // A time-out or a missing entry says nothing about other holders.
    return nStatus == ZT_E_ACCESS_DENIED ? EDeviceAccess::Held : EDeviceAccess::Unknown;
}

uint32_t CGigEDevice::GetStreamChannelNum(uint32_t* pCount) {
    if (pCount == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // The count starts at 1 before any camera was asked, so it is not given out while closed.
    if (!m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    *pCount = m_nChannelCount.load();
    return ZT_OK;
}

// Takes no lock; the callers here hold the device lock. Count and list are checked separately:
// with a count of 4 but one engine, index 2 gives null.
CStreamGrab* CGigEDevice::GetChannelGrab(uint32_t nChannel) {
    if (nChannel >= m_nChannelCount.load() || nChannel >= m_vecStreamGrab.size()) {
        return nullptr;
    }
    return m_vecStreamGrab[nChannel];
}

// An unknown channel counts as not grabbing.
bool CGigEDevice::IsChannelGrabbing(uint32_t nChannel) {
    ScopedLock guard(&m_state.m_deviceLock);
    CStreamGrab* pGrab = GetChannelGrab(nChannel);
    return pGrab != nullptr && pGrab->IsGrabbing();
}

// The engine is lent, not given: the device deletes it in its destructor. On failure the caller's
// pointer is not written.
uint32_t CGigEDevice::GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) {
    ScopedLock guard(&m_state.m_deviceLock);
    CStreamGrab* pGrab = GetChannelGrab(nIndex);
    if (ppGrab == nullptr || pGrab == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    *ppGrab = pGrab;
    return ZT_OK;
}

CStreamGrab* CGigEDevice::GetStreamGrab() {
    return m_vecStreamGrab[0];
}

uint32_t CGigEDevice::StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) {
    ScopedLock guard(&m_state.m_deviceLock);
    const uint32_t nCount = m_nChannelCount.load();
    if (nCount > ZT_MAX_MULTI_CHANNELS) {
        return ZT_E_NOT_SUPPORTED;
    }
    // A second start is refused as long as the list still holds engines of an earlier one.
    if (!m_vecMultiGrab.empty()) {
        return ZT_E_BAD_STATE;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        CStreamGrab* pGrab = GetChannelGrab(i);
        // Mask 0x5 with four channels picks 0 and 2; with two channels it picks only 0, as bits
        // above the count are never looked at.
        if ((nChannelMask & (1u << i)) != 0 && pGrab != nullptr) {
            m_vecMultiGrab.push_back(pGrab);
        }
    }
    return StartGrabList(m_vecMultiGrab, pFailedChannel);
}

uint32_t CGigEDevice::StopMultiGrabbing() {
    ScopedLock guard(&m_state.m_deviceLock);
    // Works on the engines collected by the start, so a channel started singly is not in this
    // list.
    return StopGrabList(m_vecMultiGrab);
}

uint32_t CGigEDevice::GetTLayerType() {
    return ZT_TLAYER_GIGE;
}

// Read from the stored record, so it needs no connection to the camera.
std::string CGigEDevice::RecordSerialNumber() const {
    return std::string(FieldView(m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo.chSerialNumber));
}

}  // namespace nsTessaro
