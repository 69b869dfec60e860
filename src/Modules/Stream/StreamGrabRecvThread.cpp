// The receive thread: pulls every frame while a callback or a display window is set, hands it
// to that callback, leaves a copy for the display and returns it to the stream.
#include "Modules/Base/Common.h"
#include "Modules/Base/DeliveryThread.h"
#include "Modules/Stream/FrameInfoConvert.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kFrameWaitMs = 100;  // a stop is noticed within this
constexpr uint32_t kIdleMs = 50;
constexpr uint32_t kErrorPauseMs = 10;
constexpr uint32_t kPixelRGB8 = 0x02180014;
constexpr uint32_t kPixelBGR8 = 0x02180015;

// Which engine's receive thread the calling thread is, and of which start.
thread_local const CStreamGrab* t_pRecvOwner = nullptr;
thread_local uint32_t t_nRecvGeneration = 0;
thread_local bool t_bRecvOwnerGone = false;
}  // namespace

void CStreamGrab::MarkRecvOwnerGone() {
    t_bRecvOwnerGone = true;
}

bool CStreamGrab::IsRecvThreadOf(uint32_t nGeneration) const {
    return t_pRecvOwner == this && t_nRecvGeneration == nGeneration;
}

bool CStreamGrab::OnOwnRecvThread() const {
    return t_pRecvOwner == this;
}

bool CStreamGrab::IsCurrentRecvThread() const {
    return t_pRecvOwner == this && t_nRecvGeneration == m_nRecvGeneration.load();
}

bool CStreamGrab::RecvShouldRun(uint32_t nGeneration) const {
    return m_bThreadRunning.load() && m_nRecvGeneration.load() == nGeneration;
}

