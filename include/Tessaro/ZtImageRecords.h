/* Records of the image conversion, saving and decoding calls. Applications compile against
 * these layouts: little-endian, pointers 8 bytes wide, every offset fixed. Fields named
 * nReserved are not read; the library writes only the fields marked "out". */
#ifndef TESSARO_ZT_IMAGE_RECORDS_H
#define TESSARO_ZT_IMAGE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Image types of the saves to memory (enImageType). */
#define ZT_IMAGE_BMP 1u
/* Only this value and ZT_IMAGE_BMP apply to the saves to memory, although the saves to file take
   their types from the same numbering. */
#define ZT_IMAGE_JPEG 2u
/* Further image types of the saves to file. */
#define ZT_IMAGE_TIFF 3u
/* The four image types run from 1 to 4 without a gap, and 0 is none of them, so a zeroed record
   names no image type. */
#define ZT_IMAGE_PNG 4u

/* Point-cloud file types (enPointCloudFileType). */
#define ZT_POINT_CLOUD_PLY 1u
/* These numbers are separate from the image types: 2 is CSV here but JPEG in enImageType. */
#define ZT_POINT_CLOUD_CSV 2u
#define ZT_POINT_CLOUD_OBJ 3u

/* Bayer conversion qualities (ZT_TS_SetBayerCvtQuality, iMethodValue): nearest neighbour,
 * bilinear, gradient-corrected, edge-aware. */
#define ZT_BAYER_QUALITY_NEAREST 0u
/* Qualities count from 0, unlike the image and file types, so a zeroed iMethodValue selects
   nearest neighbour, not an unset state. */
#define ZT_BAYER_QUALITY_BILINEAR 1u
#define ZT_BAYER_QUALITY_GRADIENT 2u
#define ZT_BAYER_QUALITY_EDGE 3u

/* Width and height are 16 bits each, which limits an image to 65535 in either direction. Larger
   sizes need the Ex record, whose fields have other offsets, so one record cannot be cast to the
   other. */
typedef struct _ZT_TS_PIXEL_CONVERT_PARAM_ {
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enSrcPixelType;
    uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t enDstPixelType;
    uint8_t* pDstBuffer;
    /* A value other than 0 does not prove success, because it is also set when the conversion
       fails. Judge the result by the returned status first. */
    uint32_t nDstLen; /* out: bytes converted (also on failure) */
    uint32_t nDstBufferSize;
    uint32_t nReserved[4];
} ZT_TS_PIXEL_CONVERT_PARAM;

/* With 32-bit sizes the three leading fields take 12 bytes, and nReserved0 fills the 4 bytes up to
   the 8-byte boundary that pSrcData needs. */
typedef struct _ZT_TS_PIXEL_CONVERT_PARAM_EX_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enSrcPixelType;
    uint32_t nReserved0;
    uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t enDstPixelType;
    uint8_t* pDstBuffer;
    uint32_t nDstLen; /* out: bytes converted (also on failure) */
    uint32_t nDstBufferSize;
    uint32_t nReserved[4];
} ZT_TS_PIXEL_CONVERT_PARAM_EX;

/* ZT_TS_SaveImageEx2 and the two calls without a handle share this record, so a layout change
   reaches all three. */
typedef struct _ZT_TS_SAVE_IMAGE_PARAM_ {
    uint8_t* pData;
    uint32_t nDataLen;
    uint32_t enPixelType;
    uint16_t nWidth;
    uint16_t nHeight;
    /* The two 16-bit sizes end at offset 20. This word names the gap before the pointer at 24, so
       no hidden padding arises. */
    uint32_t nReserved0;
    uint8_t* pImageBuffer;
    uint32_t nImageLen; /* out: encoded bytes */
    /* The capacity of pImageBuffer, set by the caller; nImageLen beside it is the part of it that
       the encoded image fills. */
    uint32_t nBufferSize;
    uint32_t enImageType;  /* ZT_IMAGE_BMP or ZT_IMAGE_JPEG */
    uint32_t nJpgQuality;  /* 51..99 */
    uint32_t iMethodValue; /* ZT_BAYER_QUALITY_* */
    uint32_t nReserved[3];
} ZT_TS_SAVE_IMAGE_PARAM;

