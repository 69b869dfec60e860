// The USB3 Vision camera's own settings and maintenance: transfer layout and time-outs, the
// extra stream, control-endpoint access, feature files and firmware upgrade.
#include "Modules/Device/U3VDevice.h"

#include <cstring>

#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Modules/Stream/U3VFrameInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Checks the device's state and then passes settings, frame requests, control-endpoint access,
// feature files and firmware upgrades on to the USB3 library or the node map. The single-value
// settings share RunSetting, which needs a connected handle and takes a further reason to refuse
// from its caller. Transfer layout and the extra stream are locked while grabbing, but time-outs
// may change during it. Feature files and upgrades ask IsBusy instead, which counts a closed or
// unconnected device as busy, not just a grabbing one.
bool CU3VDevice::IsBusy() const {
    return !m_state.m_bOpened.load() || m_hU3VHandle.load() == nullptr || m_streamGrab.IsGrabbing();
}

// One library call with its refusal, success and failure lines. The handle is present only
// while connected (normal or upgrade-only), and so stands for "opened and connected".
template <class Call>
static uint32_t RunSetting(const char* pTag, void* hHandle, bool bRefused, uint32_t nValue,
                           const char* pRefusal, const char* pSuccess, const char* pFailure,
                           Call call) {
    // The caller works out bRefused beforehand, so it describes the moment of the call. A missing
    // handle refuses in any case.
    if (bRefused || hHandle == nullptr) {
        // The texts are format strings with a fixed contract: refusal and failure take the value
        // and then the status, success takes the value alone. The value is printed as a signed
        // int, so 4294967295 appears as -1.
        ZT_LOG(ZT_LOG_ERROR, pTag, pRefusal, static_cast<int>(nValue), ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The call gets the very handle that was tested above, not a second load of the member that a
    // close might have cleared in between.
    const uint32_t nStatus = call(hHandle);
    if (nStatus == ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, pTag, pSuccess, static_cast<int>(nValue));
    } else {
        ZT_LOG(ZT_LOG_ERROR, pTag, pFailure, static_cast<int>(nValue), nStatus);
    }
    return nStatus;
}

// Refused while grabbing, like the other settings that shape the transfers. ApplyU3VConfig also
// calls it during an open, before m_bOpened is set, which works because RunSetting looks at the
// handle and not at the flag.
uint32_t CU3VDevice::SetTransferSize(uint32_t nSize) {
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), m_streamGrab.IsGrabbing(), nSize,
                      "TransferSize[%d], Ret[0x%x]", "Set Transfer Size success! TransferSize[%d]",
                      "TransferSize[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_SetTransferSize(h, nSize); });
}

uint32_t CU3VDevice::GetTransferSize(uint32_t* pSize) {
    // Has to come before RunSetting, whose argument list already dereferences the pointer.
    if (pSize == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get TransferSize failed, Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // The constant false means that reading the size is allowed while images are being grabbed.
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), false, *pSize,
                      "Get TransferSize[%d], Ret[0x%x]",
                      "Get Transfer Size success! TransferSize[%d]", "TransferSize[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_GetTransferSize(h, pSize); });
}

// Follows the same rule as the transfer size: a connected handle and no grabbing.
uint32_t CU3VDevice::SetTransferWays(uint32_t nWays) {
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), m_streamGrab.IsGrabbing(), nWays,
                      "Set TransferWays[%d], Ret[0x%x]",
                      "Set Transfer Ways success! TransferWays[%d]",
                      "Set TransferWays[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_SetTransferWays(h, nWays); });
}

uint32_t CU3VDevice::GetTransferWays(uint32_t* pWays) {
    // As in GetTransferSize, the pointer is dereferenced for the log value, so null is turned away
    // first.
    if (pWays == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get TransferWays Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    return RunSetting(
        m_state.Tag(), m_hU3VHandle.load(), false, *pWays, "Get TransferWays[%d], Ret[0x%x]",
        "Get Transfer Ways success! TransferWays[%d]", "Get TransferWays[%d], Ret[0x%x]",
        [=](void* h) { return ZT_U3V_GetTransferWays(h, pWays); });
}

// The library knows this count as its event buffer number, and at an open it comes from
// nEventBufferNum of the configuration.
uint32_t CU3VDevice::SetEventNodeNum(uint32_t nCount) {
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), m_streamGrab.IsGrabbing(), nCount,
                      "Set EventNodeNum[%d], Ret[0x%x]",
                      "Set EventNodeNum success! EventNodeNum[%d]",
                      "Set EventNodeNum[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_SetEventBufferNum(h, nCount); });
}

