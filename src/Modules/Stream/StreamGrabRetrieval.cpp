// Frames handed to a caller who polls: lent from the stream, or copied into the caller's buffer.
#include <algorithm>
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/FrameInfoConvert.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Serves callers that poll for frames, either by lending a buffer of the stream or by copying a
// frame into the caller's memory. The public calls check the state and then wait in a loop:
// WaitStreamFrame fetches a frame, and FinishFrame parses its embedded values and decides whether
// a short one is delivered, filled up or discarded. A discarded frame leads to another wait within
// the same time-out. A lent frame has to be returned through FreeImageBuffer or ReleaseFrame,
// while the copying form returns it before the caller sees anything.
constexpr uint32_t kPartialDiscard = 2;
constexpr uint32_t kPartialFill = 3;
constexpr uint32_t kRefusalPauseMs = 10;  // keeps a caller polling in a tight loop from spinning
constexpr uint32_t kObsoleteTimeoutMs = 10;
constexpr uint32_t kPixelJpeg = 0x80180001;

// Milliseconds left of a call's time-out; false once it has run out. No limit stays no limit.
bool Remaining(double dStart, uint32_t nTimeoutMs, uint32_t* pLeft) {
    // The infinite value has to be caught first, or it would be counted down like an ordinary
    // number of milliseconds.
    if (nTimeoutMs == ZT_INFINITE) {
        *pLeft = ZT_INFINITE;
        return true;
    }
    const double dElapsed = GetHighResTimeMs() - dStart;
    // The fraction is cut off: with a time-out of 1000 and 400.6 ms gone, 599 is left. At 999.5 ms
    // gone the rest is cut to 0, which also answers false, so the loops do not start a wait of
    // zero length.
    if (dElapsed >= static_cast<double>(nTimeoutMs)) {
        return false;
    }
    *pLeft = static_cast<uint32_t>(static_cast<double>(nTimeoutMs) - dElapsed);
    return *pLeft > 0;
}

uint64_t DevTimeStamp(const ZT_TS_FRAME_INFO& stInfo) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    return (static_cast<uint64_t>(stInfo.nDevTimeStampHigh) << 32) | stInfo.nDevTimeStampLow;
}

}  // namespace

