/*
 * Carries a frame from the caller's memory to a window: Init picks the format and mode, AddSubPort
 * opens a port, UpdateFrameData fills the shared texture, and Display draws it with the port's
 * overlays. Connection, texture size and frame flag stand or fall together, so after a lost
 * connection a new frame must be uploaded before anything can be displayed. The bDrawing flag
 * separates calls made from the draw callback from ordinary ones, which the recursive lock alone
 * cannot do.
 */
#include "LxHandle.h"

#include <GL/gl.h>

#include <algorithm>

#include "LxOverlay.h"

namespace lx {

LxHandle::~LxHandle() {
    Disconnect();
}

uint32_t LxHandle::Connect() {
    if (m_pConn && !m_pConn->Lost())
        return LX_OK;
    // Clears what a lost connection left behind, contexts and frame state included, before a new
    // one is opened.
    Disconnect();
    m_pConn = rkit::XConnection::Open();
    if (!m_pConn)
        return LX_E_DISPLAY;
    uint32_t nRet = GlContexts::Create(*m_pConn, &m_pGl);
    if (nRet != LX_OK)
        m_pConn.reset();
    return nRet;
}

// The GlContexts destructor still makes calls through the connection, so m_pGl must go first. The
// texture goes with it, hence the zero size and the cleared frame flag.
void LxHandle::Disconnect() {
    m_pGl.reset();
    m_pConn.reset();
    m_nTexWidth = m_nTexHeight = 0;
    m_bHasFrame = false;
}

// Releases the context before a possible Disconnect. A kOk result still gives LX_E_WINDOW, so a
// GLX call that failed without an X error is reported as a failure too.
uint32_t LxHandle::Fail(rkit::XResult result) {
    if (m_pGl)
        m_pGl->Release();
    if (result == rkit::XResult::kLost) {
        Disconnect();
        return LX_E_DISPLAY;
    }
    return LX_E_WINDOW;
}

uint32_t LxHandle::Init(uint32_t nFormat, uint32_t nMode) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The draw callback's thread passes the recursive lock, so this flag is what stops it from
    // resetting the ports while DrawFrame holds a reference to one.
    if (m_bDrawing)
        return LX_E_STATE;
    // Checked into a local, so a rejected value leaves the former format in place.
    TextureFormat format;
    if (!TextureFormatOf(nFormat, &format))
        return LX_E_FORMAT;
    if (nMode != kModeAnyWindow && nMode != kModeBoundWindow)
        return LX_E_PARAM;
    uint32_t nRet = Connect();
    if (nRet != LX_OK)
        return nRet;
    m_format = format;
    m_nMode = nMode;
    for (Port& port : m_ports)
        port = Port{};
    m_boundWindow = 0;
    m_nTexWidth = m_nTexHeight = 0;  // a new format needs a new texture image
    m_bHasFrame = false;
    m_bInit = true;
    return LX_OK;
}

uint32_t LxHandle::AddSubPort(uint32_t nPort) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit)
        return LX_E_STATE;
    if (nPort >= kMaxPorts)
        return LX_E_PARAM;
    m_ports[nPort].bAdded = true;
    return LX_OK;
}

uint32_t LxHandle::DelSubPort(uint32_t nPort) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit)
        return LX_E_STATE;
    if (nPort >= kMaxPorts)
        return LX_E_PARAM;
    if (!m_ports[nPort].bAdded)
        return LX_E_STATE;
    m_ports[nPort] = Port{};
    return LX_OK;
}

