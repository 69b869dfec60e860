/*
 * Builds, parses and checks the 172-byte header that starts a pipe message, and derives the socket
 * file names from a device's log id. A request header is built at one end, then parsed, checked
 * and turned into the answer header at the other, and the requester compares that answer with its
 * request. Lengths written by the peer are only compared with the bytes that arrived; nothing here
 * reads a payload. The functions keep no state between calls.
 */
#include "Modules/Pipe/PipeMessage.h"

#include <string.h>

namespace nsTessaro {

void BuildPipeRequest(uint8_t nMainType, uint8_t nSubType, uint32_t nSourceId, uint32_t nReqId,
                      ZT_PIPE_MSG_HEAD* pHead) {
    // Clears the reserved bytes, state, address, length and event name too, so no stale memory
    // reaches the other process and callers set only the fields their sub type uses.
    memset(pHead, 0, sizeof(*pHead));
    pHead->nMagicKey = ZT_PIPE_MAGIC;
    pHead->nSourceID = nSourceId;
    pHead->nMainType = nMainType;
    pHead->nSubType = nSubType;
    pHead->nCommType = ZT_PIPE_COMMTYPE_REQUEST;
    pHead->nReqId = nReqId;
}

ZT_STATUS ParsePipeMsg(const void* pData, uint32_t nReceived, ZT_PIPE_MSG_HEAD* pHead,
                       uint32_t* pPayload) {
    if (pData == nullptr || pHead == nullptr || pPayload == nullptr)
        return ZT_E_INVALID_PARAM;
    // A bare header of 172 bytes passes and gives a payload of 0; 171 bytes are refused before the
    // copy could read too far.
    if (nReceived < sizeof(ZT_PIPE_MSG_HEAD))
        return ZT_E_BAD_PACKET;
    memcpy(pHead, pData, sizeof(*pHead));
    if (pHead->nMagicKey != ZT_PIPE_MAGIC)
        return ZT_E_BAD_PACKET;
    // The peer may have filled all 128 bytes; without this, string use of the name would run on
    // into the bytes behind it.
    pHead->szEventName[kPipeEventNameSize - 1] = '\0';
    *pPayload = nReceived - static_cast<uint32_t>(sizeof(ZT_PIPE_MSG_HEAD));
    return ZT_OK;
}

ZT_STATUS CheckPipeRequest(const ZT_PIPE_MSG_HEAD& request, uint32_t nPayload,
                           uint32_t nAnswerCapacity) {
    const bool bRequest = request.nCommType == ZT_PIPE_COMMTYPE_REQUEST;
    switch (request.nMainType) {
        case ZT_PIPE_MAINTYPE_DEBUG:
            if (!bRequest || (request.nSubType != ZT_PIPE_SUBTYPE_DEBUGXMLINFO &&
                              request.nSubType != ZT_PIPE_SUBTYPE_GENICAMXML))
                return ZT_E_NOT_SUPPORTED;
            return ZT_OK;
        case ZT_PIPE_MAINTYPE_DEVICE:
            // The range test relies on the sub types being numbered 1 to 6 without a gap.
            if (!bRequest || request.nSubType < ZT_PIPE_SUBTYPE_READMEM ||
                request.nSubType > ZT_PIPE_SUBTYPE_UNREGISTER_ALL_EVENT)
                return ZT_E_NOT_SUPPORTED;
            if (request.nSubType == ZT_PIPE_SUBTYPE_READMEM && request.nLength > nAnswerCapacity)
                return ZT_E_INVALID_PARAM;
            // Here nLength counts payload: with 8 bytes arrived, 8 passes and 9 is refused. Extra
            // payload is accepted and not used.
            if (request.nSubType == ZT_PIPE_SUBTYPE_WRITEMEM && request.nLength > nPayload)
                return ZT_E_INVALID_PARAM;
            return ZT_OK;
        default:
            return ZT_E_BAD_PACKET;
    }
}

void BuildPipeAnswer(const ZT_PIPE_MSG_HEAD& request, uint32_t nServerId, uint32_t nState,
                     uint32_t nLength, bool bUnderstood, ZT_PIPE_MSG_HEAD* pAnswer) {
    // The copy keeps the types and the request number, which CheckPipeAnswer matches, and lets
    // pAnswer point at the request itself.
    ZT_PIPE_MSG_HEAD answer = request;
    memset(answer.reserved1, 0, sizeof(answer.reserved1));
    memset(answer.reserved2, 0, sizeof(answer.reserved2));
    answer.nMagicKey = ZT_PIPE_MAGIC;
    answer.nSourceID = nServerId;
    if (bUnderstood)
        answer.nCommType = ZT_PIPE_COMMTYPE_ANSWER;
    answer.nCommState = nState;
    answer.nLength = nLength;
    *pAnswer = answer;
}

ZT_STATUS CheckPipeAnswer(const ZT_PIPE_MSG_HEAD& request, const ZT_PIPE_MSG_HEAD& answer,
                          uint32_t nPayload, uint32_t* pUsable) {
    if (pUsable == nullptr)
        return ZT_E_INVALID_PARAM;
    *pUsable = 0;
    if (answer.nMainType != request.nMainType || answer.nSubType != request.nSubType ||
        answer.nReqId != request.nReqId || answer.nCommType != ZT_PIPE_COMMTYPE_ANSWER)
        return ZT_E_BAD_PACKET;
    *pUsable = answer.nLength < nPayload ? answer.nLength : nPayload;
    return ZT_OK;
}

ZT_STATUS CheckPipeEventBatch(const ZT_PIPE_MSG_HEAD& head, uint32_t nPayload, uint32_t* pCount) {
    if (pCount == nullptr)
        return ZT_E_INVALID_PARAM;
    *pCount = 0;
    const uint32_t nEntry = sizeof(ZT_PIPE_EVENT_INFO);
    // 280 bytes are two entries of 140; 281 fail the remainder test.
    if (head.nMainType != ZT_PIPE_MAINTYPE_DEVICE ||
        head.nSubType != ZT_PIPE_SUBTYPE_REGISTER_EVENT ||
        head.nCommType != ZT_PIPE_COMMTYPE_REQUEST || head.nLength == 0 ||
        head.nLength % nEntry != 0 || head.nLength / nEntry > kPipeMaxEventsPerBatch ||
        head.nLength > nPayload)
        return ZT_E_BAD_PACKET;
    *pCount = head.nLength / nEntry;
    return ZT_OK;
}

ZT_STATUS PipeSerialFromOwner(const std::string& strOwner, std::string& strSerial) {
    size_t open = strOwner.find('(');
    size_t close = open == std::string::npos ? std::string::npos : strOwner.find(')', open + 1);
    // "M(12)" has its brackets at 1 and 4, so two characters from position 2 give "12"; "M()" is
    // refused.
    if (close == std::string::npos || close == open + 1)
        return ZT_E_INVALID_PARAM;
    strSerial = strOwner.substr(open + 1, close - open - 1);
    return ZT_OK;
}

ZT_STATUS PipeSocketFileName(const std::string& strSerial, PipeKind kind, std::string& strName) {
    if (strSerial.empty())
        return ZT_E_INVALID_PARAM;
    static const char kHex[] = "0123456789ABCDEF";
    std::string name = "pipe-";
    for (unsigned char c : strSerial) {
        bool bKeep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-';
        if (bKeep) {
            name += static_cast<char>(c);
        } else {
            // '%' itself is encoded as well, which keeps the names distinct: "A/1" becomes
            // "pipe-A%2F1.req". The loop variable is unsigned so that bytes from 0x80 up cannot
            // give a negative table index.
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    // The encoding never writes '.', so the suffixes cannot be mistaken for serial text.
    name += kind == PipeKind::Request ? ".req" : ".event";
    strName = name;
    return ZT_OK;
}

}  // namespace nsTessaro
