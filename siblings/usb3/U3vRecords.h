// Records the stand-in fills for the library: the 112-byte frame information, the chunk table
// entries, the event record and the event selector list the library hands in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ztsim {

// Field order and widths are a binary layout shared with the library, so nothing may be inserted
// or resized; the checks below stop the build if a checked offset moves.
struct U3vFrameInfo {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nPixelType;
    uint32_t nFrameLen;
    uint64_t nFrameNum;
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    uint64_t nHostTime;
    uint32_t nSeconds;
    uint32_t nCycleCount;
    uint32_t nCycleOffset;
    float fGain;
    float fExposureTime;
    uint32_t nAverageBrightness;
    uint32_t nRed, nGreen, nBlue;
    uint32_t nFrameCounter;
    uint32_t nTriggerIndex;
    uint32_t nInput, nOutput;
    // These four 16-bit fields fill bytes 92 to 99, which puts nChunkCount at 100 and the pointer
    // at 104 with no padding.
    uint16_t nOffsetX, nOffsetY;
    uint16_t nChunkWidth, nChunkHeight;
    uint32_t nChunkCount;
    void* pChunkList;
};
static_assert(sizeof(U3vFrameInfo) == 112, "frame information");
static_assert(offsetof(U3vFrameInfo, nFrameNum) == 16, "frame number");
static_assert(offsetof(U3vFrameInfo, nHostTime) == 32, "host time");
static_assert(offsetof(U3vFrameInfo, fGain) == 52, "gain");
static_assert(offsetof(U3vFrameInfo, nOffsetX) == 92, "offset x");
static_assert(offsetof(U3vFrameInfo, nChunkCount) == 100, "chunk count");
static_assert(offsetof(U3vFrameInfo, pChunkList) == 104, "chunk table");

// 8 + 4 + 4 + 32 gives 48 bytes with 8-byte pointers; with 4-byte pointers it would be 44 and the
// check would fail.
struct ChunkDataInfo {
    uint8_t* pChunkAddr;
    uint32_t nChunkID;
    uint32_t nChunkLen;
    uint8_t nReserved[32];
};
static_assert(sizeof(ChunkDataInfo) == 48, "chunk entry");

// The name and two 16-bit fields end at 132, the frame id halves at 140 and the time stamp halves
// at 148, where the 84 data bytes begin.
struct EventInfo {
    char chEventName[128];
    uint16_t nEventID;
    uint16_t nStreamChannel;
    uint32_t nFrameIdHigh;
    uint32_t nFrameIdLow;
    uint32_t nTimestampHigh;
    uint32_t nTimestampLow;
    uint8_t data[84];
};
static_assert(sizeof(EventInfo) == 232, "event record");
static_assert(offsetof(EventInfo, nTimestampHigh) == 140, "event time stamp");
static_assert(offsetof(EventInfo, data) == 148, "event data");

// The widest member needs 2-byte alignment, so an entry stays at 130 bytes without tail padding,
// and 256 of them end at 33280, where nCount follows.
struct EventSelectorEntry {
    char chName[128];
    uint16_t nEventID;
};
struct EventSelectorList {
    EventSelectorEntry entries[256];
    uint32_t nCount;
};
static_assert(sizeof(EventSelectorEntry) == 130, "selector entry");
static_assert(offsetof(EventSelectorList, nCount) == 33280, "selector count");
static_assert(sizeof(EventSelectorList) == 33284, "selector list");

// Offset of the buffer address in the library's frame-out record.
constexpr size_t kFrameOutBufAddr = 0;

}  // namespace ztsim
