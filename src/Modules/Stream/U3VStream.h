// Stream of a USB3 Vision camera over the USB3 Vision transport library. Every operation but
// StopAcquisition and SetAcquisitionState needs the library handle; the frame path over the
// library is added on top of this.
#pragma once

#include <atomic>
#include <string>

#include "Modules/Stream/DeviceStream.h"

namespace nsTessaro {

class CU3VStream : public IDeviceStream {
  public:
    explicit CU3VStream(const std::string& strLogTag) : m_strLogTag(strLogTag) {}

    uint32_t SetDevHandle(void* hDevice) override {
        m_hDevice.store(hDevice);
        return ZT_OK;
    }
    uint32_t StartAcquisition(const DeviceKeyParams*) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT*, uint32_t) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT*) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t ClearImageBuffer() override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t GetValidImageNum(uint32_t*) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t RegisterStreamExceptionCallBack(std::shared_ptr<CExceptionDispatch>,
                                             const std::string&) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    uint32_t SetImageNodeNum(uint32_t, bool) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t SetGrabStrategy(uint32_t) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t GetGrabStrategy(uint32_t*) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t SetOutputQueueSize(uint32_t) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t SetFastQuit(uint32_t) override { return HandleOr(ZT_E_NOT_SUPPORTED); }
    uint32_t UpdateStreamPayloadTimeout(uint32_t, float) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    // No transfer statistics: the grabbing engine never asks a USB3 Vision stream for them.
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO*) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    uint32_t GetPayloadSize(const DeviceKeyParams*, uint64_t*, uint32_t*) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    uint32_t RegisterBuffer(void*, uint64_t, uint64_t) override {
        return HandleOr(ZT_E_NOT_SUPPORTED);
    }
    uint32_t UnRegisterBuffer(void*) override { return HandleOr(ZT_E_NOT_SUPPORTED); }

    void* GetDevHandle() const { return m_hDevice.load(); }
    const std::string& GetLogTag() const { return m_strLogTag; }

  private:
    uint32_t HandleOr(uint32_t nStatus) const {
        return m_hDevice.load() == nullptr ? ZT_E_BAD_STATE : nStatus;
    }

    std::string m_strLogTag;
    std::atomic<void*> m_hDevice{nullptr};
};

}  // namespace nsTessaro
