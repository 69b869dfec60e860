// The one message format of both debug pipes (requests with their answers, and event
// batches), its checks and the pipe names. Pure functions over bytes: every check is bounded by
// what really arrived, whatever the peer wrote into the header.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

constexpr uint16_t ZT_PIPE_MAGIC = 0x1234;

constexpr uint8_t ZT_PIPE_MAINTYPE_DEBUG = 1;
constexpr uint8_t ZT_PIPE_MAINTYPE_DEVICE = 2;

// Sub types of ZT_PIPE_MAINTYPE_DEBUG.
constexpr uint8_t ZT_PIPE_SUBTYPE_DEBUGXMLINFO = 2;
constexpr uint8_t ZT_PIPE_SUBTYPE_GENICAMXML = 3;
// Sub types of ZT_PIPE_MAINTYPE_DEVICE (3 is also the event batch on the event pipe).
constexpr uint8_t ZT_PIPE_SUBTYPE_READMEM = 1;
constexpr uint8_t ZT_PIPE_SUBTYPE_WRITEMEM = 2;
constexpr uint8_t ZT_PIPE_SUBTYPE_REGISTER_EVENT = 3;
constexpr uint8_t ZT_PIPE_SUBTYPE_UNREGISTER_EVENT = 4;
constexpr uint8_t ZT_PIPE_SUBTYPE_REGISTER_ALL_EVENT = 5;
constexpr uint8_t ZT_PIPE_SUBTYPE_UNREGISTER_ALL_EVENT = 6;

constexpr uint16_t ZT_PIPE_COMMTYPE_REQUEST = 1;
constexpr uint16_t ZT_PIPE_COMMTYPE_ANSWER = 2;

constexpr uint32_t kPipeMaxMessage = 0x1E00000;  // a whole message, header included
constexpr uint32_t kPipeMaxAnswer = 0x300000;    // an answer's payload
constexpr uint32_t kPipeMaxEventsPerBatch = 10000;
constexpr uint32_t kPipeEventNameSize = 128;

struct ZT_PIPE_MSG_HEAD {
    uint16_t nMagicKey;
    uint8_t reserved1[2];
    uint32_t nSourceID;  // process id of the sender
    uint8_t nMainType;
    uint8_t nSubType;
    uint16_t nCommType;
    uint32_t nCommState;  // 0 in requests; the handler's status in answers
    uint32_t nAddress;
    uint32_t nLength;  // payload bytes after the header; a register read: bytes wanted
    uint32_t nReqId;
    char szEventName[kPipeEventNameSize];
    uint8_t reserved2[16];
};

struct ZT_PIPE_EVENT_INFO {
    char szEventName[kPipeEventNameSize];
    uint16_t nEventId;
    uint16_t nReserved;
    uint32_t nTimestampHigh;
    uint32_t nTimestampLow;
};

static_assert(sizeof(ZT_PIPE_MSG_HEAD) == 172, "pipe message header");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nSourceID) == 4, "nSourceID");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nMainType) == 8, "nMainType");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nSubType) == 9, "nSubType");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nCommType) == 10, "nCommType");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nCommState) == 12, "nCommState");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nAddress) == 16, "nAddress");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nLength) == 20, "nLength");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, nReqId) == 24, "nReqId");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, szEventName) == 28, "event name");
static_assert(offsetof(ZT_PIPE_MSG_HEAD, reserved2) == 156, "header tail");
static_assert(sizeof(ZT_PIPE_EVENT_INFO) == 140, "pipe event entry");
static_assert(offsetof(ZT_PIPE_EVENT_INFO, nEventId) == 128, "event id");
static_assert(offsetof(ZT_PIPE_EVENT_INFO, nTimestampHigh) == 132, "time stamp high");
static_assert(offsetof(ZT_PIPE_EVENT_INFO, nTimestampLow) == 136, "time stamp low");

// A zeroed request header.
void BuildPipeRequest(uint8_t nMainType, uint8_t nSubType, uint32_t nSourceId, uint32_t nReqId,
                      ZT_PIPE_MSG_HEAD* pHead);

// Reads the header of nReceived bytes: ZT_OK with the header copied out (event name always
// terminated) and *pPayload = the bytes that arrived after it; ZT_E_BAD_PACKET when fewer
// than a header arrived or the magic is wrong; ZT_E_INVALID_PARAM for null arguments.
ZT_STATUS ParsePipeMsg(const void* pData, uint32_t nReceived, ZT_PIPE_MSG_HEAD* pHead,
                       uint32_t* pPayload);

// What a server may do with a parsed request, given the payload that arrived and its answer
// buffer: ZT_OK, run the handler; ZT_E_INVALID_PARAM, answer with that status and no payload
// (a read longer than the answer buffer, a write longer than what arrived); ZT_E_NOT_SUPPORTED,
// answer with that status and nCommType left at 1 (unknown sub or comm type); ZT_E_BAD_PACKET,
// no answer (unknown main type).
ZT_STATUS CheckPipeRequest(const ZT_PIPE_MSG_HEAD& request, uint32_t nPayload,
                           uint32_t nAnswerCapacity);

// The answer header to a request: the request's with the server's id, the state and the
// payload length; nCommType becomes 2 unless the request was not understood.
void BuildPipeAnswer(const ZT_PIPE_MSG_HEAD& request, uint32_t nServerId, uint32_t nState,
                     uint32_t nLength, bool bUnderstood, ZT_PIPE_MSG_HEAD* pAnswer);

// A parsed answer checked against the request it should answer: ZT_OK with *pUsable = the
// payload bytes that may be used (the answer's nLength, never more than arrived);
// ZT_E_BAD_PACKET when it answers another request or is no answer.
ZT_STATUS CheckPipeAnswer(const ZT_PIPE_MSG_HEAD& request, const ZT_PIPE_MSG_HEAD& answer,
                          uint32_t nPayload, uint32_t* pUsable);

// An event batch: ZT_OK with the entry count (1 to 10000 whole entries, all arrived).
ZT_STATUS CheckPipeEventBatch(const ZT_PIPE_MSG_HEAD& head, uint32_t nPayload, uint32_t* pCount);

// Serial number of a device from its log id "Model(Serial)": the text between the first '('
// and the next ')'. ZT_E_INVALID_PARAM when there is none or it is empty.
ZT_STATUS PipeSerialFromOwner(const std::string& strOwner, std::string& strSerial);

enum class PipeKind { Request, Event };
// Socket file name of a camera's pipe: the serial with every byte outside [A-Za-z0-9_-]
// written as %XX (so two serials never share a name and none can leave the directory),
// then the kind's suffix. ZT_E_INVALID_PARAM for an empty serial.
ZT_STATUS PipeSocketFileName(const std::string& strSerial, PipeKind kind, std::string& strName);

}  // namespace nsTessaro
