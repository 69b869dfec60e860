/* Conversion, saving and decoding of images the caller holds. The handle (a device or, where
 * marked, also a stream handle) chooses whose settings and buffers do the work. A null handle
 * answers ZT_E_HANDLE and a null record ZT_E_INVALID_PARAM before anything else. */
#ifndef TESSARO_ZT_IMAGE_API_H
#define TESSARO_ZT_IMAGE_API_H

#include <stdint.h>

#include "ZtExport.h"
#include "ZtImageRecords.h"

ZT_BEGIN_C

/* ---- device or stream handle ---- */
ZT_API uint32_t ZT_TS_SaveImageEx3(void* hHandle, ZT_TS_SAVE_IMAGE_PARAM_EX* pstSaveParam);
ZT_API uint32_t ZT_TS_SaveImageToFileEx(void* hHandle,
                                        ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX* pstSaveFileParam);
ZT_API uint32_t ZT_TS_SaveImageToFileEx2(void* hHandle, ZT_TS_IMAGE* pstImage,
                                         ZT_TS_SAVE_IMAGE_FORMAT* pstSaveParam,
                                         const char* pcImagePath);
ZT_API uint32_t ZT_TS_ConvertPixelTypeEx(void* hHandle, ZT_TS_PIXEL_CONVERT_PARAM_EX* pstCvtParam);
/* ZT_BAYER_QUALITY_*: the quality of later conversions through this handle. */
ZT_API uint32_t ZT_TS_SetBayerCvtQuality(void* hHandle, uint32_t nBayerCvtQuality);
ZT_API uint32_t ZT_TS_VK_Decode(void* hHandle, ZT_TS_VK_DECODE_PARAM* pstDecodeParam);

/* ---- device handle only ---- */
ZT_API uint32_t ZT_TS_SavePointCloudData(void* hHandle,
                                         ZT_TS_SAVE_POINT_CLOUD_PARAM* pstPointDataParam);
ZT_API uint32_t ZT_TS_SaveImageEx2(void* hHandle, ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam);
ZT_API uint32_t ZT_TS_SaveImageToFile(void* hHandle,
                                      ZT_TS_SAVE_IMAGE_TO_FILE_PARAM* pstSaveFileParam);
ZT_API uint32_t ZT_TS_ConvertPixelType(void* hHandle, ZT_TS_PIXEL_CONVERT_PARAM* pstCvtParam);

/* ---- no handle (obsolete): ZT_TS_SaveImage encodes JPEG at quality 80 ---- */
ZT_API uint32_t ZT_TS_SaveImage(ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam);
ZT_API uint32_t ZT_TS_SaveImageEx(ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam);

ZT_END_C

#endif
