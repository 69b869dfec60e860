// Stream exception callback of one channel, and the records the engine raises itself.
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/ExceptionDispatch.h"
#include "Modules/Stream/FrameInfoConvert.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/Stream/StreamOwner.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Takes a user's callback for stream exceptions and queues the exception records that the engine
// raises itself. Registration makes one dispatch object under the main lock and keeps it for later
// calls, and a null callback cancels the earlier one. PushException fetches that shared dispatch
// and gives it a filled record, so an exception raised before a dispatch exists is dropped.
// Registration has to come after opening and before grabbing, otherwise it is refused with
// ZT_E_BAD_STATE.
uint32_t CStreamGrab::RegisterStreamExceptionCallBack(StreamExceptionCallBack pCallback,
                                                      void* pUser) {
    std::shared_ptr<CExceptionDispatch> pDispatch;
    {
        ScopedLock guard(&m_mainLock);
        if (!m_pDevStream || m_bGrabbing.load() || !m_bOpened.load() || m_pDevice == nullptr) {
            return ZT_E_BAD_STATE;
        }
        // The layer type is tested before the dispatch is made, so a refused device leaves no
        // dispatch behind.
        switch (m_pDevice->GetTLayerType()) {
            case ZT_TLAYER_GIGE:
            case ZT_TLAYER_USB3:
            case ZT_TLAYER_FG_GIGE:
            case ZT_TLAYER_FG_CAML:
            case ZT_TLAYER_FG_CXP:
            case ZT_TLAYER_FG_XOF:
                break;
            default:
                return ZT_E_NOT_SUPPORTED;
        }
        pDispatch = GetDispatch();
        if (!pDispatch) {
            pDispatch = CExceptionDispatch::Create(m_strLogTag, m_pDevice->GetSerialNumber());
            if (!pDispatch) {
                ZT_LOG(ZT_LOG_ERROR, Tag(), "Malloc CExceptionProcess failed, nRet[0x%x]",
                       ZT_E_NO_RESOURCE);
                return ZT_E_NO_RESOURCE;
            }
            // m_dispatchLock is taken while m_mainLock is held; code that took the two in the
            // opposite order could deadlock with this.
            ScopedLock dispatch(&m_dispatchLock);
            m_pExceptionDispatch = pDispatch;
        }
    }
    // Outside the main lock: cancelling joins the send thread, whose callback may call back
    // into this engine.
    // A callback whose send thread or event cannot be made would never be called: say so.
    const uint32_t nStatus = pDispatch->SetExceptionCallback(pCallback, pUser);
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    if (pCallback != nullptr) {
        ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], Register StreamException CallBack Success!",
               m_nStreamIndex);
    } else {
        ZT_LOG(ZT_LOG_INFO, Tag(),
               "StreamChannel[%u], Cancle register StreamException CallBack Success!",
               m_nStreamIndex);
    }
    return ZT_OK;
}

void CStreamGrab::PushPartialDiscarded() {
    PushException(ZT_STREAM_EXCEPTION_PARTIAL_IMAGE_DISCARDED);
}

void CStreamGrab::PushException(uint32_t nCode) {
    // The local shared_ptr keeps the dispatch alive until Push returns, even if the member is
    // replaced meanwhile.
    std::shared_ptr<CExceptionDispatch> pDispatch = GetDispatch();
    if (!pDispatch) {
        return;
    }
    ZT_TS_STREAM_EXCEPTION_INFO stInfo;
    MakeStreamExceptionInfo(&stInfo, pDispatch->GetSerialNumber().c_str(), m_nStreamIndex, nCode);
    pDispatch->Push(stInfo);
}

void CStreamGrab::OnDeviceLost() {
    IDeviceStream* pStream = m_pDevStream.get();
    // A false answer from MarkDeviceLost ends the call, so that report adds neither a log line nor
    // a record.
    if (pStream == nullptr || !pStream->MarkDeviceLost()) {
        return;
    }
    ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Device lost, frame waits end, Ret[0x%x]",
           m_nStreamIndex, ZT_E_NOT_READY);
    // Pushed after the mark, so a callback that reacts to the record finds the stream already
    // flagged as lost.
    PushException(ZT_DEVICE_EXCEPTION_CONNECTION_LOST);
}

}  // namespace nsTessaro
