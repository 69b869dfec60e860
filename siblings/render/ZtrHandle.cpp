/*
 * Converts frames into an X image and puts them into windows, with shapes that a port's callback
 * draws on top. Init connects and sets the format and ports, UpdateFrameData fills m_pFrame, and
 * Display runs the callback, picks or resamples the image, paints the shapes and puts the result.
 * The images and the GC belong to the connection and go with it. After a lost connection the next
 * Init or UpdateFrameData reconnects, and Display is refused until a new frame has come; ports and
 * callbacks survive unless Init is called again.
 */
#include "ZtrHandle.h"

#include "ZtrOverlay.h"

namespace ztr {
namespace {

// The only scale mode: the frame stretched over the window's whole area.
constexpr uint32_t kScaleStretch = 2;

// Accepts only visuals whose pixels hold direct red, green and blue fields, at depth 24 or 32. It
// serves both the default visual, for the frame, and the target window's own visual.
bool LayoutOfVisual(const Visual* pVisual, int nDepth, PixelLayout* pLayout) {
    if (pVisual == nullptr || pVisual->c_class != TrueColor || (nDepth != 24 && nDepth != 32))
        return false;
    return LayoutFromMasks(pVisual->red_mask, pVisual->green_mask, pVisual->blue_mask, pLayout);
}

}  // namespace

// Needed although the members free themselves: the GC is a bare handle and must be freed while
// m_pConn still exists.
ZtrHandle::~ZtrHandle() {
    Disconnect();
}

// Keeps a live connection with its images, and otherwise starts over from nothing. Callers may
// therefore find m_bHasFrame cleared after it returns.
uint32_t ZtrHandle::Connect() {
    if (m_pConn && !m_pConn->Lost())
        return ZTR_OK;
    Disconnect();
    m_pConn = rkit::XConnection::Open();
    if (!m_pConn)
        return ZTR_E_DISPLAY;
    ::Display* pDisplay = m_pConn->Get();
    int nScreen = DefaultScreen(pDisplay);
    if (!LayoutOfVisual(DefaultVisual(pDisplay, nScreen), DefaultDepth(pDisplay, nScreen),
                        &m_frameLayout)) {
        // Dropped so that no connection is kept without a valid m_frameLayout; the next call tries
        // again.
        m_pConn.reset();
        return ZTR_E_VISUAL;
    }
    // What image creation settled about shared memory on an earlier connection does not carry over
    // to this one.
    m_bShm = true;
    return ZTR_OK;
}

// The images and the GC go before the connection they were made on. m_bHasFrame must fall with
// m_pFrame, because Display uses the frame and the connection unchecked once that flag is set.
void ZtrHandle::Disconnect() {
    m_pShown.reset();
    m_pFrame.reset();
    m_bHasFrame = false;
    DropGC();
    m_pConn.reset();
}

void ZtrHandle::DropGC() {
    // Also on a lost connection: the GC's memory on our side is freed only here.
    if (m_gc != nullptr && m_pConn) {
        // Freeing a GC that the server never made raises an X error, and Xlib's default handler
        // would end the process; the trap is there for that.
        m_pConn->BeginTrap();
        XFreeGC(m_pConn->Get(), m_gc);
        m_pConn->Finish();
    }
    m_gc = nullptr;
    m_nGCScreen = -1;
}

// Only a lost connection throws everything away. For a bad window the connection and frame stay,
// so Display can go on with another window.
uint32_t ZtrHandle::Fail(rkit::XResult result) {
    if (result == rkit::XResult::kLost) {
        Disconnect();
        return ZTR_E_DISPLAY;
    }
    // A GC made for a window that was already gone is not valid either.
    DropGC();
    return ZTR_E_WINDOW;
}

uint32_t ZtrHandle::Init(uint32_t nPixelFormat, uint32_t nScaleMode, uint32_t nPortCount) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The recursive lock does not keep the draw callback out, as it runs on the thread that holds
    // it. This flag does.
    if (m_bDrawing)
        return ZTR_E_STATE;
    FrameFormat format;
    if (!FormatFromValue(nPixelFormat, &format))
        return ZTR_E_FORMAT;
    if (nScaleMode != kScaleStretch || nPortCount == 0 || nPortCount > kMaxPorts)
        return ZTR_E_PARAM;
    // Connecting comes before any setting is stored, so a failed Init keeps the earlier format and
    // ports.
    uint32_t nRet = Connect();
    if (nRet != ZTR_OK)
        return nRet;
    m_format = format;
    m_nPortCount = nPortCount;
    for (Port& port : m_ports)
        port = Port{};
    // The old picture came from the earlier settings, so a new one is needed. The image itself
    // stays and is reused if the size matches.
    m_bHasFrame = false;
    m_bInit = true;
    return ZTR_OK;
}

