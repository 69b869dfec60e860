/*
 * Sends requests through a pipe to a server process and waits for the matching answer, one
 * exchange at a time under m_lock. Init comes first, because PIPE_Open takes the pipe name from
 * the owner string and requests carry the process ID stored there. PIPE_Open connects and provides
 * the single message buffer. A request puts its header, and any data, at the start of that buffer
 * and calls PIPE_WriteCmd, which reads the answer into the same place. When the stream breaks the
 * pipe is closed, and requests are refused until PIPE_Open succeeds again.
 */
#include "Modules/Pipe/PipeClient.h"

#include <errno.h>
#include <string.h>

#include "Modules/Base/Common.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

// Data follow the header directly, so a payload starts at this offset in requests and answers
// alike.
constexpr uint32_t kHead = sizeof(ZT_PIPE_MSG_HEAD);

// Status of an answer that matched its request: the owner's, or a refusal it did not
// understand (nCommType left at 1) as its state, never 0.
uint32_t AnswerStatus(const ZT_PIPE_MSG_HEAD& answer) {
    if (answer.nCommType == ZT_PIPE_COMMTYPE_ANSWER)
        return answer.nCommState;
    return answer.nCommState != 0 ? answer.nCommState : ZT_E_BAD_PACKET;
}

}  // namespace

void CPipeClient::AlignedFree::operator()(uint8_t* p) const {
    // The buffer comes from ZT_Aligned_Malloc and has to go back through its counterpart; a plain
    // delete would not match.
    ZT_Aligned_Free(p);
}

CPipeClient::~CPipeClient() {
    DeInit();
}

// Keeps the owner string both as the source of the serial number in PIPE_Open and as the tag of
// the log lines. It stays stored even when the process information could not be read.
uint32_t CPipeClient::Init(const std::string& strOwner) {
    ScopedLock lock(&m_lock);
    m_strOwner = strOwner;
    ZT_STATUS nRet = GetCurrentProcessInfo(m_szProcessName, sizeof(m_szProcessName), &m_nProcessId);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "GetCurrentProcessInfo  failed [%#x].", nRet);
    return nRet;
}

// Drops a connection that is still open and starts afresh. Once the name is found, a failed step
// closes the pipe and frees the buffer, so a request that finds a pipe can rely on the buffer
// being there.
uint32_t CPipeClient::PIPE_Open() {
    ScopedLock lock(&m_lock);
    CloseLocked();
    std::string strSerial;
    std::string strName;
    if (PipeSerialFromOwner(m_strOwner, strSerial) != ZT_OK ||
        PipeSocketFileName(strSerial, PipeKind::Request, strName) != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "No serial number for the pipe name");
        return ZT_E_INVALID_PARAM;
    }
    uint32_t nRet = ZT_OK;
    m_hPipe = ZT_PIPE_OpenClient(strName.c_str(), m_nTimeOut.load());
    if (m_hPipe == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "Open Pipe Server failed, Error[%d]", errno);
        nRet = ZT_E_NO_RESOURCE;
    }
    // PIPE_Close keeps the buffer, so a reopen uses it again. It is allocated on the first open
    // and after DeInit or a failed open.
    if (nRet == ZT_OK && !m_pBuffer) {
        m_pBuffer.reset(static_cast<uint8_t*>(ZT_Aligned_Malloc(kPipeMaxMessage, 32)));
        if (!m_pBuffer) {
            ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "malloc [%d] failed",
                   static_cast<int>(kPipeMaxMessage));
            nRet = ZT_E_NO_RESOURCE;
        }
    }
    // Numbers start again with each connection, as they only have to tell requests apart on the
    // same pipe.
    m_nReqId = 1;
    if (nRet == ZT_OK && ZT_PIPE_GetServerProcessId(m_hPipe, &m_nServerProcessId) != 0) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "GetServerProcessId failed, nRet[%d]", errno);
        nRet = ZT_E_NO_RESOURCE;
    }
    if (nRet != ZT_OK) {
        CloseLocked();
        m_pBuffer.reset();
        return nRet;
    }
    ZT_LOG(ZT_LOG_INFO, m_strOwner.c_str(), "Client[%s][%u] Connect Server[%u] success",
           m_szProcessName, m_nProcessId, m_nServerProcessId);
    return ZT_OK;
}