// Repeats the checks of RunSetting by hand because its log lines carry two values, while
// RunSetting's texts have room for one.
uint32_t CU3VDevice::SetExStreamConfig(uint32_t nPort, uint32_t nPayloadSize) {
    void* hHandle = m_hU3VHandle.load();
    if (m_streamGrab.IsGrabbing() || hHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ExPort[%d], PayloadSize[%d]", static_cast<int>(nPort),
               static_cast<int>(nPayloadSize));
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = ZT_U3V_SetExStreamConfig(hHandle, nPort, nPayloadSize);
    if (nStatus == ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(),
               "Set ExStream Config success! ExPort[%d], PayloadSize[%d]", static_cast<int>(nPort),
               static_cast<int>(nPayloadSize));
    } else {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "ExPort[%d], PayloadSize[%d], Ret[0x%x]",
               static_cast<int>(nPort), static_cast<int>(nPayloadSize), nStatus);
    }
    return nStatus;
}

// Passes false as the refusal, so this time-out can be changed in the middle of grabbing; only a
// missing handle turns it away.
uint32_t CU3VDevice::SetStreamPayloadTimeout(uint32_t nMs) {
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), false, nMs,
                      "Set StreamPayloadTimeout[%d], Ret[0x%x]",
                      "Set StreamPayload Timeout success! StreamPayloadTimeout[%d]",
                      "StreamPayloadTimeout[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_SetStreamPayloadTimeout(h, nMs); });
}

// Open to change while grabbing, like the payload time-out.
uint32_t CU3VDevice::SetSIControlRegTimeout(uint32_t nMs) {
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), false, nMs,
                      "Set SIControlReg Timeout [%d], Ret[0x%x]",
                      "Set nSIControlReg Timeout success! nSIControlRegTimeout[%d]",
                      "nSIControlRegTimeout[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_SetSIControlRegTimeout(h, nMs); });
}

uint32_t CU3VDevice::SetSyncTimeOut(uint32_t nMs) {
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), false, nMs,
                      "Set SyncTimeOut Mills[%d], Ret[0x%x]", "Set SyncTimeOut success! Mills[%d]",
                      "Set SyncTimeOut Mills[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_SetSyncTimeOut(h, nMs); });
}

