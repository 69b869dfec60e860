// Grabbing engine of one stream channel. Its address is the stream handle: the constructor
// registers it in the stream-handle registry, the destructor removes it; its device owns it.
// This holds the open/close and start/stop frame that the devices build on; frame delivery,
// threads and settings arrive with the acquisition subsystem.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Base/AddressQuarantine.h"
#include "Modules/Stream/DeviceKeyParams.h"
#include "Tessaro/ZtFrameInfo.h"
#include "Tessaro/ZtStreamCallbacks.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

class CStreamDevice;
class IDeviceStream;

class CStreamGrab {
public:
    CStreamGrab(CStreamDevice* pDevice, uint32_t nStreamIndex);
    virtual ~CStreamGrab();
    CStreamGrab(const CStreamGrab&) = delete;
    CStreamGrab& operator=(const CStreamGrab&) = delete;

    // A stream handle is this address: freed memory is held back like that of devices.
    static void* operator new(std::size_t nSize) { return QuarantineAlloc(nSize); }
    static void operator delete(void* pBlock, std::size_t nSize) {
        QuarantineFree(pBlock, nSize);
    }

    // Creates the transport stream by the device's layer type.
    uint32_t Init();
    // Gives the engine its transport stream (ownership passes); replaces an earlier one.
    void AttachStream(IDeviceStream* pStream);
    void DeInit();

    uint32_t Open();
    void Close();
    // bAcquisition: also run the camera's AcquisitionStart / AcquisitionStop.
    uint32_t StartGrabbing(bool bAcquisitionStart);
    uint32_t StopGrabbing(bool bAcquisitionStop);

    // ---- callbacks (receive thread) ----
    uint32_t RegisterImageCallBackEx(ImageCallBackEx pCallback, void* pUser);
    uint32_t RegisterImageCallBackEx2(ImageCallBackEx2 pCallback, void* pUser, bool bAutoFree);
    uint32_t RegisterImageCallBackExJava(ImageCallBackExJava pCallback, void* pUser);
    uint32_t RegisterImageCallback(ImageCallBack pCallback, void* pUser);
    uint32_t RegisterImageCallBackForRGB(ImageCallBackForRGB pCallback, void* pUser);
    uint32_t RegisterImageCallBackForBGR(ImageCallBackForBGR pCallback, void* pUser);
    uint32_t RegisterStreamExceptionCallBack(StreamExceptionCallBack pCallback, void* pUser);

    // ---- frame retrieval ----
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs);
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame);
    // nTimeoutMs 0xFFFFFFFF: no limit.
    uint32_t GetOneFrameTimeout(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                uint32_t nTimeoutMs);
    uint32_t GetOneFrame(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO_OBSOLETE* pFrameInfo);
    uint32_t GetImageForRGB(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                            uint32_t nTimeoutMs);
    uint32_t GetImageForBGR(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                            uint32_t nTimeoutMs);
    uint32_t ClearImageBuffer();
    uint32_t GetValidImageNum(uint32_t* pCount);

    // ---- stream settings ----
    uint32_t SetImageNodeNum(uint32_t nCount);
    uint32_t SetGrabStrategy(uint32_t nStrategy);
    uint32_t SetOutputQueueSize(uint32_t nSize);
    uint32_t GetPayloadSize(uint64_t* pPayloadSize, uint32_t* pAlignment);
    uint32_t RegisterBuffer(void* pBuffer, uint64_t nLength, void* pUser);
    uint32_t UnRegisterBuffer(void* pBuffer);
    uint32_t Display(void* hWnd);

    bool IsGrabbing() const { return m_bGrabbing.load(); }
    bool IsOpened() const { return m_bOpened.load(); }
    bool IsStopping() const { return m_bStopping.load(); }
    void SetAccessMode(uint32_t nMode) { m_nAccessMode.store(nMode); }
    void SetTransmissionType(uint32_t nType) { m_nTransmissionType.store(nType); }
    uint32_t GetStreamIndex() const { return m_nStreamIndex; }
    CStreamDevice* GetDevice() const { return m_pDevice; }

private:
    const char* Tag() const { return m_strLogTag.c_str(); }

    CStreamDevice* m_pDevice;
    uint32_t m_nStreamIndex;
    std::unique_ptr<IDeviceStream> m_pDevStream;
    std::atomic<bool> m_bOpened{false};
    std::atomic<bool> m_bGrabbing{false};
    std::atomic<bool> m_bStopping{false};
    CZTMutex m_mainLock;
    std::string m_strLogTag;
    std::atomic<uint32_t> m_nAccessMode{1};
    std::atomic<uint32_t> m_nTransmissionType{0};
    DeviceKeyParams m_stDeviceKeyParams{};
};

}  // namespace nsTessaro
