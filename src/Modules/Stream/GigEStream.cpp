/*
 * Passes stream operations to the library's per-channel entries, each addressed by the device
 * handle and the channel number. The handle comes from SetDevHandle, which must run before a
 * start, and each call loads it anew from an atomic. StartAcquisition translates the key
 * parameters on the way in and keeps the resulting record under m_paramLock, while GetImageBuffer
 * translates the frame record on the way out. The exception callback has its own state:
 * m_hExceptionHandle remembers the handle it was registered under, so that Close, the destructor
 * or a later registration can withdraw it from that same handle.
 */
#include "Modules/Stream/GigEStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/Stream/GigEStreamRecords.h"
#include "platform/ZtOs.h"
#include "log/ZtLog.h"

namespace nsTessaro {

CGigEStream::CGigEStream(const std::string& strLogTag, uint32_t nChannel)
    : m_strLogTag(strLogTag), m_nChannel(nChannel) {
    // The member has no initialiser in the class, so without this GetStreamParam would copy
    // indeterminate bytes before the first start.
    std::memset(&m_stStreamParam, 0, sizeof(m_stStreamParam));
}

// After an earlier Close the remembered handle is already null, and the withdrawal here makes no
// library call.
CGigEStream::~CGigEStream() {
    // The library must not call the trampoline with a stream that is gone.
    CancelLibraryExceptionCallback();
}

// Stores the handle and nothing more. An exception callback registered under the previous handle
// stays there until the next registration or Close. Null is accepted too; StartAcquisition,
// GetPayloadSize and the buffer registration calls then answer ZT_E_BAD_STATE.
uint32_t CGigEStream::SetDevHandle(void* hDevice) {
    m_hDevice.store(hDevice);
    return ZT_OK;
}

// The callback is withdrawn first, so that no library exception arrives while the base class
// closes.
uint32_t CGigEStream::Close() {
    CancelLibraryExceptionCallback();
    return IDeviceStream::Close();
}

uint32_t CGigEStream::StartAcquisition(const DeviceKeyParams* pParams) {
    // Loaded once, so that the null check and the library call at the end use the same handle even
    // if SetDevHandle runs in between.
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    if (pParams == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strLogTag.c_str(),
               "StartAcquisition without key parameters, Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    ZT_GEV_STREAM_PARAM stParam;
    {
        // The lock covers only the build and the copy. Logging and the library call work on the
        // local stParam, so GetStreamParam neither waits for the library nor sees a half-filled
        // record. The record is stored before the library answers and therefore stays in place
        // after a failed start.
        ScopedLock guard(&m_paramLock);
        BuildGigEStreamParam(*pParams, &m_stStreamParam);
        stParam = m_stStreamParam;
    }
    const char* pTag = m_strLogTag.c_str();
    ZT_LOG(ZT_LOG_INFO, pTag,
           "[GEV]Width[%d], Height[%d], PixelFormat[0x%x], PayloadSize[%d], ChunkCount[%d], "
           "CompressMode[%d], DeviceUptime[%lld]",
           static_cast<int>(stParam.nWidth), static_cast<int>(stParam.nHeight),
           stParam.nPixelFormat, static_cast<int>(stParam.nPayloadSize),
           static_cast<int>(stParam.nChunkCount), static_cast<int>(stParam.nCompressionMode),
           static_cast<long long>(pParams->nDeviceUptime));
    // The device strings may fill their arrays without a terminating zero. strnlen stops at the
    // array size, and the %.*s precision keeps the print within that length.
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "[GEV]DeviceUserID[%.*s], DeviceFirmwareVersion[%.*s], DeviceMaxThroughput[%d]",
           static_cast<int>(strnlen(pParams->chDeviceUserID, sizeof(pParams->chDeviceUserID))),
           pParams->chDeviceUserID,
           static_cast<int>(
               strnlen(pParams->chDeviceFirmwareVersion, sizeof(pParams->chDeviceFirmwareVersion))),
           pParams->chDeviceFirmwareVersion, static_cast<int>(pParams->nDeviceMaxThroughput));
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "[GEV]OffsetX[%d], OffsetY[%d], AcquisitionMode[%d], TriggerMode[%d], TriggerSource[%d]",
           static_cast<int>(pParams->nOffsetX), static_cast<int>(pParams->nOffsetY),
           static_cast<int>(pParams->nAcquisitionMode), static_cast<int>(pParams->nTriggerMode),
           static_cast<int>(pParams->nTriggerSource));
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "[GEV]ResultingFrameRate[%.2f], ExposureTime[%.2f], ExposureAuto[%d]",
           static_cast<double>(pParams->fResultingFrameRate),
           static_cast<double>(pParams->fExposureTime), static_cast<int>(pParams->nExposureAuto));
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "[GEV]GevPAUSEFrameReception[%d], GevLinkSpeed[%d], GevHeartbeatTimeout[%d], "
           "GevSCPSPacketSize[%d], GevSCPD[%d]",
           static_cast<int>(pParams->nGevPAUSEFrameReception),
           static_cast<int>(pParams->nGevLinkSpeed),
           static_cast<int>(pParams->nGevHeartbeatTimeout),
           static_cast<int>(pParams->nGevSCPSPacketSize), static_cast<int>(pParams->nGevSCPD));
    return ZT_GEV_StartAcquisitionEx(hDevice, m_nChannel, &stParam);
}