uint32_t LxHandle::SetDisplayRect(uint32_t nPort, const int32_t* pRect) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit)
        return LX_E_STATE;
    if (nPort >= kMaxPorts)
        return LX_E_PARAM;
    if (!m_ports[nPort].bAdded)
        return LX_E_STATE;
    Port& port = m_ports[nPort];
    if (pRect == nullptr) {  // the whole window again
        port.bRect = false;
        return LX_OK;
    }
    // Right and bottom are exclusive: {0, 0, 640, 480} covers 640x480 pixels, while {10, 10, 10,
    // 50} is empty and refused. A refused rectangle leaves the former one in force.
    if (pRect[0] < 0 || pRect[1] < 0 || pRect[2] <= pRect[0] || pRect[3] <= pRect[1])
        return LX_E_PARAM;
    port.bRect = true;
    for (int i = 0; i < 4; ++i)
        port.rect[i] = pRect[i];
    return LX_OK;
}

uint32_t LxHandle::SetCallBack(uint32_t nPort, ZT_LX_DRAW_CB pCallback, void* pUser) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit)
        return LX_E_STATE;
    if (nPort >= kMaxPorts)
        return LX_E_PARAM;
    if (!m_ports[nPort].bAdded)
        return LX_E_STATE;
    m_ports[nPort].pCallback = pCallback;  // null takes the callback away
    m_ports[nPort].pUser = pUser;
    return LX_OK;
}

uint32_t LxHandle::MaxTextureSize() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_pGl ? static_cast<uint32_t>(m_pGl->MaxTextureSize()) : 0;
}

uint32_t LxHandle::UpdateFrameData(const void* pData, uint32_t nWidth, uint32_t nHeight) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit || m_bDrawing)
        return LX_E_STATE;
    if (pData == nullptr || nWidth == 0 || nHeight == 0)
        return LX_E_PARAM;
    uint32_t nRet = Connect();
    if (nRet != LX_OK)
        return nRet;
    const uint32_t nMax = static_cast<uint32_t>(m_pGl->MaxTextureSize());
    if (nWidth > nMax || nHeight > nMax)
        return LX_E_RESOLUTION;
    m_pConn->BeginTrap();
    if (!m_pGl->MakeUploadCurrent() || m_pConn->FirstError() != 0)
        return Fail(m_pConn->Finish());
    // Drops errors left from earlier calls, so that the check after the upload speaks for this
    // frame alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, m_pGl->Texture());
    // Rows are read without padding: a Mono8 row 5 pixels wide takes 5 bytes, where GL's default
    // alignment of 4 would step 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // An unchanged size only replaces the pixels. Init zeroes the stored size, so a changed format
    // cannot take this branch.
    if (nWidth == m_nTexWidth && nHeight == m_nTexHeight) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(nWidth),
                        static_cast<GLsizei>(nHeight), m_format.nFormat, m_format.nType, pData);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, m_format.nInternal, static_cast<GLsizei>(nWidth),
                     static_cast<GLsizei>(nHeight), 0, m_format.nFormat, m_format.nType, pData);
        // Only level 0 is uploaded; GL's default minifying filter expects mipmaps and would leave
        // the texture incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    GLenum nError = glGetError();
    // The texture is drawn by the window's context, which shares it.
    glFlush();
    m_pGl->Release();
    if (nError != GL_NO_ERROR) {
        // The texture's content is uncertain after an error; size 0 makes the next upload define
        // it afresh.
        m_nTexWidth = m_nTexHeight = 0;
        m_bHasFrame = false;
        return nError == GL_OUT_OF_MEMORY ? LX_E_RESOLUTION : LX_E_RESOURCE;
    }
    m_nTexWidth = nWidth;
    m_nTexHeight = nHeight;
    m_bHasFrame = true;
    return LX_OK;
}

