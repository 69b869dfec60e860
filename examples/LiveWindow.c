/*
 * Shows grabbed frames in an X window when built with EXAMPLE_WITH_X11, and otherwise offers the
 * same three functions with nothing to show. ExampleOpenWindow must come first, because it clears
 * the state that the other two read. A NULL pDisplay in that state means that there is no window,
 * and showing and closing then return at once. A missing display, a closed window or a failed draw
 * therefore ends the view while the caller's grabbing goes on.
 */
#include "LiveWindow.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef EXAMPLE_WITH_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#define EXAMPLE_WINDOW_WIDTH 640u
#define EXAMPLE_WINDOW_HEIGHT 480u

#ifdef EXAMPLE_WITH_X11

void ExampleOpenWindow(ExampleLiveWindow* pWindow, int bWanted) {
    Display* pDisplay;
    Window w;
    Atom deleteAtom;
    XEvent event;
    const char* pName = getenv("DISPLAY");
    /* Cleared before any return, so the structure is valid for the other functions even when no
       window is wanted or none can be opened. */
    memset(pWindow, 0, sizeof(*pWindow));
    if (!bWanted)
        return;
    /* XOpenDisplay(NULL) reads DISPLAY itself. The variable is tested here so that the message can
       tell an unset display from one that does not answer. */
    pDisplay = (pName != NULL && *pName != '\0') ? XOpenDisplay(NULL) : NULL;
    if (pDisplay == NULL) {
        printf("no X display (DISPLAY %s): grabbing without showing the frames\n",
               pName != NULL && *pName != '\0' ? "does not answer" : "is not set");
        return;
    }
    w = XCreateSimpleWindow(pDisplay, DefaultRootWindow(pDisplay), 0, 0, EXAMPLE_WINDOW_WIDTH,
                            EXAMPLE_WINDOW_HEIGHT, 0, BlackPixel(pDisplay, DefaultScreen(pDisplay)),
                            BlackPixel(pDisplay, DefaultScreen(pDisplay)));
    XStoreName(pDisplay, w, "Tessaro live view");
    /* Closing the window from the window manager ends the live view, not the program. */
    deleteAtom = XInternAtom(pDisplay, "WM_DELETE_WINDOW", False);
    /* Asks the window manager to send a message instead of cutting the connection, which Xlib
       would answer by ending the process. */
    XSetWMProtocols(pDisplay, w, &deleteAtom, 1);
    /* Selected before the window is mapped. Otherwise the MapNotify event could be missed and the
       loop below would wait forever. */
    XSelectInput(pDisplay, w, StructureNotifyMask);
    XMapWindow(pDisplay, w);
    /* Anything drawn before the window is mapped would be lost, so the first frame has to wait for
       this event. */
    do {
        XWindowEvent(pDisplay, w, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    pWindow->pDisplay = pDisplay;
    pWindow->nWindow = (unsigned long)w;
    pWindow->nDeleteAtom = (unsigned long)deleteAtom;
    printf("showing the frames live in X window 0x%lx\n", (unsigned long)w);
}

/* True while the window is open; a close asked for by the window manager destroys it. */
static int StillOpen(ExampleLiveWindow* pWindow) {
    Display* pDisplay = (Display*)pWindow->pDisplay;
    /* Takes the events that are already waiting and does not block, so an idle window does not
       hold up the grabbing. Other events are read and dropped to keep the queue from growing. */
    while (XPending(pDisplay) > 0) {
        XEvent event;
        XNextEvent(pDisplay, &event);
        if (event.type == ClientMessage &&
            (unsigned long)event.xclient.data.l[0] == pWindow->nDeleteAtom) {
            printf("the window was closed: grabbing goes on without it\n");
            return 0;
        }
    }
    return 1;
}

void ExampleShowFrame(ExampleLiveWindow* pWindow, void* hCamera, const ZT_TS_FRAME_OUT* pFrame) {
    ZT_TS_RECT_INFO stRect;
    ZT_TS_DISPLAY_FRAME_INFO_EX stShow;
    uint32_t nStatus;
    if (pWindow->pDisplay == NULL)
        return;
    if (!StillOpen(pWindow)) {
        ExampleCloseWindow(pWindow);
        return;
    }
    /* An overlay lasts one frame: drawn again before each. */
    memset(&stRect, 0, sizeof(stRect));
    stRect.fFirstMin = 0.25f;
    stRect.fFirstMax = 0.75f;
    stRect.fSecondMin = 0.25f;
    stRect.fSecondMax = 0.75f;
    stRect.stColor.fG = 1.0f;
    stRect.stColor.fAlpha = 1.0f;
    stRect.nLineWidth = 2;
    nStatus = ZT_TS_DrawRect(hCamera, &stRect);
    memset(&stShow, 0, sizeof(stShow));
    stShow.nWidth = pFrame->stFrameInfo.nWidthEx;
    stShow.nHeight = pFrame->stFrameInfo.nHeightEx;
    stShow.enPixelType = pFrame->stFrameInfo.enPixelType;
    stShow.pData = pFrame->pBufAddr;
    stShow.nDataLen = pFrame->stFrameInfo.nFrameLen;
    /* The frame is shown only if the rectangle was accepted. A failure of either call closes the
       window for good, so the message appears once and not for each later frame. */
    if (nStatus == ZT_OK)
        nStatus = ZT_TS_DisplayOneFrameEx(hCamera, (void*)(uintptr_t)pWindow->nWindow, &stShow);
    if (nStatus != ZT_OK) {
        printf("showing the frame failed, status 0x%08x: grabbing goes on without the window\n",
               (unsigned)nStatus);
        ExampleCloseWindow(pWindow);
        return;
    }
    /* Reached only by frames that were shown; ExampleCloseWindow prints the total. */
    ++pWindow->nShown;
}

void ExampleCloseWindow(ExampleLiveWindow* pWindow) {
    Display* pDisplay = (Display*)pWindow->pDisplay;
    if (pDisplay == NULL)
        return;
    printf("showed %u frames in the X window\n", (unsigned)pWindow->nShown);
    XDestroyWindow(pDisplay, (Window)pWindow->nWindow);
    XCloseDisplay(pDisplay);
    /* Makes a second call harmless: after the user has closed the window during the grab, the
       caller's final close finds NULL and returns. */
    pWindow->pDisplay = NULL;
}

#else

void ExampleOpenWindow(ExampleLiveWindow* pWindow, int bWanted) {
    /* Keeps the state defined in this build too, with pDisplay NULL as after a failed open. */
    memset(pWindow, 0, sizeof(*pWindow));
    if (bWanted)
        printf("no X display (built without X11): grabbing without showing the frames\n");
}

void ExampleShowFrame(ExampleLiveWindow* pWindow, void* hCamera, const ZT_TS_FRAME_OUT* pFrame) {
    (void)pWindow;
    (void)hCamera;
    (void)pFrame;
}

void ExampleCloseWindow(ExampleLiveWindow* pWindow) {
    (void)pWindow;
}

#endif
