/* Conversion, saving and decoding of images the caller holds. The handle (a device or, where
 * marked, also a stream handle) chooses whose settings and buffers do the work. A null handle
 * answers ZT_E_HANDLE and a null record ZT_E_INVALID_PARAM before anything else. */
#ifndef TESSARO_ZT_IMAGE_API_H
#define TESSARO_ZT_IMAGE_API_H

#include <stdint.h>

#include "ZtExport.h"
#include "ZtEnhanceRecords.h"
#include "ZtImageRecords.h"
#include "ZtReconstructRecords.h"
#include "ZtRecordingRecords.h"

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
ZT_API uint32_t ZT_TS_RotateImage(void* hHandle, ZT_TS_ROTATE_IMAGE_PARAM* pstRotateParam);
ZT_API uint32_t ZT_TS_FlipImage(void* hHandle, ZT_TS_FLIP_IMAGE_PARAM* pstFlipParam);
/* Colour settings of later Bayer conversions through this handle; kept for the handle's
 * lifetime, across closing and opening the device. */
ZT_API uint32_t ZT_TS_SetBayerFilterEnable(void* hHandle, uint8_t bFilterEnable);
ZT_API uint32_t ZT_TS_SetBayerGammaValue(void* hHandle, float fBayerGammaValue);
/* Mono8 or a Bayer type; the gamma of later 8-bit conversions from that family. */
ZT_API uint32_t ZT_TS_SetGammaValue(void* hHandle, uint32_t enSrcPixelType, float fGammaValue);
ZT_API uint32_t ZT_TS_SetBayerGammaParam(void* hHandle, ZT_TS_GAMMA_PARAM* pstGammaParam);
ZT_API uint32_t ZT_TS_SetBayerCCMParam(void* hHandle, ZT_TS_CCM_PARAM* pstCCMParam);
ZT_API uint32_t ZT_TS_SetBayerCCMParamEx(void* hHandle, ZT_TS_CCM_PARAM_EX* pstCCMParam);
ZT_API uint32_t ZT_TS_ImageContrast(void* hHandle, ZT_TS_CONTRAST_PARAM* pstContrastParam);
ZT_API uint32_t ZT_TS_PurpleFringing(void* hHandle, ZT_TS_PURPLE_FRINGING_PARAM* pstPurpleParam);
/* One recording at a time per handle (per stream channel for stream handles). Closing the
 * device or destroying the handle finishes a running recording, so its file stays playable. */
ZT_API uint32_t ZT_TS_StartRecord(void* hHandle, ZT_TS_RECORD_PARAM* pstRecordParam);
ZT_API uint32_t ZT_TS_InputOneFrame(void* hHandle, ZT_TS_INPUT_FRAME_INFO* pstInputFrameInfo);
ZT_API uint32_t ZT_TS_StopRecord(void* hHandle);
/* Splits a frame of interleaved exposures into the caller's buffers; nothing is written unless
 * every output fits. */
ZT_API uint32_t ZT_TS_ReconstructImage(void* hHandle,
                                       ZT_TS_RECONSTRUCT_IMAGE_PARAM* pstReconstructParam);
/* Image-signal processing of the stream channel: the switch makes grab starts create the
 * processing handle for the camera's size; the configuration file (format of the processing
 * library) takes effect at the next image; ISPProcess runs one caller image through it. */
ZT_API uint32_t ZT_TS_SetISPEnable(void* hHandle, uint32_t bEnable);
ZT_API uint32_t ZT_TS_SetISPConfig(void* hHandle, const char* pcConfigPath);
ZT_API uint32_t ZT_TS_ISPProcess(void* hHandle, ZT_TS_IMAGE* pstInputImage,
                                 ZT_TS_IMAGE* pstOutputImage);

/* ---- device handle only ---- */
ZT_API uint32_t ZT_TS_SavePointCloudData(void* hHandle,
                                         ZT_TS_SAVE_POINT_CLOUD_PARAM* pstPointDataParam);
ZT_API uint32_t ZT_TS_SaveImageEx2(void* hHandle, ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam);
ZT_API uint32_t ZT_TS_SaveImageToFile(void* hHandle,
                                      ZT_TS_SAVE_IMAGE_TO_FILE_PARAM* pstSaveFileParam);
ZT_API uint32_t ZT_TS_ConvertPixelType(void* hHandle, ZT_TS_PIXEL_CONVERT_PARAM* pstCvtParam);
ZT_API uint32_t ZT_TS_BayerNoiseEstimate(void* hHandle,
                                         ZT_TS_BAYER_NOISE_ESTIMATE_PARAM* pstNoiseEstimateParam);
ZT_API uint32_t ZT_TS_BayerSpatialDenoise(void* hHandle,
                                          ZT_TS_BAYER_SPATIAL_DENOISE_PARAM* pstDenoiseParam);
ZT_API uint32_t ZT_TS_SetBayerCLUTParam(void* hHandle, ZT_TS_CLUT_PARAM* pstCLUTParam);
ZT_API uint32_t ZT_TS_ImageSharpen(void* hHandle, ZT_TS_SHARPEN_PARAM* pstSharpenParam);
ZT_API uint32_t ZT_TS_ColorCorrect(void* hHandle, ZT_TS_COLOR_CORRECT_PARAM* pstColorCorrectParam);
ZT_API uint32_t ZT_TS_NoiseEstimate(void* hHandle,
                                    ZT_TS_NOISE_ESTIMATE_PARAM* pstNoiseEstimateParam);
ZT_API uint32_t ZT_TS_SpatialDenoise(void* hHandle,
                                     ZT_TS_SPATIAL_DENOISE_PARAM* pstSpatialDenoiseParam);
ZT_API uint32_t ZT_TS_LSCCalib(void* hHandle, ZT_TS_LSC_CALIB_PARAM* pstLSCCalibParam);
ZT_API uint32_t ZT_TS_LSCCorrect(void* hHandle, ZT_TS_LSC_CORRECT_PARAM* pstLSCCorrectParam);

/* ---- no handle (obsolete): ZT_TS_SaveImage encodes JPEG at quality 80 ---- */
ZT_API uint32_t ZT_TS_SaveImage(ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam);
ZT_API uint32_t ZT_TS_SaveImageEx(ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam);

ZT_END_C

#endif
