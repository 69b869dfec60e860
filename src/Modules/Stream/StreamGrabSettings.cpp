// Stream settings and queries passed through to the transport stream with the engine's checks.
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/GigEStream.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/Stream/StreamOwner.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Upper bound of the strategy values SetGrabStrategy lets through, so 0 to 3 pass. It is signed to
// match the signed comparison made there.
constexpr int32_t kMaxGrabStrategy = 3;
}

// Works without the main lock: the state flags are atomics, and the stream does the clearing. The
// grabbing flag is not tested, so the call reaches the stream both idle and while grabbing.
uint32_t CStreamGrab::ClearImageBuffer() {
    IDeviceStream* pStream = m_pDevStream.get();
    // A stop under way or a missing stream is refused without a log entry, while the failures
    // below are logged.
    if (m_bStopping.load() || pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    // A channel that is not open never reaches the stream; it takes the bad-state code and so
    // shares the failure log below.
    const uint32_t nStatus = m_bOpened.load() ? pStream->ClearImageBuffer() : ZT_E_BAD_STATE;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Clear ImageBuffer failed, Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], Clear Image Buffer Success!", m_nStreamIndex);
    return ZT_OK;
}

uint32_t CStreamGrab::GetValidImageNum(uint32_t* pCount) {
    IDeviceStream* pStream = m_pDevStream.get();
    // The count can only be asked for while grabbing. This test comes before the one on pCount, so
    // an idle channel answers ZT_E_BAD_STATE even for a null pointer.
    if (pStream == nullptr || !m_bGrabbing.load()) {
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    if (pCount == nullptr) {
        nStatus = ZT_E_INVALID_PARAM;
    } else if (!m_bOpened.load()) {
        nStatus = ZT_E_BAD_STATE;
    } else {
        nStatus = pStream->GetValidImageNum(pCount);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Get Valid ImageNum failed, Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    // pCount can be read here because a null pointer has already left through the failure branch.
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], Get the number of valid images success! Num[%d]",
           m_nStreamIndex, *pCount);
    return ZT_OK;
}

uint32_t CStreamGrab::SetOutputQueueSize(uint32_t nSize) {
    IDeviceStream* pStream = m_pDevStream.get();
    if (m_bStopping.load() || pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    // The size is passed on as given, zero included; accepting or refusing a value is left to the
    // stream, whose code is returned unchanged.
    const uint32_t nStatus = m_bOpened.load() ? pStream->SetOutputQueueSize(nSize) : ZT_E_BAD_STATE;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], Set Output Queue Size failed, OutputQueueSize[%d], Ret[0x%x]",
               m_nStreamIndex, nSize, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(),
           "StreamChannel[%u], Set Output Queue Size success! OutputQueueSize[%d]", m_nStreamIndex,
           nSize);
    return ZT_OK;
}

uint32_t CStreamGrab::GetTransferInfo(ZT_TS_NET_DETECT_INFO* pInfo) {
    // An engine without a device takes layer type 0 here instead of calling through a null
    // pointer.
    const uint32_t nType = m_pDevice != nullptr ? m_pDevice->GetTLayerType() : 0;
    // The layer type is judged before the stream, so an unsupported layer answers
    // ZT_E_NOT_SUPPORTED even when there is no stream at all.
    if (nType != ZT_TLAYER_GIGE && nType != ZT_TLAYER_FG_GIGE) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], TLayerType:[0x%x] not support GetTransferInfo func",
               m_nStreamIndex, nType);
        return ZT_E_NOT_SUPPORTED;
    }
    IDeviceStream* pStream = m_pDevStream.get();
    // Neither the opened nor the grabbing flag is consulted; having a stream object is enough for
    // the query to go through.
    return pStream != nullptr ? pStream->GetTransferInfo(pInfo) : ZT_E_BAD_STATE;
}

uint32_t CStreamGrab::SetGrabStrategy(uint32_t nStrategy) {
    IDeviceStream* pStream = m_pDevStream.get();
    if (m_bStopping.load() || pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    // The signed copy makes huge values show up as negative: 0xFFFFFFFF becomes -1, fails the
    // range check and is logged as -1. The stream still receives the original unsigned value.
    const int32_t nSigned = static_cast<int32_t>(nStrategy);
    // State is checked before range, so an out-of-range strategy on a closed channel answers
    // ZT_E_BAD_STATE. A registered image callback also blocks the change.
    if (!m_bOpened.load() || AnyImageCallback()) {
        nStatus = ZT_E_BAD_STATE;
    } else if (nSigned < 0 || nSigned > kMaxGrabStrategy) {
        ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], enGrabStrategy [%d] invalid! ",
               m_nStreamIndex, nSigned);
        nStatus = ZT_E_INVALID_PARAM;
    } else {
        nStatus = pStream->SetGrabStrategy(nStrategy);  // accepted while grabbing
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Set Grab Strategy[%d], return[0x%x]",
               m_nStreamIndex, nSigned, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], Set Grab Strategy success! GrabStrategy[%d]",
           m_nStreamIndex, nSigned);
    return ZT_OK;
}

