/*
 * Drives a Camera Link camera through the library's transport handle, which is created on first
 * need, connected during the open and destroyed on release. Init must come first, since it stores
 * the device record that EnsureHandle later copies and loads the library functions called
 * everywhere else. The baud-rate calls can create the handle themselves, whereas the time-out,
 * description and upgrade calls fail with ZT_E_BAD_STATE when there is none. The handle and the
 * opened flag are atomics, so a progress query can read them while an upgrade holds the device
 * lock.
 */
#include "Modules/Device/CamLDevice.h"

#include <cstring>

#include "Modules/Base/CommonParameters.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kXmlBufferSize = 0x300000;
constexpr uint64_t kXmlAlignment = 32;
// Lies outside the 1 to 128 range of the other codes, so IsBaudrateCode tests it separately.
constexpr uint32_t kFastestBaudrate = 0x40000000;
constexpr uint32_t kDebugModeOpen = 1;
}  // namespace

CCamLDevice::~CCamLDevice() {
    // Closed here when not through a handle, so the debug manager never keeps a pointer to it.
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    // The lock belongs to m_state, a member, so it outlives this guard: members are destroyed only
    // after the destructor body ends.
    ScopedLock guard(&m_state.m_deviceLock);
    ReleaseTransport();
}

uint32_t CCamLDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const ZT_CAML_DEVICE_INFO& caml = pInfo->SpecialInfo.stCamLInfo;
    m_state.Bind(pInfo, caml.chModelName, sizeof(caml.chModelName), caml.chSerialNumber,
                 sizeof(caml.chSerialNumber));
    // A failed load returns with the record already bound but the display and image processing not
    // initialised.
    const uint32_t nLoad = LoadCamLAllFunctions();
    if (nLoad != ZT_OK) {
        return nLoad;
    }
    m_render.Init(m_state.m_strLogTag);
    m_mediaProcess.Init(m_state.m_strLogTag);
    m_render.Init(m_state.m_strLogTag);
    return ZT_OK;
}

EDeviceAccess CCamLDevice::IsDeviceAccessible(const ZT_TS_DEVICE_INFO* /*pInfo*/,
                                              uint32_t /*nAccessMode*/) {
    return EDeviceAccess::Unknown;
}

int32_t CCamLDevice::OnDestroy() {
    if (m_state.m_bOpened.load()) {
        CloseDevice();
    }
    // A handle a baud-rate call made on a device never opened goes with the device.
    ScopedLock guard(&m_state.m_deviceLock);
    ReleaseTransport();
    m_state.m_bXmlLoaded.store(false);
    return 0;
}

bool CCamLDevice::IsBaudrateCode(uint32_t nCode) {
    if (nCode == kFastestBaudrate) {
        return true;
    }
    // A power of two shares no bit with its predecessor: 64 & 63 is 0 and passes, 96 & 95 is 64
    // and fails. Zero needs its own test because 0 & 0xFFFFFFFF is also 0.
    return nCode != 0 && nCode <= 128 && (nCode & (nCode - 1)) == 0;
}

uint32_t CCamLDevice::EnsureHandle(bool bLogSwitch) {
    if (m_hHandle.load() != nullptr) {
        return ZT_OK;
    }
    ZT_CAML_LIB_DEVICE_INFO stRecord;
    static_assert(sizeof(stRecord) <= sizeof(m_state.m_stDeviceInfo.SpecialInfo), "CamL record");
    // The library gets a local copy, so the bound record stays as it is whatever the call does
    // with its argument. The assertion above keeps this copy from reading past the end of
    // SpecialInfo.
    std::memcpy(&stRecord, &m_state.m_stDeviceInfo.SpecialInfo, sizeof(stRecord));
    void* hHandle = nullptr;
    const uint32_t nRet = ZT_CamL_CreateHandle(&hHandle, bLogSwitch ? 1 : 0, &stRecord);
    if (nRet != ZT_OK || hHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "CamL Create Handl failed, errcode [0x%x]", nRet);
        // A handle delivered along with an error code is destroyed here, as nothing else would
        // hold it. The library's own code goes only to the log; callers see ZT_E_NO_RESOURCE.
        if (hHandle != nullptr) {
            ZT_CamL_DestroyHandle(hHandle);
        }
        return ZT_E_NO_RESOURCE;
    }
    m_hHandle.store(hHandle);
    return ZT_OK;
}

