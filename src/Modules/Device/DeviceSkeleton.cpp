/*
 * Opens and closes a camera as one fixed sequence, calling a transport's answers through
 * IOpenCloseSteps while the device lock is held. Outside debug mode an open checks, connects, gets
 * the description, opens the node map, applies settings, and only then sets the opened flag and
 * registers with the debug manager. A close takes the registration back first, then brings the
 * transport down and clears the flags. The opened flag ties the two together: an open is refused
 * while it is set, a close while it is not. CStateOpenSteps answers from a CDeviceState that it
 * refers to but does not own.
 */
#include "Modules/Device/DeviceSkeleton.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

constexpr uint32_t ZT_DEBUG_MODE_OPEN = 1;

}  // namespace

CZTMutex* CStateOpenSteps::DeviceLock() {
    return &m_state.m_deviceLock;
}
const char* CStateOpenSteps::LogTag() {
    return m_state.Tag();
}
bool CStateOpenSteps::IsOpened() {
    return m_state.m_bOpened.load();
}
void CStateOpenSteps::SetOpened(bool bOpened) {
    m_state.m_bOpened.store(bOpened);
}
bool CStateOpenSteps::IsXmlLoaded() {
    return m_state.m_bXmlLoaded.load();
}
void CStateOpenSteps::SetXmlLoaded(bool bLoaded) {
    m_state.m_bXmlLoaded.store(bLoaded);
}
bool CStateOpenSteps::IsParamsGUIOpen() {
    return m_state.m_bParamsGUIOpen.load();
}
void CStateOpenSteps::SetParamsGUIOpen(bool bOpen) {
    m_state.m_bParamsGUIOpen.store(bOpen);
}
void CStateOpenSteps::CloseParamsGUI() {
    // Read once into a local, so the pointer tested is also the one called.
    PFN_ZT_TG_ParamCfg_CloseGUI pClose = g_pZT_TG_ParamCfg_CloseGUI.load();
    if (pClose != nullptr) {
        pClose(m_pDevice);
    }
}

void IOpenCloseSteps::ReportOpenCost(double dMs) {
    ZT_LOG(ZT_LOG_INFO, LogTag(), "OpenDevice, cost time %fms ", dMs);
}

void ReadDeviceOpenInfo(CGenICam& genICam, const char* pTag, int64_t* pUptime,
                        std::string* pFirmwareVersion) {
    ZT_TS_INT_VALUE_EX stUptime;
    std::memset(&stUptime, 0, sizeof(stUptime));
    if (genICam.GetIntValueEx("DeviceUptime", &stUptime) == ZT_OK) {
        *pUptime = stUptime.nValue;
    }
    ZT_TS_STRING_VALUE stFirmware;
    std::memset(&stFirmware, 0, sizeof(stFirmware));
    const uint32_t nRet = genICam.GetStringValue("DeviceFirmwareVersion", &stFirmware);
    if (nRet == ZT_OK) {
        // strnlen bounds the copy to the field, so a value that fills it without a final zero is
        // not read past its end.
        pFirmwareVersion->assign(stFirmware.strValue,
                                 strnlen(stFirmware.strValue, sizeof(stFirmware.strValue)));
    } else {
        ZT_LOG(ZT_LOG_ERROR, pTag, "GetStringValue DeviceFirmwareVersion fail Ret[0x%x]", nRet);
    }
}

void OpenNodeMapLogged(CGenICam& genICam, const char* pTag) {
    genICam.SetDeviceOpen();
    const uint32_t nInvalidate = genICam.InvalidateNodes();
    if (nInvalidate != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "InvalidateNodes fail Ret[0x%x]", nInvalidate);
    } else {
        ZT_LOG(ZT_LOG_INFO, pTag, "Invalidate Nodes success");
    }
}

