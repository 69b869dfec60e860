#include "Modules/Device/DebugShare.h"

#include <cstring>
#include <new>
#include <string>

#include "Modules/Device/DeviceXmlCache.h"
#include "Modules/Device/XmlURLInfo.h"

#include "Modules/GenICam/TransportLayer.h"
#include "Modules/Pipe/PipeMessage.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kDebugReadSize = 0x300000;
}  // namespace

uint32_t IDebugShareSource::ShareGenICamXML(uint8_t* /*pBuffer*/, uint32_t /*nSize*/,
                                            uint32_t* /*pLength*/) {
    return ZT_E_NOT_SUPPORTED;
}

uint32_t IDebugShareSource::ShareDebugXmlURL(XmlURLInfo* /*pInfo*/) {
    return ZT_E_NOT_SUPPORTED;
}

uint32_t IDebugShareSource::ShareEventInfo(uint32_t /*nSubType*/, const char* /*pEventName*/,
                                           uint32_t /*nToolPid*/) {
    return ZT_E_NOT_SUPPORTED;
}

CDebugShare::~CDebugShare() {
    m_server.StopTrans();
}

uint32_t CDebugShare::StartTransDebug() {
    if (m_bStarted.load()) {
        return ZT_E_BAD_STATE;
    }
    const std::string strTag = m_source.ShareTag();
    const char* pTag = strTag.c_str();
    ZT_LOG(ZT_LOG_INFO, pTag, "StartTransDebug Start");
    // The server names its pipe after the serial number in the owner name, through the
    // safe-name rule; a name another server of this user holds is refused, so two cameras
    // never share a pipe.
    const uint32_t nStatus = m_server.StartTrans(m_source.ShareOwnerName());
    if (nStatus != ZT_OK) {
        m_server.StopTrans();
        ZT_LOG(ZT_LOG_ERROR, pTag, "StartTrans failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    m_bStarted.store(true);
    ZT_LOG(ZT_LOG_INFO, pTag, "StartTrans success");
    return ZT_OK;
}

uint32_t CDebugShare::StopTransDebug() {
    if (!m_bStarted.load()) {
        return ZT_E_BAD_STATE;
    }
    const std::string strTag = m_source.ShareTag();
    const char* pTag = strTag.c_str();
    const uint32_t nStatus = m_server.StopTrans();
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "DeInit pipeserver failed, nRet[0x%x]", nStatus);
        return nStatus;
    }
    m_bStarted.store(false);
    m_source.StopShareEvents();
    ZT_LOG(ZT_LOG_INFO, pTag, "StopTrans success");
    return ZT_OK;
}

uint32_t CDebugShare::PipeReadMemory(void* pBuffer, uint32_t nAddress, uint32_t nLength) {
    return m_source.SharePort()->ReadMem(pBuffer, nAddress, nLength);
}

uint32_t CDebugShare::PipeWriteMemory(const void* pData, uint32_t nAddress, uint32_t nLength) {
    return m_source.SharePort()->WriteMem(pData, nAddress, nLength);
}

uint32_t CDebugShare::PipeGetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) {
    uint32_t nLength = 0;
    const uint32_t nStatus =
        m_source.ShareGenICamXML(static_cast<uint8_t*>(pBuffer), nSize, &nLength);
    // A refusal still says how long the description is: no bytes of it were copied.
    *pLength = nStatus == ZT_OK ? nLength : 0;
    return nStatus;
}

uint32_t CDebugShare::PipeGetDebugXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) {
    XmlURLInfo stUrl;
    uint32_t nStatus = m_source.ShareDebugXmlURL(&stUrl);
    if (nStatus == ZT_E_NOT_SUPPORTED) {
        // The description the owner loaded is the one the camera's memory holds: the tool gets
        // it without a second read from the camera while the owner grabs.
        return PipeGetGenICamXML(pBuffer, nSize, pLength);
    }
    *pLength = 0;
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    if (!m_pDebugRead) {
        m_pDebugRead.reset(new (std::nothrow) uint8_t[kDebugReadSize]);
        if (!m_pDebugRead) {
            return ZT_E_NO_RESOURCE;
        }
    }
    std::memset(m_pDebugRead.get(), 0, kDebugReadSize);
    const std::string strTag = m_source.ShareTag();
    uint32_t nLength = 0;
    nStatus = ReadDebugDescription(strTag.c_str(), stUrl, *m_source.SharePort(), m_pDebugRead.get(),
                                   kDebugReadSize, static_cast<uint8_t*>(pBuffer), nSize, &nLength);
    *pLength = nStatus == ZT_OK ? nLength : 0;
    return nStatus;
}

uint32_t CDebugShare::PipeUpdateEventInfo(uint32_t nSubType, const char* pEventName) {
    const std::string strTag = m_source.ShareTag();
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
    return m_source.ShareEventInfo(nSubType, pEventName, m_server.ClientProcessId());
}

}  // namespace nsTessaro
