/*
 * Keeps a client-side X image of 32-bit pixels, exposes its memory as a plane to draw into and
 * sends it to a drawable. Create tries a shared-memory segment when asked and falls back to a
 * vector in the process. m_bShm records which of the two holds the pixels and so steers both Put
 * and the destructor. Callers write through Plane and then call Put; the display must stay open
 * until the image is destroyed.
 */
#include "ZtrImage.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <new>

namespace ztr {
namespace {

// The segment goes as soon as both sides have it attached, so a crash leaves nothing behind.
bool AttachShm(rkit::XConnection& conn, XImage* pImage, XShmSegmentInfo* pShm) {
    size_t nBytes =
        static_cast<size_t>(pImage->bytes_per_line) * static_cast<size_t>(pImage->height);
    pShm->shmid = shmget(IPC_PRIVATE, nBytes, IPC_CREAT | 0600);
    if (pShm->shmid < 0)
        return false;
    void* pAddr = shmat(pShm->shmid, nullptr, 0);
    if (pAddr == reinterpret_cast<void*>(-1)) {
        shmctl(pShm->shmid, IPC_RMID, nullptr);
        return false;
    }
    pShm->shmaddr = static_cast<char*>(pAddr);
    pShm->readOnly = True;
    pImage->data = pShm->shmaddr;
    // XShmAttach only queues a request, and a refusal comes back later as a protocol error. Finish
    // syncs with the server, so the outcome is known before the id is removed.
    conn.BeginTrap();
    XShmAttach(conn.Get(), pShm);
    bool bAttached = conn.Finish() == rkit::XResult::kOk;
    shmctl(pShm->shmid, IPC_RMID, nullptr);
    if (!bAttached) {
        shmdt(pShm->shmaddr);
        pImage->data = nullptr;
    }
    return bAttached;
}

}  // namespace

std::unique_ptr<XImageBuffer> XImageBuffer::Create(rkit::XConnection& conn, Visual* pVisual,
                                                   int nDepth, uint32_t nWidth, uint32_t nHeight,
                                                   bool* pbShm) {
    std::unique_ptr<XImageBuffer> p(new (std::nothrow) XImageBuffer());
    if (!p)
        return nullptr;
    p->m_pDisplay = conn.Get();
    p->m_nWidth = nWidth;
    p->m_nHeight = nHeight;
    p->m_nDepth = nDepth;
    if (*pbShm && XShmQueryExtension(conn.Get())) {
        p->m_pImage = XShmCreateImage(conn.Get(), pVisual, static_cast<unsigned>(nDepth), ZPixmap,
                                      nullptr, &p->m_shm, nWidth, nHeight);
        if (p->m_pImage != nullptr && p->m_pImage->bits_per_pixel == 32 &&
            AttachShm(conn, p->m_pImage, &p->m_shm)) {
            p->m_bShm = true;
            return p;
        }
        // No segment is attached at this point and data is null, so XDestroyImage has no pixels to
        // free.
        if (p->m_pImage != nullptr) {
            XDestroyImage(p->m_pImage);
            p->m_pImage = nullptr;
        }
        *pbShm = false;
    }
    p->m_pImage = XCreateImage(conn.Get(), pVisual, static_cast<unsigned>(nDepth), ZPixmap, 0,
                               nullptr, nWidth, nHeight, 32, static_cast<int>(nWidth) * 4);
    if (p->m_pImage == nullptr || p->m_pImage->bits_per_pixel != 32)
        return nullptr;
    try {
        // One element per pixel matches the nWidth * 4 bytes per line given above: 100 pixels make
        // 400 bytes, which Plane reports as a stride of 100.
        p->m_local.resize(static_cast<size_t>(nWidth) * nHeight);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    p->m_pImage->data = reinterpret_cast<char*>(p->m_local.data());
    // Our pixels are in host order; Xlib swaps them for a server of the other order.
    p->m_pImage->byte_order = LSBFirst;
    return p;
}

XImageBuffer::~XImageBuffer() {
    if (m_pImage == nullptr)
        return;
    if (m_bShm) {
        // AttachShm already removed the segment id, so the memory goes once both sides have
        // detached.
        XShmDetach(m_pDisplay, &m_shm);
        shmdt(m_shm.shmaddr);
    }
    m_pImage->data = nullptr;  // not Xlib's to free
    XDestroyImage(m_pImage);
}

PixelPlane XImageBuffer::Plane(PixelLayout layout) const {
    return PixelPlane{reinterpret_cast<uint32_t*>(m_pImage->data),
                      static_cast<size_t>(m_pImage->bytes_per_line) / 4, m_nWidth, m_nHeight,
                      layout};
}

rkit::XResult XImageBuffer::Put(rkit::XConnection& conn, Drawable target, GC gc) {
    if (conn.Lost())
        return rkit::XResult::kLost;
    // With shared memory the server reads the pixels in place, so they may be redrawn only after
    // Finish has synced; no completion event is requested.
    conn.BeginTrap();
    if (m_bShm)
        XShmPutImage(conn.Get(), target, gc, m_pImage, 0, 0, 0, 0, m_nWidth, m_nHeight, False);
    else
        XPutImage(conn.Get(), target, gc, m_pImage, 0, 0, 0, 0, m_nWidth, m_nHeight);
    return conn.Finish();
}

}  // namespace ztr