uint32_t RunOpenSkeleton(IOpenCloseSteps& steps, uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    ScopedLock guard(steps.DeviceLock());
    // Kept for the whole open. CStateOpenSteps returns a pointer into the state's tag string, so
    // no step may rebind that state meanwhile.
    const char* pTag = steps.LogTag();
    const int nMode = static_cast<int>(nAccessMode);
    const char* pKey = SwitchoverKeyText(nSwitchoverKey);
    // Every failure path below undoes the transport side: an open device is refused first,
    // so a refused open never touches the camera that works.
    if (steps.IsOpened()) {
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "Open device failed! PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]", nMode, pKey,
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The debug open replaces everything below: it runs under the lock already held here, its
    // result is returned as is, and setting the opened flag is left to it.
    if (GetSdkContext()->GetDebugMode() == ZT_DEBUG_MODE_OPEN) {
        return steps.DebugModeOpen(nAccessMode, nSwitchoverKey);
    }
    // Started after the lock is taken, so the reported cost leaves out time spent waiting for
    // another open or close.
    const double dStart = GetHighResTimeMs();
    uint32_t nStatus = steps.CheckTransportVersion();
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]", nMode, pKey,
               nStatus);
        return nStatus;
    }
    nStatus = steps.CheckIpConflict();
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "IP Conflict! PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]",
               nMode, pKey, nStatus);
        return nStatus;
    }
    ZtJavaAttachFunc pAttach = nullptr;
    ZtJavaDetachFunc pDetach = nullptr;
    void* pContext = nullptr;
    GetSdkContext()->GetJavaAttachDetach(&pAttach, &pDetach, &pContext);
    // Hooks are handed over only as a complete set; with one of the three null the step is skipped
    // and the open goes on.
    if (pAttach != nullptr && pDetach != nullptr && pContext != nullptr) {
        nStatus = steps.HandJavaHooks(pAttach, pDetach, pContext);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
    }
    nStatus = steps.ConnectTransport(nAccessMode, nSwitchoverKey);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "Open device failed! PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]", nMode, pKey,
               nStatus);
        return nStatus;
    }
    // Must come before FetchXml: a description held in device memory is read through the port,
    // which needs the connection's handle.
    steps.GiveHandleToPort();
    nStatus = steps.FetchXml();
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "Get xml file, Ret[0x%x]", nStatus);
        // Not opened, so neither close nor teardown would release the connection later.
        steps.CloseTransportSide();
        return nStatus;
    }
    // RunCloseSkeleton itself leaves this flag alone, so a description loaded by an earlier open
    // can serve again without another LoadXml.
    if (!steps.IsXmlLoaded()) {
        nStatus = steps.LoadXml();
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, pTag, "Load XML data failed, Ret[0x%x]", nStatus);
            // Cleared before the transport closes, because that close saves the description to the
            // cache, and one that failed to load must not be kept.
            steps.ClearXmlCacheFlags();
            steps.CloseTransportSide();
            ZT_LOG(ZT_LOG_WARNING, pTag,
                   "Open device failed! PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]", nMode,
                   pKey, nStatus);
            return nStatus;
        }
        steps.SetXmlLoaded(true);
    }
    steps.OpenNodeMap();
    // A failure here is logged and nStatus stays untouched, so the open carries on.
    const uint32_t nInvalidate = steps.InvalidateNodes();
    if (nInvalidate != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "InvalidateNodes fail Ret[0x%x]", nInvalidate);
    } else {
        ZT_LOG(ZT_LOG_INFO, pTag, "Invalidate Nodes success");
    }
    nStatus = steps.ApplySettingsAndOpenStreams();
    if (nStatus != ZT_OK) {
        steps.CloseTransportSide();
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "Open device failed! PrivilegeMode[%d], SwitchoverKey[%s], Ret[0x%x]", nMode, pKey,
               nStatus);
        return nStatus;
    }
    int64_t nUptime = 0;
    std::string strFirmware;
    steps.ReadOpenInfo(&nUptime, &strFirmware);
    ZT_LOG(ZT_LOG_INFO, pTag,
           "Open device success! PrivilegeMode[%d], SwitchoverKey[%s], DeviceUptime[%lld],"
           "DeviceFirmwareVersion[%s]",
           nMode, pKey, static_cast<long long>(nUptime), strFirmware.c_str());
    steps.BindEventObject();
    // Set only after the last step whose failure ends the open, so a failed open leaves the flag
    // down and the next attempt is not refused with ZT_E_BAD_STATE.
    steps.SetOpened(true);
    steps.RestartRecordThread();
    steps.ReportOpenCost(GetHighResTimeMs() - dStart);
    const uint32_t nType = steps.DebugRegistrationType();
    if (nType != 0) {
        const std::string strSerial = steps.RecordSerialNumber();
        CMulProcessDebugManager::GetInstance()->RegisterCtrlInfo(
            nType, strSerial.c_str(), steps.Device(), steps.DebugTransfer());
    }
    return ZT_OK;
}

uint32_t RunCloseSkeleton(IOpenCloseSteps& steps) {
    ScopedLock guard(steps.DeviceLock());
    if (!steps.IsOpened()) {
        return ZT_E_BAD_STATE;
    }
    const uint32_t nType = steps.DebugRegistrationType();
    if (nType != 0) {
        // The entry is named by the same type, serial and device as at registration, so the steps
        // must give the same answers at open and close.
        const std::string strSerial = steps.RecordSerialNumber();
        CMulProcessDebugManager::GetInstance()->UnRegisterCtrlInfo(nType, strSerial.c_str(),
                                                                   steps.Device());
    }
    // After the unregistration: the check thread can no longer start this device again.
    steps.StopTransDebug();  // not started: ZT_E_BAD_STATE, nothing to undo
    steps.CloseTransportSide();
    steps.SetOpened(false);
    if (steps.IsParamsGUIOpen()) {
        steps.CloseParamsGUI();
    }
    steps.SetParamsGUIOpen(false);
    return ZT_OK;
}

}  // namespace nsTessaro