/* The two 32-bit sizes take exactly the 8 bytes that the 16-bit sizes and nReserved0 take in the
   older record, so all other offsets agree. The records still cannot be exchanged: a 640 by 480
   image in the older one would read here as nWidth 480 * 65536 + 640 = 31457920. */
typedef struct _ZT_TS_SAVE_IMAGE_PARAM_EX_ {
    uint8_t* pData;
    uint32_t nDataLen;
    uint32_t enPixelType;
    uint32_t nWidth;
    uint32_t nHeight;
    uint8_t* pImageBuffer;
    uint32_t nImageLen; /* out: encoded bytes */
    uint32_t nBufferSize;
    uint32_t enImageType;
    uint32_t nJpgQuality;
    uint32_t iMethodValue;
    uint32_t nReserved[3];
} ZT_TS_SAVE_IMAGE_PARAM_EX;

typedef struct _ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_ {
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pData;
    uint32_t nDataLen;
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enImageType; /* ZT_IMAGE_BMP .. ZT_IMAGE_PNG */
    uint32_t nJpgQuality;
    /* The path is stored in the record itself, at offsets 32 to 287, so text longer than 256 bytes
       does not fit; the Ex record points to its path instead. */
    char pImagePath[256]; /* read up to its first NUL, never past the field */
    uint32_t iMethodValue;
    uint32_t nReserved[3];
} ZT_TS_SAVE_IMAGE_TO_FILE_PARAM;

typedef struct _ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pData;
    uint32_t nDataLen;
    uint32_t enImageType;
    /* Only the pointer is in the record, so the caller's text must stay valid during the call. */
    const char* pImagePath;
    uint32_t nJpgQuality;
    uint32_t iMethodValue;
    uint32_t nReserved[4];
} ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX;

/* Describes an image without saying what is done with it: ZT_TS_SaveImageToFileEx2 takes it as the
   source, ZT_TS_ISPProcess as both input and output. Its lengths are 64 bits wide, while the other
   records here use 32. */
typedef struct _ZT_TS_IMAGE_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pImageBuf;
    uint64_t nImageBufSize; /* not read */
    uint64_t nImageLen;
    uint32_t nReserved[4];
} ZT_TS_IMAGE;

/* Holds the encoding choices alone; ZT_TS_SaveImageToFileEx2 receives the image and the path as
   separate arguments, so one format record can serve many images. */
typedef struct _ZT_TS_SAVE_IMAGE_FORMAT_ {
    uint32_t enImageType;
    uint32_t nQuality;
    uint32_t iMethodValue;
    uint32_t nReserved[4];
} ZT_TS_SAVE_IMAGE_FORMAT;

typedef struct _ZT_TS_SAVE_POINT_CLOUD_PARAM_ {
    uint32_t nLinePntNum; /* points per row */
    uint32_t nLineNum;    /* rows */
    uint32_t enSrcPixelType;
    uint32_t nReserved0;
    uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t nReserved1;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    /* As this is also set on failure, a length alone does not show that the point cloud is
       complete. */
    uint32_t nDstBufLen;           /* out: bytes written (also on failure) */
    uint32_t enPointCloudFileType; /* ZT_POINT_CLOUD_* */
    uint32_t nReserved[3];
} ZT_TS_SAVE_POINT_CLOUD_PARAM;

/* Lossless VK frame decoding; with no destination and size 0 a call answers
 * ZT_E_OVERFLOW and the size needed in nDstBufLen. */
typedef struct _ZT_TS_VK_DECODE_PARAM_ {
    uint8_t* pSrcBuf;
    uint32_t DataLen;
    uint32_t nWidth;  /* out */
    uint32_t nHeight; /* out */
    uint32_t nReserved0;
    uint8_t* pDstBuf;
    uint32_t DstBufSize;
    /* The returned status decides the meaning: after ZT_E_OVERFLOW it is the size to allocate
       before calling again, after success the bytes in pDstBuf. */
    uint32_t nDstBufLen;   /* out: decoded bytes, or the size needed */
    uint32_t DstPixelType; /* out */
    /* out: the values the camera embedded in the frame */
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
    /* Four 16-bit fields fill 8 bytes, from offset 96 to 103, so nReserved follows at 104 without
       padding. */
    uint16_t nOffsetX;
    uint16_t nOffsetY;
    uint16_t nChunkWidth;
    uint16_t nChunkHeight;
    uint32_t nReserved[6];
} ZT_TS_VK_DECODE_PARAM;

