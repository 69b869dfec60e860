// The port through which a node map reaches the device's registers and memory.
#pragma once

#include <cstdint>

#include "genapi/Types.h"

namespace GenApi {

// Implemented by the owner. Read and Write report a failure by throwing; the node map lets
// whatever was thrown reach the caller of the node operation unchanged (the library's ports
// throw their status as an integer). Bytes travel as they are: the description says how a
// register's bytes are ordered.
class IPort {
  public:
    virtual ~IPort() = default;
    virtual void Read(void* pBuffer, int64_t nAddress, int64_t nLength) = 0;
    virtual void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) = 0;
    virtual EAccessMode GetAccessMode() const { return RW; }
};

}  // namespace GenApi
