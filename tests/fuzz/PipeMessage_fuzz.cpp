// libFuzzer target: the pipe message checks over arbitrary bytes, as a server meets a request
// and a client meets an answer. Nothing may be read past the input, and every length a check
// lets through must lie inside what arrived or the buffer it is meant for.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "Modules/Pipe/PipeMessage.h"

using namespace nsTessaro;

namespace {

constexpr uint32_t kAnswerCapacity = 4096;

void Check(bool ok) {
    if (!ok)
        abort();
}

// The server side: parse, check, and serve with buffers of the checked sizes.
void ServeRequest(const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> copy(data, data + size);  // exact size: reads past it are caught
    ZT_PIPE_MSG_HEAD head;
    uint32_t nPayload = 0;
    if (ParsePipeMsg(copy.data(), size, &head, &nPayload) != ZT_OK)
        return;
    Check(nPayload == size - sizeof(head));
    Check(strlen(head.szEventName) < kPipeEventNameSize);
    ZT_STATUS nCheck = CheckPipeRequest(head, nPayload, kAnswerCapacity);
    if (nCheck == ZT_E_BAD_PACKET)
        return;
    std::vector<uint8_t> answer(kAnswerCapacity);
    uint32_t nLength = 0;
    if (nCheck == ZT_OK && head.nMainType == ZT_PIPE_MAINTYPE_DEVICE) {
        if (head.nSubType == ZT_PIPE_SUBTYPE_READMEM) {
            Check(head.nLength <= kAnswerCapacity);
            memset(answer.data(), 0x5A, head.nLength);
            nLength = head.nLength;
        } else if (head.nSubType == ZT_PIPE_SUBTYPE_WRITEMEM) {
            Check(head.nLength <= nPayload);
            std::vector<uint8_t> written(copy.begin() + sizeof(head),
                                         copy.begin() + sizeof(head) + head.nLength);
        }
    }
    ZT_PIPE_MSG_HEAD out;
    BuildPipeAnswer(head, 1, nCheck, nLength, nCheck != ZT_E_NOT_SUPPORTED, &out);
    Check(out.nMagicKey == ZT_PIPE_MAGIC && out.nReqId == head.nReqId && out.nLength == nLength);
    uint32_t nEvents = 0;
    if (CheckPipeEventBatch(head, nPayload, &nEvents) == ZT_OK) {
        Check(nEvents >= 1 && nEvents <= kPipeMaxEventsPerBatch);
        Check(static_cast<uint64_t>(nEvents) * sizeof(ZT_PIPE_EVENT_INFO) <= nPayload);
        ZT_PIPE_EVENT_INFO last;
        memcpy(&last, copy.data() + sizeof(head) + (nEvents - 1) * sizeof(last), sizeof(last));
    }
}

// The client side: the same bytes as the answer to a request built from their first bytes.
void ReadAnswer(const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> copy(data, data + size);
    ZT_PIPE_MSG_HEAD answer;
    uint32_t nPayload = 0;
    if (ParsePipeMsg(copy.data(), size, &answer, &nPayload) != ZT_OK)
        return;
    ZT_PIPE_MSG_HEAD request;
    BuildPipeRequest(answer.nMainType, answer.nSubType, 2, answer.nReqId ^ (size & 1), &request);
    uint32_t nUsable = 0;
    if (CheckPipeAnswer(request, answer, nPayload, &nUsable) != ZT_OK) {
        Check(nUsable == 0);
        return;
    }
    Check(nUsable <= nPayload && nUsable <= answer.nLength);
    std::vector<uint8_t> caller(copy.begin() + sizeof(answer),
                                copy.begin() + sizeof(answer) + nUsable);
}

// Log ids become pipe names: the name never leaves the directory.
void NameFromOwner(const uint8_t* data, uint32_t size) {
    std::string owner(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
    std::string serial, name;
    if (PipeSerialFromOwner(owner, serial) != ZT_OK)
        return;
    Check(!serial.empty());
    Check(PipeSocketFileName(serial, PipeKind::Event, name) == ZT_OK);
    Check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t n = size > kPipeMaxMessage ? kPipeMaxMessage : static_cast<uint32_t>(size);
    ServeRequest(data, n);
    ReadAnswer(data, n);
    NameFromOwner(data, n);
    return 0;
}
