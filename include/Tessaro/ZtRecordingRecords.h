/* Records of recording: an AVI file of Motion-JPEG frames fed one by one. Little-endian,
 * pointers 8 bytes wide, every offset fixed. */
#ifndef TESSARO_ZT_RECORDING_RECORDS_H
#define TESSARO_ZT_RECORDING_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Container formats (enRecordFmtType). */
#define ZT_RECORD_AVI 1u

typedef struct _ZT_TS_RECORD_PARAM_ {
    uint32_t enPixelType; /* of every frame fed */
    uint16_t nWidth;
    uint16_t nHeight;
    float fFrameRate;         /* frames a second, at least 1/16 */
    uint32_t nBitRate;        /* kbit/s, 128..16384: the JPEG quality follows from it */
    uint32_t enRecordFmtType; /* ZT_RECORD_AVI */
    uint32_t nReserved0;
    const char* strFilePath; /* NUL-terminated, not empty */
    uint32_t nReserved[8];
} ZT_TS_RECORD_PARAM;

/* One frame: exactly the bytes an image of the recording's type and size takes. */
typedef struct _ZT_TS_INPUT_FRAME_INFO_ {
    uint8_t* pData;
    uint32_t nDataLen;
    uint32_t nReserved[5];
} ZT_TS_INPUT_FRAME_INFO;

ZT_STATIC_ASSERT(sizeof(ZT_TS_RECORD_PARAM) == 64, "record record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_RECORD_PARAM, fFrameRate) == 8, "record rate");
ZT_STATIC_ASSERT(offsetof(ZT_TS_RECORD_PARAM, enRecordFmtType) == 16, "record format");
ZT_STATIC_ASSERT(offsetof(ZT_TS_RECORD_PARAM, strFilePath) == 24, "record path");
ZT_STATIC_ASSERT(sizeof(ZT_TS_INPUT_FRAME_INFO) == 32, "input frame size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INPUT_FRAME_INFO, nDataLen) == 8, "input frame length");

#endif