// The caller must hold m_lock. A closed pipe is accepted, so this may be called again at no cost.
// The pipe object is destroyed even if closing it failed, and the buffer is left to the callers.
void CPipeClient::CloseLocked() {
    if (m_hPipe == nullptr)
        return;
    if (ZT_PIPE_CloseClient(m_hPipe) != 0)
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "Close Client failed, Error[%d]", errno);
    ZT_PIPE_Destory(m_hPipe);
    m_hPipe = nullptr;
    ZT_LOG(ZT_LOG_INFO, m_strOwner.c_str(), "Close pipe Client ");
}

uint32_t CPipeClient::PIPE_Close() {
    ScopedLock lock(&m_lock);
    CloseLocked();
    return ZT_OK;
}

// Unlike PIPE_Close this also frees the message buffer. The pipe goes first, so there is no moment
// with an open pipe and no buffer.
uint32_t CPipeClient::DeInit() {
    ScopedLock lock(&m_lock);
    CloseLocked();
    m_pBuffer.reset();
    return ZT_OK;
}

bool CPipeClient::IsOpen() {
    ScopedLock lock(&m_lock);
    return m_hPipe != nullptr;
}

uint32_t CPipeClient::ServerProcessId() {
    ScopedLock lock(&m_lock);
    // The stored ID is not cleared on closing, so the handle decides: 0 means there is no
    // connection.
    return m_hPipe != nullptr ? m_nServerProcessId : 0;
}

uint32_t CPipeClient::NextRequestId() {
    ScopedLock lock(&m_lock);
    return m_nReqId;
}

// Call with m_lock held. The current number is used but not advanced; PIPE_WriteCmd does that
// after the exchange.
void CPipeClient::NewRequest(uint8_t nMainType, uint8_t nSubType, ZT_PIPE_MSG_HEAD* pHead) {
    BuildPipeRequest(nMainType, nSubType, m_nProcessId, m_nReqId, pHead);
}

// Needs m_lock held and nSize bytes ready at the start of m_pBuffer. ZT_OK means only that an
// answer to this request arrived; whether the server carried it out is in pAnswer, which the
// caller has to judge.
uint32_t CPipeClient::PIPE_WriteCmd(uint32_t nSize, ZT_PIPE_MSG_HEAD* pAnswer, uint32_t* pPayload) {
    if (m_hPipe == nullptr)
        return ZT_E_BAD_STATE;
    ZT_PIPE_MSG_HEAD request;
    // The reads below overwrite the buffer, so the request's header is saved first for the
    // comparison.
    memcpy(&request, m_pBuffer.get(), kHead);
    // Read once, so that the write, both reads and the log line use the same value even if it is
    // changed meanwhile.
    const uint32_t nTimeout = m_nTimeOut.load();
    uint32_t nWritten = 0;
    // A write that reports success but moved no bytes counts as failed too.
    if (ZT_PIPE_Write(m_hPipe, m_pBuffer.get(), nSize, &nWritten, nTimeout) != 0 || nWritten == 0) {
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(), "Write data failed, Error[%d]", errno);
        return ZT_E_NO_RESOURCE;
    }
    uint32_t nRet = ZT_E_UNKNOWN;
    // A second read skips a late answer to an earlier, timed-out request.
    for (int i = 0; i < 2; ++i) {
        uint32_t nRead = 0;
        int32_t rc = ZT_PIPE_Read(m_hPipe, m_pBuffer.get(), kPipeMaxMessage, &nRead, nTimeout);
        if (rc != 0) {
            ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(),
                   "Read data failed m_nTimeOut [%u], nRet[%d] Error[%d]", nTimeout, rc, errno);
            nRet = ZT_E_UNKNOWN;
            // A result of 1 leaves the pipe open and uses up one of the two reads, so a silent
            // server can hold the caller for about twice nTimeout.
            if (rc == 1)
                continue;
            // The stream broke: nothing more can be told apart on it.
            CloseLocked();
            break;
        }
        if (ParsePipeMsg(m_pBuffer.get(), nRead, pAnswer, pPayload) != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(),
                   "Read data len [%u] is no pipe message; SenSeqID [%u]", nRead, request.nReqId);
            nRet = ZT_E_BAD_PACKET;
            continue;
        }
        ZT_LOG(ZT_LOG_DEBUG, m_strOwner.c_str(),
               "PIPE [PIPE_WriteCmd] Read nMagicKey[%x], nSourceID[%u], nMainType[%d], "
               "nSubType[%d], nCommType[%d], "
               "nCommState[%x], nAddress[%x], nLength[%u], nReqId[%u]",
               pAnswer->nMagicKey, pAnswer->nSourceID, pAnswer->nMainType, pAnswer->nSubType,
               pAnswer->nCommType, pAnswer->nCommState, pAnswer->nAddress, pAnswer->nLength,
               pAnswer->nReqId);
        // Type, subtype and number must agree. If request 7 timed out and its answer turns up
        // while 8 is waiting, the first read finds 7 and is passed over, and the second can still
        // find 8. Two strangers in a row end in ZT_E_BAD_PACKET.
        if (pAnswer->nMainType == request.nMainType && pAnswer->nSubType == request.nSubType &&
            pAnswer->nReqId == request.nReqId) {
            nRet = ZT_OK;
            break;
        }
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(),
               "Read data match error nMainType [%d][%d]  nSubType [%d][%d] SenSeqID [%u] [%u] ",
               request.nMainType, pAnswer->nMainType, request.nSubType, pAnswer->nSubType,
               request.nReqId, pAnswer->nReqId);
        nRet = ZT_E_BAD_PACKET;
    }
    // Advanced after a failed exchange as well, so that a late answer to this request cannot pass
    // for the answer to the next.
    ++m_nReqId;
    return nRet;
}

