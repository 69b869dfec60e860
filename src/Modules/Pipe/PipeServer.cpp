/*
 * Runs a thread that waits for a client, reads a request, sends the answer and repeats until it is
 * told to stop. StartTrans prepares the name, the buffers and the pipe before the thread exists;
 * StopTrans clears the running flag and joins the thread before it destroys the pipe, which the
 * thread uses without a lock. AnswerRequest parses and checks a message, and only one that passes
 * reaches the handler through Dispatch. The client's process id is published on connect and zeroed
 * when a failed read or write drops the client.
 */
#include "Modules/Pipe/PipeServer.h"

#include <errno.h>
#include <string.h>

#include <new>

#include "Modules/Base/Common.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

constexpr uint32_t kHead = sizeof(ZT_PIPE_MSG_HEAD);
// The running flag is tested only between blocking calls, so this is about how long StopTrans
// waits while no client is connected.
constexpr uint32_t kConnectPollMs = 100;
// With a connected but silent client, StopTrans may have to wait this long for the thread.
constexpr uint32_t kReadTimeoutMs = 3000;
constexpr uint32_t kWriteTimeoutMs = 3000;

}  // namespace

CPipeServer::CPipeServer(IPipeRequestHandler* pHandler) : m_pHandler(pHandler) {}

CPipeServer::~CPipeServer() {
    // The thread works on this object's buffers and pipe, so it must have ended before the members
    // are destroyed.
    StopTrans();
}

uint32_t CPipeServer::StartTrans(const std::string& strOwner) {
    // A live thread reads the pipe, the owner name and the process name without a lock, so they
    // may be rewritten only while there is no thread.
    if (m_hThread != nullptr)
        return ZT_E_BAD_STATE;
    if (m_pHandler == nullptr)
        return ZT_E_INVALID_PARAM;
    std::string strSerial;
    std::string strName;
    // "Cam(A1)" gives the serial "A1" and the name "pipe-A1.req".
    if (PipeSerialFromOwner(strOwner, strSerial) != ZT_OK ||
        PipeSocketFileName(strSerial, PipeKind::Request, strName) != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strOwner.c_str(), "No serial number for the pipe name");
        return ZT_E_INVALID_PARAM;
    }
    m_strOwner = strOwner;
    ZT_STATUS nRet = GetCurrentProcessInfo(m_szProcessName, sizeof(m_szProcessName), &m_nProcessId);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "GetCurrentProcessInfo  failed [%#x].", nRet);
        return nRet;
    }
    // A buffer from an earlier start is used again, also when that start failed at a later step.
    // The nothrow form turns a failed 30 MiB allocation into a status instead of an exception.
    if (!m_pRequest) {
        m_pRequest.reset(new (std::nothrow) uint8_t[kPipeMaxMessage]);
        if (!m_pRequest) {
            ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "malloc failed, nBufferSize[%d]",
                   static_cast<int>(kPipeMaxMessage));
            return ZT_E_NO_RESOURCE;
        }
    }
    if (!m_pAnswer) {
        // Room for the largest answer: 172 + 3145728 = 3145900 bytes.
        m_pAnswer.reset(new (std::nothrow) uint8_t[kHead + kPipeMaxAnswer]);
        if (!m_pAnswer) {
            ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "Malloc m_pMemBuffer failed");
            return ZT_E_NO_RESOURCE;
        }
    }
    // Created here, not on the thread, so a refused name (a duplicate serial number) is the
    // caller's status instead of a thread that ends unseen.
    m_hPipe = ZT_PIPE_CreateServer(strName.c_str(), kPipeMaxMessage);
    if (m_hPipe == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "Create Server failed, Error[%d]", errno);
        return ZT_E_NO_RESOURCE;
    }
    ZT_LOG(ZT_LOG_INFO, m_strOwner.c_str(), "Create Server  success.");
    // Must come before the thread is created: its loop tests the flag first and would end at once
    // on false.
    m_bRunning.store(true);
    m_hThread = ZT_CreateThread(nullptr, &CPipeServer::ThreadEntry, this);
    if (m_hThread == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), " creat WorkingThread failed, nRet[%#x]",
               ZT_E_NO_RESOURCE);
        // No thread exists to be joined, so the pipe is removed directly. That gives up the name,
        // and a later StartTrans can create it again.
        m_bRunning.store(false);
        ZT_PIPE_Destory(m_hPipe);
        m_hPipe = nullptr;
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

