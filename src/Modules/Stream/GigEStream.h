// Stream of one GigE Vision stream channel over the GigE Vision transport library. The library
// receives, reassembles and queues the frames; this object only translates: key parameters into
// the library's acquisition record, every operation to the library's per-channel entry, the
// library's frame record into the exported one, its stream exceptions to the dispatcher.
#pragma once

#include <atomic>
#include <string>

#include "Modules/LoadLibrary/GigEEntries.h"
#include "Modules/Stream/DeviceStream.h"

namespace nsTessaro {

class CGigEStream : public IDeviceStream {
  public:
    CGigEStream(const std::string& strLogTag, uint32_t nChannel);
    ~CGigEStream() override;
    CGigEStream(const CGigEStream&) = delete;
    CGigEStream& operator=(const CGigEStream&) = delete;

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
    // The library keeps its acquisition state itself.
    uint32_t SetAcquisitionState(uint32_t) override { return ZT_OK; }
    // The GigE Vision library takes no payload hints, and transfer statistics come through the
    // device.
    uint32_t UpdateStreamPayloadTimeout(uint32_t, float) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetPayloadSize(const DeviceKeyParams* pParams, uint64_t* pPayloadSize,
                            uint32_t* pAlignment) override;
    uint32_t RegisterBuffer(void* pAddress, uint64_t nLength, uint64_t nUserValue) override;
    uint32_t UnRegisterBuffer(void* pAddress) override;

    uint32_t GetChannel() const { return m_nChannel; }
    void* GetDevHandle() const { return m_hDevice.load(); }
    const std::string& GetLogTag() const { return m_strLogTag; }
    // The record handed to the library by the last StartAcquisition (zero before the first).
    ZT_GEV_STREAM_PARAM GetStreamParam() const;

  private:
    // Withdraws the trampoline from the library; once this returns the library no longer calls
    // it with this stream.
    void CancelLibraryExceptionCallback();

    const std::string m_strLogTag;
    const uint32_t m_nChannel;
    std::atomic<void*> m_hDevice{nullptr};
    // Handle under which the trampoline is registered with the library, null when none.
    std::atomic<void*> m_hExceptionHandle{nullptr};
    mutable CZTMutex m_paramLock;
    ZT_GEV_STREAM_PARAM m_stStreamParam;
};

}  // namespace nsTessaro