uint32_t CU3VDevice::GetSyncTimeOut(uint32_t* pMs) {
    // Null is rejected before *pMs is read for the log value.
    if (pMs == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get SyncTimeOut Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    return RunSetting(m_state.Tag(), m_hU3VHandle.load(), false, *pMs,
                      "Get SyncTimeOut Mills:[%d], Ret[0x%x]", "Get SyncTimeOut success! Mills[%d]",
                      "Get SyncTimeOut Mills:[%d], Ret[0x%x]",
                      [=](void* h) { return ZT_U3V_GetSyncTimeOut(h, pMs); });
}

uint32_t CU3VDevice::RegisterStreamExceptionCallBack(void (*pCallback)(uint32_t*, void*),
                                                     void* pUser) {
    // Only the handle decides here, and the open flag is merely logged. A callback can therefore
    // be registered as soon as the camera is connected. It is passed on as given, together with
    // the user pointer.
    void* hHandle = m_hU3VHandle.load();
    if (hHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(),
               "Register StreamException CallBack IsOpen[%d], Ret[0x%x]",
               m_state.m_bOpened.load() ? 1 : 0, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = ZT_U3V_RegisterStreamExceptionCallBack(hHandle, pCallback, pUser);
    if (nStatus == ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Register StreamException CallBack success!");
    } else {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Register StreamException CallBack Ret[0x%x]", nStatus);
    }
    return nStatus;
}

// Takes a frame from the library's extra-stream interface. The library fills the buffer part of
// pFrame and a frame record of its own, which ConvertU3VFrameInfo translates into the public form.
// A buffer obtained here goes back through FreeImageBuffer.
uint32_t CU3VDevice::GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) {
    if (pFrame == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Without a handle the library would be asked with none: the handle's state is the answer.
    void* hHandle = m_hU3VHandle.load();
    if (hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    ZT_U3V_FRAME_INFO stFrame;
    // The conversion below runs whatever the status, so after a failed call it must find zeros and
    // not leftover stack content. Callers have to look at the status before they use the frame
    // information.
    std::memset(&stFrame, 0, sizeof(stFrame));
    const uint32_t nStatus = ZT_U3V_GetExImageBuffer(hHandle, pFrame, &stFrame, nTimeoutMs);
    pFrame->stFrameInfo.nUserValue = 0;
    ConvertU3VFrameInfo(stFrame, &pFrame->stFrameInfo);
    return nStatus;
}

uint32_t CU3VDevice::FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) {
    if (pFrame == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Nothing can be lent without a handle: freeing then is a call out of order.
    void* hHandle = m_hU3VHandle.load();
    if (hHandle == nullptr) {
        return ZT_E_BAD_STATE;
    }
    // The buffer address alone identifies what is given back, so the caller must keep pBufAddr as
    // GetImageBuffer left it.
    return ZT_U3V_FreeExImageBuffer(hHandle, pFrame->pBufAddr);
}

// Endpoint 0 is USB's control endpoint, separate from the streaming ones, and the call is not
// refused while grabbing. Address, buffer and length go to the library as given.
uint32_t CU3VDevice::ReadDebugInfo(uint32_t nAddress, void* pBuffer, uint32_t nLength) {
    void* hHandle = m_hU3VHandle.load();
    return hHandle == nullptr ? ZT_E_BAD_STATE
                              : ZT_U3V_ReadEP0Info(hHandle, nAddress, pBuffer, nLength);
}

// The writing counterpart of ReadDebugInfo, with the same single condition of a connected handle.
uint32_t CU3VDevice::WriteDebugInfo(uint32_t nAddress, const void* pBuffer, uint32_t nLength) {
    void* hHandle = m_hU3VHandle.load();
    return hHandle == nullptr ? ZT_E_BAD_STATE
                              : ZT_U3V_WriteEP0Info(hHandle, nAddress, pBuffer, nLength);
}

uint32_t CU3VDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    if (pFileName == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FeatureLoad Parmeter null Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Needs an open device at rest: the file is refused while grabbing as well as before the open.
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "function call order error Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    return m_state.m_genICam.FeatureLoad(pFileName, pErrorList);
}

uint32_t CU3VDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) {
    if (pFileName == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FeatureSave Parmeter null Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Saving follows the same rule as loading, so a running grab has to be stopped first.
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "function call order error Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    return m_state.m_genICam.FeatureSave(pFileName, pNodeList);
}

uint32_t CU3VDevice::LocalUpgrade(const char* pFilePath) {
    // Tested first because the later log lines print the path with %s.
    if (pFilePath == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FilePathName[null], Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Both the normal and the upgrade-only open set the flag and the handle that this test wants,
    // so an upgrade can start after either.
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FilePathName[%s], Ret[0x%x]", pFilePath,
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = ZT_U3V_LocalUpgrade(m_hU3VHandle.load(), pFilePath);
    if (nStatus == ZT_OK) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Local Upgrade success! FilePathName[%s]", pFilePath);
    } else {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "FilePathName[%s], Ret[0x%x]", pFilePath, nStatus);
    }
    return nStatus;
}

// Takes no lock, and neither does LocalUpgrade, so nothing in this class makes a second thread
// wait when it asks for the progress of a running upgrade.
uint32_t CU3VDevice::GetUpgradeProcess(uint32_t* pProgress) {
    if (pProgress == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Process[null] Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (IsBusy()) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "function call order error Ret[0x%x]", ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = ZT_U3V_GetUpgradeProcess(m_hU3VHandle.load(), pProgress);
    // Logged at debug level, unlike the other successes, and *pProgress is read only after the
    // library reported success.
    if (nStatus == ZT_OK) {
        ZT_LOG(ZT_LOG_DEBUG, m_state.Tag(), "Get Upgrade Process success! Process[%d]",
               static_cast<int>(*pProgress));
    } else {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get Upgrade Process failed! Ret[0x%x]", nStatus);
    }
    return nStatus;
}

}  // namespace nsTessaro