// With the window's context current: the frame, then the overlays the callback asks for.
void LxHandle::DrawFrame(uint32_t nPort, const rkit::WindowInfo& info) {
    const Port& port = m_ports[nPort];
    int x = 0, y = 0, w = info.nWidth, h = info.nHeight;
    if (port.bRect) {
        // Clips to the window: in a 640x480 window {600, 400, 800, 600} gives x 600, y 400, w 40,
        // h 80, and a GL viewport starting at row 0. A left edge of 700 gives w 0, so the window
        // is only cleared and the callback is not run.
        x = std::min(port.rect[0], info.nWidth);
        y = std::min(port.rect[1], info.nHeight);
        w = std::min(port.rect[2], info.nWidth) - x;
        h = std::min(port.rect[3], info.nHeight) - y;
    }
    glViewport(0, 0, info.nWidth, info.nHeight);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (w <= 0 || h <= 0)
        return;
    // GL counts rows from the bottom.
    glViewport(x, info.nHeight - y - h, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, m_pGl->Texture());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    // Texture row 0 is the first row uploaded, the top of the image, so it is pinned to y = 1.
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glEnd();

    m_shapes.clear();
    if (port.pCallback != nullptr) {
        // While set, Draw accepts shapes, and Init, UpdateFrameData and Display answer LX_E_STATE.
        // The shapes are only collected here and drawn once the callback has returned.
        m_bDrawing = true;
        port.pCallback(this, nPort, port.pUser);
        m_bDrawing = false;
    }
    if (!m_shapes.empty()) {
        BeginOverlay(w, h);
        for (const rkit::Shape& shape : m_shapes)
            DrawShape(shape, w, h);
        m_shapes.clear();
    }
}

uint32_t LxHandle::Display(uint32_t nPort, uintptr_t nWindow) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_bInit || m_bDrawing)
        return LX_E_STATE;
    if (nPort >= kMaxPorts || nWindow == 0)
        return LX_E_PARAM;
    if (!rkit::IsWindowId(nWindow))
        return LX_E_WINDOW;
    // A held frame implies that m_pConn and m_pGl exist, since Disconnect clears the flag; the
    // lines below rely on it.
    if (!m_ports[nPort].bAdded || !m_bHasFrame)
        return LX_E_STATE;
    if (m_pConn->Lost())
        return Fail(rkit::XResult::kLost);
    const Window window = static_cast<Window>(nWindow);
    rkit::WindowInfo info;
    // With window A bound, a display into B is refused as long as A can be queried; once A is
    // gone, the binding is dropped and B goes on.
    if (m_nMode == kModeBoundWindow && m_boundWindow != 0 && window != m_boundWindow) {
        // A handle whose window is gone binds to the next one.
        rkit::XResult bound = rkit::QueryWindow(*m_pConn, m_boundWindow, &info);
        if (bound == rkit::XResult::kLost)
            return Fail(bound);
        if (bound == rkit::XResult::kOk)
            return LX_E_WINDOW;
        m_boundWindow = 0;
    }
    rkit::XResult result = rkit::QueryWindow(*m_pConn, window, &info);
    if (result != rkit::XResult::kOk) {
        if (window == m_boundWindow)
            m_boundWindow = 0;  // gone: the next window may bind
        return Fail(result);
    }
    GlContexts::Target target;
    if (!m_pGl->ContextFor(info.pVisual, info.nScreen, &target))
        return LX_E_VISUAL;
    // The trap spans everything up to Finish, so an error from a window that vanishes during
    // drawing is returned as a status.
    m_pConn->BeginTrap();
    if (!glXMakeCurrent(m_pConn->Get(), window, target.context) || m_pConn->FirstError() != 0) {
        if (window == m_boundWindow)
            m_boundWindow = 0;
        return Fail(m_pConn->Finish());
    }
    DrawFrame(nPort, info);
    if (target.bDoubleBuffered)
        glXSwapBuffers(m_pConn->Get(), window);
    else
        glFlush();
    glFinish();
    m_pGl->Release();
    result = m_pConn->Finish();
    if (result != rkit::XResult::kOk) {
        if (window == m_boundWindow)
            m_boundWindow = 0;
        return Fail(result);
    }
    // Binds only after a display that succeeded, so a window that failed never claims the handle.
    if (m_nMode == kModeBoundWindow)
        m_boundWindow = window;
    return LX_OK;
}

}  // namespace lx