/* The sizes catch added or widened fields, and the offsets catch reordering that leaves the size
   alone: swapping nDstLen and nDstBufferSize would keep 56 bytes but move nDstLen from 32 to 36.
   The check happens at compile time, and a build with 4-byte pointers fails here too. */
ZT_STATIC_ASSERT(sizeof(ZT_TS_PIXEL_CONVERT_PARAM) == 56, "convert record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM, pSrcData) == 8, "convert source");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM, enDstPixelType) == 20,
                 "convert destination type");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM, nDstLen) == 32, "convert destination length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM, nDstBufferSize) == 36,
                 "convert destination size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_PIXEL_CONVERT_PARAM_EX) == 64, "convert ex record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM_EX, pSrcData) == 16, "convert ex source");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM_EX, enDstPixelType) == 28,
                 "convert ex destination type");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM_EX, nDstLen) == 40,
                 "convert ex destination length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PIXEL_CONVERT_PARAM_EX, nDstBufferSize) == 44,
                 "convert ex destination size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_SAVE_IMAGE_PARAM) == 64, "save record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM, nWidth) == 16, "save width");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM, pImageBuffer) == 24, "save image buffer");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM, nImageLen) == 32, "save encoded length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM, enImageType) == 40, "save image type");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM, iMethodValue) == 48, "save method");
ZT_STATIC_ASSERT(sizeof(ZT_TS_SAVE_IMAGE_PARAM_EX) == 64, "save ex record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM_EX, nHeight) == 20, "save ex height");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM_EX, pImageBuffer) == 24, "save ex image buffer");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_PARAM_EX, iMethodValue) == 48, "save ex method");
ZT_STATIC_ASSERT(sizeof(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM) == 304, "save to file record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM, nWidth) == 20, "save to file width");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM, pImagePath) == 32, "save to file path");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM, iMethodValue) == 288,
                 "save to file method");
ZT_STATIC_ASSERT(sizeof(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX) == 64, "save to file ex record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX, pImagePath) == 32,
                 "save to file ex path");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX, iMethodValue) == 44,
                 "save to file ex method");
ZT_STATIC_ASSERT(sizeof(ZT_TS_IMAGE) == 56, "image record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE, pImageBuf) == 16, "image data");
ZT_STATIC_ASSERT(offsetof(ZT_TS_IMAGE, nImageLen) == 32, "image length");
/* This record has no pointer, so it is aligned to 4 bytes and its 7 words need no tail padding. */
ZT_STATIC_ASSERT(sizeof(ZT_TS_SAVE_IMAGE_FORMAT) == 28, "save format size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_SAVE_POINT_CLOUD_PARAM) == 64, "point cloud record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_POINT_CLOUD_PARAM, pDstBuf) == 32, "point cloud destination");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_POINT_CLOUD_PARAM, nDstBufLen) == 44,
                 "point cloud output length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SAVE_POINT_CLOUD_PARAM, enPointCloudFileType) == 48,
                 "point cloud type");
ZT_STATIC_ASSERT(sizeof(ZT_TS_VK_DECODE_PARAM) == 128, "VK decode record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_VK_DECODE_PARAM, pDstBuf) == 24, "VK decode destination");
ZT_STATIC_ASSERT(offsetof(ZT_TS_VK_DECODE_PARAM, nDstBufLen) == 36, "VK decode length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_VK_DECODE_PARAM, DstPixelType) == 40, "VK decode pixel type");
/* The 13 four-byte values from here on end at 44 + 13 * 4 = 96, where the next assertion expects
   nOffsetX, so a value added or removed between them is noticed. */
ZT_STATIC_ASSERT(offsetof(ZT_TS_VK_DECODE_PARAM, nTimeSeconds) == 44, "VK decode embedded values");
ZT_STATIC_ASSERT(offsetof(ZT_TS_VK_DECODE_PARAM, nOffsetX) == 96, "VK decode region");
ZT_STATIC_ASSERT(offsetof(ZT_TS_VK_DECODE_PARAM, nChunkHeight) == 102, "VK decode region height");

#endif