uint32_t CPipeClient::PIPE_ReadMem(void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    // The header holds address and length in 32 bits, so larger addresses are refused here and not
    // cut by the casts below.
    if (pBuffer == nullptr || nAddress > UINT32_MAX || nLength > kPipeMaxAnswer)
        return ZT_E_INVALID_PARAM;
    ScopedLock lock(&m_lock);
    if (m_hPipe == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_PIPE_MSG_HEAD request;
    NewRequest(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_READMEM, &request);
    request.nAddress = static_cast<uint32_t>(nAddress);
    request.nLength = static_cast<uint32_t>(nLength);
    memcpy(m_pBuffer.get(), &request, kHead);
    ZT_PIPE_MSG_HEAD answer;
    uint32_t nPayload = 0;
    uint32_t nRet = PIPE_WriteCmd(kHead, &answer, &nPayload);
    if (nRet != ZT_OK)
        return nRet;
    if (answer.nCommType != ZT_PIPE_COMMTYPE_ANSWER)
        return AnswerStatus(answer);
    // The usable count is capped at what was asked for, as pBuffer is only known to hold nLength
    // bytes: with 4 requested and 8 usable, 4 are copied.
    uint32_t nUsable = 0;
    CheckPipeAnswer(request, answer, nPayload, &nUsable);
    if (nUsable > nLength)
        nUsable = static_cast<uint32_t>(nLength);
    memcpy(pBuffer, m_pBuffer.get() + kHead, nUsable);
    return answer.nCommState;
}

uint32_t CPipeClient::PIPE_WriteMem(const void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    // Header and data share one buffer of kPipeMaxMessage bytes. Subtracting the header from the
    // limit, and not adding it to nLength, keeps a huge length from wrapping round and passing.
    if (pBuffer == nullptr || nAddress > UINT32_MAX || nLength > kPipeMaxMessage - kHead)
        return ZT_E_INVALID_PARAM;
    ScopedLock lock(&m_lock);
    if (m_hPipe == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_PIPE_MSG_HEAD request;
    NewRequest(ZT_PIPE_MAINTYPE_DEVICE, ZT_PIPE_SUBTYPE_WRITEMEM, &request);
    request.nAddress = static_cast<uint32_t>(nAddress);
    request.nLength = static_cast<uint32_t>(nLength);
    memcpy(m_pBuffer.get(), &request, kHead);
    memcpy(m_pBuffer.get() + kHead, pBuffer, static_cast<size_t>(nLength));
    ZT_PIPE_MSG_HEAD answer;
    uint32_t nPayload = 0;
    uint32_t nRet = PIPE_WriteCmd(kHead + static_cast<uint32_t>(nLength), &answer, &nPayload);
    return nRet != ZT_OK ? nRet : AnswerStatus(answer);
}

uint32_t CPipeClient::PIPE_GetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength,
                                         uint32_t nDebugMode) {
    if (pBuffer == nullptr || pLength == nullptr || nSize == 0)
        return ZT_E_INVALID_PARAM;
    // An answer without a description must not leave an older length for the caller to use.
    *pLength = 0;
    ScopedLock lock(&m_lock);
    if (m_hPipe == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_PIPE_MSG_HEAD request;
    // Mode 2 selects the GenICam description; any other value asks for the debug XML information.
    NewRequest(ZT_PIPE_MAINTYPE_DEBUG,
               nDebugMode == 2 ? ZT_PIPE_SUBTYPE_GENICAMXML : ZT_PIPE_SUBTYPE_DEBUGXMLINFO,
               &request);
    memcpy(m_pBuffer.get(), &request, kHead);
    ZT_PIPE_MSG_HEAD answer;
    uint32_t nPayload = 0;
    uint32_t nRet = PIPE_WriteCmd(kHead, &answer, &nPayload);
    if (nRet != ZT_OK)
        return nRet;
    if (answer.nCommType != ZT_PIPE_COMMTYPE_ANSWER)
        return AnswerStatus(answer);
    uint32_t nUsable = 0;
    CheckPipeAnswer(request, answer, nPayload, &nUsable);
    // The server's own state is returned with *pLength still 0, so a caller has to look at the
    // length even when the status is ZT_OK.
    if (nUsable == 0)
        return answer.nCommState;
    // The count stored is what was copied, never the length the owner claimed.
    uint32_t nCopy = nUsable < nSize ? nUsable : nSize;
    // A buffer that is too small still gets the first part: with 5000 usable bytes and nSize 4096,
    // 4096 are copied, *pLength is 4096 and the result is ZT_E_BUFFER_TOO_SMALL. The length needed
    // is not reported.
    memcpy(pBuffer, m_pBuffer.get() + kHead, nCopy);
    *pLength = nCopy;
    if (nUsable > nSize)
        return ZT_E_BUFFER_TOO_SMALL;
    return answer.nCommState;
}

// The common end of both register calls, for requests without data. It expects m_lock held and the
// pipe open, since it writes to the buffer at once.
uint32_t CPipeClient::HeaderOnlyRequest(ZT_PIPE_MSG_HEAD& request) {
    memcpy(m_pBuffer.get(), &request, kHead);
    ZT_PIPE_MSG_HEAD answer;
    uint32_t nPayload = 0;
    uint32_t nRet = PIPE_WriteCmd(kHead, &answer, &nPayload);
    return nRet != ZT_OK ? nRet : AnswerStatus(answer);
}

uint32_t CPipeClient::PIPE_RegisterEventCallback(const char* pEventName, bool bOn) {
    if (pEventName == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock lock(&m_lock);
    if (m_hPipe == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_PIPE_MSG_HEAD request;
    NewRequest(ZT_PIPE_MAINTYPE_DEVICE,
               bOn ? ZT_PIPE_SUBTYPE_REGISTER_EVENT : ZT_PIPE_SUBTYPE_UNREGISTER_EVENT, &request);
    // The name travels inside the header, so it must be set before HeaderOnlyRequest copies the
    // header into the buffer.
    ZT_StrCopy(request.szEventName, sizeof(request.szEventName), pEventName);
    uint32_t nRet = HeaderOnlyRequest(request);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(),
               "PIPE_RegisterEventCallback bRegister[%d], Write cmd failed, Error[%#x]",
               bOn ? 1 : 0, nRet);
    return nRet;
}

// Sets no event name; the subtype alone tells the server that the request covers all events.
uint32_t CPipeClient::PIPE_RegisterAllEventCallback(bool bOn) {
    ScopedLock lock(&m_lock);
    if (m_hPipe == nullptr)
        return ZT_E_INVALID_PARAM;
    ZT_PIPE_MSG_HEAD request;
    NewRequest(ZT_PIPE_MAINTYPE_DEVICE,
               bOn ? ZT_PIPE_SUBTYPE_REGISTER_ALL_EVENT : ZT_PIPE_SUBTYPE_UNREGISTER_ALL_EVENT,
               &request);
    uint32_t nRet = HeaderOnlyRequest(request);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, m_strOwner.c_str(),
               "PIPE_RegisterAllEventCallback bRegister[%d], Write cmd failed, Error[%#x]",
               bOn ? 1 : 0, nRet);
    return nRet;
}

}  // namespace nsTessaro
