// A device for the pipe server in tests: registers are a block of memory, the descriptions
// fixed texts, event switches are recorded. Accesses outside the block answer
// ZT_E_INVALID_PARAM, as a camera refuses an unmapped address.
#pragma once

#include <string.h>

#include <mutex>
#include <string>
#include <vector>

#include "Modules/Pipe/PipeRequestHandler.h"
#include "Tessaro/ZtErrorCode.h"

namespace tessaro_test {

inline const char* RamGenICamXml() {
    return "<RegisterDescription ModelName=\"Ram\"/>";
}
inline const char* RamDebugXml() {
    return "<RegisterDescription ModelName=\"RamDebug\"/>";
}

// One mutex guards both the memory and the event list, so a server thread can call in while a test
// reads the events. The two descriptions are constants and need no lock.
class RamPipeHandler : public nsTessaro::IPipeRequestHandler {
  public:
    // The block starts zeroed; the default size accepts addresses 0 to 0xFFFF.
    explicit RamPipeHandler(size_t nSize = 0x10000) : m_mem(nSize, 0) {}

    uint32_t PipeReadMemory(void* pBuffer, uint32_t nAddress, uint32_t nLength) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!InRange(nAddress, nLength))
            return ZT_E_INVALID_PARAM;
        memcpy(pBuffer, m_mem.data() + nAddress, nLength);
        return 0;
    }
    uint32_t PipeWriteMemory(const void* pData, uint32_t nAddress, uint32_t nLength) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!InRange(nAddress, nLength))
            return ZT_E_INVALID_PARAM;
        memcpy(m_mem.data() + nAddress, pData, nLength);
        return 0;
    }
    uint32_t PipeGetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) override {
        return Text(RamGenICamXml(), pBuffer, nSize, pLength);
    }
    uint32_t PipeGetDebugXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) override {
        return Text(RamDebugXml(), pBuffer, nSize, pLength);
    }
    uint32_t PipeUpdateEventInfo(uint32_t nSubType, const char* pEventName) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // Sub type 3 with the name "X" is kept as "3:X". A null name is replaced by a text,
        // because building a string from a null pointer is undefined.
        m_events.push_back(std::to_string(nSubType) + ":" + (pEventName ? pEventName : "(null)"));
        return 0;
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }

  private:
    bool InRange(uint32_t nAddress, uint32_t nLength) const {
        // The sum is taken in 64 bits: with the default block, address 0xFFFFFFFF and length 2
        // give 0x100000001 and are refused, while a 32-bit sum would wrap to 1 and pass. A zero
        // length exactly at the block's end is accepted.
        return static_cast<uint64_t>(nAddress) + nLength <= m_mem.size();
    }
    // Copies the text without its terminator and reports that length. When the buffer is too
    // small, neither the buffer nor the length is touched.
    static uint32_t Text(const char* pText, void* pBuffer, uint32_t nSize, uint32_t* pLength) {
        uint32_t n = static_cast<uint32_t>(strlen(pText));
        if (n > nSize)
            return ZT_E_BUFFER_TOO_SMALL;
        memcpy(pBuffer, pText, n);
        *pLength = n;
        return 0;
    }

    std::mutex m_lock;
    std::vector<uint8_t> m_mem;
    std::vector<std::string> m_events;
};

}  // namespace tessaro_test
