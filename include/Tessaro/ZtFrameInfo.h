/* Records in which a frame, its chunk and sub-image tables, a stream exception and a device
 * event reach the caller. Applications compile against these layouts: little-endian, pointers
 * 8 bytes wide, every offset fixed. A field that nobody fills stays zero. */
#ifndef TESSARO_ZT_FRAME_INFO_H
#define TESSARO_ZT_FRAME_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Stream exception codes the library raises itself: a short frame was discarded; the device
 * was lost (the code of the lost-connection device exception), once per channel and open. */
#define ZT_STREAM_EXCEPTION_PARTIAL_IMAGE_DISCARDED 0x00004007u
#define ZT_DEVICE_EXCEPTION_CONNECTION_LOST 0x00008001u

/* One chunk found in a frame; the address points into the frame buffer. */
typedef struct _ZT_TS_CHUNK_DATA_INFO_ {
    uint8_t* pChunkAddr;
    uint32_t nChunkID;
    uint32_t nChunkLen;
    uint32_t nReserved[8];
} ZT_TS_CHUNK_DATA_INFO;

/* One part of a frame that arrives as several images stacked one below the other. */
typedef struct _ZT_TS_SUB_IMAGE_INFO_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pData;
    uint64_t nPartSize; /* distance between consecutive parts */
    uint64_t nDataLen;  /* length of this part's image */
    uint32_t nReserved[4];
} ZT_TS_SUB_IMAGE_INFO;

/* Information of every current frame path. The 16-bit sizes and the 32-bit length saturate;
 * the Ex fields carry the full values. */
typedef struct _ZT_TS_FRAME_INFO_ {
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enPixelType;
    uint32_t nFrameNum;
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    uint32_t nFrameNumHigh;
    int64_t nHostTimeStamp; /* ms since the Unix epoch when the frame was taken over */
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
    ZT_TS_CHUNK_DATA_INFO* pChunkList;
    uint32_t nWidthEx;
    uint32_t nHeightEx;
    uint64_t nFrameLenEx;
    uint32_t nReserved0;
    uint32_t nSubImageCount;
    ZT_TS_SUB_IMAGE_INFO* pSubImageList;
    uint64_t nUserValue; /* given when the buffer holding the frame was registered */
    uint32_t nBufferInfo1005;
    uint32_t nBufferInfo1006;
    uint32_t nReserved[24];
} ZT_TS_FRAME_INFO;

/* A lent frame: the memory behind pBufAddr stays the stream's until the record comes back. */
typedef struct _ZT_TS_FRAME_OUT_ {
    uint8_t* pBufAddr;
    ZT_TS_FRAME_INFO stFrameInfo;
    uint32_t nReserved[16];
} ZT_TS_FRAME_OUT;

/* Frame information of the obsolete single-frame call and callback. */
typedef struct _ZT_TS_FRAME_INFO_OBSOLETE_ {
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enPixelType;
    uint32_t nFrameNum;
    uint32_t nDevTimeStampHigh;
    uint32_t nDevTimeStampLow;
    uint32_t nFrameNumHigh;
    int64_t nHostTimeStamp;
    uint32_t nFrameLen;
    uint32_t nLostPacket;
} ZT_TS_FRAME_INFO_OBSOLETE;

/* A stream exception as the stream exception callback receives it. */
typedef struct _ZT_TS_STREAM_EXCEPTION_INFO_ {
    char chSerialNumber[64];
    uint32_t nStreamIndex;
    uint32_t nExceptionType;
    uint32_t nReserved[8];
} ZT_TS_STREAM_EXCEPTION_INFO;

/* A device or interface event as the event callbacks receive it; valid for the call only. */
typedef struct _ZT_TS_EVENT_INFO_ {
    char EventName[128];
    uint16_t nEventID;
    uint16_t nTransportValue0; /* 130..139: the transport's own fields */
    uint32_t nTransportValue1;
    uint32_t nTransportValue2;
    uint32_t nTimestampHigh;
    uint32_t nTimestampLow;
    uint8_t nEventData[84]; /* transport data */
} ZT_TS_EVENT_INFO;

