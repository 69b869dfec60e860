// Grab start and stop of one channel, and the receive thread's start and end.
#include <cstring>
#include <new>

#include "Modules/Base/Common.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/Stream/StreamOwner.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtValueRecords.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Access mode and transmission type under which the camera's acquisition is not started.
constexpr uint32_t ZT_ACCESS_MONITOR = 7;
constexpr uint32_t ZT_TRANSMISSION_MULTICAST = 1;
constexpr uint32_t ZT_PARTIAL_FILL = 3;
}  // namespace

uint32_t CStreamGrab::StartGrabbing(bool bAcquisitionStart) {
    ReapStaleThreads();
    ScopedLock guard(&m_mainLock);
    if (!m_bOpened.load() || m_bGrabbing.load() || m_bStopping.load() || !m_pDevStream) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], IsOpen[%d], IsGrabbing[%d], Ret[0x%x]",
               m_nStreamIndex, m_bOpened.load() ? 1 : 0, m_bGrabbing.load() ? 1 : 0,
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    if (m_pDevStream->IsDeviceLost()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Device lost, Ret[0x%x]", m_nStreamIndex,
               ZT_E_NOT_READY);
        return ZT_E_NOT_READY;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "this [0x%p] Start grabbing begin", static_cast<void*>(this));
    m_nDisplayFrameReady.store(0);

    // Grabbing with parameters that could not be read would hand the stream a zero geometry.
    std::memset(&m_stDeviceKeyParams, 0, sizeof(m_stDeviceKeyParams));
    uint32_t nStatus = GetDeviceKeyParam(&m_stDeviceKeyParams, true);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Get device key params failed! Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    const DeviceKeyParams& stParams = m_stDeviceKeyParams;
    m_mediaProcess.SetStreamKeyInfo(stParams.nHeight, stParams.nFrameSpecInfoReg,
                                    stParams.nPartialImageOutputMode);
    if (m_bISPEnable.load() != 0) {
        CreateISPHandle(stParams.nWidth, stParams.nHeight);  // a failure is retried per image
    }
    m_nPartialMode.store(stParams.nPartialImageOutputMode);
    m_nExpectedHeight.store(GetExpectedHeight(stParams));
    m_nSizeForImageFill.store(0);
    if (stParams.nPartialImageOutputMode == ZT_PARTIAL_FILL) {
        uint64_t nPayload = 0;
        uint32_t nAlignment = 0;
        if (m_pDevStream->GetPayloadSize(&stParams, &nPayload, &nAlignment) != ZT_OK) {
            nPayload = 0;
        }
        m_nSizeForImageFill.store(nPayload);
        ZT_LOG(ZT_LOG_INFO, Tag(), "PartialImageOutputMode == 3, m_nSizeForImageFill[%llu]",
               static_cast<unsigned long long>(nPayload));
    }
    m_nFrameSize.store(CalcFrameSize(stParams));
    if (m_hDisplayEvent != nullptr) {
        ZT_ResetEvent(m_hDisplayEvent);
    }
    SetFastQuit(false);

    std::shared_ptr<CExceptionDispatch> pDispatch = GetDispatch();
    if (pDispatch && pDispatch->HasCallback()) {
        const std::string strSerial =
            m_pDevice != nullptr ? m_pDevice->GetSerialNumber() : std::string();
        nStatus = m_pDevStream->RegisterStreamExceptionCallBack(pDispatch, strSerial);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "StreamChannel[%u], RegisterStreamExceptionCallBack failed! Ret[0x%x]",
                   m_nStreamIndex, nStatus);
            return nStatus;
        }
    }

    nStatus = m_pDevStream->StartAcquisition(&m_stDeviceKeyParams);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Start grabbing failed! Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    // The camera starts before the receive thread: a failure then leaves no thread to join
    // while the main lock is held (a callback may be waiting for it).
    const bool bMonitorMulticast = m_nAccessMode.load() == ZT_ACCESS_MONITOR &&
                                   m_nTransmissionType.load() == ZT_TRANSMISSION_MULTICAST;
    const bool bCameraStart = bAcquisitionStart && !bMonitorMulticast && m_pDevice != nullptr;
    if (bCameraStart) {
        nStatus = m_pDevice->StartAcquisition();
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "SetAcquisitionStart fail, nRet[0x%x]", nStatus);
            m_pDevStream->StopAcquisition();
            return nStatus;
        }
    }
    // Set before the thread starts: it delivers only while grabbing.
    m_bGrabbing.store(true);
    nStatus = CreateThreads();
    if (nStatus != ZT_OK) {
        m_bGrabbing.store(false);
        if (bCameraStart) {
            m_pDevice->StopAcquisition();
        }
        m_pDevStream->StopAcquisition();
        return nStatus;
    }
    if (m_pDevice != nullptr && m_pDevice->GetGenICam() != nullptr) {
        m_pDevice->GetGenICam()->SetGrabbingState(true);
    }
    m_dPrevFrameTime.store(GetHighResTimeMs());
    if (AnyImageCallback()) {
        ZT_LOG(ZT_LOG_INFO, Tag(),
               "StreamChannel[%u], Start grabbing success, The callback has been registered!",
               m_nStreamIndex);
    } else {
        ZT_LOG(ZT_LOG_INFO, Tag(),
               "StreamChannel[%u], Start grabbing success, There is no registration callback.",
               m_nStreamIndex);
    }
    return ZT_OK;
}

