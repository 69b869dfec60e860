/*
 * Makes and keeps the GL contexts that let one texture be filled once and drawn into windows of
 * different visuals. Create builds the upload context with its own window and reads the texture
 * limit. ContextFor then adds a context for each new visual, sharing objects with the upload
 * context, and remembers it by visual id. Whoever makes a context current must call Release
 * afterwards.
 */
#include "LxGl.h"

#include <X11/Xutil.h>

#include "LxStatus.h"

namespace lx {
namespace {

struct VisualInfoDeleter {
    void operator()(XVisualInfo* p) const { XFree(p); }
};
using VisualInfoPtr = std::unique_ptr<XVisualInfo, VisualInfoDeleter>;

// glXGetConfig answers 0 on success, so a failed query reads the same as an attribute that is off.
bool GlConfig(Display* pDisplay, XVisualInfo* pInfo, int nAttribute) {
    int nValue = 0;
    return glXGetConfig(pDisplay, pInfo, nAttribute, &nValue) == 0 && nValue != 0;
}

}  // namespace

uint32_t GlContexts::Create(rkit::XConnection& conn, std::unique_ptr<GlContexts>* ppOut) {
    Display* pDisplay = conn.Get();
    int nError = 0, nEvent = 0;
    if (!glXQueryExtension(pDisplay, &nError, &nEvent))
        return LX_E_VISUAL;
    std::unique_ptr<GlContexts> p(new GlContexts(conn));
    int nScreen = DefaultScreen(pDisplay);
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE,     8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                        8,        GLX_DOUBLEBUFFER, None};
    VisualInfoPtr pInfo(glXChooseVisual(pDisplay, nScreen, attributes));
    if (!pInfo)
        return LX_E_VISUAL;
    // X reports errors for the colormap and window requests later, not through their return
    // values; Finish below collects them before the window is used.
    conn.BeginTrap();
    p->m_upload = glXCreateContext(pDisplay, pInfo.get(), nullptr, True);
    if (p->m_upload == nullptr)
        return LX_E_RESOURCE;
    p->m_nUploadVisual = pInfo->visualid;
    p->m_bUploadDouble = GlConfig(pDisplay, pInfo.get(), GLX_DOUBLEBUFFER);
    Window root = RootWindow(pDisplay, nScreen);
    p->m_colormap = XCreateColormap(pDisplay, root, pInfo->visual, AllocNone);
    XSetWindowAttributes attr = {};
    attr.colormap = p->m_colormap;
    attr.border_pixel = 0;
    p->m_uploadWindow = XCreateWindow(pDisplay, root, 0, 0, 1, 1, 0, pInfo->depth, InputOutput,
                                      pInfo->visual, CWColormap | CWBorderPixel, &attr);
    if (conn.Finish() != rkit::XResult::kOk || !p->MakeUploadCurrent())
        return LX_E_RESOURCE;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &p->m_nMaxTextureSize);
    glGenTextures(1, &p->m_nTexture);
    bool bOk = glGetError() == GL_NO_ERROR && p->m_nMaxTextureSize > 0;
    p->Release();
    if (!bOk)
        return LX_E_RESOURCE;
    // The upload context also serves windows of its own visual, so ContextFor makes no second
    // context for them.
    p->m_byVisual[p->m_nUploadVisual] = Target{p->m_upload, p->m_bUploadDouble};
    *ppOut = std::move(p);
    return LX_OK;
}

GlContexts::~GlContexts() {
    Display* pDisplay = m_conn.Get();
    m_conn.BeginTrap();
    // Deleting a texture needs a current context; on a lost connection this step is skipped.
    if (m_nTexture != 0 && MakeUploadCurrent()) {
        glDeleteTextures(1, &m_nTexture);
        Release();
    }
    // The map also holds the upload context itself; skipping it here keeps it from being destroyed
    // twice.
    for (auto& [id, target] : m_byVisual)
        if (target.context != m_upload)
            glXDestroyContext(pDisplay, target.context);
    if (m_upload != nullptr)
        glXDestroyContext(pDisplay, m_upload);
    if (m_uploadWindow != 0)
        XDestroyWindow(pDisplay, m_uploadWindow);
    if (m_colormap != 0)
        XFreeColormap(pDisplay, m_colormap);
    m_conn.Finish();
}

bool GlContexts::MakeUploadCurrent() {
    if (m_conn.Lost())
        return false;
    return glXMakeCurrent(m_conn.Get(), m_uploadWindow, m_upload) && !m_conn.Lost();
}

void GlContexts::Release() {
    if (!m_conn.Lost())
        glXMakeCurrent(m_conn.Get(), None, nullptr);
}

bool GlContexts::ContextFor(Visual* pVisual, int nScreen, Target* pTarget) {
    VisualID id = XVisualIDFromVisual(pVisual);
    auto it = m_byVisual.find(id);
    if (it != m_byVisual.end()) {
        *pTarget = it->second;
        return true;
    }
    Display* pDisplay = m_conn.Get();
    XVisualInfo templ = {};
    templ.visualid = id;
    templ.screen = nScreen;
    int nCount = 0;
    VisualInfoPtr pInfo(XGetVisualInfo(pDisplay, VisualIDMask | VisualScreenMask, &templ, &nCount));
    if (!pInfo || nCount < 1 || !GlConfig(pDisplay, pInfo.get(), GLX_USE_GL) ||
        !GlConfig(pDisplay, pInfo.get(), GLX_RGBA))
        return false;
    Target target;
    // Passing m_upload as the share list is what makes the uploaded texture visible in this
    // context.
    target.context = glXCreateContext(pDisplay, pInfo.get(), m_upload, True);
    if (target.context == nullptr)
        return false;
    target.bDoubleBuffered = GlConfig(pDisplay, pInfo.get(), GLX_DOUBLEBUFFER);
    // Only successes are remembered, so a visual that failed is tried again on the next call.
    m_byVisual[id] = target;
    *pTarget = target;
    return true;
}

}  // namespace lx
