/*
 * Attaches to a camera that another process holds open. OpenDevice claims the serial number in the
 * registry, opens the pipe, hands it to the port and loads the description through
 * LoadDescription, GetGenICamXML and FetchXml; the event object and the heartbeat follow.
 * m_bOpened is set right after the claim and decides whether CloseDevice has anything to undo, so
 * a failed open cleans up through the same close. The XML buffer and its length are shared state,
 * overwritten at every fetch under the device lock. Init must come before an open, since it binds
 * the serial number.
 */
#include "Modules/Device/DebugDevice.h"

#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Device/DeviceSkeleton.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Points into the caller's record and copies nothing, so it is valid only while that record lives.
struct RecordFields {
    const char* pModel;
    size_t nModel;
    const char* pSerial;
    size_t nSerial;
};

template <typename T>
RecordFields FieldsOf(const T& info) {
    // sizeof gives the full array sizes because info is a reference to the record; a decayed
    // pointer would give the pointer's size instead.
    return {info.chModelName, sizeof(info.chModelName), info.chSerialNumber,
            sizeof(info.chSerialNumber)};
}

bool RecordFieldsOf(const ZT_TS_DEVICE_INFO* pInfo, RecordFields* pFields) {
    const auto& info = pInfo->SpecialInfo;
    switch (pInfo->nTLayerType) {
        case ZT_TLAYER_GIGE:
            *pFields = FieldsOf(info.stGigEInfo);
            return true;
        case ZT_TLAYER_USB3:
            *pFields = FieldsOf(info.stUsb3VInfo);
            return true;
        case ZT_TLAYER_CAML:
            *pFields = FieldsOf(info.stCamLInfo);
            return true;
        case ZT_TLAYER_FG_GIGE:
        case ZT_TLAYER_FG_CAML:
        case ZT_TLAYER_FG_CXP:
        case ZT_TLAYER_FG_XOF:
            *pFields = FieldsOf(info.stFGInfo);
            return true;
        default:
            return false;
    }
}

}  // namespace

bool DeviceRecordNames(const ZT_TS_DEVICE_INFO* pInfo, std::string* pModel, std::string* pSerial) {
    RecordFields fields;
    if (pInfo == nullptr || !RecordFieldsOf(pInfo, &fields))
        return false;
    // strnlen stops at the end of the field, so a name that fills it without a zero byte is still
    // cut correctly: 16 characters in a 16-byte field give 16.
    pModel->assign(fields.pModel, strnlen(fields.pModel, fields.nModel));
    pSerial->assign(fields.pSerial, strnlen(fields.pSerial, fields.nSerial));
    return true;
}

CDebugDevice::~CDebugDevice() {
    // Its receive thread uses the pipe client, which goes first.
    m_event.Deinit();
    StopHeartbeat();
}

uint32_t CDebugDevice::Init(const ZT_TS_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    RecordFields fields;
    if (!RecordFieldsOf(pInfo, &fields))
        return ZT_E_NOT_SUPPORTED;
    m_state.Bind(pInfo, fields.pModel, fields.nModel, fields.pSerial, fields.nSerial);
    m_mediaProcess.Init(m_state.m_strLogTag);
    m_render.Init(m_state.m_strLogTag);
    ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "DebugDevice[%s] Init Success",
           m_state.m_strSerialNumber.c_str());
    return ZT_OK;
}

uint32_t CDebugDevice::OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    ScopedLock guard(&m_state.m_deviceLock);
    const char* pTag = m_state.Tag();
    // Refused before anything is touched: the open device stays as it is.
    if (m_state.m_bOpened.load())
        return ZT_E_NOT_READY;
    const double dStart = GetHighResTimeMs();
    uint32_t nRet = ZT_OK;
    if (!m_registry.ClaimCamera(m_state.m_strSerialNumber.c_str())) {
        nRet = ZT_E_NOT_READY;
        ZT_LOG(ZT_LOG_ERROR, pTag, "CanBeOpenByCurrentDebugTool failed [%#x]", nRet);
    } else {
        // Set before the pipe is tried: CloseDevice returns at once while this is false, and a
        // later failure would then leave the claim held.
        m_state.m_bOpened.store(true);
        m_bOwnerLost.store(false);
        nRet = m_pipe.Init(m_state.m_strLogTag);
        if (nRet == ZT_OK)
            nRet = m_pipe.PIPE_Open();
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_ERROR, pTag, "Client Open Pipe failed [%#x]", nRet);
    }
    if (nRet == ZT_OK) {
        // Must precede LoadDescription, which passes this port to the node map.
        m_port.SetHandle(&m_pipe);
        nRet = LoadDescription(GetSdkContext()->GetDebugMode());
    }
    if (nRet == ZT_OK) {
        OpenNodeMapLogged(m_state.m_genICam, pTag);
        nRet = m_event.Init(m_state.m_strLogTag, &m_state.m_genICam, &m_pipe);
    }
    if (nRet != ZT_OK) {
        CloseDevice();  // releases a claim already made
        ZT_LOG(ZT_LOG_ERROR, pTag,
               "Open device failed! PrivilegeMode[%u], SwitchoverKey[%s], Ret[0x%x]", nAccessMode,
               nSwitchoverKey == 0 ? "0" : "***", nRet);
        return nRet;
    }
    // Started last, so a failed open never leaves a heartbeat running.
    StartHeartbeat();
    ZT_LOG(ZT_LOG_INFO, pTag, "OpenDevice Success, cost time %fms ", GetHighResTimeMs() - dStart);
    return ZT_OK;
}

