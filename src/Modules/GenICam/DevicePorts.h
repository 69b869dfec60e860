// The five register ports: GigE Vision, USB3 Vision and Camera Link transport libraries, a
// GenTL producer's port, and the debug pipe to the process that owns the camera.
#pragma once

#include <atomic>
#include <cstdint>

#include "Modules/GenICam/PipeRegisterClient.h"
#include "Modules/GenICam/TransportLayer.h"

namespace nsTessaro {

// Told by a port that its transport reported the device lost: once per connection, on the
// thread that noticed it (a transport thread or a caller's), with no lock of the port held.
class IDeviceLossListener {
  public:
    virtual void OnDeviceLost() = 0;

  protected:
    ~IDeviceLossListener() = default;
};

// GigE Vision registers are big-endian 32-bit words; ZT_GEV_ReadReg hands them over as a host
// number, so short reads are swapped back into wire order before GenApi sees them.
// Once the device is marked lost (by the owner on the library's word, or here when a failed
// access finds the library no longer connected) every access fails at once with ZT_E_COMM
// instead of waiting out the control channel's time-out, until SetHandle brings a new
// connection. The listener is the owner's and outlives the port's use.
class CGigEDevicePort : public CTransportLayer {
  public:
    explicit CGigEDevicePort(IDeviceLossListener* pListener = nullptr) : m_pListener(pListener) {}

    uint32_t SetHandle(void* hHandle);
    uint32_t ResetHandle();
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override;
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override;
    uint32_t ReadMemDirect(void* pBuffer, int64_t nAddress, int64_t nLength) override;

    void MarkDeviceLost();
    bool IsDeviceLost() const { return m_bLost.load(); }

  private:
    // The handle to use, or null with the status to answer (ZT_E_BAD_STATE, ZT_E_COMM).
    void* Usable(uint32_t* pStatus) const;
    // A failed access whose connection the library has given up marks the device lost.
    uint32_t Checked(void* hHandle, uint32_t nStatus);

    IDeviceLossListener* const m_pListener;
    std::atomic<void*> m_hHandle{nullptr};
    std::atomic<bool> m_bLost{false};
};

// A port over one transport handle, read and written through the transport's two entries.
// ResetHandle lets an owner that closes its transport keep a later access from reaching a
// closed handle: without a handle every access answers ZT_E_BAD_STATE.
class CHandleDevicePort : public CTransportLayer {
  public:
    using ReadEntry = uint32_t (*)(void*, void*, uint64_t, uint64_t);
    using WriteEntry = uint32_t (*)(void*, const void*, uint64_t, uint64_t);

    uint32_t SetHandle(void* hHandle);
    uint32_t ResetHandle();

  protected:
    uint32_t ReadThrough(ReadEntry pRead, void* pBuffer, int64_t nAddress, int64_t nLength);
    uint32_t WriteThrough(WriteEntry pWrite, const void* pBuffer, int64_t nAddress,
                          int64_t nLength);

  private:
    std::atomic<void*> m_hHandle{nullptr};
};

class CU3VDevicePort : public CHandleDevicePort {
  public:
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override;
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override;
};

class CCamLDevicePort : public CHandleDevicePort {
  public:
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override;
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override;
};

class CGenTLDevicePort : public CTransportLayer {
  public:
    static constexpr uint32_t kNoProducer = 0xFFFFFFFFu;

    uint32_t SetHandle(uint32_t nCtiIndex, void* hPort);
    uint32_t ResetHandle();
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override;
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override;
    // The producer's port keeps no cache: every read reaches the camera.
    uint32_t ReadMemDirect(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        return ReadMem(pBuffer, nAddress, nLength);
    }

  private:
    // Both change together under the owner's lock; atomics keep a racing reader defined.
    std::atomic<uint32_t> m_nCtiIndex{kNoProducer};
    std::atomic<void*> m_hPort{nullptr};
};

// Register access over the debug pipe; the pipe client is the debug device's, not owned.
class CDebugDevicePort : public CTransportLayer {
  public:
    uint32_t SetHandle(IPipeRegisterClient* pClient);
    uint32_t ResetHandle();
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override;
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override;

  private:
    std::atomic<IPipeRegisterClient*> m_pClient{nullptr};
};

}  // namespace nsTessaro
