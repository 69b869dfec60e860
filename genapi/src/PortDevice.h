// The aravis device that the engine reads and writes through: it forwards every register and
// memory access to the connected port. No exception leaves its C entry points: a port failure
// becomes a GError carrying the status, and what the port threw is kept so that the node
// operation can throw it again unchanged once the engine has returned.
#pragma once

#include <arv.h>

#include <exception>
#include <string>

#include "genapi/Port.h"

namespace GenApi::detail {

struct CPortBridge {
    IPort* m_pPort = nullptr;
    std::exception_ptr m_pFault;  // first failure of the port during the running engine call
};

GQuark PortErrorQuark();

// A new device (one reference, released with g_object_unref) serving the engine 'pGc'.
ArvDevice* NewPortDevice(CPortBridge* pBridge);
void SetPortDeviceEngine(ArvDevice* pDevice, ArvGc* pGc);

// One call into the engine. Check() throws what the port threw during the call, else the
// exception that matches the engine's GError; a port failure that the engine swallowed is
// still reported.
class CEngineCall {
  public:
    explicit CEngineCall(CPortBridge& bridge) : m_bridge(bridge) { m_bridge.m_pFault = nullptr; }
    ~CEngineCall() {
        if (m_pError)
            g_error_free(m_pError);
    }
    CEngineCall(const CEngineCall&) = delete;
    CEngineCall& operator=(const CEngineCall&) = delete;
    GError** Out() { return &m_pError; }
    void Check();

  private:
    CPortBridge& m_bridge;
    GError* m_pError = nullptr;
};

[[noreturn]] void ThrowForError(const GError* pError);

}  // namespace GenApi::detail
