// Entries of the second render library (libLustrex.so). Its entries answer 1 for success.
// One row per entry, in resolution order; see SiblingEntryTable.h for the row kinds.
#pragma once

#include <stdint.h>

#include "Modules/LoadLibrary/SiblingEntryTable.h"

#ifdef __cplusplus
extern "C" {
#endif
// Called by the library while it draws a frame, so that the renderer adds its overlays.
typedef void (*ZT_LX_DRAW_CB)(void* hLXHandle, uint32_t nPort, void* pUser);
#ifdef __cplusplus
}
#endif

// clang-format off
#define ZT_LX_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    WRAP(LX_CreateHandle, void*, (), (), nullptr) \
    WRAP(LX_Init, uint32_t, (void* hHandle, uint32_t nPixelFormat, uint32_t nRenderMode, uint32_t nReserved), (hHandle, nPixelFormat, nRenderMode, nReserved), ZT_E_NOT_LOADED) \
    WRAP(LX_UpdateFrameData, uint32_t, (void* hHandle, void* pData, uint32_t nWidth, uint32_t nHeight, uint64_t nReserved), (hHandle, pData, nWidth, nHeight, nReserved), ZT_E_NOT_LOADED) \
    /* The wrapper takes three arguments and passes a fourth 0 of its own. */ \
    CUSTOM(LX_AddSubPort, uint32_t, (void* hHandle, uint32_t nArg1, uint32_t nArg2, uint32_t nArg3)) \
    WRAP(LX_DelSubPort, uint32_t, (void* hHandle, uint32_t nPort), (hHandle, nPort), ZT_E_NOT_LOADED) \
    WRAP(LX_Display, uint32_t, (void* hHandle, uint32_t nPort, void* hTarget), (hHandle, nPort, hTarget), ZT_E_NOT_LOADED) \
    NOWRAP(LX_SetDisplayRect, uint32_t, (void* hHandle, uint32_t nPort, void* pRect)) \
    WRAP(LX_DestroyHandle, uint32_t, (void* hHandle), (hHandle), ZT_E_NOT_LOADED) \
    WRAP(LX_SetCallBack, uint32_t, (void* hHandle, uint32_t nArg1, uint32_t nArg2, ZT_LX_DRAW_CB pCallback, void* pUser), (hHandle, nArg1, nArg2, pCallback, pUser), ZT_E_NOT_LOADED) \
    WRAP(LX_DrawCircle, uint32_t, (void* hHandle, const float* pCenter, float fRadiusX, float fRadiusY, const float* pColor, uint32_t nLineWidth, uint32_t nArg6, uint32_t nArg7), (hHandle, pCenter, fRadiusX, fRadiusY, pColor, nLineWidth, nArg6, nArg7), ZT_E_NOT_LOADED) \
    WRAP(LX_DrawLines, uint32_t, (void* hHandle, const void* pPoints, uint32_t nCount, uint8_t nArg3, const float* pColor, uint32_t nLineWidth, uint32_t nArg6, uint32_t nArg7), (hHandle, pPoints, nCount, nArg3, pColor, nLineWidth, nArg6, nArg7), ZT_E_NOT_LOADED) \
    WRAP(LX_DrawRect, uint32_t, (void* hHandle, const float* pRect, const float* pColor, uint32_t nLineWidth, uint32_t nArg4, uint32_t nArg5, uint32_t nArg6), (hHandle, pRect, pColor, nLineWidth, nArg4, nArg5, nArg6), ZT_E_NOT_LOADED)
// clang-format on
