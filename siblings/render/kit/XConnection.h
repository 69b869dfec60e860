// One X display connection of a render handle, and the error handlers that keep X protocol
// errors and a lost server from ending the process.
//
// Ownership: a render handle owns its connection (unique_ptr); the connection owns its
// Display*. Locks: a connection is used by one thread at a time (its handle's lock). The
// process-wide list of live connections that the error handlers consult has a lock of its
// own, never held while Xlib is called. Each library that links this code has its own copy
// (hidden symbols), its own handlers and its own list.
#pragma once

#include <X11/Xlib.h>

#include <stdint.h>

#include <atomic>
#include <memory>

namespace rkit {

// X resource ids have their top three bits clear; a larger value would be cut short on the wire
// and could name somebody else's window.
inline bool IsWindowId(uintptr_t nValue) {
    return nValue != 0 && nValue <= 0x1FFFFFFFu;
}

// What an X call sequence ended with.
enum class XResult { kOk, kError, kLost };

class XConnection {
  public:
    // Connects to the server DISPLAY names; null when there is none.
    static std::unique_ptr<XConnection> Open();
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* Get() const { return m_pDisplay; }
    // The server went away; every later call is refused, the handle needs a new connection.
    bool Lost() const { return m_bLost.load(std::memory_order_acquire); }

    // Starts collecting protocol errors; Finish waits until the server has handled every
    // request sent since and tells whether one of them failed.
    void BeginTrap();
    XResult Finish();
    // The first error code since BeginTrap (0 for none), without waiting for the server.
    int FirstError() const { return m_nFirstError.load(std::memory_order_acquire); }

    // Called by the handlers.
    void RecordError(int nCode);
    void MarkLost() { m_bLost.store(true, std::memory_order_release); }

  private:
    explicit XConnection(Display* pDisplay) : m_pDisplay(pDisplay) {}

    Display* m_pDisplay;
    std::atomic<bool> m_bLost{false};
    std::atomic<int> m_nFirstError{0};
};

// Size, depth and visual of a window, asked from the server. kError for a window that does not
// exist (never created or destroyed).
struct WindowInfo {
    int nWidth = 0;
    int nHeight = 0;
    int nDepth = 0;
    Visual* pVisual = nullptr;
    int nScreen = 0;
};
XResult QueryWindow(XConnection& conn, Window window, WindowInfo* pInfo);

}  // namespace rkit
