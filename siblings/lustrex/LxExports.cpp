// The entries of libLustrex.so, declared from the library's own entry table, and the ZTSIM_
// entry through which tests learn the GL limit.
#include <memory>
#include <new>

#include "LxHandle.h"
#include "LxStatus.h"
#include "common/HandleRegistry.h"
#include "Modules/LoadLibrary/LustrexEntries.h"
#include "Shapes.h"

ZT_LX_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                  ZT_SIB_DECLARE_EXPORT)
extern "C" ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_LX_GetMaxTextureSize(void* hHandle);

using lx::LxHandle;

namespace {

constexpr size_t kMaxHandles = 256;

// A handle value that is not a live handle of ours answers a status instead of being followed.
standin::HandleRegistry<LxHandle>& R() {
    static standin::HandleRegistry<LxHandle> s_registry;
    return s_registry;
}

std::shared_ptr<LxHandle> Lookup(void* h) {
    return R().Find(h);
}

#define LX_HANDLE(h)          \
    auto pHandle = Lookup(h); \
    if (!pHandle)             \
        return LX_E_HANDLE;

}  // namespace

void* LX_CreateHandle() {
    std::shared_ptr<LxHandle> p(new (std::nothrow) LxHandle());
    if (!p)
        return nullptr;
    return R().Add(std::move(p), kMaxHandles);
}

uint32_t LX_DestroyHandle(void* hHandle) {
    // The object goes once the last call that found it is done.
    return R().Remove(hHandle) ? LX_OK : LX_E_HANDLE;
}

// The reserved argument is not read.
uint32_t LX_Init(void* hHandle, uint32_t nPixelFormat, uint32_t nRenderMode, uint32_t) {
    LX_HANDLE(hHandle);
    return pHandle->Init(nPixelFormat, nRenderMode);
}

// The port is the first argument; the two after it are not read.
uint32_t LX_AddSubPort(void* hHandle, uint32_t nArg1, uint32_t, uint32_t) {
    LX_HANDLE(hHandle);
    return pHandle->AddSubPort(nArg1);
}

uint32_t LX_DelSubPort(void* hHandle, uint32_t nPort) {
    LX_HANDLE(hHandle);
    return pHandle->DelSubPort(nPort);
}

// pRect: four int32 window pixels (left, top, right, bottom); null for the whole window.
uint32_t LX_SetDisplayRect(void* hHandle, uint32_t nPort, void* pRect) {
    LX_HANDLE(hHandle);
    return pHandle->SetDisplayRect(nPort, static_cast<const int32_t*>(pRect));
}

// nArg1 is the port; nArg2 must be 0.
uint32_t LX_SetCallBack(void* hHandle, uint32_t nArg1, uint32_t nArg2, ZT_LX_DRAW_CB pCallback,
                        void* pUser) {
    LX_HANDLE(hHandle);
    return nArg2 != 0 ? LX_E_PARAM : pHandle->SetCallBack(nArg1, pCallback, pUser);
}

uint32_t LX_UpdateFrameData(void* hHandle, void* pData, uint32_t nWidth, uint32_t nHeight,
                            uint64_t) {
    LX_HANDLE(hHandle);
    return pHandle->UpdateFrameData(pData, nWidth, nHeight);
}

uint32_t LX_Display(void* hHandle, uint32_t nPort, void* hTarget) {
    LX_HANDLE(hHandle);
    return pHandle->Display(nPort, reinterpret_cast<uintptr_t>(hTarget));
}

// The arguments after the line width are not read.
uint32_t LX_DrawRect(void* hHandle, const float* pRect, const float* pColor, uint32_t nLineWidth,
                     uint32_t, uint32_t, uint32_t) {
    LX_HANDLE(hHandle);
    return pHandle->Draw([&](rkit::Shape* pShape) {
        rkit::Colour colour;
        return rkit::ReadColour(pColor, &colour) &&
               rkit::MakeRect(pRect, colour, nLineWidth, pShape);
    });
}

uint32_t LX_DrawCircle(void* hHandle, const float* pCenter, float fRadiusX, float fRadiusY,
                       const float* pColor, uint32_t nLineWidth, uint32_t, uint32_t) {
    LX_HANDLE(hHandle);
    return pHandle->Draw([&](rkit::Shape* pShape) {
        rkit::Colour colour;
        return rkit::ReadColour(pColor, &colour) &&
               rkit::MakeEllipse(pCenter, fRadiusX, fRadiusY, colour, nLineWidth, pShape);
    });
}

// nArg3 non-zero closes the line set into a polygon.
uint32_t LX_DrawLines(void* hHandle, const void* pPoints, uint32_t nCount, uint8_t nArg3,
                      const float* pColor, uint32_t nLineWidth, uint32_t, uint32_t) {
    LX_HANDLE(hHandle);
    return pHandle->Draw([&](rkit::Shape* pShape) {
        rkit::Colour colour;
        return rkit::ReadColour(pColor, &colour) &&
               rkit::MakeLines(pPoints, nCount, nArg3 != 0, colour, nLineWidth, pShape);
    });
}

uint32_t ZTSIM_LX_GetMaxTextureSize(void* hHandle) {
    auto pHandle = Lookup(hHandle);
    return pHandle ? pHandle->MaxTextureSize() : 0;
}
