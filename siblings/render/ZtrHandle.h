// One render handle of libZtRender.so: a frame converted for X, shown stretched over a
// window's whole area, with the overlays that the draw callback asks for.
//
// Ownership: the entry registry holds handles by shared_ptr, so a handle destroyed while one
// of its calls runs lives until that call returns. The handle owns its X connection (opened by
// Init on the server DISPLAY names) and the images made on it.
// Locks: one recursive lock per handle, held through every entry; the draw callback runs under
// it and calls back into the draw entries on the same thread.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Modules/LoadLibrary/ZtRenderEntries.h"
#include "Shapes.h"
#include "XConnection.h"
#include "ZtrStatus.h"
#include "ZtrImage.h"
#include "ZtrPixels.h"

namespace ztr {

class ZtrHandle {
  public:
    static constexpr uint32_t kMaxPorts = 16;
    static constexpr uint32_t kMaxSide = 16384;
    static constexpr size_t kMaxShapes = 4096;

    ZtrHandle() = default;
    ~ZtrHandle();

    uint32_t Init(uint32_t nPixelFormat, uint32_t nScaleMode, uint32_t nPortCount);
    uint32_t AddSubPort(uint32_t nPort);
    uint32_t DelSubPort(uint32_t nPort);
    uint32_t SetCallBack(uint32_t nPort, uint32_t nFlags, ZT_ZTR_DRAW_CB pCallback, void* pUser);
    uint32_t UpdateFrameData(const void* pData, uint32_t nWidth, uint32_t nHeight);
    uint32_t Display(uint32_t nPort, uintptr_t nWindow);

    // A draw entry: taken only from inside the draw callback of that port, on its thread;
    // make(&shape) checks the arguments and builds the shape.
    template <typename Make>
    uint32_t Draw(uint32_t nPort, Make make) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_bDrawing || nPort != m_nDrawPort)
            return ZTR_E_STATE;
        if (m_shapes.size() >= kMaxShapes)
            return ZTR_E_RESOURCE;
        rkit::Shape shape;
        if (!make(&shape))
            return ZTR_E_PARAM;
        m_shapes.push_back(std::move(shape));
        return ZTR_OK;
    }

  private:
    struct Port {
        bool bAdded = false;
        ZT_ZTR_DRAW_CB pCallback = nullptr;
        void* pUser = nullptr;
    };

    uint32_t Connect();
    void Disconnect();
    uint32_t Fail(rkit::XResult result);
    uint32_t PrepareShown(const rkit::WindowInfo& info, PixelLayout layout, XImageBuffer** ppShown);
    void EnsureGC(Window window, int nDepth, int nScreen);
    void DropGC();
    void RunCallback(uint32_t nPort, Window window, const rkit::WindowInfo& info);

    std::recursive_mutex m_lock;
    bool m_bInit = false;
    FrameFormat m_format = FrameFormat::kMono8;
    uint32_t m_nPortCount = 0;
    Port m_ports[kMaxPorts];
    bool m_bDrawing = false;
    uint32_t m_nDrawPort = 0;
    std::vector<rkit::Shape> m_shapes;

    // Declared before the images, which must go first.
    std::unique_ptr<rkit::XConnection> m_pConn;
    bool m_bShm = true;
    GC m_gc = nullptr;
    int m_nGCDepth = 0;
    int m_nGCScreen = -1;
    // The frame at its own size in the default visual's layout, and the window-sized copy used
    // when the window's size, depth or layout differ or overlays are drawn.
    std::unique_ptr<XImageBuffer> m_pFrame;
    PixelLayout m_frameLayout;
    bool m_bHasFrame = false;
    std::unique_ptr<XImageBuffer> m_pShown;
};

}  // namespace ztr
