/* Records of image reconstruction: a frame holding several exposures interleaved row by row
 * (pairs of rows for 0x01080046) split into one image per exposure. Little-endian, pointers
 * 8 bytes wide, every offset fixed. */
#ifndef TESSARO_ZT_RECONSTRUCT_RECORDS_H
#define TESSARO_ZT_RECONSTRUCT_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

#define ZT_RECONSTRUCT_MAX_EXPOSURES 8u
/* Reconstruction methods (enReconstructMethod). */
#define ZT_RECONSTRUCT_ROW_INTERLEAVED 1u

typedef struct _ZT_TS_OUTPUT_IMAGE_INFO_ {
    uint32_t nWidth;      /* out */
    uint32_t Height;      /* out */
    uint32_t enPixelType; /* out */
    uint32_t nReserved0;
    uint8_t* pBuf;     /* in */
    uint32_t nBufLen;  /* out: bytes written */
    uint32_t nBufSize; /* in */
    uint32_t nReserved[8];
} ZT_TS_OUTPUT_IMAGE_INFO;

typedef struct _ZT_TS_RECONSTRUCT_IMAGE_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t nExposureNum;        /* 2..8 */
    uint32_t enReconstructMethod; /* ZT_RECONSTRUCT_ROW_INTERLEAVED */
    uint32_t nReserved1;
    ZT_TS_OUTPUT_IMAGE_INFO stDstBufList[ZT_RECONSTRUCT_MAX_EXPOSURES]; /* the first nExposureNum */
} ZT_TS_RECONSTRUCT_IMAGE_PARAM;

ZT_STATIC_ASSERT(sizeof(ZT_TS_OUTPUT_IMAGE_INFO) == 64, "output image size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_OUTPUT_IMAGE_INFO, pBuf) == 16, "output buffer");
ZT_STATIC_ASSERT(offsetof(ZT_TS_OUTPUT_IMAGE_INFO, nBufLen) == 24, "output length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_OUTPUT_IMAGE_INFO, nBufSize) == 28, "output size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_RECONSTRUCT_IMAGE_PARAM) == 552, "reconstruct record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_RECONSTRUCT_IMAGE_PARAM, nExposureNum) == 28, "exposures");
ZT_STATIC_ASSERT(offsetof(ZT_TS_RECONSTRUCT_IMAGE_PARAM, enReconstructMethod) == 32, "method");
ZT_STATIC_ASSERT(offsetof(ZT_TS_RECONSTRUCT_IMAGE_PARAM, stDstBufList) == 40, "outputs");

#endif