uint32_t CStreamGrab::ReleaseFrame(ZT_TS_FRAME_OUT* pFrame) {
    if (pFrame == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    IDeviceStream* pStream = m_pDevStream.get();
    // Once grabbing has ended the frame is not passed on to the stream; callers inside this class
    // ignore that status.
    if (!m_bOpened.load() || !m_bGrabbing.load() || pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    return pStream->FreeImageBuffer(pFrame);
}

uint32_t CStreamGrab::WaitStreamFrame(IDeviceStream* pStream, ZT_TS_FRAME_OUT* pFrame,
                                      uint32_t nTimeoutMs) {
    // Tested before the wait so that a call made after the loss returns at once and does not sit
    // out its time-out.
    if (pStream->IsDeviceLost()) {
        return ZT_E_NOT_READY;
    }
    const uint32_t nStatus = pStream->GetImageBuffer(pFrame, nTimeoutMs);
    // A frame that came before the loss is still good; a wait that the loss ended says so.
    return nStatus != ZT_OK && pStream->IsDeviceLost() ? ZT_E_NOT_READY : nStatus;
}

CStreamGrab::EPartial CStreamGrab::FinishFrame(ZT_TS_FRAME_INFO* pInfo, uint8_t* pData,
                                               uint64_t nBufferLimit, bool bCopy,
                                               ZT_TS_FRAME_OUT* pLentFrame, bool bExportForm) {
    // A copy holds nFrameLen bytes; a lent buffer the whole frame.
    ParseEmbedded(pData, bCopy || pInfo->nFrameLenEx == 0 ? pInfo->nFrameLen : pInfo->nFrameLenEx,
                  pInfo);
    if (pInfo->nLostPacket != 0) {
        if (bCopy) {
            ZT_LOG(ZT_LOG_WARNING, Tag(),
                   "StreamChannel[%u], Please check the network environment !This frame lose "
                   "packets, FrameNum[%d], LostPacket[%d]",
                   m_nStreamIndex, pInfo->nFrameNum, pInfo->nLostPacket);
        } else {
            ZT_LOG(ZT_LOG_WARNING, Tag(),
                   "StreamChannel[%u], This frame lose packets, FrameNum[%d], LostPacket[%d]",
                   m_nStreamIndex, pInfo->nFrameNum, pInfo->nLostPacket);
        }
    }
    // An expected height of 0 passes every frame, and so does a frame that reached the full
    // height. Only shorter ones go on to the partial mode.
    const uint64_t nExpected = m_nExpectedHeight.load();
    if (nExpected <= pInfo->nHeightEx) {
        return EPartial::Deliver;
    }
    const uint32_t nMode = m_nPartialMode.load();
    if (nMode == kPartialFill) {
        // Bits 16 to 23 of the pixel type hold the bits per pixel: 0x02180014 gives 0x18, which is
        // 24.
        const uint64_t nBits = (pInfo->enPixelType >> 16) & 0xFF;
        // For 1920 pixels a line at 24 bits, with 800 of 1080 lines received, nNeed is 6220800 and
        // nHave is 4608000, so the last 1612800 bytes are zeroed.
        const uint64_t nNeed = static_cast<uint64_t>(pInfo->nWidthEx) * nExpected * nBits / 8;
        const uint64_t nHave =
            static_cast<uint64_t>(pInfo->nWidthEx) * pInfo->nHeightEx * nBits / 8;
        // Lending callers pass UINT64_MAX, so for them only m_nSizeForImageFill counts; copying
        // callers also pass the size of their own buffer.
        const uint64_t nLimit = std::min(m_nSizeForImageFill.load(), nBufferLimit);
        // A frame that cannot be filled is still delivered, with its true height, so callers must
        // be ready for a short frame in this mode too.
        if (nNeed > nLimit || nExpected > 0xFFFFFFFFull || pData == nullptr) {
            ZT_LOG(ZT_LOG_DEBUG, Tag(),
                   bExportForm ? "StreamChannel[%u], PartialImageFilled failed, NeedSize = %llu, "
                                 "BufSize=[%llu]"
                               : "StreamChannel[%u], [InnerGetOneFrame] PartialImageFilled failed, "
                                 "NeedSize = %llu, BufSize=[%llu]",
                   m_nStreamIndex, static_cast<unsigned long long>(nNeed),
                   static_cast<unsigned long long>(nLimit));
            return EPartial::Deliver;
        }
        std::memset(pData + nHave, 0, nNeed - nHave);
        // The record is raised to the full height along with the data, so the caller no longer
        // sees from the height that lines were missing.
        SetFrameGeometry(pInfo, pInfo->nWidthEx, static_cast<uint32_t>(nExpected), nNeed);
        return EPartial::Deliver;
    }
    if (nMode == kPartialDiscard) {
        // The lent buffer goes back before the next wait, or a run of short frames would use up
        // the stream's buffers. The copying form passes null because it has already returned its
        // frame.
        if (pLentFrame != nullptr) {
            ReleaseFrame(pLentFrame);
        }
        PushPartialDiscarded();
        return EPartial::Discarded;
    }
    return EPartial::Deliver;
}

void CStreamGrab::ParseEmbedded(const uint8_t* pData, uint64_t nDataLen,
                                ZT_TS_FRAME_INFO* pInfo) const {
    // A mask of 0 means no embedded values are wanted, so the data is not looked at.
    if (pData == nullptr || m_mediaProcess.GetEmbeddedMask() == 0 ||
        IsVKPixelType(pInfo->enPixelType) || pInfo->enPixelType == kPixelJpeg) {
        return;  // a compressed frame carries its values inside the coded image
    }
    m_mediaProcess.ParseEmbeddedFrameInfo(pData, nDataLen, pInfo, nullptr, nullptr);
}

void CStreamGrab::NoteFrameTime(const ZT_TS_FRAME_INFO& stInfo, const char* pForm) {
    const double dNow = GetHighResTimeMs();
    // The exchange reads the old time and stores the new one in one step. A frame at 1040 ms after
    // one at 1000 ms logs 40. The receive thread stores its times in the same member.
    const double dPrev = m_dPrevFrameTime.exchange(dNow);
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "StreamChannel[%u], Get image success! Width[%u], Height[%u], PixelType[0x%x], "
           "FrameNum[%u], FrameCounter[%u], TriggerIndex[%u], AverageBrightness[%u], Time[%f], "
           "DevTimeStamp[%llu], FrameLen[%llu]%s",
           m_nStreamIndex, stInfo.nWidthEx, stInfo.nHeightEx, stInfo.enPixelType, stInfo.nFrameNum,
           stInfo.nFrameCounter, stInfo.nTriggerIndex, stInfo.nAverageBrightness, dNow - dPrev,
           static_cast<unsigned long long>(DevTimeStamp(stInfo)),
           static_cast<unsigned long long>(stInfo.nFrameLenEx), pForm);
}

// Lending, shared by the export form and the receive thread. A frame discarded under the
// discard mode is followed by another wait with what is left of the time-out: a loop, so
// that a camera sending only short frames cannot deepen the stack.
uint32_t CStreamGrab::InnerGetOneFrame(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) {
    if (pFrame == nullptr) {
        ZT_Sleep(kRefusalPauseMs);
        return ZT_E_INVALID_PARAM;
    }
    IDeviceStream* pStream = m_pDevStream.get();
    if (!m_bOpened.load() || !m_bGrabbing.load() || pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    const double dStart = GetHighResTimeMs();
    uint32_t nLeft = nTimeoutMs;
    for (;;) {
        // Cleared before each wait so that nothing of a discarded frame is left in the record when
        // the next wait fails.
        std::memset(pFrame, 0, sizeof(*pFrame));
        const uint32_t nStatus = WaitStreamFrame(pStream, pFrame, nLeft);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
        if (FinishFrame(&pFrame->stFrameInfo, pFrame->pBufAddr, UINT64_MAX, false, pFrame, false) ==
            EPartial::Deliver) {
            return ZT_OK;
        }
        std::memset(pFrame, 0, sizeof(*pFrame));
        // Stopping, the end of grabbing and a spent time-out all answer ZT_E_NO_DATA, which the
        // receive thread takes as a normal empty round before it checks whether it should go on.
        if (m_bStopping.load() || !m_bGrabbing.load() || !Remaining(dStart, nTimeoutMs, &nLeft)) {
            return ZT_E_NO_DATA;
        }
    }
}

uint32_t CStreamGrab::GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) {
    IDeviceStream* pStream = m_pDevStream.get();
    // Returned before any logging and before the record is touched, so during a stop the caller's
    // frame record stays as it was.
    if (m_bStopping.load() || pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    // Refusals are kept in nStatus and not returned at once: the loop is then skipped and they
    // reach the same warning as a failed wait.
    uint32_t nStatus = ZT_OK;
    if (pFrame == nullptr) {
        ZT_Sleep(kRefusalPauseMs);
        nStatus = ZT_E_INVALID_PARAM;
    } else {
        std::memset(pFrame, 0, sizeof(*pFrame));
        // With a callback set, the receive thread takes the frames, and a polling caller would
        // compete with it for them.
        if (!m_bOpened.load() || !m_bGrabbing.load() || AnyImageCallback()) {
            ZT_Sleep(kRefusalPauseMs);
            nStatus = ZT_E_BAD_STATE;
        } else if (HasWindow()) {
            ZT_Sleep(kRefusalPauseMs);  // the receive thread owns the stream's buffers
            nStatus = ZT_E_NOT_READY;
        }
    }
    const double dStart = GetHighResTimeMs();
    uint32_t nLeft = nTimeoutMs;
    while (nStatus == ZT_OK) {
        std::memset(pFrame, 0, sizeof(*pFrame));
        nStatus = WaitStreamFrame(pStream, pFrame, nLeft);
        if (nStatus != ZT_OK) {
            break;
        }
        if (FinishFrame(&pFrame->stFrameInfo, pFrame->pBufAddr, UINT64_MAX, false, pFrame, true) ==
            EPartial::Deliver) {
            NoteFrameTime(pFrame->stFrameInfo, "");
            return ZT_OK;
        }
        std::memset(pFrame, 0, sizeof(*pFrame));
        if (m_bStopping.load() || !m_bGrabbing.load() || !Remaining(dStart, nTimeoutMs, &nLeft)) {
            // Ends the loop through its condition, so a time-out used up by discarded frames is
            // logged like any other failure.
            nStatus = ZT_E_NO_DATA;
        }
    }
    ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Get image failed! Msec[%u], Ret[0x%x]",
           m_nStreamIndex, nTimeoutMs, nStatus);
    return nStatus;
}

uint32_t CStreamGrab::FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) {
    IDeviceStream* pStream = m_pDevStream.get();
    if (m_bStopping.load() || pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    if (pFrame == nullptr) {
        // Each callback named here has its frames released by the receive thread after it returns,
        // so a free from outside would return the same frame twice.
        nStatus = ZT_E_INVALID_PARAM;
    } else if (!m_bOpened.load() || !m_bGrabbing.load() || m_pCallbackEx.load() != nullptr ||
               m_pCallbackJava.load() != nullptr || m_pCallbackObsolete.load() != nullptr ||
               m_pCallbackRGB.load() != nullptr || m_pCallbackBGR.load() != nullptr) {
        nStatus = ZT_E_BAD_STATE;  // an Ex2 callback may hand its frames back here
    } else {
        nStatus = pStream->FreeImageBuffer(pFrame);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Free image failed! Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nStatus;
    }
    const ZT_TS_FRAME_INFO& stInfo = pFrame->stFrameInfo;
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "StreamChannel[%u], Free image success! Width[%d], Height[%d], PixelType[0x%x], "
           "FrameNum[%d], FrameCounter[%d], TriggerIndex[%d], AverageBrightness[%d]",
           m_nStreamIndex, stInfo.nWidth, stInfo.nHeight, stInfo.enPixelType, stInfo.nFrameNum,
           stInfo.nFrameCounter, stInfo.nTriggerIndex, stInfo.nAverageBrightness);
    return ZT_OK;
}

