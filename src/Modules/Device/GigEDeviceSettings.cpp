// What the GigE Vision camera takes at every open besides its description (the transport
// settings of CommonParameters.ini, the heartbeat override under a debugger, its identity), and
// the transport settings a caller changes: control and stream channel timing, packet resend,
// transfer mode, control port. Only the handle's creation takes the device lock; a grabbing
// test takes it inside IsChannelGrabbing.
#include "Modules/Device/GigEDevice.h"

#include <cstdlib>
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Base/CommonParameters.h"
#include "Modules/Device/DebugHeartbeat.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGigEApi.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Resend defaults used when only one of the two resend values is set.
constexpr uint32_t ZT_DEFAULT_RESEND_PERCENT = 10;
constexpr uint32_t ZT_DEFAULT_RESEND_TIMEOUT_MS = 50;
// Library transfer modes of the caller's driver (1) and socket (2) modes.
constexpr uint32_t ZT_GEV_TRANS_MODE_DRIVER = 0;
constexpr uint32_t ZT_GEV_TRANS_MODE_SOCKET = 1;
}  // namespace

// Zero in the ini means "leave the library's own value", so most values are skipped when they are
// 0. The statuses of the library calls are dropped: a setting the library refuses does not stop
// the open. The handle must already exist, because it is loaded once here and not tested.
void CGigEDevice::ApplyGvcpConfig() {
    void* hHandle = m_hGevHandle.load();
    const IniGigEParams& gige = CCommonParameters::GetInstance().GetGigEParams();
    const int32_t nImageNodeNum = CCommonParameters::GetInstance().GetCommonParams().nImageNodeNum;
    if (gige.nGvcpTimeout != 0) {
        ZT_GEV_SetGvcpTimeout(hHandle, static_cast<uint32_t>(gige.nGvcpTimeout));
    }
    if (gige.nRetryGvcpTimes != 0) {
        ZT_GEV_SetRetryGvcpTimes(hHandle, static_cast<uint32_t>(gige.nRetryGvcpTimes));
    }
    // Written on every call, unlike its neighbours, because 0 is a real choice here (off) and not
    // "unset". Any other value is passed as 1.
    ZT_GEV_SetAcquisitionDriveMode(hHandle, gige.nAcquisitionDriveMode != 0 ? 1 : 0);
    // With a channel count of 0 the loop does not run and only the handle-wide settings above take
    // effect.
    const uint32_t nCount = m_nChannelCount.load();
    for (uint32_t c = 0; c < nCount; ++c) {
        if (nImageNodeNum != 0) {
            ZT_GEV_SetImageNodeNumEx(hHandle, c, static_cast<uint32_t>(nImageNodeNum));
        }
        if (gige.nGvspTimeout != 0) {
            ZT_GEV_SetGvspTimeoutEx(hHandle, c, static_cast<uint32_t>(gige.nGvspTimeout));
        }
        // One value is enough to switch resend on; the other then takes its default. An ini with
        // percent 0 and timeout 80 gives 10 percent and 80 ms, one with percent 30 and timeout 0
        // gives 30 percent and 50 ms. With both 0 no call is made, so the library's resend state
        // stays as it was.
        if (gige.nMaxResendPercent != 0 || gige.nResendTimeout != 0) {
            const uint32_t nPercent = gige.nMaxResendPercent != 0
                                          ? static_cast<uint32_t>(gige.nMaxResendPercent)
                                          : ZT_DEFAULT_RESEND_PERCENT;
            const uint32_t nTimeout = gige.nResendTimeout != 0
                                          ? static_cast<uint32_t>(gige.nResendTimeout)
                                          : ZT_DEFAULT_RESEND_TIMEOUT_MS;
            ZT_GEV_SetResendEnableEx(hHandle, c, 1, nPercent, nTimeout);
        }
        // Independent of the block above: a retry limit or an interval is passed on even when the
        // ini leaves resend itself alone.
        if (gige.nResendMaxRetryTimes != 0) {
            ZT_GEV_SetResendMaxRetryTimesEx(hHandle, c,
                                            static_cast<uint32_t>(gige.nResendMaxRetryTimes));
        }
        if (gige.nResendTimeInterval != 0) {
            ZT_GEV_SetResendTimeIntervalEx(hHandle, c,
                                           static_cast<uint32_t>(gige.nResendTimeInterval));
        }
    }
}

// The namespace qualifier is needed. Inside the member an unqualified name finds the member
// itself, which takes no arguments, and the call would not compile.
void CGigEDevice::DebugSetDeviceHearbeatTimeOut() {
    nsTessaro::DebugSetDeviceHearbeatTimeOut(m_state.m_genICam, m_state.Tag());
}