// With a port count of 4, ports 0 to 3 are accepted. Adding a port twice succeeds and keeps its
// callback.
uint32_t ZtrHandle::AddSubPort(uint32_t nPort) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit)
        return ZTR_E_STATE;
    if (nPort >= m_nPortCount)
        return ZTR_E_PARAM;
    m_ports[nPort].bAdded = true;
    return ZTR_OK;
}

uint32_t ZtrHandle::DelSubPort(uint32_t nPort) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit)
        return ZTR_E_STATE;
    if (nPort >= m_nPortCount)
        return ZTR_E_PARAM;
    if (!m_ports[nPort].bAdded)
        return ZTR_E_STATE;
    // Clears the callback too, so a port added again starts without one.
    m_ports[nPort] = Port{};
    return ZTR_OK;
}

uint32_t ZtrHandle::SetCallBack(uint32_t nPort, uint32_t nFlags, ZT_ZTR_DRAW_CB pCallback,
                                void* pUser) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit)
        return ZTR_E_STATE;
    if (nPort >= m_nPortCount || nFlags != 0)
        return ZTR_E_PARAM;
    if (!m_ports[nPort].bAdded)
        return ZTR_E_STATE;
    m_ports[nPort].pCallback = pCallback;  // null takes the callback away
    m_ports[nPort].pUser = pUser;
    return ZTR_OK;
}

uint32_t ZtrHandle::UpdateFrameData(const void* pData, uint32_t nWidth, uint32_t nHeight) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit || m_bDrawing)
        return ZTR_E_STATE;
    if (pData == nullptr || nWidth == 0 || nHeight == 0)
        return ZTR_E_PARAM;
    if (nWidth > kMaxSide || nHeight > kMaxSide)
        return ZTR_E_SIZE;
    uint32_t nRet = Connect();
    if (nRet != ZTR_OK)
        return nRet;
    // Frames of an unchanged size reuse the image. On a change the old one is freed first, so both
    // never take memory together.
    if (!m_pFrame || m_pFrame->Width() != nWidth || m_pFrame->Height() != nHeight) {
        m_pFrame.reset();
        ::Display* pDisplay = m_pConn->Get();
        int nScreen = DefaultScreen(pDisplay);
        m_pFrame = XImageBuffer::Create(*m_pConn, DefaultVisual(pDisplay, nScreen),
                                        DefaultDepth(pDisplay, nScreen), nWidth, nHeight, &m_bShm);
        if (!m_pFrame) {
            // There is no image any more, so Display must not find the flag of the earlier frame
            // still set.
            m_bHasFrame = false;
            return m_pConn->Lost() ? Fail(rkit::XResult::kLost) : ZTR_E_RESOURCE;
        }
    }
    PixelPlane plane = m_pFrame->Plane(m_frameLayout);
    ConvertFrame(m_format, static_cast<const uint8_t*>(pData), nWidth, nHeight, plane.pPixels,
                 plane.nStride, m_frameLayout);
    m_bHasFrame = true;
    return ZTR_OK;
}

void ZtrHandle::RunCallback(uint32_t nPort, Window window, const rkit::WindowInfo& info) {
    // Cleared even when the port has no callback, so PrepareShown sees an empty list.
    m_shapes.clear();
    const Port& port = m_ports[nPort];
    if (port.pCallback == nullptr)
        return;
    // While this is set, Draw accepts shapes for this port, and Init, UpdateFrameData and Display
    // are refused, so the frame cannot change under the callback.
    m_bDrawing = true;
    m_nDrawPort = nPort;
    port.pCallback(port.pUser, nPort, 0, static_cast<uint64_t>(window),
                   static_cast<uint32_t>(info.nWidth), static_cast<uint32_t>(info.nHeight));
    m_bDrawing = false;
}

