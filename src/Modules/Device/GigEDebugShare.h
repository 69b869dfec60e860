// What a GigE Vision camera held by this process shares with a debug tool in another process:
// its pipe server, started and stopped by the debug manager, and the answers to the tool's
// requests (registers and memory through the device's port, the description the device holds,
// the event switches).
//
// Ownership: a member of the device; it owns its pipe server, whose thread it joins before it
// goes. The port and the description belong to the device.
// Locks: none of its own. StartTransDebug and StopTransDebug are called one at a time: by the
// debug manager under its transition lock while the device is listed, and by the close after
// the device left the list (so no transition can reach it any more). The handlers run on the
// pipe server's thread and take no device lock: StopTransDebug joins that thread while the
// close holds the device lock. They need none: the thread runs only between the end of an open
// and the start of the close, while the port and the description stay as the open left them.
#pragma once

#include <atomic>
#include <cstdint>

#include "Modules/Pipe/PipeRequestHandler.h"
#include "Modules/Pipe/PipeServer.h"
#include "Modules/System/DebugTransfer.h"

namespace nsTessaro {

class CGigEDevice;

class CGigEDebugShare final : public IDebugTransfer, public IPipeRequestHandler {
  public:
    explicit CGigEDebugShare(CGigEDevice& device) : m_dev(device), m_server(this) {}
    ~CGigEDebugShare() override;
    CGigEDebugShare(const CGigEDebugShare&) = delete;
    CGigEDebugShare& operator=(const CGigEDebugShare&) = delete;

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
    CGigEDevice& m_dev;
    CPipeServer m_server;
    std::atomic<bool> m_bStarted{false};
};

}  // namespace nsTessaro