// Loads the node map with the description for the debug mode, unless the flag of that kind says it
// is there already. Mode 2 uses m_bXmlLoaded, other modes m_bDebugXmlLoaded. Called by OpenDevice
// with the device lock held, which GetGenICamXML takes again.
uint32_t CDebugDevice::LoadDescription(uint32_t nDebugMode) {
    const bool bOwn = nDebugMode == 2;
    std::atomic<bool>& loaded = bOwn ? m_state.m_bXmlLoaded : m_bDebugXmlLoaded;
    if (loaded.load())
        return ZT_OK;
    uint32_t nLength = 0;
    // Asks for the length only, but the fetch behind it also fills m_pXml and m_nXmlLength, which
    // LoadXml reads below.
    uint32_t nRet = GetGenICamXML(nullptr, 0, &nLength, true);
    if (nRet == ZT_OK && nLength == 0)
        nRet = ZT_E_NO_DATA;  // the owner has no description of this kind to give
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Get GenICamXML failed, nRet[0x%x]", nRet);
        return nRet;
    }
    nRet = m_state.m_genICam.LoadXml(&m_port, m_state.Tag(), m_pXml.get(), m_nXmlLength, 0, false);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Load XML data failed, Ret[0x%x]", nRet);
        return nRet;
    }
    // The node map now holds this kind only.
    (bOwn ? m_bDebugXmlLoaded : m_state.m_bXmlLoaded).store(false);
    // Set only after a successful load and after the other flag is cleared, so the two never claim
    // the node map together.
    loaded.store(true);
    return ZT_OK;
}

uint32_t CDebugDevice::CloseDevice() {
    ScopedLock guard(&m_state.m_deviceLock);
    if (!m_state.m_bOpened.load())
        return ZT_E_BAD_STATE;
    // Events stop first because their receive thread uses the pipe; the port then drops its handle
    // before the pipe closes.
    m_event.Deinit();
    m_state.m_genICam.SetDeviceClosed();
    m_state.m_bXmlLoaded.store(false);
    m_bDebugXmlLoaded.store(false);
    m_port.ResetHandle();
    m_pipe.PIPE_Close();
    // Joins the thread with the device lock held, which cannot deadlock as long as the heartbeat
    // loop does not take that lock.
    StopHeartbeat();
    // Still counted as open while the claim stays: a new open is refused, a new close retries.
    if (m_registry.ReleaseCamera(m_state.m_strSerialNumber.c_str())) {
        m_state.m_bOpened.store(false);
        m_state.m_bParamsGUIOpen.store(false);
    }
    return ZT_OK;
}

uint32_t CDebugDevice::FetchXml(uint32_t nDebugMode) {
    if (!m_pipe.IsOpen())
        return ZT_E_BAD_STATE;  // not attached to an owner
    if (!m_pXml) {
        m_pXml.reset(static_cast<uint8_t*>(ZT_Aligned_Malloc(kXmlBufferSize, 32)));
        if (!m_pXml)
            return ZT_E_NO_RESOURCE;
        // Cleared only when allocated. After a shorter description the buffer can still hold the
        // tail of a longer one, so readers must go by m_nXmlLength.
        std::memset(m_pXml.get(), 0, kXmlBufferSize);
    }
    m_nXmlLength = 0;
    uint32_t nRet =
        m_pipe.PIPE_GetGenICamXML(m_pXml.get(), kXmlBufferSize, &m_nXmlLength, nDebugMode);
    if (nRet != ZT_OK)
        m_nXmlLength = 0;
    return nRet;
}

uint32_t CDebugDevice::GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                                     bool bLengthOnly) {
    if (pLength == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_state.m_deviceLock);
    const uint32_t nMode = GetSdkContext()->GetDebugMode();
    uint32_t nRet = FetchXml(nMode);
    if (nRet == ZT_OK) {
        *pLength = m_nXmlLength;
        // For a 5000-byte description, a 4000-byte buffer gets no bytes: the call fails with
        // ZT_E_INVALID_PARAM, or succeeds if bLengthOnly is set. Either way *pLength is 5000, so
        // the caller can retry with enough room. A large enough buffer is filled even when
        // bLengthOnly is set.
        if (pBuffer != nullptr && nSize >= m_nXmlLength)
            std::memcpy(pBuffer, m_pXml.get(), m_nXmlLength);
        else if (!bLengthOnly)
            nRet = ZT_E_INVALID_PARAM;
    }
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "DebugMode[%u], Get XML failed! Ret[0x%x]", nMode,
               nRet);
    else
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Get XML success, nXmlLen[%u] DebugMode[%u]",
               m_nXmlLength, nMode);
    return nRet;
}

uint32_t CDebugDevice::FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList) {
    if (pFileName == nullptr)
        return ZT_E_INVALID_PARAM;
    return m_state.m_genICam.FeatureLoad(pFileName, pErrorList);
}

uint32_t CDebugDevice::FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList) {
    if (pFileName == nullptr)
        return ZT_E_INVALID_PARAM;
    return m_state.m_genICam.FeatureSave(pFileName, pNodeList);
}

}  // namespace nsTessaro
