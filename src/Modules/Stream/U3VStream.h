// Stream of a USB3 Vision camera over the USB3 Vision transport library. The library holds the
// buffers and queues; this object forwards every operation with the library handle, turns the
// library's frame record into the exported one, forwards stream exceptions and keeps the
// library's payload time-out in step with the exposure and width of line-scan cameras.
//
// Ownership: owned by the grabbing engine; the handle is the device's.
// Locks: m_paramLock guards the key parameters kept from StartAcquisition to StopAcquisition,
// read by UpdateStreamPayloadTimeout on the thread that writes Width or ExposureTime; it is a
// leaf (no library call runs under it). The handle is atomic.
#pragma once

#include <atomic>
#include <string>

#include "Modules/Stream/DeviceStream.h"

namespace nsTessaro {

class CU3VStream : public IDeviceStream {
  public:
    explicit CU3VStream(const std::string& strLogTag);
    ~CU3VStream() override;
    CU3VStream(const CU3VStream&) = delete;
    CU3VStream& operator=(const CU3VStream&) = delete;

    uint32_t SetDevHandle(void* hDevice) override;
    uint32_t Close() override;
    uint32_t StartAcquisition(const DeviceKeyParams* pParams) override;
    uint32_t StopAcquisition() override;
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) override;
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) override;
    uint32_t ClearImageBuffer() override;
    uint32_t GetValidImageNum(uint32_t* pCount) override;
    uint32_t RegisterStreamExceptionCallBack(std::shared_ptr<CExceptionDispatch> pDispatch,
                                             const std::string& strSerialNumber) override;
    uint32_t SetImageNodeNum(uint32_t nCount, bool bAddAsync) override;
    uint32_t SetGrabStrategy(uint32_t nStrategy) override;
    uint32_t GetGrabStrategy(uint32_t* pStrategy) override;
    uint32_t SetOutputQueueSize(uint32_t nSize) override;
    uint32_t SetFastQuit(uint32_t nOn) override;
    uint32_t SetAcquisitionState(uint32_t nState) override;
    // Line scan: twice the time one transfer takes at the exposure and width (a 0 argument
    // takes the kept value); raised only. Area scan: the camera's ReadoutFot when it has one.
    uint32_t UpdateStreamPayloadTimeout(uint32_t nWidth, float fExposureTime) override;
    // Transfer statistics come through the device.
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetPayloadSize(const DeviceKeyParams* pParams, uint64_t* pPayloadSize,
                            uint32_t* pAlignment) override;
    uint32_t RegisterBuffer(void* pAddress, uint64_t nLength, uint64_t nUserValue) override;
    uint32_t UnRegisterBuffer(void* pAddress) override;

    void* GetDevHandle() const { return m_hDevice.load(); }
    const std::string& GetLogTag() const { return m_strLogTag; }
    // The key parameters of the last StartAcquisition; zero outside a grab.
    DeviceKeyParams GetKeptParams() const;

  private:
    // Withdraws the trampoline from the library; once back the library no longer calls it
    // with this stream.
    void CancelLibraryExceptionCallback();

    const std::string m_strLogTag;
    std::atomic<void*> m_hDevice{nullptr};
    std::atomic<void*> m_hExceptionHandle{nullptr};
    mutable CZTMutex m_paramLock;
    DeviceKeyParams m_stKept;
};

}  // namespace nsTessaro