uint32_t CPipeServer::StopTrans() {
    // With nothing started both blocks below are skipped, so repeated calls and the destructor's
    // call do no harm.
    m_bRunning.store(false);
    if (m_hThread != nullptr) {
        ZT_WaitForInfinite(m_hThread);
        ZT_CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
    if (m_hPipe != nullptr) {
        ZT_PIPE_Disconnect(m_hPipe);
        ZT_PIPE_Destory(m_hPipe);
        m_hPipe = nullptr;
    }
    return ZT_OK;
}

uint32_t CPipeServer::ThreadEntry(void* pArg) {
    if (pArg == nullptr)
        return ZT_E_INVALID_PARAM;
    return static_cast<CPipeServer*>(pArg)->WorkingThreadProcess();
}

uint32_t CPipeServer::WorkingThreadProcess() {
    bool bConnected = false;
    // Keeps the outcome of the last exchange for the thread's exit code: a sent answer resets it
    // to ZT_OK, time-outs leave it as it is.
    uint32_t nRet = ZT_OK;
    while (m_bRunning.load()) {
        if (!bConnected) {
            // Both a time-out and a failed or refused connection lead back to the flag test and
            // another wait.
            if (ZT_PIPE_WaitForConnect(m_hPipe, kConnectPollMs) != 0)
                continue;
            bConnected = true;
            uint32_t nClient = 0;
            ZT_PIPE_GetClientProcessId(m_hPipe, &nClient);
            // Stored before the first request is read, so a handler that asks for the client's
            // process id gets the one it is serving.
            m_nClientPid.store(nClient);
            ZT_LOG(ZT_LOG_INFO, m_strOwner.c_str(),
                   "Pipe Server[%s][%u] connect Client[%u] success.", m_szProcessName, m_nProcessId,
                   nClient);
        }
        uint32_t nRead = 0;
        int32_t rc =
            ZT_PIPE_Read(m_hPipe, m_pRequest.get(), kPipeMaxMessage, &nRead, kReadTimeoutMs);
        // A time-out here means that not one byte of a message came. The stream still stands
        // between two messages, so an idle client stays connected and only the running flag is
        // tested again.
        if (rc == 1) {
            ZT_LOG(ZT_LOG_WARNING, m_strOwner.c_str(), "ReadFile Timeout, Error[%d]", errno);
            continue;
        }
        if (rc != 0) {
            // A broken stream or a message larger than the buffer: its rest cannot be told
            // from the next message, so this client goes and the next one is awaited.
            ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "ReadFile error, error[%d]", errno);
            ZT_PIPE_Disconnect(m_hPipe);
            bConnected = false;
            m_nClientPid.store(0);
            nRet = ZT_E_COMM;
            continue;
        }
        uint32_t nSend = AnswerRequest(m_pRequest.get(), nRead, m_pAnswer.get());
        uint32_t nWritten = 0;
        rc = ZT_PIPE_Write(m_hPipe, m_pAnswer.get(), nSend, &nWritten, kWriteTimeoutMs);
        // Nothing of the answer went out, so the stream is still in step: this answer is dropped
        // and the client is kept.
        if (rc == 1) {
            ZT_LOG(ZT_LOG_WARNING, m_strOwner.c_str(), "Write timeout, Error[%d]", errno);
        } else if (rc != 0) {
            ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "Write error, Error[%d]", errno);
            ZT_PIPE_Disconnect(m_hPipe);
            bConnected = false;
            m_nClientPid.store(0);
            nRet = ZT_E_COMM;
        } else {
            nRet = ZT_OK;
        }
    }
    ZT_LOG(ZT_LOG_INFO, m_strOwner.c_str(), "StartTransPorcess onver, nRet[0x%x]", nRet);
    return nRet;
}