// Takes serial number and model name from the device information first and asks the node map only
// for a text that is empty there. A failed node read is logged as a warning and leaves the stored
// string unchanged; the caller gets no status, so a missing name does not fail the open.
void CGigEDevice::GetDeviceBasicInfo() {
    const ZT_GIGE_DEVICE_INFO& gige = m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo;
    CGenICam& genICam = m_state.m_genICam;
    ZT_TS_STRING_VALUE stText;
    // The length is bounded by the field size because a text that fills the whole array has no
    // terminator; plain strlen would run on into the next field.
    if (strnlen(gige.chSerialNumber, sizeof(gige.chSerialNumber)) != 0) {
        m_state.m_strSerialNumber.assign(gige.chSerialNumber,
                                         strnlen(gige.chSerialNumber, sizeof(gige.chSerialNumber)));
    } else {
        // Cleared before the call, so the bounded length below never runs over stale stack bytes.
        std::memset(&stText, 0, sizeof(stText));
        const uint32_t nStatus = genICam.GetStringValue("DeviceSerialNumber", &stText);
        if (nStatus == ZT_OK) {
            m_state.m_strSerialNumber.assign(stText.strValue,
                                             strnlen(stText.strValue, sizeof(stText.strValue)));
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get Serial Number fail, Ret[0x%x]", nStatus);
        }
    }
    if (strnlen(gige.chModelName, sizeof(gige.chModelName)) != 0) {
        m_state.m_strModelName.assign(gige.chModelName,
                                      strnlen(gige.chModelName, sizeof(gige.chModelName)));
    } else {
        // The buffer is shared with the serial number read above, so it is cleared again before it
        // is reused.
        std::memset(&stText, 0, sizeof(stText));
        const uint32_t nStatus = genICam.GetStringValue("DeviceModelName", &stText);
        if (nStatus == ZT_OK) {
            m_state.m_strModelName.assign(stText.strValue,
                                          strnlen(stText.strValue, sizeof(stText.strValue)));
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get device model name fail, Ret[0x%x]", nStatus);
        }
    }
}

// Returns the existing library handle or creates one, so that some settings can be made before the
// camera is open. The lock spans the test, the creation and the store; without it two callers
// could both see null and one handle would be lost. On failure *phHandle is not written.
uint32_t CGigEDevice::EnsureGevHandle(void** phHandle) {
    ScopedLock guard(&m_state.m_deviceLock);
    void* hHandle = m_hGevHandle.load();
    if (hHandle == nullptr) {
        const uint32_t nLogSwitch = GetSdkContext()->IsLogEnabled() ? 1 : 0;
        const uint32_t nStatus = ZT_GEV_CreateHandle(&hHandle, nLogSwitch, m_state.Tag());
        // A success status with a null handle counts as a failure too. The library's own status is
        // replaced by ZT_E_NO_RESOURCE in both cases.
        if (nStatus != ZT_OK || hHandle == nullptr) {
            return ZT_E_NO_RESOURCE;
        }
        m_hGevHandle.store(hHandle);  // the open connects this one
    }
    *phHandle = hHandle;
    return ZT_OK;
}

// Usable before the open, since the handle is created on demand. The range is tested first, so a
// rejected value creates no handle. The maximum itself is accepted.
uint32_t CGigEDevice::SetGvcpTimeout(uint32_t nMs) {
    if (nMs > ZT_GIGE_MAX_GVCP_TIMEOUT_MS) {
        return ZT_E_INVALID_PARAM;
    }
    void* hHandle = nullptr;
    const uint32_t nStatus = EnsureGevHandle(&hHandle);
    return nStatus != ZT_OK ? nStatus : ZT_GEV_SetGvcpTimeout(hHandle, nMs);
}