uint32_t CStreamGrab::StopGrabbing(bool bAcquisitionStop) {
    ZT_HANDLE hThread = nullptr;
    ZT_HANDLE hDisplayThread = nullptr;
    {
        ScopedLock guard(&m_mainLock);
        // A stop already under way on another thread owns the rest of the work.
        if (!m_bGrabbing.load() || !m_pDevStream || m_bStopping.load()) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], bGrabbing[%d], pDevStream[%p]",
                   m_nStreamIndex, m_bGrabbing.load() ? 1 : 0,
                   static_cast<void*>(m_pDevStream.get()));
            return ZT_E_BAD_STATE;
        }
        m_bStopping.store(true);
        m_bThreadRunning.store(false);
        SetFastQuit(true);
        m_pDevStream->SetAcquisitionState(0);
        hThread = DetachRecvThread(true);
        hDisplayThread = DetachDisplayThread();
    }
    // The receive thread's callback may be calling into this engine: never wait for it with
    // the main lock held. m_bStopping keeps every other start, stop and open away meanwhile.
    JoinAndClose(hThread);
    JoinAndClose(hDisplayThread);

    ScopedLock guard(&m_mainLock);
    if (bAcquisitionStop && m_pDevice != nullptr) {
        m_pDevice->StopAcquisition();
    }
    const uint32_t nStatus = m_pDevStream->StopAcquisition();
    m_nDisplayFrameReady.store(0);
    if (m_hGetFrameEvent != nullptr) {
        ZT_ResetEvent(m_hGetFrameEvent);
    }
    if (m_hDisplayEvent != nullptr) {
        ZT_ResetEvent(m_hDisplayEvent);
    }
    m_bGrabbing.store(false);
    CGenICam* pGenICam = m_pDevice != nullptr ? m_pDevice->GetGenICam() : nullptr;
    if (pGenICam != nullptr) {
        pGenICam->SetGrabbingState(false);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Stop grabbing failed! Ret[0x%x]",
               m_nStreamIndex, nStatus);
        m_bStopping.store(false);
        return nStatus;
    }
    int64_t nUptime = 0;
    if (pGenICam != nullptr) {
        ZT_TS_INT_VALUE_EX stValue{};
        const uint32_t nRead = pGenICam->GetIntValueEx("DeviceUptime", &stValue);
        if (nRead == ZT_OK) {
            nUptime = stValue.nValue;
        } else {
            ZT_LOG(ZT_LOG_WARNING, Tag(), "Get DeviceUptime failed! Ret[0x%x]", nRead);
        }
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Stop grabbing success! DeviceUptime[%lld]",
           static_cast<long long>(nUptime));
    m_bStopping.store(false);
    return ZT_OK;
}

uint32_t CStreamGrab::CreateThreads() {
    m_bThreadRunning.store(true);
    uint32_t nStatus = ZT_OK;
    if (AnyImageCallback() || HasWindow()) {
        nStatus = StartRecvThread();
    }
    if (nStatus == ZT_OK) {
        nStatus = StartDisplayThread();
    }
    if (nStatus != ZT_OK) {
        m_bThreadRunning.store(false);  // a thread already started ends by itself
    }
    return nStatus;
}

uint32_t CStreamGrab::StartRecvThread() {
    if (m_hRecvThread != nullptr) {
        if (IsCurrentRecvThread()) {
            return ZT_OK;  // a start from inside the callback: the running loop goes on
        }
        // Left by a stop made from inside its callback: it ends once that callback returns,
        // because its generation is no longer the current one.
        m_vecStaleThreads.push_back({m_hRecvThread, m_nRecvThreadGeneration});
        m_hRecvThread = nullptr;
    }
    auto* pArg = new (std::nothrow) RecvThreadArg{this, m_nRecvGeneration.fetch_add(1) + 1};
    if (pArg != nullptr) {
        m_nRecvThreadGeneration = pArg->nGeneration;
        const int32_t nLevel = ZT_THREAD_TIME_CRITICAL;
        m_hRecvThread = ZT_CreateThread(&nLevel, &CStreamGrab::RecvThread, pArg);
        if (m_hRecvThread == nullptr) {
            delete pArg;
        }
    }
    if (m_hRecvThread == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Start RecvThread failed! Ret[0x%x]",
               m_nStreamIndex, ZT_E_NO_RESOURCE);
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

ZT_HANDLE CStreamGrab::DetachRecvThread(bool bCheckSelf) {
    m_bThreadRunning.store(false);
    if (m_hRecvThread == nullptr) {
        return nullptr;
    }
    if (bCheckSelf && IsCurrentRecvThread()) {
        ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Close device in image callback!",
               m_nStreamIndex);
        return nullptr;  // ends after the callback returns; reaped by the next open or start
    }
    ZT_HANDLE hThread = m_hRecvThread;
    m_hRecvThread = nullptr;
    return hThread;
}

}  // namespace nsTessaro