uint32_t CStreamGrab::RecvThread(void* pArg) {
    const RecvThreadArg stArg = *static_cast<RecvThreadArg*>(pArg);
    delete static_cast<RecvThreadArg*>(pArg);
    CStreamGrab* pGrab = stArg.pGrab;
    t_pRecvOwner = pGrab;
    t_nRecvGeneration = stArg.nGeneration;
    ZT_LOG(ZT_LOG_INFO, pGrab->Tag(), "StreamChannel[%u], Tessaro RecvThread Start, ThreadId[%lu]",
           pGrab->m_nStreamIndex, static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    {
        CDeliveryThreadScope delivery;
        pGrab->RecvThreadProcess(stArg.nGeneration);
    }
    t_pRecvOwner = nullptr;
    if (t_bRecvOwnerGone) {
        return 0;  // the engine was destroyed from inside the callback
    }
    ZT_LOG(ZT_LOG_INFO, pGrab->Tag(), "StreamChannel[%u], Tessaro RecvThread End, ThreadId[%lu]",
           pGrab->m_nStreamIndex, static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    return 0;
}

void CStreamGrab::RecvThreadProcess(uint32_t nGeneration) {
    ZtJavaAttachFunc pAttach = nullptr;
    ZtJavaDetachFunc pDetach = nullptr;
    void* pContext = nullptr;
    GetSdkContext()->GetJavaAttachDetach(&pAttach, &pDetach, &pContext);
    void* pEnv = pAttach != nullptr ? pAttach(pContext) : nullptr;

    while (RecvShouldRun(nGeneration)) {
        if (!AnyImageCallback() && !HasWindow()) {
            ZT_Sleep(kIdleMs);
            continue;
        }
        ZT_TS_FRAME_OUT stFrame{};
        const uint32_t nStatus = InnerGetOneFrame(&stFrame, kFrameWaitMs);
        if (nStatus == ZT_E_NO_DATA) {
            continue;
        }
        if (nStatus != ZT_OK) {
            ZT_Sleep(kErrorPauseMs);
            continue;
        }
        ZT_TS_FRAME_INFO stInfo = stFrame.stFrameInfo;  // what every callback sees
        const double dCurrent = GetHighResTimeMs();
        ZT_LOG(ZT_LOG_DEBUG, Tag(), "StreamChannel[%u], After GetOneFrame, FrameLen[%u]",
               m_nStreamIndex, stInfo.nFrameLen);
        void* pUser = m_pUser.load();
        bool bCalled = false;
        bool bKeepLent = false;  // an Ex2 callback without auto-free frees the frame itself
        bool bDisplayCopy = true;
        uint8_t* pShown = stFrame.pBufAddr;  // what the display copy takes
        if (m_bGrabbing.load()) {
            if (ImageCallBackEx pEx = m_pCallbackEx.load()) {
                pEx(stFrame.pBufAddr, &stInfo, pUser);
                bCalled = true;
            } else if (ImageCallBackEx2 pEx2 = m_pCallbackEx2.load()) {
                const bool bAutoFree = m_bAutoFree.load();
                if (!bAutoFree && HasWindow()) {
                    // The callback may hand the frame back: copied while it is still ours.
                    CopyDataWhenSetDisplay(stFrame.pBufAddr, &stInfo);
                    bDisplayCopy = false;
                }
                pEx2(&stFrame, pUser, bAutoFree);
                bCalled = true;
                bKeepLent = !bAutoFree;
            } else if (ImageCallBackExJava pJava = m_pCallbackJava.load();
                       pJava != nullptr && pEnv != nullptr) {
                pJava(stFrame.pBufAddr, &stInfo, pEnv, pUser);
                bCalled = true;
            } else if (ImageCallBack pOld = m_pCallbackObsolete.load()) {
                ZT_TS_FRAME_INFO_OBSOLETE stOld{};
                ToObsoleteFrameInfo(stInfo, &stOld);
                pOld(stFrame.pBufAddr, &stOld, pUser);
                bCalled = true;
            } else if (ImageCallBackForRGB pRGB = m_pCallbackRGB.load()) {
                pShown = ColourForCallback(stFrame, &stInfo, kPixelRGB8);
                if (pShown != nullptr) {
                    pRGB(pShown, &stInfo, pUser);
                    bCalled = true;
                }
            } else if (ImageCallBackForBGR pBGR = m_pCallbackBGR.load()) {
                pShown = ColourForCallback(stFrame, &stInfo, kPixelBGR8);
                if (pShown != nullptr) {
                    pBGR(pShown, &stInfo, pUser);
                    bCalled = true;
                }
            }
        }
        if (t_bRecvOwnerGone) {
            break;  // nothing of the engine may be touched any more
        }
        if (bCalled) {
            const double dNow = GetHighResTimeMs();
            const double dPrev = m_dPrevFrameTime.exchange(dCurrent);
            ZT_LOG(ZT_LOG_DEBUG, Tag(),
                   "StreamChannel[%u], Width[%u], Height[%u], PixelType[0x%x], FrameNum[%u], "
                   "FrameCounter[%u], TriggerIndex[%u], AverageBrightness[%u], StreamTime[%f], "
                   "CallbackTime[%f], DevTimeStamp[%lld] FrameLen[%llu]",
                   m_nStreamIndex, stInfo.nWidthEx, stInfo.nHeightEx, stInfo.enPixelType,
                   stInfo.nFrameNum, stInfo.nFrameCounter, stInfo.nTriggerIndex,
                   stInfo.nAverageBrightness, dCurrent - dPrev, dNow - dCurrent,
                   static_cast<long long>((static_cast<uint64_t>(stInfo.nDevTimeStampHigh) << 32) |
                                          stInfo.nDevTimeStampLow),
                   static_cast<unsigned long long>(stInfo.nFrameLenEx));
        }
        // A frame that could not be converted is dropped without a copy; a stop made inside
        // the callback has invalidated the frame with the stream.
        if (bDisplayCopy && pShown != nullptr && HasWindow() && RecvShouldRun(nGeneration)) {
            CopyDataWhenSetDisplay(pShown, &stInfo);
        }
        if (RecvShouldRun(nGeneration) && !bKeepLent) {
            ReleaseFrame(&stFrame);
        }
    }
    if (pDetach != nullptr) {
        pDetach(pContext);
    }
}

}  // namespace nsTessaro
