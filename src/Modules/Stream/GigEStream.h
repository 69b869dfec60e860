// Stream of one GigE Vision stream channel over the GigE Vision transport library. Holds what
// every later operation needs (library handle, channel, log context); the frame path over the
// library's per-channel entries is added on top of this.
#pragma once

#include <atomic>
#include <string>

#include "Modules/Stream/DeviceStream.h"

namespace nsTessaro {

class CGigEStream : public IDeviceStream {
public:
    CGigEStream(const std::string& strLogTag, uint32_t nChannel)
        : m_strLogTag(strLogTag), m_nChannel(nChannel) {}

    uint32_t SetDevHandle(void* hDevice) override {
        m_hDevice.store(hDevice);
        return ZT_OK;
    }
    // Refused without a library handle; the transport work is not offered yet.
    uint32_t StartAcquisition(const DeviceKeyParams*) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t GetPayloadSize(const DeviceKeyParams*, uint64_t*, uint32_t*) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    uint32_t RegisterBuffer(void*, uint64_t, uint64_t) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t UnRegisterBuffer(void*) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    // The GigE Vision library has no transfer statistics of this form and takes no payload hints.
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t UpdateStreamPayloadTimeout(uint32_t, float) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t SetAcquisitionState(uint32_t) override { return ZT_OK; }

    uint32_t GetChannel() const { return m_nChannel; }
    void* GetDevHandle() const { return m_hDevice.load(); }
    const std::string& GetLogTag() const { return m_strLogTag; }

private:
    uint32_t HandleOr(uint32_t nStatus) const {
        return m_hDevice.load() == nullptr ? ZT_E_BAD_STATE : nStatus;
    }

    std::string m_strLogTag;
    uint32_t m_nChannel;
    std::atomic<void*> m_hDevice{nullptr};
};

}  // namespace nsTessaro
