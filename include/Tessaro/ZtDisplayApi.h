/* Frames shown in the caller's X11 window (the window id in the pointer-sized argument), and
 * overlay shapes drawn over the next frame shown through the same handle only. The handle is
 * a device or a stream handle. A null handle answers ZT_E_HANDLE, a null record
 * ZT_E_INVALID_PARAM. */
#ifndef TESSARO_ZT_DISPLAY_API_H
#define TESSARO_ZT_DISPLAY_API_H

#include <stdint.h>

#include "ZtDisplayRecords.h"
#include "ZtExport.h"
#include "ZtImageRecords.h"

ZT_BEGIN_C

/* Live display of stream channel 0 of a device handle: while grabbing, the frames are shown in
 * the window (non-null). Grabbing starts the display when a window was set before; closing the
 * device clears the window. A window destroyed while it is shown ends that display (logged);
 * the grab goes on. */
ZT_API uint32_t ZT_TS_Display(void* hHandle, void* hWnd);
/* Obsolete: the window is in the record. */
ZT_API uint32_t ZT_TS_DisplayOneFrame(void* hHandle, ZT_TS_DISPLAY_FRAME_INFO* pstDisplayInfo);
ZT_API uint32_t ZT_TS_DisplayOneFrameEx(void* hHandle, void* hWnd,
                                        ZT_TS_DISPLAY_FRAME_INFO_EX* pstDisplayInfo);
ZT_API uint32_t ZT_TS_DisplayOneFrameEx2(void* hHandle, void* hWnd, ZT_TS_IMAGE* pstImage,
                                         uint32_t enRenderMode);
ZT_API uint32_t ZT_TS_DrawRect(void* hHandle, ZT_TS_RECT_INFO* pRectInfo);
ZT_API uint32_t ZT_TS_DrawCircle(void* hHandle, ZT_TS_CIRCLE_INFO* pCircleInfo);
ZT_API uint32_t ZT_TS_DrawLines(void* hHandle, ZT_TS_LINES_INFO* pLinesInfo);

ZT_END_C

#endif
