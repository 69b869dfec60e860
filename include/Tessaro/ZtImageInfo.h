/* Image basics of one camera in one record: size with its limits, frame rate, pixel formats. */
#ifndef TESSARO_ZT_IMAGE_INFO_H
#define TESSARO_ZT_IMAGE_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* The bound is part of the record's size: 48 bytes of fields plus 64 entries of 4 bytes give the
   asserted 304, so another value breaks the layout. */
#define ZT_MAX_PIXEL_FORMAT_NUM 64

typedef struct _ZT_TS_IMAGE_BASIC_INFO_ {
    /* Current and minimum width are 16-bit fields sharing the first 4 bytes, so neither holds more
       than 65535, unlike the 32-bit height fields. Widening either one would shift everything
       below it. */
    uint16_t nWidthValue;
    uint16_t nWidthMin;
    uint32_t nWidthMax; /* low 16 bits of the maximum */
    uint32_t nWidthInc;
    uint32_t nHeightValue;
    uint32_t nHeightMin;
    uint32_t nHeightMax;
    uint32_t nHeightInc;
    float fFrameRateValue;
    float fFrameRateMin;
    float fFrameRateMax;
    uint32_t enPixelType;
    uint32_t nSupportedPixelFmtNum;
    /* The list lies inside the record, so copying the record copies the formats too. */
    uint32_t enPixelList[ZT_MAX_PIXEL_FORMAT_NUM];
} ZT_TS_IMAGE_BASIC_INFO;

ZT_STATIC_ASSERT(sizeof(ZT_TS_IMAGE_BASIC_INFO) == 304, "image info size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE_BASIC_INFO, nWidthMax) == 4, "image info width maximum");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE_BASIC_INFO, nHeightValue) == 12, "image info height");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE_BASIC_INFO, fFrameRateValue) == 28, "image info frame rate");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE_BASIC_INFO, enPixelType) == 40, "image info pixel format");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE_BASIC_INFO, nSupportedPixelFmtNum) == 44,
                 "image info format count");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE_BASIC_INFO, enPixelList) == 48, "image info format list");

#endif
