// A 32-bit ZPixmap image that can be put into a window: in a shared-memory segment where the
// server offers MIT-SHM on this machine, in process memory otherwise.
//
// Ownership: the image belongs to its handle and must go before the connection it was made
// on. Locks: none of its own; used under its handle's lock.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <memory>
#include <vector>

#include "XConnection.h"
#include "ZtrPixels.h"

namespace ztr {

class XImageBuffer {
  public:
    // *pbShm: try shared memory, and false afterwards when it cannot be had on this server.
    static std::unique_ptr<XImageBuffer> Create(rkit::XConnection& conn, Visual* pVisual,
                                                int nDepth, uint32_t nWidth, uint32_t nHeight,
                                                bool* pbShm);
    ~XImageBuffer();
    XImageBuffer(const XImageBuffer&) = delete;
    XImageBuffer& operator=(const XImageBuffer&) = delete;

    PixelPlane Plane(PixelLayout layout) const;
    uint32_t Width() const { return m_nWidth; }
    uint32_t Height() const { return m_nHeight; }
    int Depth() const { return m_nDepth; }
    bool Shm() const { return m_bShm; }

    // Puts the whole image at the window's origin and waits until the server has it.
    rkit::XResult Put(rkit::XConnection& conn, Drawable target, GC gc);

  private:
    XImageBuffer() = default;

    Display* m_pDisplay = nullptr;
    XImage* m_pImage = nullptr;
    XShmSegmentInfo m_shm{};
    bool m_bShm = false;
    std::vector<uint32_t> m_local;
    uint32_t m_nWidth = 0, m_nHeight = 0;
    int m_nDepth = 0;
};

}  // namespace ztr
