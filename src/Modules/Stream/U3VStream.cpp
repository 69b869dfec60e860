/*
 * Forwards stream operations to the transport library through an atomic device handle that
 * SetDevHandle stores beforehand. StartAcquisition keeps a copy of the key parameters, which
 * UpdateStreamPayloadTimeout reads back through GetKeptParams until StopAcquisition zeroes it. A
 * frame comes out through GetImageBuffer, which asks the library in slices and converts its
 * record, and goes back through FreeImageBuffer. The handle with the exception callback is
 * remembered apart from the device handle, so Close and the destructor can withdraw the callback
 * even after the device handle has changed.
 */
#include "Modules/Stream/U3VStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Modules/Stream/U3VFrameInfo.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
// The library adds buffers for its own chunk table entries beyond the camera's chunks.
constexpr uint32_t kU3VChunkCountBase = 100;
// The scan type that selects the computed time-out in UpdateStreamPayloadTimeout; any other value
// takes the ReadoutFot branch.
constexpr uint32_t kLineScan = 1;

// Precision for "%.*s": the text length, at most nSize, so a fixed field filled to its last byte
// without a terminator is not read past its end.
int FieldLength(const char* pText, size_t nSize) {
    return static_cast<int>(strnlen(pText, nSize));
}
}  // namespace

CU3VStream::CU3VStream(const std::string& strLogTag) : m_strLogTag(strLogTag) {
    // A time-out update before the first start then finds scan type 0 and ReadoutFot 0 and does
    // nothing.
    std::memset(&m_stKept, 0, sizeof(m_stKept));
}

// The library holds this object's address as the callback's user pointer, so it must let go before
// the members are destroyed.
CU3VStream::~CU3VStream() {
    CancelLibraryExceptionCallback();
}

// An exception callback registered on the former handle stays there until the next successful
// registration, Close or destruction.
uint32_t CU3VStream::SetDevHandle(void* hDevice) {
    m_hDevice.store(hDevice);
    return ZT_OK;
}

// The callback is withdrawn first, so the library raises no exception into this stream while the
// base class closes.
uint32_t CU3VStream::Close() {
    CancelLibraryExceptionCallback();
    return IDeviceStream::Close();
}

uint32_t CU3VStream::StartAcquisition(const DeviceKeyParams* pParams) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    if (pParams == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    {
        // The copy has its own block so that the lock is free again before the library calls. It
        // must be made before the time-out update below, which reads the kept copy and not
        // pParams.
        ScopedLock guard(&m_paramLock);
        m_stKept = *pParams;
    }
    const DeviceKeyParams& p = *pParams;
    const char* pTag = m_strLogTag.c_str();
    ZT_LOG(ZT_LOG_INFO, pTag, "[U3V]Start Grabbing, DeviceUptime[%lld]",
           static_cast<long long>(p.nDeviceUptime));
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "[U3V]Width[%d], Height[%d], PixelFormat[0x%x], PayloadSize[%d], OffsetX[%d], "
           "OffsetY[%d]",
           static_cast<int>(p.nWidth), static_cast<int>(p.nHeight), p.nPixelFormat,
           static_cast<int>(p.nPayloadSize), static_cast<int>(p.nOffsetX),
           static_cast<int>(p.nOffsetY));
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "[U3V]DeviceUserID[%.*s], DeviceFirmwareVersion[%.*s], DeviceMaxThroughput[%d]",
           FieldLength(p.chDeviceUserID, sizeof(p.chDeviceUserID)), p.chDeviceUserID,
           FieldLength(p.chDeviceFirmwareVersion, sizeof(p.chDeviceFirmwareVersion)),
           p.chDeviceFirmwareVersion, static_cast<int>(p.nDeviceMaxThroughput));
    ZT_LOG(ZT_LOG_DEBUG, pTag,
           "[U3V]AcquisitionMode[%d], TriggerMode[%d], TriggerSource[%d], "
           "ResultingFrameRate[%.2f], ExposureTime[%.2f], ExposureAuto[%d]",
           static_cast<int>(p.nAcquisitionMode), static_cast<int>(p.nTriggerMode),
           static_cast<int>(p.nTriggerSource), static_cast<double>(p.fResultingFrameRate),
           static_cast<double>(p.fExposureTime), static_cast<int>(p.nExposureAuto));
    // Two zeros mean the width and exposure just kept. The status is dropped on purpose of the
    // flow: a time-out that cannot be set does not prevent the grab.
    UpdateStreamPayloadTimeout(0, 0.0f);
    // A camera with 5 chunks asks for 105 entries.
    return ZT_U3V_StartAcquisition(hDevice, p.nChunkCount + kU3VChunkCountBase);
}

