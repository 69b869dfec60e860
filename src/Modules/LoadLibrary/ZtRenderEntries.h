// Entries of the GDI render library (libZtRender.so). Its entries answer 1 for success.
// The library imports these entries: libTessaro.so links libZtRender.so (run-time path
// $ORIGIN) instead of loading it, so the rows are declarations only (NOWRAP: no pointers, no
// wrappers); both sides declare them with ZT_SIB_DECLARE_EXPORT.
// One row per entry; see SiblingEntryTable.h for the row kinds.
#pragma once

#include <stdint.h>

#include "Modules/LoadLibrary/SiblingEntryTable.h"

#ifdef __cplusplus
extern "C" {
#endif
// Called by the library inside ZTR_Display after the frame is in the back buffer and before it
// is shown, so that the renderer draws its overlays with the ZTR_Draw entries. hTarget is the
// window, nWidth x nHeight the size the frame is drawn at.
typedef void (*ZT_ZTR_DRAW_CB)(void* pUser, uint32_t nPort, uint32_t nReserved, uint64_t hTarget,
                               uint32_t nWidth, uint32_t nHeight);
#ifdef __cplusplus
}
#endif

// clang-format off
#define ZT_ZTR_ENTRY_TABLE(WRAP, NOWRAP, EX, CUSTOM) \
    NOWRAP(ZTR_CreateHandle, void*, ()) \
    NOWRAP(ZTR_Init, uint32_t, (void* hHandle, uint32_t nPixelFormat, uint32_t nScaleMode, uint32_t nPortCount)) \
    NOWRAP(ZTR_AddSubPort, uint32_t, (void* hHandle, uint32_t nPort)) \
    NOWRAP(ZTR_DelSubPort, uint32_t, (void* hHandle, uint32_t nPort)) \
    NOWRAP(ZTR_SetCallBack, uint32_t, (void* hHandle, uint32_t nPort, uint32_t nFlags, ZT_ZTR_DRAW_CB pCallback, void* pUser)) \
    NOWRAP(ZTR_UpdateFrameData, uint32_t, (void* hHandle, const void* pData, uint32_t nWidth, uint32_t nHeight, uint64_t nReserved)) \
    NOWRAP(ZTR_Display, uint32_t, (void* hHandle, uint32_t nPort, void* hTarget)) \
    NOWRAP(ZTR_DestroyHandle, uint32_t, (void* hHandle)) \
    NOWRAP(ZTR_DrawRect, uint32_t, (void* hHandle, uint32_t nPort, const float* pRect, const float* pColor, uint32_t nLineWidth)) \
    NOWRAP(ZTR_DrawCircle, uint32_t, (void* hHandle, uint32_t nPort, const float* pCenter, float fRadiusX, float fRadiusY, const float* pColor, uint32_t nLineWidth)) \
    NOWRAP(ZTR_DrawLines, uint32_t, (void* hHandle, uint32_t nPort, const void* pPoints, uint32_t nCount, uint8_t nClosed, const float* pColor, uint32_t nLineWidth))
// clang-format on
