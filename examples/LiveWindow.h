/* The example's live view: an X window the grabbed frames are shown in, each under one
 * rectangle overlay. Without an X display (or without X support in the build) it says so and
 * every call does nothing, so the grab goes on as without it. */
#ifndef TESSARO_EXAMPLE_LIVE_WINDOW_H
#define TESSARO_EXAMPLE_LIVE_WINDOW_H

#include <Tessaro/Tessaro.h>

typedef struct {
    void* pDisplay;        /* the X connection; null when nothing is shown */
    unsigned long nWindow; /* the X Window id */
    unsigned long nDeleteAtom;
    uint32_t nShown;
} ExampleLiveWindow;

/* bWanted 0: no window, nothing printed. */
void ExampleOpenWindow(ExampleLiveWindow* pWindow, int bWanted);
/* Shows a lent frame through the camera's handle; a failure ends the live view, not the grab. */
void ExampleShowFrame(ExampleLiveWindow* pWindow, void* hCamera, const ZT_TS_FRAME_OUT* pFrame);
void ExampleCloseWindow(ExampleLiveWindow* pWindow);

#endif
