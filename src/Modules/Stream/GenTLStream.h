// Stream of a device reached through a GenTL producer. The queue settings of the transport
// libraries have no GenTL counterpart; the buffer pool and frame assembly are added on top.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Modules/Stream/DeviceStream.h"

namespace nsTessaro {

class CGenICam;

class CGenTLStream : public IDeviceStream {
public:
    CGenTLStream(int32_t nProducerIndex, const std::string& strLogTag, uint32_t nTLayerType)
        : m_nProducerIndex(nProducerIndex), m_strLogTag(strLogTag), m_nTLayerType(nTLayerType) {}

    uint32_t SetDevHandle(void* hDevice) override {
        m_hDevice.store(hDevice);
        return ZT_OK;
    }
    uint32_t SetGrabStrategy(uint32_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetGrabStrategy(uint32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t SetOutputQueueSize(uint32_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t SetFastQuit(uint32_t) override { return ZT_OK; }
    uint32_t SetAcquisitionState(uint32_t) override { return ZT_OK; }
    uint32_t UpdateStreamPayloadTimeout(uint32_t, float) override { return ZT_E_NOT_SUPPORTED; }

    // The device's node access, for the stream's node reads.
    void SetGenICam(CGenICam* pGenICam) { m_pGenICam.store(pGenICam); }
    CGenICam* GetGenICam() const { return m_pGenICam.load(); }
    int32_t GetProducerIndex() const { return m_nProducerIndex; }
    uint32_t GetTLayerType() const { return m_nTLayerType; }
    void* GetDevHandle() const { return m_hDevice.load(); }
    const std::string& GetLogTag() const { return m_strLogTag; }

private:
    int32_t m_nProducerIndex;
    std::string m_strLogTag;
    uint32_t m_nTLayerType;
    std::atomic<void*> m_hDevice{nullptr};
    std::atomic<CGenICam*> m_pGenICam{nullptr};
};

}  // namespace nsTessaro
