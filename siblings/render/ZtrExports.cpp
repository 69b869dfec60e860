// The entries of libZtRender.so, declared from the library's own entry table.
#include <memory>
#include <new>

#include "common/HandleRegistry.h"
#include "Modules/LoadLibrary/ZtRenderEntries.h"
#include "Shapes.h"
#include "ZtrHandle.h"
#include "ZtrStatus.h"

// The definitions below carry no linkage or export words of their own and take them from the
// matching declarations made here, so a changed signature has to change in the table too.
ZT_ZTR_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                   ZT_SIB_DECLARE_EXPORT)

using ztr::ZtrHandle;

namespace {

constexpr size_t kMaxHandles = 256;

// A handle value that is not a live handle of ours answers a status instead of being followed.
standin::HandleRegistry<ZtrHandle>& R() {
    // Built at the first call, which C++ makes thread-safe, so it does not depend on the order of
    // static initialization.
    static standin::HandleRegistry<ZtrHandle> s_registry;
    return s_registry;
}

std::shared_ptr<ZtrHandle> Lookup(void* h) {
    return R().Find(h);
}

// Declares pHandle in the calling function and returns from that function on failure, so it
// belongs once at the top of an entry and not under an unbraced if. pHandle then holds the object
// until the entry returns.
#define ZTR_HANDLE(h)         \
    auto pHandle = Lookup(h); \
    if (!pHandle)             \
        return ZTR_E_HANDLE;

}  // namespace

// A failed allocation of the handle gives null instead of an exception. The new handle has no X
// connection yet; Init opens it.
void* ZTR_CreateHandle() {
    std::shared_ptr<ZtrHandle> p(new (std::nothrow) ZtrHandle());
    if (!p)
        return nullptr;
    return R().Add(std::move(p), kMaxHandles);
}

uint32_t ZTR_DestroyHandle(void* hHandle) {
    // The object goes once the last call that found it is done.
    return R().Remove(hHandle) ? ZTR_OK : ZTR_E_HANDLE;
}

uint32_t ZTR_Init(void* hHandle, uint32_t nPixelFormat, uint32_t nScaleMode, uint32_t nPortCount) {
    ZTR_HANDLE(hHandle);
    return pHandle->Init(nPixelFormat, nScaleMode, nPortCount);
}

uint32_t ZTR_AddSubPort(void* hHandle, uint32_t nPort) {
    ZTR_HANDLE(hHandle);
    return pHandle->AddSubPort(nPort);
}

uint32_t ZTR_DelSubPort(void* hHandle, uint32_t nPort) {
    ZTR_HANDLE(hHandle);
    return pHandle->DelSubPort(nPort);
}

uint32_t ZTR_SetCallBack(void* hHandle, uint32_t nPort, uint32_t nFlags, ZT_ZTR_DRAW_CB pCallback,
                         void* pUser) {
    ZTR_HANDLE(hHandle);
    return pHandle->SetCallBack(nPort, nFlags, pCallback, pUser);
}

// The unnamed last argument is ignored. No buffer length is checked, so pData must hold a whole
// frame of this size in the pixel format given to Init.
uint32_t ZTR_UpdateFrameData(void* hHandle, const void* pData, uint32_t nWidth, uint32_t nHeight,
                             uint64_t) {
    ZTR_HANDLE(hHandle);
    return pHandle->UpdateFrameData(pData, nWidth, nHeight);
}

// hTarget is an X window id carried in a pointer: it is turned back into a number and never
// followed.
uint32_t ZTR_Display(void* hHandle, uint32_t nPort, void* hTarget) {
    ZTR_HANDLE(hHandle);
    return pHandle->Display(nPort, reinterpret_cast<uintptr_t>(hTarget));
}

// Draw runs the lambda before it returns, so capturing by reference holds. It runs only once the
// state and shape limit have passed; a colour that cannot be read stops the && before MakeRect,
// and either failure becomes ZTR_E_PARAM.
uint32_t ZTR_DrawRect(void* hHandle, uint32_t nPort, const float* pRect, const float* pColor,
                      uint32_t nLineWidth) {
    ZTR_HANDLE(hHandle);
    return pHandle->Draw(nPort, [&](rkit::Shape* pShape) {
        rkit::Colour colour;
        return rkit::ReadColour(pColor, &colour) &&
               rkit::MakeRect(pRect, colour, nLineWidth, pShape);
    });
}

// Builds an ellipse from the two radii; equal radii make the circle.
uint32_t ZTR_DrawCircle(void* hHandle, uint32_t nPort, const float* pCenter, float fRadiusX,
                        float fRadiusY, const float* pColor, uint32_t nLineWidth) {
    ZTR_HANDLE(hHandle);
    return pHandle->Draw(nPort, [&](rkit::Shape* pShape) {
        rkit::Colour colour;
        return rkit::ReadColour(pColor, &colour) &&
               rkit::MakeEllipse(pCenter, fRadiusX, fRadiusY, colour, nLineWidth, pShape);
    });
}

// Any nonzero nClosed counts as closed, not just 1.
uint32_t ZTR_DrawLines(void* hHandle, uint32_t nPort, const void* pPoints, uint32_t nCount,
                       uint8_t nClosed, const float* pColor, uint32_t nLineWidth) {
    ZTR_HANDLE(hHandle);
    return pHandle->Draw(nPort, [&](rkit::Shape* pShape) {
        rkit::Colour colour;
        return rkit::ReadColour(pColor, &colour) &&
               rkit::MakeLines(pPoints, nCount, nClosed != 0, colour, nLineWidth, pShape);
    });
}
