#include "XConnection.h"

#include "BoundedOpen.h"

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace rkit {
namespace {

// The live connections of this library and the handlers found in place when ours went in.
struct Registry {
    std::mutex lock;
    std::vector<XConnection*> live;
    bool bInstalled = false;
    XErrorHandler pPrevError = nullptr;  // null: Xlib's default, which ends the process
    XIOErrorHandler pPrevIOError = nullptr;
};

// Never destroyed: X errors can still arrive while the process exits.
Registry& R() {
    static Registry* s_pRegistry = new Registry;
    return *s_pRegistry;
}

// Under the registry lock, so that a connection being destroyed is never touched.
XConnection* FindLocked(Display* pDisplay) {
    auto& live = R().live;
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if ((*it)->Get() == pDisplay)
            return *it;
    return nullptr;
}

int OnError(Display* pDisplay, XErrorEvent* pEvent) {
    XErrorHandler pPrev;
    {
        std::lock_guard<std::mutex> guard(R().lock);
        if (XConnection* pConn = FindLocked(pDisplay)) {
            pConn->RecordError(pEvent->error_code);
            return 0;
        }
        pPrev = R().pPrevError;
    }
    if (pPrev != nullptr)
        return pPrev(pDisplay, pEvent);
    // Not one of ours and nobody else handles it: report it instead of ending the process.
    char text[160] = {};
    XGetErrorText(pDisplay, pEvent->error_code, text, sizeof(text) - 1);
    fprintf(stderr, "X error: %s (request %u.%u, resource 0x%lx)\n", text, pEvent->request_code,
            pEvent->minor_code, pEvent->resourceid);
    return 0;
}

int OnIOError(Display* pDisplay) {
    XIOErrorHandler pPrev;
    {
        std::lock_guard<std::mutex> guard(R().lock);
        if (XConnection* pConn = FindLocked(pDisplay)) {
            pConn->MarkLost();
            return 0;
        }
        pPrev = R().pPrevIOError;
    }
    // Another connection's loss is its owner's business, as it was before we came.
    return pPrev != nullptr ? pPrev(pDisplay) : 0;
}

// Xlib ends the process after the I/O error handler unless the connection has an exit handler
// that returns.
void OnIOErrorExit(Display* pDisplay, void*) {
    std::lock_guard<std::mutex> guard(R().lock);
    if (XConnection* pConn = FindLocked(pDisplay))
        pConn->MarkLost();
}

void InstallHandlersLocked() {
    Registry& r = R();
    if (r.bInstalled)
        return;
    // Putting the default back tells its address, so that a default found in place is known.
    XErrorHandler pCurrent = XSetErrorHandler(nullptr);
    XErrorHandler pDefault = XSetErrorHandler(&OnError);
    r.pPrevError = (pCurrent == pDefault) ? nullptr : pCurrent;
    r.pPrevIOError = XSetIOErrorHandler(&OnIOError);
    r.bInstalled = true;
}

// Each connection attempt is given up after this long.
constexpr std::chrono::seconds kConnectLimit{5};

}  // namespace

std::unique_ptr<XConnection> XConnection::Open() {
    {
        std::lock_guard<std::mutex> guard(R().lock);
        InstallHandlersLocked();
    }
    // A server busy accepting other clients turns connections away for a moment (the error
    // that says so does not reliably survive Xlib's clean-up), or leaves one unanswered: a few
    // tries, each bounded, so a stalled server gives a status instead of a hang.
    Display* pDisplay = OpenDisplayWithin(kConnectLimit);
    for (int i = 0; i < 5 && pDisplay == nullptr; ++i) {
        usleep(20 * 1000);
        pDisplay = OpenDisplayWithin(kConnectLimit);
    }
    if (pDisplay == nullptr)
        return nullptr;
    std::unique_ptr<XConnection> pConn(new XConnection(pDisplay));
    {
        std::lock_guard<std::mutex> guard(R().lock);
        R().live.push_back(pConn.get());
    }
    XSetIOErrorExitHandler(pDisplay, &OnIOErrorExit, nullptr);
    return pConn;
}

XConnection::~XConnection() {
    // Closing still talks to the server: stay registered until it is done.
    XCloseDisplay(m_pDisplay);
    std::lock_guard<std::mutex> guard(R().lock);
    auto& live = R().live;
    for (auto it = live.begin(); it != live.end(); ++it) {
        if (*it == this) {
            live.erase(it);
            break;
        }
    }
}

void XConnection::BeginTrap() {
    m_nFirstError.store(0, std::memory_order_release);
}

void XConnection::RecordError(int nCode) {
    int nNone = 0;
    m_nFirstError.compare_exchange_strong(nNone, nCode, std::memory_order_acq_rel);
}

XResult XConnection::Finish() {
    if (!Lost())
        XSync(m_pDisplay, False);
    if (Lost())
        return XResult::kLost;
    return FirstError() != 0 ? XResult::kError : XResult::kOk;
}

XResult QueryWindow(XConnection& conn, Window window, WindowInfo* pInfo) {
    if (conn.Lost())
        return XResult::kLost;
    conn.BeginTrap();
    XWindowAttributes attr = {};
    Status nOk = XGetWindowAttributes(conn.Get(), window, &attr);
    if (conn.Lost())
        return XResult::kLost;
    if (nOk == 0 || conn.FirstError() != 0)
        return XResult::kError;
    pInfo->nWidth = attr.width;
    pInfo->nHeight = attr.height;
    pInfo->nDepth = attr.depth;
    pInfo->pVisual = attr.visual;
    pInfo->nScreen = XScreenNumberOfScreen(attr.screen);
    return XResult::kOk;
}

}  // namespace rkit
