// One render handle of libLustrex.so: a frame uploaded as a GL texture and drawn over a
// window's whole area (or the port's display rectangle), with the overlays that the draw
// callback asks for drawn over it.
//
// Ownership: the entry registry holds handles by shared_ptr, so a handle destroyed while one
// of its calls runs lives until that call returns. The handle owns its X connection (opened by
// the first Init on the server DISPLAY names) and its GL contexts.
// Locks: one recursive lock per handle, held through every entry; the draw callback runs under
// it and calls back into the draw entries on the same thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "LxFormats.h"
#include "LxGl.h"
#include "LxStatus.h"
#include "Modules/LoadLibrary/LustrexEntries.h"
#include "Shapes.h"
#include "XConnection.h"

namespace lx {

class LxHandle {
  public:
    static constexpr uint32_t kMaxPorts = 16;
    static constexpr size_t kMaxShapes = 4096;
    // Render modes of LX_Init: 1 draws into whatever window each display names, 5 binds the
    // handle to the first window it draws into.
    static constexpr uint32_t kModeAnyWindow = 1;
    static constexpr uint32_t kModeBoundWindow = 5;

    LxHandle() = default;
    ~LxHandle();

    uint32_t Init(uint32_t nFormat, uint32_t nMode);
    uint32_t AddSubPort(uint32_t nPort);
    uint32_t DelSubPort(uint32_t nPort);
    uint32_t SetDisplayRect(uint32_t nPort, const int32_t* pRect);
    uint32_t SetCallBack(uint32_t nPort, ZT_LX_DRAW_CB pCallback, void* pUser);
    uint32_t UpdateFrameData(const void* pData, uint32_t nWidth, uint32_t nHeight);
    uint32_t Display(uint32_t nPort, uintptr_t nWindow);
    uint32_t MaxTextureSize();

    // A draw entry: taken only from inside the draw callback, on its thread; make(&shape)
    // checks the arguments and builds the shape.
    template <typename Make>
    uint32_t Draw(Make make) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_bDrawing)
            return LX_E_STATE;
        if (m_shapes.size() >= kMaxShapes)
            return LX_E_RESOURCE;
        rkit::Shape shape;
        if (!make(&shape))
            return LX_E_PARAM;
        m_shapes.push_back(std::move(shape));
        return LX_OK;
    }

  private:
    struct Port {
        bool bAdded = false;
        bool bRect = false;
        int32_t rect[4] = {};  // left, top, right, bottom in window pixels
        ZT_LX_DRAW_CB pCallback = nullptr;
        void* pUser = nullptr;
    };

    uint32_t Connect();
    void Disconnect();
    uint32_t Fail(rkit::XResult result);
    void DrawFrame(uint32_t nPort, const rkit::WindowInfo& info);

    std::recursive_mutex m_lock;
    bool m_bInit = false;
    uint32_t m_nMode = kModeAnyWindow;
    TextureFormat m_format{};
    Port m_ports[kMaxPorts];
    Window m_boundWindow = 0;
    bool m_bDrawing = false;
    std::vector<rkit::Shape> m_shapes;

    // The texture's current size; 0 until a frame was uploaded.
    uint32_t m_nTexWidth = 0, m_nTexHeight = 0;
    bool m_bHasFrame = false;

    // The contexts go before the connection they were made on.
    std::unique_ptr<rkit::XConnection> m_pConn;
    std::unique_ptr<GlContexts> m_pGl;
};

}  // namespace lx
