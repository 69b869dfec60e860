#include "Modules/Stream/StreamGrab.h"

#include <cstring>

#include "Modules/Base/HandleFactory.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/Stream/DeviceStream.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Access mode and transmission type under which the camera's acquisition is not started.
constexpr uint32_t ZT_ACCESS_MONITOR = 7;
constexpr uint32_t ZT_TRANSMISSION_MULTICAST = 1;
}  // namespace

CStreamGrab::CStreamGrab(CStreamDevice* pDevice, uint32_t nStreamIndex)
    : m_pDevice(pDevice), m_nStreamIndex(nStreamIndex) {
    GetStreamHandleFactory()->RegisterHandleObj(this);  // a failure leaves no stream handle
}

CStreamGrab::~CStreamGrab() {
    // The owning device is being destroyed around this object: its operations are no longer
    // callable, so the teardown here touches only the stream.
    m_pDevice = nullptr;
    DeInit();
    GetStreamHandleFactory()->UnregisterHandleObj(this);
}

uint32_t CStreamGrab::Init() {
    if (m_pDevice == nullptr) {
        return ZT_E_BAD_STATE;
    }
    m_strLogTag = m_pDevice->GetDevID();
    if (m_pDevStream) {
        return ZT_OK;
    }
    const uint32_t nType = m_pDevice->GetTLayerType();
    switch (nType) {
        case ZT_TLAYER_GIGE:
        case ZT_TLAYER_USB3:
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_VIR_USB3:
        case ZT_TLAYER_FG_GIGE:
        case ZT_TLAYER_FG_CAML:
        case ZT_TLAYER_FG_CXP:
        case ZT_TLAYER_FG_XOF:
        case ZT_TLAYER_VIR_FG:
            // The transport streams attach themselves once their transports are built.
            return ZT_E_NOT_SUPPORTED;
        default:
            ZT_LOG(ZT_LOG_ERROR, Tag(), "Transport layer type[0x%x] not support!", nType);
            return ZT_E_NOT_SUPPORTED;
    }
}

void CStreamGrab::AttachStream(IDeviceStream* pStream) {
    ScopedLock guard(&m_mainLock);
    m_pDevStream.reset(pStream);
}

void CStreamGrab::DeInit() {
    Close();
    ScopedLock guard(&m_mainLock);
    m_pDevStream.reset();
}

uint32_t CStreamGrab::Open() {
    ScopedLock guard(&m_mainLock);
    if (m_bOpened.load() || !m_pDevStream) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Stream channel[%u] open failed! IsOpened[%d], pDevStream[%p]",
               m_nStreamIndex, m_bOpened.load() ? 1 : 0, static_cast<void*>(m_pDevStream.get()));
        return ZT_E_BAD_STATE;
    }
    void* hDevice = m_pDevice != nullptr ? m_pDevice->GetDevHandle() : nullptr;
    const uint32_t nStatus = m_pDevStream->SetDevHandle(hDevice);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Stream channel[%u], Device stream open failed, Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    m_bOpened.store(true);
    ZT_LOG(ZT_LOG_INFO, Tag(), "Stream channel[%u] opened", m_nStreamIndex);
    return ZT_OK;
}

void CStreamGrab::Close() {
    ScopedLock guard(&m_mainLock);
    if (!m_bOpened.load()) {
        return;
    }
    m_bOpened.store(false);
    StopGrabbing(true);  // refuses with its own line when not grabbing
    if (m_pDevStream) {
        m_pDevStream->Close();
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Stream channel[%u] closed", m_nStreamIndex);
}

uint32_t CStreamGrab::StartGrabbing(bool bAcquisitionStart) {
    ScopedLock guard(&m_mainLock);
    if (!m_bOpened.load() || m_bGrabbing.load() || !m_pDevStream) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], IsOpen[%d], IsGrabbing[%d], Ret[0x%x]",
               m_nStreamIndex, m_bOpened.load() ? 1 : 0, m_bGrabbing.load() ? 1 : 0,
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "this [0x%p] Start grabbing begin", static_cast<void*>(this));
    std::memset(&m_stDeviceKeyParams, 0, sizeof(m_stDeviceKeyParams));
    uint32_t nStatus = m_pDevStream->StartAcquisition(&m_stDeviceKeyParams);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Start grabbing failed! Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    const bool bMonitorMulticast = m_nAccessMode.load() == ZT_ACCESS_MONITOR &&
                                   m_nTransmissionType.load() == ZT_TRANSMISSION_MULTICAST;
    if (bAcquisitionStart && !bMonitorMulticast && m_pDevice != nullptr) {
        nStatus = m_pDevice->StartAcquisition();
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "SetAcquisitionStart fail, nRet[0x%x]", nStatus);
            m_pDevStream->StopAcquisition();
            return nStatus;
        }
    }
    m_bGrabbing.store(true);
    ZT_LOG(ZT_LOG_INFO, Tag(),
           "StreamChannel[%u], Start grabbing success, There is no registration callback.",
           m_nStreamIndex);
    return ZT_OK;
}

uint32_t CStreamGrab::StopGrabbing(bool bAcquisitionStop) {
    ScopedLock guard(&m_mainLock);
    if (!m_bGrabbing.load() || !m_pDevStream) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], bGrabbing[%d], pDevStream[%p]",
               m_nStreamIndex, m_bGrabbing.load() ? 1 : 0, static_cast<void*>(m_pDevStream.get()));
        return ZT_E_BAD_STATE;
    }
    m_bStopping.store(true);
    m_pDevStream->SetAcquisitionState(0);
    if (bAcquisitionStop && m_pDevice != nullptr) {
        m_pDevice->StopAcquisition();
    }
    const uint32_t nStatus = m_pDevStream->StopAcquisition();
    m_bGrabbing.store(false);
    m_bStopping.store(false);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Stop grabbing failed! Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "Stop grabbing success! DeviceUptime[%lld]", 0LL);
    return ZT_OK;
}

}  // namespace nsTessaro
