// What a camera held by this process shares with a debug tool in another process: its pipe
// server, started and stopped by the debug manager, and the answers to the tool's requests
// (registers and memory through the device's port, the description the device holds, the
// event switches where the device forwards events).
//
// Ownership: a member of the device; it owns its pipe server, whose thread it joins before it
// goes. The source (the device) outlives it.
// Locks: none of its own. StartTransDebug and StopTransDebug are called one at a time: by the
// debug manager under its transition lock while the device is listed, and by the close after
// the device left the list (so no transition can reach it any more). The handlers run on the
// pipe server's thread and take no device lock: StopTransDebug joins that thread while the
// close holds the device lock. They need none: the thread runs only between the end of an open
// and the start of the close, while the port and the description stay as the open left them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Pipe/PipeRequestHandler.h"
#include "Modules/Pipe/PipeServer.h"
#include "Modules/System/DebugTransfer.h"

namespace nsTessaro {

class CTransportLayer;
struct XmlURLInfo;

// The device's side of its share. Every call but ShareTag comes from the pipe server's thread
// and must not take the device lock (see above).
class IDebugShareSource {
  public:
    virtual ~IDebugShareSource() = default;
    // The log tag.
    virtual std::string ShareTag() = 0;
    // "model(serial)" with the serial number the debug manager lists the camera under: the
    // pipe is named after it, and a tool finds the camera by it.
    virtual std::string ShareOwnerName() { return ShareTag(); }
    virtual CTransportLayer* SharePort() = 0;
    // The description the open loaded, unzipped; ZT_E_NOT_SUPPORTED where the device serves
    // only the one in its memory.
    virtual uint32_t ShareGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength);
    // Where the camera's memory keeps the debug description, read afresh for every request;
    // ZT_E_NOT_SUPPORTED: the debug request is answered with the loaded description.
    virtual uint32_t ShareDebugXmlURL(XmlURLInfo* pInfo);
    // The subtype is checked already; events go to the event pipe of the process nToolPid.
    virtual uint32_t ShareEventInfo(uint32_t nSubType, const char* pEventName, uint32_t nToolPid);
    // The forwarding the tool switched on, ended with the sharing.
    virtual void StopShareEvents() {}
};

class CDebugShare final : public IDebugTransfer, public IPipeRequestHandler {
  public:
    explicit CDebugShare(IDebugShareSource& source) : m_source(source), m_server(this) {}
    ~CDebugShare() override;
    CDebugShare(const CDebugShare&) = delete;
    CDebugShare& operator=(const CDebugShare&) = delete;

    // IDebugTransfer: ZT_E_BAD_STATE for a second start or a stop without a start.
    uint32_t StartTransDebug() override;
    uint32_t StopTransDebug() override;

    // IPipeRequestHandler (the server bounds every length first).
    uint32_t PipeReadMemory(void* pBuffer, uint32_t nAddress, uint32_t nLength) override;
    uint32_t PipeWriteMemory(const void* pData, uint32_t nAddress, uint32_t nLength) override;
    uint32_t PipeGetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) override;
    uint32_t PipeGetDebugXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) override;
    uint32_t PipeUpdateEventInfo(uint32_t nSubType, const char* pEventName) override;

  private:
    IDebugShareSource& m_source;
    // The raw debug description as the camera keeps it: the pipe thread's own, made on first use.
    std::unique_ptr<uint8_t[]> m_pDebugRead;
    CPipeServer m_server;
    std::atomic<bool> m_bStarted{false};
};

}  // namespace nsTessaro
