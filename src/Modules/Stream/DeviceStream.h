// Transport stream of one stream channel; the grabbing engine owns one and reaches the
// transport only through it. Every operation has an answer here for a stream that does not
// offer it; the transport streams override what they do.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Base/Common.h"
#include "Modules/GenICam/PayloadTimeoutListener.h"
#include "Modules/Stream/DeviceKeyParams.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtFrameInfo.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

typedef struct _ZT_TS_NET_DETECT_INFO_ ZT_TS_NET_DETECT_INFO;

namespace nsTessaro {

class CExceptionDispatch;

class IDeviceStream : public IPayloadTimeoutListener {
  public:
    // How long a device reported lost may leave a sliced frame wait waiting.
    static constexpr uint32_t kLostCheckSliceMs = 100;

    virtual ~IDeviceStream() = default;
    virtual uint32_t SetDevHandle(void* /*hDevice*/) { return ZT_E_NOT_SUPPORTED; }
    // Forgets the exception dispatcher: the transport's records are no longer forwarded.
    virtual uint32_t Close() {
        DropExceptionTarget();
        return ZT_OK;
    }
    virtual uint32_t StartAcquisition(const DeviceKeyParams* /*pParams*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t StopAcquisition() { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* /*pFrame*/, uint32_t /*nTimeoutMs*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* /*pFrame*/) { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t ClearImageBuffer() { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t GetValidImageNum(uint32_t* /*pCount*/) { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t RegisterStreamExceptionCallBack(
        std::shared_ptr<CExceptionDispatch> /*pDispatch*/, const std::string& /*strSerialNumber*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t SetImageNodeNum(uint32_t /*nCount*/, bool /*bAddAsync*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t SetGrabStrategy(uint32_t /*nStrategy*/) { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t GetGrabStrategy(uint32_t* /*pStrategy*/) { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t SetOutputQueueSize(uint32_t /*nSize*/) { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t SetFastQuit(uint32_t /*nOn*/) { return ZT_OK; }
    virtual uint32_t SetAcquisitionState(uint32_t /*nState*/) { return ZT_OK; }
    uint32_t UpdateStreamPayloadTimeout(uint32_t /*nWidth*/, float /*fExposureTime*/) override {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO* /*pInfo*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t GetPayloadSize(const DeviceKeyParams* /*pParams*/, uint64_t* /*pPayloadSize*/,
                                    uint32_t* /*pAlignment*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t RegisterBuffer(void* /*pAddress*/, uint64_t /*nLength*/,
                                    uint64_t /*nUserValue*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t UnRegisterBuffer(void* /*pAddress*/) { return ZT_E_NOT_SUPPORTED; }

    // The device behind the stream was reported lost. The stream's waits end (a transport
    // whose wait cannot be interrupted looks at the mark between slices of it) and the engine
    // starts no new one until it opens the stream again and clears the mark. Any thread.
    // MarkDeviceLost is true for the call that set the mark.
    bool MarkDeviceLost() { return !m_bDeviceLost.exchange(true); }
    void ClearDeviceLost() { m_bDeviceLost.store(false); }
    bool IsDeviceLost() const { return m_bDeviceLost.load(); }

    // Installed with the transport, the stream as user value. Runs on a transport thread; the
    // record's first u32 is the exception code. Dropped without a stream or a dispatcher.
    static void ExceptionTrampoline(uint32_t* pRecord, void* pUser);

  protected:
    // A frame wait of a transport whose own wait ends only with a frame, its time-out or a
    // stop: handed to it in slices, so that a device reported lost meanwhile ends it.
    // wait(nSliceMs) is one transport wait, ZT_E_NO_DATA when the slice passed.
    template <class Wait>
    uint32_t WaitInSlices(uint32_t nTimeoutMs, Wait wait) {
        const double dStart = GetHighResTimeMs();
        uint32_t nLeft = nTimeoutMs;
        for (;;) {
            const uint32_t nSlice = nLeft < kLostCheckSliceMs ? nLeft : kLostCheckSliceMs;
            const uint32_t nRet = wait(nSlice);
            if (nRet != ZT_E_NO_DATA || nSlice == nLeft || IsDeviceLost()) {
                return nRet;
            }
            if (nTimeoutMs != ZT_INFINITE) {
                const double dElapsed = GetHighResTimeMs() - dStart;
                if (dElapsed >= static_cast<double>(nTimeoutMs)) {
                    return nRet;
                }
                nLeft = static_cast<uint32_t>(static_cast<double>(nTimeoutMs) - dElapsed);
            }
        }
    }

    // Called once the transport accepted the trampoline: from now on its records are forwarded
    // to pDispatch with this serial number and channel.
    void KeepExceptionTarget(std::shared_ptr<CExceptionDispatch> pDispatch,
                             const std::string& strSerialNumber, uint32_t nChannel);
    void DropExceptionTarget();

    // Guarded by m_exceptionLock, which the trampoline holds while it reads it: a Close or a new
    // registration on another thread waits for a forward in progress.
    std::shared_ptr<CExceptionDispatch> m_pExceptionDispatch;

  private:
    void ForwardException(uint32_t nCode);

    std::atomic<bool> m_bDeviceLost{false};
    CZTMutex m_exceptionLock;
    std::string m_strExceptionSerial;
    uint32_t m_nExceptionChannel = 0;
};

}  // namespace nsTessaro
