// The GL contexts of one render handle: the upload context, current on a private 1x1 window
// while a frame becomes a texture, and one context per window visual that shares its textures.
//
// Ownership: owned by its handle, destroyed before the handle's X connection. Locks: none of
// its own; used under the handle's lock. No context stays current between two entries, so a
// handle may be called from any thread.
#pragma once

#include <GL/glx.h>

#include <map>
#include <memory>

#include "XConnection.h"

namespace lx {

class GlContexts {
  public:
    // An LX_ status; *ppOut is set on success.
    static uint32_t Create(rkit::XConnection& conn, std::unique_ptr<GlContexts>* ppOut);
    ~GlContexts();
    GlContexts(const GlContexts&) = delete;
    GlContexts& operator=(const GlContexts&) = delete;

    bool MakeUploadCurrent();
    struct Target {
        GLXContext context = nullptr;
        bool bDoubleBuffered = false;
    };
    // False when the visual cannot take GL or no context can be made for it.
    bool ContextFor(Visual* pVisual, int nScreen, Target* pTarget);
    void Release();
    GLint MaxTextureSize() const { return m_nMaxTextureSize; }
    GLuint Texture() const { return m_nTexture; }

  private:
    explicit GlContexts(rkit::XConnection& conn) : m_conn(conn) {}

    rkit::XConnection& m_conn;
    GLXContext m_upload = nullptr;
    VisualID m_nUploadVisual = 0;
    bool m_bUploadDouble = false;
    Colormap m_colormap = 0;
    Window m_uploadWindow = 0;
    GLuint m_nTexture = 0;
    GLint m_nMaxTextureSize = 0;
    std::map<VisualID, Target> m_byVisual;
};

}  // namespace lx