uint32_t CCamLDevice::ConnectHandle() {
    // A handle a baud-rate call made is connected as it is, without a new log level.
    const bool bCreate = m_hHandle.load() == nullptr;
    uint32_t nRet = EnsureHandle(GetSdkContext()->IsLogEnabled());
    if (nRet != ZT_OK) {
        return nRet;
    }
    // The flag has to be taken before EnsureHandle runs, because after its success the handle is
    // never null.
    if (bCreate) {
        ZT_CamL_SetLogDebugLevel(GetSdkContext()->GetLogLevel());
    }
    nRet = ZT_CamL_ConnectDevice(m_hHandle.load());
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "CamL Connect Device failed, errcode [0x%x]", nRet);
        // This also drops a handle that an earlier baud-rate call made, so the next attempt starts
        // with a new one.
        ReleaseTransport();
    }
    return nRet;
}

void CCamLDevice::ReleaseTransport() {
    // The event object and the port let go of the handle before it is destroyed, so neither is
    // left holding a dead pointer.
    m_event.Deinit();
    m_port.ResetHandle();
    // Swapping in null first makes a repeated release harmless: the second call finds null and
    // destroys nothing.
    void* hHandle = m_hHandle.exchange(nullptr);
    if (hHandle != nullptr) {
        ZT_CamL_DestroyHandle(hHandle);
    }
}

uint32_t CCamLDevice::SetDeviceBaudrate(uint32_t nCode) {
    ScopedLock guard(&m_state.m_deviceLock);
    // The handle comes before the code check, so even a rejected code leaves a handle behind for
    // the next open to connect.
    const uint32_t nRet = EnsureHandle(true);
    if (nRet != ZT_OK) {
        return nRet;
    }
    if (!IsBaudrateCode(nCode)) {
        return ZT_E_INVALID_PARAM;
    }
    return ZT_CamL_SetDeviceBaudrate(m_hHandle.load(), nCode);
}

uint32_t CCamLDevice::GetDeviceBaudrate(uint32_t* pCode) {
    if (pCode == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_state.m_deviceLock);
    const uint32_t nRet = EnsureHandle(GetSdkContext()->IsLogEnabled());
    return nRet != ZT_OK ? nRet : ZT_CamL_GetDeviceBaudrate(m_hHandle.load(), pCode);
}

uint32_t CCamLDevice::GetSupportBaudrates(uint32_t* pMask) {
    if (pMask == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_state.m_deviceLock);
    const uint32_t nRet = EnsureHandle(GetSdkContext()->IsLogEnabled());
    return nRet != ZT_OK ? nRet : ZT_CamL_GetSupportDeviceBaudrate(m_hHandle.load(), pMask);
}

uint32_t CCamLDevice::SetGenCPTimeOut(uint32_t nMs) {
    ScopedLock guard(&m_state.m_deviceLock);
    void* hHandle = m_hHandle.load();
    return hHandle == nullptr ? ZT_E_BAD_STATE : ZT_CamL_SetSerialTimeOut(hHandle, nMs);
}

uint32_t CCamLDevice::LoadDefaultParam() {
    const IniCamLParams& params = CCommonParameters::GetInstance().GetCamLParams();
    const uint32_t nBaudrate = static_cast<uint32_t>(params.nDeviceBaudrate);
    // A baud rate that cannot be set is only logged, and the time-out is still tried; the returned
    // status is that of the time-out alone. A configured 0 is no valid code and ends up in the log
    // as an error.
    uint32_t nRet = SetDeviceBaudrate(nBaudrate);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Set Baudrate [%d] failed, errcode [0x%x]",
               params.nDeviceBaudrate, nRet);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Set Baudrate [%d] Success", params.nDeviceBaudrate);
    }
    // Not set (0): the library's own default of 1000 ms.
    nRet = SetGenCPTimeOut(static_cast<uint32_t>(params.nGenCPTimeout));
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Set GenCPTimeout [%d] failed, errcode [0x%x]",
               params.nGenCPTimeout, nRet);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Set GenCPTimeout [%d] Success", params.nGenCPTimeout);
    }
    return nRet;
}