ZT_STATIC_ASSERT(sizeof(ZT_TS_CHUNK_DATA_INFO) == 48, "chunk record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CHUNK_DATA_INFO, nChunkID) == 8, "chunk id");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CHUNK_DATA_INFO, nChunkLen) == 12, "chunk length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CHUNK_DATA_INFO, nReserved) == 16, "chunk reserved");

ZT_STATIC_ASSERT(sizeof(ZT_TS_SUB_IMAGE_INFO) == 56, "sub-image record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SUB_IMAGE_INFO, enPixelType) == 8, "sub-image pixel type");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SUB_IMAGE_INFO, pData) == 16, "sub-image data");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SUB_IMAGE_INFO, nPartSize) == 24, "sub-image part size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SUB_IMAGE_INFO, nDataLen) == 32, "sub-image length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SUB_IMAGE_INFO, nReserved) == 40, "sub-image reserved");

ZT_STATIC_ASSERT(sizeof(ZT_TS_FRAME_INFO) == 256, "frame information size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, enPixelType) == 4, "frame pixel type");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nFrameNum) == 8, "frame number");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nFrameNumHigh) == 20, "frame number high");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nHostTimeStamp) == 24, "frame host time");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nFrameLen) == 32, "frame length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, fGain) == 48, "frame gain");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nRed) == 60, "frame white balance");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nFrameCounter) == 72, "frame counter");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nOffsetX) == 88, "frame region");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nChunkHeight) == 94, "frame region height");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nLostPacket) == 96, "frame lost packets");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nChunkCount) == 100, "frame chunk count");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, pChunkList) == 104, "frame chunk list");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nWidthEx) == 112, "frame width ex");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nFrameLenEx) == 120, "frame length ex");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nSubImageCount) == 132, "frame sub-image count");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, pSubImageList) == 136, "frame sub-image list");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nUserValue) == 144, "frame user value");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nBufferInfo1005) == 152, "frame buffer info 1005");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nBufferInfo1006) == 156, "frame buffer info 1006");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO, nReserved) == 160, "frame reserved");

ZT_STATIC_ASSERT(sizeof(ZT_TS_FRAME_OUT) == 328, "frame out size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_OUT, stFrameInfo) == 8, "frame out information");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_OUT, nReserved) == 264, "frame out reserved");

ZT_STATIC_ASSERT(sizeof(ZT_TS_FRAME_INFO_OBSOLETE) == 40, "obsolete frame information size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO_OBSOLETE, nHostTimeStamp) == 24, "obsolete host time");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO_OBSOLETE, nFrameLen) == 32, "obsolete frame length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FRAME_INFO_OBSOLETE, nLostPacket) == 36, "obsolete lost packets");

ZT_STATIC_ASSERT(sizeof(ZT_TS_STREAM_EXCEPTION_INFO) == 104, "stream exception size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_STREAM_EXCEPTION_INFO, nStreamIndex) == 64, "exception channel");
ZT_STATIC_ASSERT(offsetof(ZT_TS_STREAM_EXCEPTION_INFO, nExceptionType) == 68, "exception code");
ZT_STATIC_ASSERT(offsetof(ZT_TS_STREAM_EXCEPTION_INFO, nReserved) == 72, "exception reserved");

ZT_STATIC_ASSERT(sizeof(ZT_TS_EVENT_INFO) == 232, "event information size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_EVENT_INFO, nEventID) == 128, "event id");
ZT_STATIC_ASSERT(offsetof(ZT_TS_EVENT_INFO, nTransportValue0) == 130, "event transport field");
ZT_STATIC_ASSERT(offsetof(ZT_TS_EVENT_INFO, nTimestampHigh) == 140, "event time high");
ZT_STATIC_ASSERT(offsetof(ZT_TS_EVENT_INFO, nTimestampLow) == 144, "event time low");
ZT_STATIC_ASSERT(offsetof(ZT_TS_EVENT_INFO, nEventData) == 148, "event data");

#endif