uint32_t CU3VStream::StopAcquisition() {
    {
        // Cleared before the library is asked and whatever it answers, so a later Width or
        // ExposureTime write no longer computes with the values of this grab.
        ScopedLock guard(&m_paramLock);
        std::memset(&m_stKept, 0, sizeof(m_stKept));
    }
    return ZT_U3V_StopAcquisition(m_hDevice.load());
}

uint32_t CU3VStream::GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr || pFrame == nullptr) {
        return ZT_E_BAD_STATE;
    }
    ZT_U3V_FRAME_INFO stFrame;
    // The conversion leaves this field alone, so it is cleared here for the case that no frame
    // arrives.
    pFrame->stFrameInfo.nUserValue = 0;
    const uint32_t nRet = WaitInSlices(nTimeoutMs, [&](uint32_t nSlice) {
        // The lambda can run once per slice; zeroing inside it keeps what a failed try wrote out
        // of the next result.
        std::memset(&stFrame, 0, sizeof(stFrame));
        return ZT_U3V_GetImageBufferEx(hDevice, pFrame, &stFrame, &pFrame->stFrameInfo.nUserValue,
                                       nSlice);
    });
    // Also after a failure: the zeroed record then clears the fields.
    ConvertU3VFrameInfo(stFrame, &pFrame->stFrameInfo);
    return nRet;
}

uint32_t CU3VStream::FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr || pFrame == nullptr) {
        return ZT_E_BAD_STATE;
    }
    // The buffer is named by its address alone, so pBufAddr must still be what GetImageBuffer
    // delivered.
    return ZT_U3V_FreeImageBuffer(hDevice, pFrame->pBufAddr);
}

uint32_t CU3VStream::ClearImageBuffer() {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE : ZT_U3V_ClearImageBuffer(hDevice);
}

uint32_t CU3VStream::GetValidImageNum(uint32_t* pCount) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE : ZT_U3V_GetValidImageNum(hDevice, pCount);
}

uint32_t CU3VStream::RegisterStreamExceptionCallBack(std::shared_ptr<CExceptionDispatch> pDispatch,
                                                     const std::string& strSerialNumber) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    const uint32_t nRet = ZT_U3V_RegisterStreamExceptionCallBackEx(
        hDevice, &IDeviceStream::ExceptionTrampoline, static_cast<IDeviceStream*>(this));
    // A refusal leaves the former target and the remembered handle as they were.
    if (nRet != ZT_OK) {
        return nRet;
    }
    KeepExceptionTarget(std::move(pDispatch), strSerialNumber, 0);
    // The exchange remembers the new handle and yields the old one. If both are the same,
    // withdrawing would cancel the registration made just above, so only a different old handle is
    // released.
    void* hPrevious = m_hExceptionHandle.exchange(hDevice);
    if (hPrevious != nullptr && hPrevious != hDevice) {
        ZT_U3V_RegisterStreamExceptionCallBackEx(hPrevious, nullptr, nullptr);
    }
    return ZT_OK;
}

// Taking the handle out in one atomic step means that Close followed by the destructor, or two
// threads at once, withdraw a registration a single time.
void CU3VStream::CancelLibraryExceptionCallback() {
    void* hRegistered = m_hExceptionHandle.exchange(nullptr);
    if (hRegistered != nullptr) {
        ZT_U3V_RegisterStreamExceptionCallBackEx(hRegistered, nullptr, nullptr);
    }
}

uint32_t CU3VStream::SetImageNodeNum(uint32_t nCount, bool /*bAddAsync*/) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE : ZT_U3V_SetImageNodeNum(hDevice, nCount);
}

uint32_t CU3VStream::SetGrabStrategy(uint32_t nStrategy) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE : ZT_U3V_SetGrabStrategy(hDevice, nStrategy);
}

