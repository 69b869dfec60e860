// Register ports: the GenApi port through which a node map reaches a device's registers, and
// the direct register calls of the library's own code. A port owns nothing; its handle belongs
// to the owner that opened the transport.
#pragma once

#include <cstdint>

#include <genapi/Port.h>

namespace nsTessaro {

class CTransportLayer : public GenApi::IPort {
  public:
    ~CTransportLayer() override = default;

    // Node-map side: a nonzero status of ReadMem/WriteMem is thrown as a u32.
    void Read(void* pBuffer, int64_t nAddress, int64_t nLength) override;
    void Write(const void* pBuffer, int64_t nAddress, int64_t nLength) override;
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }

    // Direct callers: statuses, never exceptions.
    virtual uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) = 0;
    virtual uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) = 0;
    // Memory read that skips the register path; only the GigE port has one.
    virtual uint32_t ReadMemDirect(void* pBuffer, int64_t nAddress, int64_t nLength);
};

}  // namespace nsTessaro
