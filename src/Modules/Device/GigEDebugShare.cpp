#include "Modules/Device/GigEDebugShare.h"

#include <string>

#include "Modules/Device/GigEDevice.h"
#include "Modules/Pipe/PipeMessage.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CGigEDebugShare::~CGigEDebugShare() {
    m_server.StopTrans();
}

uint32_t CGigEDebugShare::StartTransDebug() {
    if (m_bStarted.load()) {
        return ZT_E_BAD_STATE;
    }
    const std::string strTag = m_dev.GetDevID();
    const char* pTag = strTag.c_str();
    ZT_LOG(ZT_LOG_INFO, pTag, "StartTransDebug Start");
    // The server names its pipe after the serial number in the tag, through the safe-name rule;
    // a name another server of this user holds is refused, so two cameras never share a pipe.
    const uint32_t nStatus = m_server.StartTrans(pTag);
    if (nStatus != ZT_OK) {
        m_server.StopTrans();
        ZT_LOG(ZT_LOG_ERROR, pTag, "StartTrans failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    m_bStarted.store(true);
    ZT_LOG(ZT_LOG_INFO, pTag, "StartTrans success");
    return ZT_OK;
}

uint32_t CGigEDebugShare::StopTransDebug() {
    if (!m_bStarted.load()) {
        return ZT_E_BAD_STATE;
    }
    const std::string strTag = m_dev.GetDevID();
    const char* pTag = strTag.c_str();
    const uint32_t nStatus = m_server.StopTrans();
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "DeInit pipeserver failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    m_bStarted.store(false);
    m_dev.m_event.StopPipeEventForward();
    ZT_LOG(ZT_LOG_INFO, pTag, "StopTrans success");
    return ZT_OK;
}

uint32_t CGigEDebugShare::PipeReadMemory(void* pBuffer, uint32_t nAddress, uint32_t nLength) {
    return m_dev.GetPort()->ReadMem(pBuffer, nAddress, nLength);
}

uint32_t CGigEDebugShare::PipeWriteMemory(const void* pData, uint32_t nAddress, uint32_t nLength) {
    return m_dev.GetPort()->WriteMem(pData, nAddress, nLength);
}

uint32_t CGigEDebugShare::PipeGetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) {
    uint32_t nLength = 0;
    const uint32_t nStatus =
        m_dev.CopyGenICamXML(static_cast<uint8_t*>(pBuffer), nSize, &nLength, false);
    // A refusal still says how long the description is: no bytes of it were copied.
    *pLength = nStatus == ZT_OK ? nLength : 0;
    return nStatus;
}

// The description the owner loaded is the one the camera's memory holds: the tool gets it
// without a second read from the camera while the owner grabs.
uint32_t CGigEDebugShare::PipeGetDebugXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) {
    return PipeGetGenICamXML(pBuffer, nSize, pLength);
}

uint32_t CGigEDebugShare::PipeUpdateEventInfo(uint32_t nSubType, const char* pEventName) {
    const std::string strTag = m_dev.GetDevID();
    const char* pTag = strTag.c_str();
    switch (nSubType) {
        case ZT_PIPE_SUBTYPE_REGISTER_EVENT:
        case ZT_PIPE_SUBTYPE_UNREGISTER_EVENT:
            if (pEventName == nullptr || pEventName[0] == '\0') {
                ZT_LOG(ZT_LOG_ERROR, pTag, "pEventInfo == null. Ret[0x%x]", ZT_E_INVALID_PARAM);
                return ZT_E_INVALID_PARAM;
            }
            break;
        case ZT_PIPE_SUBTYPE_REGISTER_ALL_EVENT:
        case ZT_PIPE_SUBTYPE_UNREGISTER_ALL_EVENT:
            break;
        default:
            ZT_LOG(ZT_LOG_ERROR, pTag, "Debug device not support type[0x%x]", nSubType);
            return ZT_E_NOT_SUPPORTED;
    }
    // Events go only to the event pipe of the process that asked on this request pipe.
    return m_dev.m_event.UpdatePipeEventInfo(nSubType, pEventName, m_server.ClientProcessId());
}

}  // namespace nsTessaro
