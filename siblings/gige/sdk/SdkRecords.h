// Records of the transport library that the entry table leaves opaque: their layout is this
// library's own, fixed here once with its sizes and offsets.
#pragma once

#include "Modules/LoadLibrary/GigEEntries.h"

#include <cstddef>
#include <cstdint>

namespace gevsdk {

// The frame record (ZT_GEV_FRAME_INFO) and its chunk table (ZT_TS_CHUNK_DATA_INFO) are the
// entry table's.

// The lent-frame record of the caller: only its first pointer is written here.
struct FrameOutHead {
    uint8_t* pBufAddr;
};

// Action command request. The broadcast address text sits at byte 24.
struct ActionCommandInfo {
    uint32_t nDeviceKey;
    uint32_t nGroupKey;
    uint32_t nGroupMask;
    uint32_t bActionTimeEnable;
    uint64_t nActionTime;
    const char* pBroadcastAddress;  // dotted IPv4 text
    uint32_t nTimeoutMs;            // acknowledges are collected this long; 0: 500 ms
    uint32_t bAckRequired;          // 0: fire and forget
};
static_assert(sizeof(ActionCommandInfo) == 40, "action command size");
static_assert(offsetof(ActionCommandInfo, pBroadcastAddress) == 24, "broadcast address");

// One acknowledge of an action command; 256 of them fill the caller's 9216-byte buffer.
struct ActionResultEntry {
    char chDeviceAddress[16];  // dotted IPv4 text
    uint32_t nStatus;          // the device's answer as a status
    uint8_t nReserved[16];
};
static_assert(sizeof(ActionResultEntry) == 36, "action result entry size");
inline constexpr size_t kActionResultBytes = 9216;
inline constexpr size_t kActionResultMax = kActionResultBytes / sizeof(ActionResultEntry);

struct ActionResultRecord {
    uint32_t nCount;
    uint32_t nReserved;
    ActionResultEntry* pResults;  // 9216 bytes of the caller
};
static_assert(sizeof(ActionResultRecord) == 16, "action result record size");

// Event record handed to event callbacks.
struct EventInfo {
    char chEventName[128];
    uint16_t nEventID;
    uint16_t nStreamChannel;
    uint32_t nBlockIdHigh;
    uint32_t nBlockIdLow;
    uint32_t nTimestampHigh;
    uint32_t nTimestampLow;
    uint32_t nDataLen;  // bytes of nData used
    uint8_t nData[80];  // event data (EVENTDATA), cut at 80 bytes
};
static_assert(sizeof(EventInfo) == 232, "event record size");
static_assert(offsetof(EventInfo, nEventID) == 128, "event id");
static_assert(offsetof(EventInfo, nTimestampHigh) == 140, "time stamp");
static_assert(offsetof(EventInfo, nDataLen) == 148, "event data");

// Event selector list handed with every event registration.
struct EventSelectorEntry {
    char chName[128];
    uint16_t nEventID;
};
static_assert(sizeof(EventSelectorEntry) == 130, "selector entry size");
inline constexpr uint32_t kMaxSelectorEntries = 256;
struct EventSelectorList {
    EventSelectorEntry entries[kMaxSelectorEntries];
    uint32_t nCount;
};
static_assert(sizeof(EventSelectorList) == 33284, "selector list size");
static_assert(offsetof(EventSelectorList, nCount) == 33280, "selector count");

// Stream exception record: the code first.
struct StreamExceptionRecord {
    uint32_t nCode;
    uint32_t nChannel;
    uint64_t nFrameNumber;
};
static_assert(sizeof(StreamExceptionRecord) == 16, "stream exception size");
inline constexpr uint32_t kStreamExceptionIncomplete = 0x00000001;  // a frame missed packets
inline constexpr uint32_t kStreamExceptionNoBuffer = 0x00000002;    // a frame found no buffer

// Leader-event record: what the leader of a frame says, handed over as it arrives.
struct LeaderEventInfo {
    uint32_t nChannel;
    uint32_t nPayloadType;
    uint64_t nFrameNumber;  // block id carried on past 16 bits
    uint32_t nPixelFormat;
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nOffsetX;
    uint32_t nOffsetY;
    uint16_t nPaddingX;
    uint16_t nPaddingY;
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    int64_t nHostTimeStamp;  // CLOCK_REALTIME, nanoseconds
    uint8_t nReserved[72];
};
static_assert(sizeof(LeaderEventInfo) == 128, "leader record size");
static_assert(offsetof(LeaderEventInfo, nFrameNumber) == 8, "leader frame number");
static_assert(offsetof(LeaderEventInfo, nPixelFormat) == 16, "leader pixel format");
static_assert(offsetof(LeaderEventInfo, nPaddingX) == 36, "leader padding");
static_assert(offsetof(LeaderEventInfo, nDevTimeStampHigh) == 40, "leader time stamp");
static_assert(offsetof(LeaderEventInfo, nHostTimeStamp) == 48, "leader host time");

// Device exception code: the control channel stopped answering or the privilege was lost.
inline constexpr uint32_t kExceptionConnectionLost = 0x00008001;

// Transmission types of the stream entries.
inline constexpr uint32_t kTransmissionUnicast = 0;
inline constexpr uint32_t kTransmissionMulticast = 1;

// Thread attach and detach functions for the Java-style callbacks: attach returns the value
// handed to the callback as its second argument.
using JavaAttachFn = void* (*)(void* pContext);
using JavaDetachFn = void (*)(void* pContext);

inline constexpr uint32_t kLibraryVersion = 0x04000001;
inline constexpr uint32_t kDriverVersion = 0x01000000;  // the receive path is plain sockets
inline constexpr uint32_t kMaxChannels = 32;

}  // namespace gevsdk