uint32_t CCamLDevice::GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                    bool bLengthOnly) {
    if (GetSdkContext()->GetDebugMode() == kDebugModeOpen) {
        return GetGenICamDebugXML(pBuffer, nSize, pLength);
    }
    if (pLength == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_state.m_deviceLock);
    // Allocated and zeroed once, then reused by later reads.
    if (!m_pXml) {
        m_pXml.reset(static_cast<uint8_t*>(ZT_Aligned_Malloc(kXmlBufferSize, kXmlAlignment)));
        if (!m_pXml) {
            return ZT_E_NO_RESOURCE;
        }
        std::memset(m_pXml.get(), 0, kXmlBufferSize);
    }
    void* hHandle = m_hHandle.load();
    if (hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    uint32_t nLength = 0;
    uint32_t nRet = ZT_CamL_GetGenICamXML(hHandle, m_pXml.get(), kXmlBufferSize, &nLength);
    // Must precede the trimming below, which indexes the buffer by this length.
    if (nRet == ZT_OK && nLength > kXmlBufferSize) {
        nRet = ZT_E_BAD_PACKET;  // more than the buffer the library was given
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get XML failed! Ret[0x%x]", nRet);
        return nRet;
    }
    // Trailing zero bytes are not part of the text: 6 reported bytes holding "<a/>" and two zeros
    // give a length of 4, and an all-zero buffer gives 0.
    while (nLength > 0 && m_pXml[nLength - 1] == 0) {
        --nLength;
    }
    m_nXmlLength = nLength;
    *pLength = nLength;
    // The length is already reported here, so a caller can retry with enough room. With 5000 bytes
    // of text and nSize 4096 nothing is copied: a length-only query gets ZT_OK, any other call
    // ZT_E_BUFFER_TOO_SMALL.
    if (pBuffer == nullptr || nSize < nLength) {
        nRet = bLengthOnly ? ZT_OK : ZT_E_BUFFER_TOO_SMALL;
    } else {
        std::memcpy(pBuffer, m_pXml.get(), nLength);
    }
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get XML failed! Ret[0x%x]", nRet);
    } else {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get XML success!");
    }
    return nRet;
}

uint32_t CCamLDevice::LocalUpgrade(const char* pFilePath) {
    if (pFilePath == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_state.m_deviceLock);
    void* hHandle = m_hHandle.load();
    // A handle alone does not prove an open, since a baud-rate call may have made it; hence the
    // second test.
    if (hHandle == nullptr || !m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    return ZT_CamL_LocalUpgrade(hHandle, pFilePath);
}

uint32_t CCamLDevice::GetUpgradeProcess(uint32_t* pProgress) {
    if (pProgress == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    void* hHandle = m_hHandle.load();
    if (hHandle == nullptr || !m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    return ZT_CamL_GetUpgradeProcess(hHandle, pProgress);
}

uint32_t CCamLDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    return m_state.m_genICam.FeatureLoad(pFileName, pErrorList);
}

uint32_t CCamLDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) {
    return m_state.m_genICam.FeatureSave(pFileName, pNodeList);
}

bool CCamLDevice::IsDeviceConnected() {
    // Waits for a running LocalUpgrade, which keeps this lock until the library returns.
    ScopedLock guard(&m_state.m_deviceLock);
    void* hHandle = m_hHandle.load();
    return hHandle != nullptr && ZT_CamL_IsDeviceConnected(hHandle);
}

}  // namespace nsTessaro
