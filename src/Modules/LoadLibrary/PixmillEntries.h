// Entries of the image-processing library (libPixmill.so). The parameter records are the
// library's own and are filled by the image-processing front; here they pass as pointers.
// One row per entry, in resolution order; see SiblingEntryTable.h for the row kinds.
#pragma once

#include <stdint.h>

#include "Modules/LoadLibrary/SiblingEntryTable.h"

// clang-format off
#define ZT_MP_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    WRAP(ZT_MP_CreateHandle, void*, (), (), MPCreateHandleUnresolved()) \
    WRAP(ZT_MP_DestroyHandle, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SaveImage, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SaveImageToFile, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SavePointCloudDataEx, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_Rotate, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_Flip, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetBayerFilterEnable, uint32_t, (void* hHandle, uint32_t nSwitch), (hHandle, nSwitch), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_ConvertPixelType, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetMono8GammaValue, uint32_t, (void* hHandle, float fGamma), (hHandle, fGamma), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetBayerGammaValue, uint32_t, (void* hHandle, float fGamma), (hHandle, fGamma), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetBayerGammaParam, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetBayerCCMParam, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetBayerCCMParamEx, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetBayerCLUTParam, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_Contrast, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_Sharpen, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_ColorCorrect, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_NoiseEstimate, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SpatialDenoise, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_LSCCalib, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_LSCCorrect, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_BayerNoiseEstimate, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_BayerSpatialDenoise, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_Decode, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_VK_Decode, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SetRecordParam, uint32_t, (void* hRecord, void* pParam), (hRecord, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_InputData, uint32_t, (void* hRecord, const void* pData, uint32_t nLength), (hRecord, pData, nLength), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_StopRecord, uint32_t, (void* hRecord), (hRecord), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_ConvertPixelTypeEx, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    WRAP(ZT_MP_SaveImageEx, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_MP_SaveImageWithTextEx, uint32_t, (void* hHandle, void* pParam)) \
    WRAP(ZT_MP_SaveImageToFileEx2, uint32_t, (void* hHandle, void* pParam), (hHandle, pParam), ZT_E_NOT_LOADED) \
    NOWRAP(ZT_MP_SaveTiffToFileEx, uint32_t, (void* hHandle, void* pParam)) \
    WRAP(ZT_MP_SetBayerThreadNum, uint32_t, (void* hHandle, uint32_t nThreadNum), (hHandle, nThreadNum), ZT_E_NOT_LOADED)
// clang-format on