// The frame image itself when it fits the window as it is and nothing is drawn over it, else the
// window-sized copy.
uint32_t ZtrHandle::PrepareShown(const rkit::WindowInfo& info, PixelLayout layout,
                                 XImageBuffer** ppShown) {
    const uint32_t nWidth = static_cast<uint32_t>(info.nWidth),
                   nHeight = static_cast<uint32_t>(info.nHeight);
    // Shapes force a copy because painting them into m_pFrame would leave them there for the next
    // Display. A 640x480 frame in a matching 640x480 window is used directly, but with one shape
    // it goes through m_pShown.
    if (m_shapes.empty() && m_pFrame->Width() == nWidth && m_pFrame->Height() == nHeight &&
        m_pFrame->Depth() == info.nDepth && layout == m_frameLayout) {
        *ppShown = m_pFrame.get();
        return ZTR_OK;
    }
    if (!m_pShown || m_pShown->Width() != nWidth || m_pShown->Height() != nHeight ||
        m_pShown->Depth() != info.nDepth) {
        m_pShown.reset();
        m_pShown =
            XImageBuffer::Create(*m_pConn, info.pVisual, info.nDepth, nWidth, nHeight, &m_bShm);
        if (!m_pShown)
            return m_pConn->Lost() ? Fail(rkit::XResult::kLost) : ZTR_E_RESOURCE;
    }
    Resample(m_pFrame->Plane(m_frameLayout), m_pShown->Plane(layout));
    *ppShown = m_pShown.get();
    return ZTR_OK;
}

// X lets a GC serve any drawable of the same screen and depth, so it is kept by these two and not
// by window.
void ZtrHandle::EnsureGC(Window window, int nDepth, int nScreen) {
    if (m_gc != nullptr && m_nGCDepth == nDepth && m_nGCScreen == nScreen)
        return;
    DropGC();
    // Errors of a window already gone show when the image is put.
    m_gc = XCreateGC(m_pConn->Get(), window, 0, nullptr);
    m_nGCDepth = nDepth;
    m_nGCScreen = nScreen;
}

uint32_t ZtrHandle::Display(uint32_t nPort, uintptr_t nWindow) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit || m_bDrawing)
        return ZTR_E_STATE;
    if (nPort >= m_nPortCount || nWindow == 0)
        return ZTR_E_PARAM;
    if (!rkit::IsWindowId(nWindow))
        return ZTR_E_WINDOW;
    if (!m_ports[nPort].bAdded || !m_bHasFrame)
        return ZTR_E_STATE;
    // m_pConn cannot be null here: m_bHasFrame was just checked, and Disconnect clears it along
    // with the connection.
    if (m_pConn->Lost())
        return Fail(rkit::XResult::kLost);
    const Window window = static_cast<Window>(nWindow);
    rkit::WindowInfo info;
    rkit::XResult result = rkit::QueryWindow(*m_pConn, window, &info);
    if (result != rkit::XResult::kOk)
        return Fail(result);
    PixelLayout layout;
    if (!LayoutOfVisual(info.pVisual, info.nDepth, &layout))
        return ZTR_E_VISUAL;
    if (static_cast<uint32_t>(info.nWidth) > kMaxSide ||
        static_cast<uint32_t>(info.nHeight) > kMaxSide)
        return ZTR_E_SIZE;

    // Runs after the window checks, so no callback is made for a window that cannot be shown, and
    // before PrepareShown, whose choice of image depends on the shapes.
    RunCallback(nPort, window, info);
    XImageBuffer* pShown = nullptr;
    uint32_t nRet = PrepareShown(info, layout, &pShown);
    if (nRet == ZTR_OK) {
        PixelPlane plane = pShown->Plane(layout);
        // Painted in the order they were added, so later shapes cover earlier ones. If pShown is
        // the frame itself, the list is empty and the frame stays unpainted.
        for (const rkit::Shape& shape : m_shapes)
            DrawShape(shape, plane);
        EnsureGC(window, info.nDepth, info.nScreen);
        result = pShown->Put(*m_pConn, window, m_gc);
        nRet = result == rkit::XResult::kOk ? ZTR_OK : Fail(result);
    }
    m_shapes.clear();
    return nRet;
}

}  // namespace ztr
