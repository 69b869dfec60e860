// The register requests of the debug pipe as the debug port needs them. The pipe client of
// the debug device implements them (request main type 2, sub types 1 and 2).
#pragma once

#include <cstdint>

namespace nsTessaro {

class IPipeRegisterClient {
  public:
    virtual ~IPipeRegisterClient() = default;
    // Status of the answer; at most nLength bytes reach the buffer.
    virtual uint32_t PIPE_ReadMem(void* pBuffer, uint64_t nAddress, uint64_t nLength) = 0;
    virtual uint32_t PIPE_WriteMem(const void* pBuffer, uint64_t nAddress, uint64_t nLength) = 0;
};

}  // namespace nsTessaro
