// What a device shares with a debug tool through its pipe server. The server calls these on
// its own thread, one request at a time; the device takes its own locks inside them. The
// server bounds every length before the call: a handler is never given more than its buffer
// or the data that arrived holds.
#pragma once

#include <stdint.h>

namespace nsTessaro {

class IPipeRequestHandler {
  public:
    virtual ~IPipeRequestHandler() = default;
    // Fills nLength bytes of register data; the status travels to the debug tool.
    virtual uint32_t PipeReadMemory(void* pBuffer, uint32_t nAddress, uint32_t nLength) = 0;
    virtual uint32_t PipeWriteMemory(const void* pData, uint32_t nAddress, uint32_t nLength) = 0;
    // The device description, at most nSize bytes; *pLength = bytes written. A device
    // without one answers 0 with no payload.
    virtual uint32_t PipeGetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) {
        (void)pBuffer;
        (void)nSize;
        *pLength = 0;
        return 0;
    }
    virtual uint32_t PipeGetDebugXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) {
        (void)pBuffer;
        (void)nSize;
        *pLength = 0;
        return 0;
    }
    // Event forwarding switched: sub types 3 and 4 with an event name, 5 and 6 with null.
    virtual uint32_t PipeUpdateEventInfo(uint32_t nSubType, const char* pEventName) {
        (void)nSubType;
        (void)pEventName;
        return 0;
    }
};

}  // namespace nsTessaro
