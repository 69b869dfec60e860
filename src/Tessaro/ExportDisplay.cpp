// Frames shown in the caller's window and the overlays drawn over the next one.
#include "Modules/Device/DeviceBase.h"
#include "Modules/Render/ZtRender.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ExportStreamTarget.h"
#include "Tessaro/ZtDisplayApi.h"

using namespace nsTessaro;

namespace {
// fn(CZtRender*) of a device handle, or of the channel a stream handle names.
template <class Fn>
uint32_t OnRender(void* hHandle, RequiredPointers required, Fn fn) {
    // The handle's kind picks the renderer: a device handle uses the device's own, a stream handle
    // that of its channel. Capturing fn by reference is enough because the chosen lambda runs
    // before this call returns.
    return WithHandleOrStream<CDeviceBase>(
        hHandle, required,
        [&fn](CDeviceBase* pDevice) {
            // A device object can lack a renderer, and then fn is never called.
            CZtRender* pRender = pDevice->GetRender();
            return pRender != nullptr ? fn(pRender) : ZT_E_NOT_SUPPORTED;
        },
        [&fn](CStreamGrab* pGrab) { return fn(pGrab->GetRender()); });
}
}  // namespace

// Unlike the calls below, this one goes to the stream grabber and not straight to a renderer,
// since it concerns grabbed frames and not an image from the caller. A device handle stands for
// its channel 0, and the window is required.
ZT_API uint32_t ZT_TS_Display(void* hHandle, void* hWnd) {
    return OnChannel0(hHandle, {hWnd}, [=](CStreamGrab* p) { return p->Display(hWnd); });
}

ZT_API uint32_t ZT_TS_DisplayOneFrame(void* hHandle, ZT_TS_DISPLAY_FRAME_INFO* pstDisplayInfo) {
    return OnRender(hHandle, {pstDisplayInfo},
                    [=](CZtRender* p) { return p->DisplayOneFrame(pstDisplayInfo); });
}

// Only the frame record is listed as required; hWnd is passed on as it is, so a null window is the
// renderer's to judge. DisplayOneFrameEx2 treats its window the same way.
ZT_API uint32_t ZT_TS_DisplayOneFrameEx(void* hHandle, void* hWnd,
                                        ZT_TS_DISPLAY_FRAME_INFO_EX* pstDisplayInfo) {
    return OnRender(hHandle, {pstDisplayInfo},
                    [=](CZtRender* p) { return p->DisplayOneFrameEx(hWnd, pstDisplayInfo); });
}

ZT_API uint32_t ZT_TS_DisplayOneFrameEx2(void* hHandle, void* hWnd, ZT_TS_IMAGE* pstImage,
                                         uint32_t enRenderMode) {
    return OnRender(hHandle, {pstImage}, [=](CZtRender* p) {
        return p->DisplayOneFrameEx2(hWnd, pstImage, enRenderMode);
    });
}

// Overlays take the same OnRender route as the frame calls, so a shape and the frame it should
// cover must be given with the same handle to meet in one renderer.
ZT_API uint32_t ZT_TS_DrawRect(void* hHandle, ZT_TS_RECT_INFO* pRectInfo) {
    return OnRender(hHandle, {pRectInfo}, [=](CZtRender* p) { return p->DrawRect(pRectInfo); });
}

ZT_API uint32_t ZT_TS_DrawCircle(void* hHandle, ZT_TS_CIRCLE_INFO* pCircleInfo) {
    return OnRender(hHandle, {pCircleInfo},
                    [=](CZtRender* p) { return p->DrawCircle(pCircleInfo); });
}

ZT_API uint32_t ZT_TS_DrawLines(void* hHandle, ZT_TS_LINES_INFO* pLinesInfo) {
    return OnRender(hHandle, {pLinesInfo}, [=](CZtRender* p) { return p->DrawLines(pLinesInfo); });
}