uint32_t CPipeServer::AnswerRequest(const uint8_t* pRequest, uint32_t nReceived, uint8_t* pAnswer) {
    ZT_PIPE_MSG_HEAD head;
    ZT_PIPE_MSG_HEAD answer;
    uint32_t nPayload = 0;
    if (ParsePipeMsg(pRequest, nReceived, &head, &nPayload) != ZT_OK) {
        // No header to trust: the error answer carries what arrived of one, so a client
        // whose request number made it through can still match it.
        memset(&head, 0, sizeof(head));
        // The request number ends at byte 28 of the header. A message cut at 100 bytes therefore
        // still returns it, and the other 72 header bytes stay zero.
        if (pRequest != nullptr && nReceived > 0)
            memcpy(&head, pRequest, nReceived < kHead ? nReceived : kHead);
        head.szEventName[kPipeEventNameSize - 1] = '\0';
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "ParsePipeMsg failed, len[%u] nMagicKey[0x%x]",
               nReceived, head.nMagicKey);
        BuildPipeAnswer(head, m_nProcessId, ZT_E_BAD_PACKET, 0, false, &answer);
        memcpy(pAnswer, &answer, kHead);
        return kHead;
    }
    ZT_STATUS nCheck = CheckPipeRequest(head, nPayload, kPipeMaxAnswer);
    uint32_t nState = nCheck;
    uint32_t nLength = 0;
    if (nCheck == ZT_OK) {
        // The handler works directly on the two buffers, its output placed where the payload is
        // sent from. The header is written in front of it afterwards, because status and length
        // are known only then.
        nState = Dispatch(head, pRequest + kHead, pAnswer + kHead, &nLength);
    } else if (nCheck == ZT_E_BAD_PACKET) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "mian type[%x] is not support", head.nMainType);
    } else if (nCheck == ZT_E_NOT_SUPPORTED) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "sub type[%x] is not support", head.nSubType);
    } else {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "Request length[%u] out of bounds, sub type[%x]",
               head.nLength, head.nSubType);
    }
    BuildPipeAnswer(head, m_nProcessId, nState, nLength,
                    nCheck == ZT_OK || nCheck == ZT_E_INVALID_PARAM, &answer);
    memcpy(pAnswer, &answer, kHead);
    return kHead + nLength;
}

uint32_t CPipeServer::Dispatch(const ZT_PIPE_MSG_HEAD& head, const uint8_t* pPayload,
                               uint8_t* pBody, uint32_t* pLength) {
    *pLength = 0;
    if (head.nMainType == ZT_PIPE_MAINTYPE_DEBUG) {
        // Starts at 0 so that a handler that fails without setting it sends no payload. The
        // reported length is cut to the buffer's capacity, because it decides how many bytes are
        // sent.
        uint32_t nLength = 0;
        uint32_t nState = head.nSubType == ZT_PIPE_SUBTYPE_GENICAMXML
                              ? m_pHandler->PipeGetGenICamXML(pBody, kPipeMaxAnswer, &nLength)
                              : m_pHandler->PipeGetDebugXML(pBody, kPipeMaxAnswer, &nLength);
        *pLength = nLength < kPipeMaxAnswer ? nLength : kPipeMaxAnswer;
        return nState;
    }
    switch (head.nSubType) {
        case ZT_PIPE_SUBTYPE_READMEM:
            // Cleared first: a handler that fills less sends no bytes of an earlier answer.
            memset(pBody, 0, head.nLength);
            *pLength = head.nLength;
            // The length was set before the call, so the answer to a failed read still carries
            // nLength bytes, zero where the handler wrote nothing; the status tells the two apart.
            return m_pHandler->PipeReadMemory(pBody, head.nAddress, head.nLength);
        case ZT_PIPE_SUBTYPE_WRITEMEM:
            // CheckPipeRequest has made sure that nLength bytes arrived. The answer is a header
            // alone, as *pLength stays 0.
            return m_pHandler->PipeWriteMemory(pPayload, head.nAddress, head.nLength);
        case ZT_PIPE_SUBTYPE_REGISTER_EVENT:
        case ZT_PIPE_SUBTYPE_UNREGISTER_EVENT:
            return m_pHandler->PipeUpdateEventInfo(head.nSubType, head.szEventName);
        // Only sub types 5 and 6 get here, since CheckPipeRequest refuses those outside 1 to 6;
        // they concern all events and pass no name.
        default:
            return m_pHandler->PipeUpdateEventInfo(head.nSubType, nullptr);
    }
}

}  // namespace nsTessaro