uint32_t CStreamGrab::InnerGetOneFrameTimeout(uint8_t* pData, uint32_t nDataSize,
                                              ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTimeoutMs) {
    if (pFrameInfo == nullptr || pData == nullptr) {
        ZT_Sleep(kRefusalPauseMs);
        return ZT_E_INVALID_PARAM;
    }
    IDeviceStream* pStream = m_pDevStream.get();
    if (pStream == nullptr) {
        return ZT_E_BAD_STATE;
    }
    const uint64_t nFrameSize = m_nFrameSize.load();
    // Checked before waiting, so a buffer that is too small costs no frame. The size needed is
    // left in nFrameLen: a buffer of 1000000 bytes for frames of 2073600 gets 2073600 back.
    if (nDataSize < nFrameSize) {
        pFrameInfo->nFrameLen =
            static_cast<uint32_t>(std::min<uint64_t>(nFrameSize, 0xFFFFFFFFull));
        ZT_Sleep(kRefusalPauseMs);
        return ZT_E_BUFFER_TOO_SMALL;
    }
    if (!m_bOpened.load() || !m_bGrabbing.load()) {
        ZT_Sleep(kRefusalPauseMs);
        return ZT_E_BAD_STATE;
    }
    const double dStart = GetHighResTimeMs();
    uint32_t nLeft = nTimeoutMs;
    // Each round copies first, then returns the stream's buffer, and only then finishes the copy,
    // so the buffer is lent no longer than the copying takes.
    for (;;) {
        ZT_TS_FRAME_OUT stFrame{};
        uint32_t nStatus = WaitStreamFrame(pStream, &stFrame, nLeft);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
        std::memcpy(pFrameInfo, &stFrame.stFrameInfo, sizeof(*pFrameInfo));
        // Tested again for the frame itself, whose length may differ from m_nFrameSize. A frame
        // refused here has been taken from the stream and is lost to the caller.
        if (nDataSize < pFrameInfo->nFrameLen || stFrame.pBufAddr == nullptr) {
            nStatus = stFrame.pBufAddr == nullptr ? ZT_E_NO_DATA : ZT_E_BUFFER_TOO_SMALL;
        } else {
            std::memcpy(pData, stFrame.pBufAddr, pFrameInfo->nFrameLen);
        }
        // Reached on the failure path as well, because returning earlier would leave the frame
        // lent with nobody to give it back.
        ReleaseFrame(&stFrame);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
        // The real buffer size is passed as the limit, so filling a short frame cannot write
        // beyond the caller's memory.
        if (FinishFrame(pFrameInfo, pData, nDataSize, true, nullptr, false) == EPartial::Deliver) {
            return ZT_OK;
        }
        std::memset(pFrameInfo, 0, sizeof(*pFrameInfo));
        if (m_bStopping.load() || !m_bGrabbing.load() || !Remaining(dStart, nTimeoutMs, &nLeft)) {
            return ZT_E_NO_DATA;
        }
    }
}

