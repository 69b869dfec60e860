// What the GigE Vision camera takes at every open besides its description: the transport
// settings of CommonParameters.ini, the heartbeat override under a debugger, and its identity.
#include "Modules/Device/GigEDevice.h"

#include <cstdlib>
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Base/CommonParameters.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Resend defaults used when only one of the two resend values is set.
constexpr uint32_t ZT_DEFAULT_RESEND_PERCENT = 10;
constexpr uint32_t ZT_DEFAULT_RESEND_TIMEOUT_MS = 50;
constexpr size_t ZT_ENV_TEXT_SIZE = 260;
}  // namespace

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
    ZT_GEV_SetAcquisitionDriveMode(hHandle, gige.nAcquisitionDriveMode != 0 ? 1 : 0);
    const uint32_t nCount = m_nChannelCount.load();
    for (uint32_t c = 0; c < nCount; ++c) {
        if (nImageNodeNum != 0) {
            ZT_GEV_SetImageNodeNumEx(hHandle, c, static_cast<uint32_t>(nImageNodeNum));
        }
        if (gige.nGvspTimeout != 0) {
            ZT_GEV_SetGvspTimeoutEx(hHandle, c, static_cast<uint32_t>(gige.nGvspTimeout));
        }
        if (gige.nMaxResendPercent != 0 || gige.nResendTimeout != 0) {
            const uint32_t nPercent = gige.nMaxResendPercent != 0 ? static_cast<uint32_t>(gige.nMaxResendPercent)
                                                                  : ZT_DEFAULT_RESEND_PERCENT;
            const uint32_t nTimeout = gige.nResendTimeout != 0 ? static_cast<uint32_t>(gige.nResendTimeout)
                                                               : ZT_DEFAULT_RESEND_TIMEOUT_MS;
            ZT_GEV_SetResendEnableEx(hHandle, c, 1, nPercent, nTimeout);
        }
        if (gige.nResendMaxRetryTimes != 0) {
            ZT_GEV_SetResendMaxRetryTimesEx(hHandle, c, static_cast<uint32_t>(gige.nResendMaxRetryTimes));
        }
        if (gige.nResendTimeInterval != 0) {
            ZT_GEV_SetResendTimeIntervalEx(hHandle, c, static_cast<uint32_t>(gige.nResendTimeInterval));
        }
    }
}

void CGigEDevice::DebugSetDeviceHearbeatTimeOut() {
    if (!IsUnderDebugger()) {
        return;
    }
    char chText[ZT_ENV_TEXT_SIZE] = {};
    const char* pEnv = std::getenv("ZTCAM_GIGE_DEBUG_HEARTBEAT");
    if (pEnv != nullptr) {
        SafeStrCopy(chText, sizeof(chText), pEnv);
    }
    // Leading digits with an optional sign; a negative text wraps to a large value.
    const uint32_t nValue = static_cast<uint32_t>(std::strtol(chText, nullptr, 10));
    if (nValue == 0) {
        return;
    }
    const uint32_t nStatus = m_state.m_genICam.SetIntValue("GevHeartbeatTimeout", nValue);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "SetGevHeartbeatTimeout failed!, Ret[0x%x], nEnv[%d]", nStatus,
               static_cast<int>(nValue));
    }
}

void CGigEDevice::GetDeviceBasicInfo() {
    const ZT_GIGE_DEVICE_INFO& gige = m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo;
    CGenICam& genICam = m_state.m_genICam;
    ZT_TS_STRING_VALUE stText;
    if (strnlen(gige.chSerialNumber, sizeof(gige.chSerialNumber)) != 0) {
        m_state.m_strSerialNumber.assign(gige.chSerialNumber, strnlen(gige.chSerialNumber, sizeof(gige.chSerialNumber)));
    } else {
        std::memset(&stText, 0, sizeof(stText));
        const uint32_t nStatus = genICam.GetStringValue("DeviceSerialNumber", &stText);
        if (nStatus == ZT_OK) {
            m_state.m_strSerialNumber.assign(stText.strValue, strnlen(stText.strValue, sizeof(stText.strValue)));
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get Serial Number fail, Ret[0x%x]", nStatus);
        }
    }
    if (strnlen(gige.chModelName, sizeof(gige.chModelName)) != 0) {
        m_state.m_strModelName.assign(gige.chModelName, strnlen(gige.chModelName, sizeof(gige.chModelName)));
    } else {
        std::memset(&stText, 0, sizeof(stText));
        const uint32_t nStatus = genICam.GetStringValue("DeviceModelName", &stText);
        if (nStatus == ZT_OK) {
            m_state.m_strModelName.assign(stText.strValue, strnlen(stText.strValue, sizeof(stText.strValue)));
        } else {
            ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Get device model name fail, Ret[0x%x]", nStatus);
        }
    }
}

}  // namespace nsTessaro