uint32_t CGigEStream::StopAcquisition() {
    return ZT_GEV_StopAcquisitionEx(m_hDevice.load(), m_nChannel);
}

uint32_t CGigEStream::GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) {
    if (pFrame == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strLogTag.c_str(),
               "GetImageBuffer without a frame record, Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    ZT_GEV_FRAME_INFO stFrame;
    const uint32_t nRet = WaitInSlices(nTimeoutMs, [&](uint32_t nSlice) {
        // This lambda can run more than once for one call. Clearing the record before each try
        // keeps values of an earlier slice out of the conversion below, and loading the handle
        // inside lets a later slice see a changed one.
        std::memset(&stFrame, 0, sizeof(stFrame));
        return ZT_GEV_GetImageBufferEx(m_hDevice.load(), m_nChannel, pFrame, &stFrame, nSlice);
    });
    // Also after a failure: the zeroed record then clears the copied fields.
    ConvertGigEFrameInfo(stFrame, &pFrame->stFrameInfo);
    return nRet;
}

// Of the whole record only pBufAddr is used, so the caller must hand back the address
// GetImageBuffer delivered; the frame information plays no part.
uint32_t CGigEStream::FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) {
    if (pFrame == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strLogTag.c_str(),
               "FreeImageBuffer without a frame record, Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // The library knows its frames by their data address.
    return ZT_GEV_FreeImageBufferEx(m_hDevice.load(), m_nChannel, pFrame->pBufAddr);
}

uint32_t CGigEStream::ClearImageBuffer() {
    return ZT_GEV_ClearImageBufferEx(m_hDevice.load(), m_nChannel);
}

uint32_t CGigEStream::GetValidImageNum(uint32_t* pCount) {
    return ZT_GEV_GetValidImageNumEx(m_hDevice.load(), m_nChannel, pCount);
}

uint32_t CGigEStream::RegisterStreamExceptionCallBack(std::shared_ptr<CExceptionDispatch> pDispatch,
                                                      const std::string& strSerialNumber) {
    void* hDevice = m_hDevice.load();
    // The library keeps the user pointer as void*. Casting to IDeviceStream* first fixes which
    // address is stored, since the trampoline belongs to that base class and a derived object's
    // address need not equal that of its base part.
    const uint32_t nRet = ZT_GEV_RegisterStreamExceptionCallBack(
        hDevice, m_nChannel, &IDeviceStream::ExceptionTrampoline,
        static_cast<IDeviceStream*>(this));
    // Returning here leaves the remembered handle and the kept dispatcher as an earlier
    // registration set them.
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strLogTag.c_str(),
               "ZT_GEV_RegisterStreamExceptionCallBack, nStreamIndex[%d] nRet[0x%x]",
               static_cast<int>(m_nChannel), nRet);
        return nRet;
    }
    KeepExceptionTarget(std::move(pDispatch), strSerialNumber, m_nChannel);
    // Example: registered under handle A, then SetDevHandle(B) and a new registration. The
    // exchange stores B and yields A, so A's callback is withdrawn. Registering once more under B
    // yields B, and nothing may be withdrawn then, because that would remove the registration just
    // made.
    void* hPrevious = m_hExceptionHandle.exchange(hDevice);
    if (hPrevious != nullptr && hPrevious != hDevice) {
        // Registered before under another handle: that one must not call this stream any more.
        ZT_GEV_RegisterStreamExceptionCallBack(hPrevious, m_nChannel, nullptr, nullptr);
    }
    return ZT_OK;
}

