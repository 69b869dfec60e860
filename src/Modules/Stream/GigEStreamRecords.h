// The GigE Vision library's frame record, and the two translations of the GigE Vision stream:
// key parameters into the library's acquisition record, the library's frame record into the
// exported frame information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Modules/LoadLibrary/GigEEntries.h"
#include "Modules/Stream/DeviceKeyParams.h"
#include "Tessaro/ZtFrameInfo.h"

namespace nsTessaro {

// Written by ZT_GEV_GetImageBufferEx beside the lent frame. Bytes named nLib* are the
// library's own and never read here.
struct ZT_GEV_FRAME_INFO {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nPixelFormat;
    uint32_t nLib0;
    uint64_t nFrameNum;
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    int64_t nHostTimeStampNs;  // wall clock (CLOCK_REALTIME) in nanoseconds, the library's unit
    uint8_t nLib1[8];
    uint32_t nFrameLen;
    uint32_t nTimeSeconds;
    uint32_t nTimeCycles;
    uint32_t nTimeCycleOffset;
    float fGain;
    float fExposureTime;
    uint32_t nAverageBrightness;
    uint32_t nRed;
    uint32_t nGreen;
    uint32_t nBlue;
    uint32_t nFrameCounter;
    uint32_t nTriggerIndex;
    uint32_t nInput;
    uint32_t nOutput;
    uint16_t nOffsetX;
    uint16_t nOffsetY;
    uint16_t nChunkWidth;
    uint16_t nChunkHeight;
    uint32_t nLostPacket;
    uint32_t nChunkCount;
    ZT_TS_CHUNK_DATA_INFO* pChunkList;  // the library's table, valid while the frame is lent
    uint64_t nUserValue;
    uint8_t nLib2[136];
};

static_assert(sizeof(ZT_GEV_FRAME_INFO) == 272, "GigE frame record size");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nPixelFormat) == 8, "GigE frame pixel format");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nFrameNum) == 16, "GigE frame number");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nDevTimeStampHigh) == 24, "GigE frame device time");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nHostTimeStampNs) == 32, "GigE frame host time");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nFrameLen) == 48, "GigE frame length");
static_assert(offsetof(ZT_GEV_FRAME_INFO, fGain) == 64, "GigE frame gain");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nAverageBrightness) == 72, "GigE frame brightness");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nFrameCounter) == 88, "GigE frame counter");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nOutput) == 100, "GigE frame output");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nOffsetX) == 104, "GigE frame offset x");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nChunkHeight) == 110, "GigE frame chunk height");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nLostPacket) == 112, "GigE frame lost packets");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nChunkCount) == 116, "GigE frame chunk count");
static_assert(offsetof(ZT_GEV_FRAME_INFO, pChunkList) == 120, "GigE frame chunk table");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nUserValue) == 128, "GigE frame user value");
static_assert(offsetof(ZT_GEV_FRAME_INFO, nLib2) == 136, "GigE frame library bytes");

// The library adds this to the device's chunk count.
constexpr uint32_t kGigEChunkCountBase = 100;

// Zeroes *pParam and fills it from the key parameters read at grab start.
void BuildGigEStreamParam(const DeviceKeyParams& stKey, ZT_GEV_STREAM_PARAM* pParam);

// Copies the fields the GigE Vision stream fills into *pInfo; every other field of *pInfo is
// left as it was.
void ConvertGigEFrameInfo(const ZT_GEV_FRAME_INFO& stFrame, ZT_TS_FRAME_INFO* pInfo);

}  // namespace nsTessaro