uint32_t CStreamGrab::GetOneFrameTimeout(uint8_t* pData, uint32_t nDataSize,
                                         ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTimeoutMs) {
    if (m_bStopping.load()) {
        return ZT_E_BAD_STATE;
    }
    // The buffer size is a 32-bit parameter, so no caller could offer room for such a frame.
    // Frames of that size can still be lent through GetImageBuffer.
    if (m_nFrameSize.load() > 0xFFFFFFFFull) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], No support 4G image[%#x]", m_nStreamIndex,
               ZT_E_SIZE_LIMIT);
        return ZT_E_SIZE_LIMIT;
    }
    uint32_t nStatus = ZT_OK;
    // Tested ahead of the pointers, so in this state the caller gets ZT_E_NOT_READY even when a
    // null pointer was passed as well.
    if (m_nExternalRegisterNode.load() > 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], ExternalRegisterNode is [%d], not support GetOneFrameTimeout",
               m_nStreamIndex, m_nExternalRegisterNode.load());
        nStatus = ZT_E_NOT_READY;
    } else if (pData == nullptr || pFrameInfo == nullptr) {
        ZT_Sleep(kRefusalPauseMs);
        nStatus = ZT_E_INVALID_PARAM;
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u],  pData or pstFrameInfo null.pData:[%#x] pstFrameInfo:[%#x] "
               "nRet:[%#x]",
               m_nStreamIndex, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pData)),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pFrameInfo)), nStatus);
    } else if (AnyImageCallback()) {
        ZT_Sleep(kRefusalPauseMs);
        nStatus = ZT_E_BAD_STATE;
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], Aready register callback function.nRet:[%#x]", m_nStreamIndex,
               nStatus);
    } else if (HasWindow()) {
        // While a window is set the receive thread pulls the frames, so the caller is served from
        // the copy kept for the display instead of from the stream.
        nStatus = GetDisplayCopy(pData, nDataSize, pFrameInfo, nTimeoutMs);
    } else {
        nStatus = InnerGetOneFrameTimeout(pData, nDataSize, pFrameInfo, nTimeoutMs);
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Get image failed! Msec[%u], Ret[0x%x]",
               m_nStreamIndex, nTimeoutMs, nStatus);
        return nStatus;
    }
    // Frames taken from the display copy are timed here too, in the same member that the receive
    // thread uses, so the logged interval can mix both.
    NoteFrameTime(*pFrameInfo, "");
    return ZT_OK;
}

uint32_t CStreamGrab::GetOneFrame(uint8_t* pData, uint32_t nDataSize,
                                  ZT_TS_FRAME_INFO_OBSOLETE* pFrameInfo) {
    if (m_bStopping.load()) {
        return ZT_E_BAD_STATE;
    }
    if (pData == nullptr || pFrameInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_TS_FRAME_INFO stInfo{};
    // The old call has no time-out of its own and waits at most about 10 ms for a frame.
    const uint32_t nStatus = GetOneFrameTimeout(pData, nDataSize, &stInfo, kObsoleteTimeoutMs);
    // Converted whatever the status, so the caller's record is written on failure too, from a
    // record that started as zeros or holds the needed length after ZT_E_BUFFER_TOO_SMALL.
    ToObsoleteFrameInfo(stInfo, pFrameInfo);
    return nStatus;
}

}  // namespace nsTessaro
