// Transport stream of one stream channel; the grabbing engine owns one and reaches the
// transport only through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Stream/DeviceKeyParams.h"

typedef struct _ZT_TS_FRAME_OUT_ ZT_TS_FRAME_OUT;
typedef struct _ZT_TS_NET_DETECT_INFO_ ZT_TS_NET_DETECT_INFO;

namespace nsTessaro {

class CExceptionDispatch;

class IDeviceStream {
public:
    virtual ~IDeviceStream() = default;
    virtual uint32_t SetDevHandle(void* hDevice) = 0;
    virtual uint32_t Close() = 0;
    virtual uint32_t StartAcquisition(const DeviceKeyParams* pParams) = 0;
    virtual uint32_t StopAcquisition() = 0;
    virtual uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) = 0;
    virtual uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) = 0;
    virtual uint32_t ClearImageBuffer() = 0;
    virtual uint32_t GetValidImageNum(uint32_t* pCount) = 0;
    virtual uint32_t RegisterStreamExceptionCallBack(std::shared_ptr<CExceptionDispatch> pDispatch,
                                                     const std::string& strSerialNumber) = 0;
    virtual uint32_t SetImageNodeNum(uint32_t nCount, bool bAddAsync) = 0;
    virtual uint32_t SetGrabStrategy(uint32_t nStrategy) = 0;
    virtual uint32_t GetGrabStrategy(uint32_t* pStrategy) = 0;
    virtual uint32_t SetOutputQueueSize(uint32_t nSize) = 0;
    virtual uint32_t SetFastQuit(uint32_t nOn) = 0;
    virtual uint32_t SetAcquisitionState(uint32_t nState) = 0;
    virtual uint32_t UpdateStreamPayloadTimeout(uint32_t nWidth, float fExposureTime) = 0;
    virtual uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO* pInfo) = 0;
    virtual uint32_t GetPayloadSize(const DeviceKeyParams* pParams, uint64_t* pPayloadSize,
                                    uint32_t* pAlignment) = 0;
    virtual uint32_t RegisterBuffer(void* pAddress, uint64_t nLength, uint64_t nUserValue) = 0;
    virtual uint32_t UnRegisterBuffer(void* pAddress) = 0;

protected:
    std::shared_ptr<CExceptionDispatch> m_pExceptionDispatch;
};

}  // namespace nsTessaro