uint32_t CStreamGrab::SetImageNodeNum(uint32_t nCount) {
    IDeviceStream* pStream = m_pDevStream.get();
    if (pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    // The node count may change only on a channel that is open and not grabbing; zero nodes are
    // refused after that.
    if (m_bGrabbing.load() || !m_bOpened.load()) {
        nStatus = ZT_E_BAD_STATE;
    } else if (nCount == 0) {
        nStatus = ZT_E_INVALID_PARAM;
    } else if (m_nExternalRegisterNode.load() > 0) {
        // Buffers added through RegisterBuffer and not yet withdrawn block the change. After two
        // registrations and one withdrawal the counter is 1, so the call is still refused. The
        // direct return skips the general failure log, as the reason is logged here.
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], SetImageNodeNum  failed, ExternalRegisterNode is [%d]",
               m_nStreamIndex, m_nExternalRegisterNode.load());
        return ZT_E_NOT_READY;
    } else {
        nStatus = pStream->SetImageNodeNum(nCount, false);  // exactly the count asked
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Set Image NodeNum[%d], return[0x%x]",
               m_nStreamIndex, nCount, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], Set ImageNode Num success! NodeNum[%d]",
           m_nStreamIndex, nCount);
    return ZT_OK;
}

uint32_t CStreamGrab::GetPayloadSize(uint64_t* pPayloadSize, uint32_t* pAlignment) {
    // StartGrabbing holds the same lock, so a start cannot run in the middle of this query.
    ScopedLock guard(&m_mainLock);
    if (!m_pDevStream) {
        ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], GetPayloadSize param invalid !",
               m_nStreamIndex);
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    if (!m_bOpened.load()) {
        ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], GetPayloadSize failed, dvice is not opend.!",
               m_nStreamIndex);
        nStatus = ZT_E_BAD_STATE;
    } else if (pPayloadSize == nullptr || pAlignment == nullptr) {
        nStatus = ZT_E_INVALID_PARAM;
    } else {
        // Only a CGigEStream gets the device's key parameters filled in; any other stream type is
        // handed the zeroed structure.
        DeviceKeyParams stParams{};
        if (dynamic_cast<CGigEStream*>(m_pDevStream.get()) != nullptr) {
            GetDeviceKeyParam(&stParams, false);
        }
        nStatus = m_pDevStream->GetPayloadSize(&stParams, pPayloadSize, pAlignment);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], GetPayloadSize, return[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "StreamChannel[%u], GetPayloadSize success PayloadSize [%lld] Alignment  [%u] !",
           m_nStreamIndex, static_cast<long long>(*pPayloadSize), *pAlignment);
    return ZT_OK;
}

uint32_t CStreamGrab::RegisterBuffer(void* pBuffer, uint64_t nLength, void* pUser) {
    // Holding the main lock keeps StartGrabbing from setting the grabbing flag between the check
    // below and the registration.
    ScopedLock guard(&m_mainLock);
    if (!m_pDevStream) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Dev Stream is null, invalid.",
               m_nStreamIndex);
        return ZT_E_BAD_STATE;
    }
    if (!m_bOpened.load()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], device not opened,not support RegisterBuffer", m_nStreamIndex);
        return ZT_E_BAD_STATE;
    }
    if (m_bGrabbing.load()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], Already StartrGrabing ,not support RegisterBuffer",
               m_nStreamIndex);
        return ZT_E_BAD_STATE;
    }
    // The user pointer travels as a 64-bit integer; going through uintptr_t first keeps the
    // conversion well defined where pointers are narrower.
    const uint32_t nStatus = m_pDevStream->RegisterBuffer(
        pBuffer, nLength, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pUser)));
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], RegisterBuffer address [%p] len[%lld], return[0x%x]",
               m_nStreamIndex, pBuffer, static_cast<long long>(nLength), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], RegisterBuffer address [%p] len[%lld] success! ",
           m_nStreamIndex, pBuffer, static_cast<long long>(nLength));
    // Counted only once the stream has accepted the buffer, since SetImageNodeNum refuses while
    // the counter is above zero. fetch_add returns the old value, so 2 before gives nNow 3.
    const int32_t nNow = m_nExternalRegisterNode.fetch_add(1) + 1;
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "StreamChannel[%u], External Register Image Node [%d]",
           m_nStreamIndex, nNow);
    return ZT_OK;
}

uint32_t CStreamGrab::UnRegisterBuffer(void* pBuffer) {
    ScopedLock guard(&m_mainLock);
    // The opened flag is not required here, unlike in RegisterBuffer, so a buffer can be withdrawn
    // from a closed channel while the stream object exists.
    if (!m_pDevStream || m_bGrabbing.load()) {
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus = m_pDevStream->UnRegisterBuffer(pBuffer);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], UnRegisterBuffer pBuffer[%p], return[0x%x]",
               m_nStreamIndex, pBuffer, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], UnRegisterBuffer pBuffer[%p] success! ",
           m_nStreamIndex, pBuffer);
    const int32_t nCount = m_nExternalRegisterNode.load();
    // The stream has already released the buffer, so a counter at zero is logged but still
    // reported as success, and it is never taken below zero.
    if (nCount < 1) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], External Register Image Node [%d], invalid",
               m_nStreamIndex, nCount);
        return ZT_OK;
    }
    // Load and store are separate steps; the main lock, also held by RegisterBuffer, keeps a
    // registration from falling between them and being lost.
    m_nExternalRegisterNode.store(nCount - 1);
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "StreamChannel[%u], External Register Image Node [%d]",
           m_nStreamIndex, nCount - 1);
    return ZT_OK;
}

}  // namespace nsTessaro