// The exchange lets just one of two simultaneous callers get the handle, so the withdrawal is made
// once. It goes to the handle of the registration, not to m_hDevice, which may have changed since.
void CGigEStream::CancelLibraryExceptionCallback() {
    void* hRegistered = m_hExceptionHandle.exchange(nullptr);
    if (hRegistered != nullptr) {
        ZT_GEV_RegisterStreamExceptionCallBack(hRegistered, m_nChannel, nullptr, nullptr);
    }
}

// The second argument has no effect here, as the library's entry takes only a count.
uint32_t CGigEStream::SetImageNodeNum(uint32_t nCount, bool /*bAddAsync*/) {
    return ZT_GEV_SetImageNodeNumEx(m_hDevice.load(), m_nChannel, nCount);
}

uint32_t CGigEStream::SetGrabStrategy(uint32_t nStrategy) {
    return ZT_GEV_SetGrabStrategyEx(m_hDevice.load(), m_nChannel, nStrategy);
}

uint32_t CGigEStream::GetGrabStrategy(uint32_t* pStrategy) {
    if (pStrategy == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strLogTag.c_str(), "GetGrabStrategy without an output, Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // The library writes into a local, so the caller's value is untouched when the call fails.
    uint32_t nStrategy = 0;
    const uint32_t nRet = ZT_GEV_GetGrabStrategyEx(m_hDevice.load(), m_nChannel, &nStrategy);
    if (nRet == ZT_OK) {
        *pStrategy = nStrategy;
    }
    return nRet;
}

uint32_t CGigEStream::SetOutputQueueSize(uint32_t nSize) {
    return ZT_GEV_SetOutputQueueSizeEx(m_hDevice.load(), m_nChannel, nSize);
}

uint32_t CGigEStream::SetFastQuit(uint32_t nOn) {
    return ZT_GEV_SetFastQuitEx(m_hDevice.load(), m_nChannel, nOn);
}

uint32_t CGigEStream::GetPayloadSize(const DeviceKeyParams* pParams, uint64_t* pPayloadSize,
                                     uint32_t* pAlignment) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    if (pParams == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, m_strLogTag.c_str(),
               "GetPayloadSize without key parameters, Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // A local record rather than m_stStreamParam: a size query must not change what GetStreamParam
    // reports about the last start. It is built by the same function as at a start, so the size is
    // worked out for the same settings.
    ZT_GEV_STREAM_PARAM stParam;
    BuildGigEStreamParam(*pParams, &stParam);
    return ZT_GEV_GetPayloadSizeEx(hDevice, m_nChannel, &stParam, pPayloadSize, pAlignment);
}

uint32_t CGigEStream::RegisterBuffer(void* pAddress, uint64_t nLength, uint64_t nUserValue) {
    // Without a handle the buffer is refused here and never reaches the library.
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_RegisterBufferEx2(hDevice, m_nChannel, pAddress, nLength, nUserValue);
}

uint32_t CGigEStream::UnRegisterBuffer(void* pAddress) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return ZT_GEV_UnRegisterBufferEx(hDevice, m_nChannel, pAddress);
}

// Returns a copy made under the lock, so the caller gets the record of one start, not a mix of
// two.
ZT_GEV_STREAM_PARAM CGigEStream::GetStreamParam() const {
    ScopedLock guard(&m_paramLock);
    return m_stStreamParam;
}

}  // namespace nsTessaro