// A getter creates no handle: before the first one exists the answer is ZT_E_BAD_STATE. A null
// pointer is reported first, whatever the state.
uint32_t CGigEDevice::GetGvcpTimeout(uint32_t* pMs) {
    void* hHandle = m_hGevHandle.load();
    if (pMs == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return hHandle == nullptr ? ZT_E_BAD_STATE : ZT_GEV_GetGvcpTimeout(hHandle, pMs);
}

// Needs an existing handle, unlike SetGvcpTimeout. The state is tested before the range, so
// without a handle even a count that is too large gives ZT_E_BAD_STATE.
uint32_t CGigEDevice::SetRetryGvcpTimes(uint32_t nCount) {
    void* hHandle = m_hGevHandle.load();
    if (hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return nCount > ZT_GIGE_MAX_GVCP_RETRIES ? ZT_E_INVALID_PARAM
                                             : ZT_GEV_SetRetryGvcpTimes(hHandle, nCount);
}

uint32_t CGigEDevice::GetRetryGvcpTimes(uint32_t* pCount) {
    void* hHandle = m_hGevHandle.load();
    if (pCount == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return hHandle == nullptr ? ZT_E_BAD_STATE : ZT_GEV_GetRetryGvcpTimes(hHandle, pCount);
}

// Allowed while the channel is grabbing. Time and channel are both uint32_t and the library takes
// the channel first, so a swap of the two would compile unnoticed. Neither is checked here; the
// library's status is the answer.
uint32_t CGigEDevice::SetGvspTimeout(uint32_t nMs, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    return hHandle == nullptr ? ZT_E_BAD_STATE : ZT_GEV_SetGvspTimeoutEx(hHandle, nChannel, nMs);
}

uint32_t CGigEDevice::GetGvspTimeout(uint32_t* pMs, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (pMs == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return hHandle == nullptr ? ZT_E_BAD_STATE : ZT_GEV_GetGvspTimeoutEx(hHandle, nChannel, pMs);
}

// Refused while the channel is grabbing. The percentage is checked even when nEnable is 0, so
// switching resend off with a percentage above the maximum is still ZT_E_INVALID_PARAM. The
// timeout is passed on unchecked.
uint32_t CGigEDevice::SetResend(uint32_t nEnable, uint32_t nMaxPercent, uint32_t nTimeoutMs,
                                uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (IsChannelGrabbing(nChannel) || hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    if (nMaxPercent > ZT_GIGE_MAX_RESEND_PERCENT) {
        return ZT_E_INVALID_PARAM;
    }
    return ZT_GEV_SetResendEnableEx(hHandle, nChannel, nEnable, nMaxPercent, nTimeoutMs);
}

// Same state rule as SetResend, but the count has no upper bound here.
uint32_t CGigEDevice::SetResendMaxRetryTimes(uint32_t nCount, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (IsChannelGrabbing(nChannel) || hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_SetResendMaxRetryTimesEx(hHandle, nChannel, nCount);
}

uint32_t CGigEDevice::GetResendMaxRetryTimes(uint32_t* pCount, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (pCount == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return hHandle == nullptr ? ZT_E_BAD_STATE
                              : ZT_GEV_GetResendMaxRetryTimesEx(hHandle, nChannel, pCount);
}

// Like the other resend setters it needs a handle and a channel that is not grabbing; its getter
// may be called during a grab.
uint32_t CGigEDevice::SetResendTimeInterval(uint32_t nMs, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (IsChannelGrabbing(nChannel) || hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_SetResendTimeIntervalEx(hHandle, nChannel, nMs);
}

uint32_t CGigEDevice::GetResendTimeInterval(uint32_t* pMs, uint32_t nChannel) {
    void* hHandle = m_hGevHandle.load();
    if (pMs == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    return hHandle == nullptr ? ZT_E_BAD_STATE
                              : ZT_GEV_GetResendTimeIntervalEx(hHandle, nChannel, pMs);
}

// Needs an open camera and an idle channel; that is tested before the mode, so an unknown mode on
// a closed camera gives ZT_E_BAD_STATE. The caller's numbers are one higher than the library's (1
// becomes 0, 2 becomes 1) and must not be passed through.
uint32_t CGigEDevice::SetNetTransMode(uint32_t nMode, uint32_t nChannel) {
    if (!m_state.m_bOpened.load() || IsChannelGrabbing(nChannel)) {
        return ZT_E_BAD_STATE;
    }
    uint32_t nLibraryMode = 0;
    if (nMode == ZT_GIGE_NET_TRANS_DRIVER) {
        nLibraryMode = ZT_GEV_TRANS_MODE_DRIVER;
    } else if (nMode == ZT_GIGE_NET_TRANS_SOCKET) {
        nLibraryMode = ZT_GEV_TRANS_MODE_SOCKET;
    } else {
        return ZT_E_INVALID_PARAM;
    }
    return ZT_GEV_SetNetTransModeEx(m_hGevHandle.load(), nChannel, nLibraryMode);
}

uint32_t CGigEDevice::SetAcquisitionDriveMode(bool bOn) {
    void* hHandle = m_hGevHandle.load();
    return hHandle == nullptr ? ZT_E_BAD_STATE
                              : ZT_GEV_SetAcquisitionDriveMode(hHandle, bOn ? 1 : 0);
}

// Only possible before the open, and for that reason the handle is created here if there is none
// yet.
uint32_t CGigEDevice::SetControlPort(uint16_t nPort) {
    if (m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    void* hHandle = nullptr;
    uint32_t nStatus = EnsureGevHandle(&hHandle);
    if (nStatus == ZT_OK) {
        nStatus = ZT_GEV_SetControlPort(hHandle, nPort);
    }
    // Recorded only once the library has accepted it, so m_nControlPort never holds a refused
    // port.
    if (nStatus == ZT_OK) {
        m_nControlPort.store(nPort);
    }
    return nStatus;
}

// Needs both the open flag and a handle: a handle alone may exist before the open, through
// EnsureGevHandle.
uint32_t CGigEDevice::SetThrowAbnormalImage(uint32_t nSwitch) {
    void* hHandle = m_hGevHandle.load();
    if (!m_state.m_bOpened.load() || hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_SetThrowAbnormalImage(hHandle, nSwitch);
}

}  // namespace nsTessaro