uint32_t CU3VStream::GetGrabStrategy(uint32_t* pStrategy) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    if (pStrategy == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Read into a local, so the caller's value stays untouched when the library fails.
    uint32_t nStrategy = 0;
    const uint32_t nRet = ZT_U3V_GetGrabStrategy(hDevice, &nStrategy);
    if (nRet == ZT_OK) {
        *pStrategy = nStrategy;
    }
    return nRet;
}

uint32_t CU3VStream::SetOutputQueueSize(uint32_t nSize) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE : ZT_U3V_SetOutputQueueSize(hDevice, nSize);
}

uint32_t CU3VStream::SetFastQuit(uint32_t nOn) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE : ZT_U3V_SetFastQuit(hDevice, nOn);
}

uint32_t CU3VStream::SetAcquisitionState(uint32_t nState) {
    return ZT_U3V_SetAcquisitionState(m_hDevice.load(), nState);
}

uint32_t CU3VStream::UpdateStreamPayloadTimeout(uint32_t nWidth, float fExposureTime) {
    void* hDevice = m_hDevice.load();
    if (hDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    DeviceKeyParams stKept = GetKeptParams();
    if (stKept.nDeviceScanType != kLineScan) {
        return stKept.nReadoutFot != 0 ? ZT_U3V_SetStreamPayloadTimeout(hDevice, stKept.nReadoutFot)
                                       : ZT_OK;
    }
    const uint32_t nUsedWidth = nWidth != 0 ? nWidth : stKept.nWidth;
    // An exposure closer to zero than 1e-5 counts as not given, like a width of 0.
    const float fUsedExposure =
        std::fabs(fExposureTime) >= 1e-5f ? fExposureTime : stKept.fExposureTime;
    // The width is a divisor below. The negated comparison turns away NaN along with zero and
    // negative exposures, which have no valid unsigned value.
    if (nUsedWidth == 0 || !(fUsedExposure > 0.0f)) {
        return ZT_OK;
    }
    uint32_t nTransferSize = 0;
    uint32_t nCurrent = 0;
    // A failed read counts as 0. Without a transfer size the result is 0 and the present time-out
    // stays; without a present time-out any result above 0 is set.
    if (ZT_U3V_GetTransferSize(hDevice, &nTransferSize) != ZT_OK) {
        nTransferSize = 0;
    }
    if (ZT_U3V_GetStreamPayloadTimeout(hDevice, &nCurrent) != ZT_OK) {
        nCurrent = 0;
    }
    const uint64_t nExposure = static_cast<uint64_t>(fUsedExposure);
    // Multiplied in 64 bits before dividing, to lose less to rounding. Exposure 100.5 becomes 100;
    // with transfer size 1048576 and width 4096 that gives 25600, then 25, then 50. A present
    // time-out of 50 or more is kept.
    const uint64_t nTimeout = (nExposure * nTransferSize / nUsedWidth / 1000) * 2;
    if (nTimeout <= nCurrent) {
        return ZT_OK;
    }
    // Plain narrowing would wrap a huge time-out into a small one.
    const uint32_t nSet = nTimeout > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(nTimeout);
    return ZT_U3V_SetStreamPayloadTimeout(hDevice, nSet);
}

// The library reports the size from its own handle, so the key parameters are not used.
uint32_t CU3VStream::GetPayloadSize(const DeviceKeyParams* /*pParams*/, uint64_t* pPayloadSize,
                                    uint32_t* pAlignment) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE
                              : ZT_U3V_GetPayloadSize(hDevice, pPayloadSize, pAlignment);
}

uint32_t CU3VStream::RegisterBuffer(void* pAddress, uint64_t nLength, uint64_t nUserValue) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE
                              : ZT_U3V_RegisterBufferEx(hDevice, pAddress, nLength, nUserValue);
}

uint32_t CU3VStream::UnRegisterBuffer(void* pAddress) {
    void* hDevice = m_hDevice.load();
    return hDevice == nullptr ? ZT_E_BAD_STATE : ZT_U3V_UnRegisterBuffer(hDevice, pAddress);
}

// The copy is taken under the lock, so the caller computes with one consistent set even if
// StopAcquisition clears the original meanwhile.
DeviceKeyParams CU3VStream::GetKeptParams() const {
    ScopedLock guard(&m_paramLock);
    return m_stKept;
}

}  // namespace nsTessaro
