// Frames delivered as RGB8 or BGR8: the converting getters and the colour callbacks' images.
// Compressed frames are decoded first.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// These values are compared with a frame's enPixelType. Only the first two also serve as nTarget,
// the format a caller asks for.
constexpr uint32_t kPixelRGB8 = 0x02180014;
constexpr uint32_t kPixelBGR8 = 0x02180015;
constexpr uint32_t kPixelJpeg = 0x80180001;
constexpr uint32_t kPixelVKRGB8 = 0x82180014;
constexpr uint32_t kPixelVKBGR8 = 0x82180015;
// A caller that retries in a tight loop is held to about 100 refusals a second by this pause.
constexpr uint32_t kRefusalPauseMs = 10;

bool IsCompressed(uint32_t nPixelType) {
    return nPixelType == kPixelJpeg || IsVKPixelType(nPixelType);
}

// Three bytes per pixel of the frame, when that fits in 32 bits.
bool ColourSize(const ZT_TS_FRAME_INFO& stInfo, uint64_t* pSize) {
    *pSize = static_cast<uint64_t>(stInfo.nWidthEx) * stInfo.nHeightEx * 3;
    // The cast on the first factor makes the products 64-bit, so a large frame is noticed instead
    // of wrapping. 1920 x 1080 gives 6,220,800 and passes; 40000 x 40000 gives 4,800,000,000,
    // above 4,294,967,295, and fails. The size is written in both cases, so callers must test the
    // result before using it.
    return *pSize <= 0xFFFFFFFFull;
}
}  // namespace

// The node test comes before any frame is taken, so a refusal here uses up no frame.
uint32_t CStreamGrab::GetImageForRGB(uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTimeoutMs) {
    if (m_nExternalRegisterNode.load() > 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], ExternalRegisterNode is [%d], not support GetImageForRGB",
               m_nStreamIndex, m_nExternalRegisterNode.load());
        return ZT_E_NOT_READY;
    }
    return GetImageForRGBOrBGR(pData, nDataSize, pFrameInfo, kPixelRGB8, nTimeoutMs);
}

uint32_t CStreamGrab::GetImageForBGR(uint8_t* pData, uint32_t nDataSize,
                                     ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTimeoutMs) {
    if (m_nExternalRegisterNode.load() > 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], ExternalRegisterNode is [%d], not support GetImageForBGR",
               m_nStreamIndex, m_nExternalRegisterNode.load());
        return ZT_E_NOT_READY;
    }
    return GetImageForRGBOrBGR(pData, nDataSize, pFrameInfo, kPixelBGR8, nTimeoutMs);
}

uint32_t CStreamGrab::GetImageForRGBOrBGR(uint8_t* pData, uint32_t nDataSize,
                                          ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nTarget,
                                          uint32_t nTimeoutMs) {
    // A stopping channel answers at once, with neither the pause nor the warning of the refusals
    // below.
    if (m_bStopping.load()) {
        return ZT_E_BAD_STATE;
    }
    uint32_t nStatus = ZT_OK;
    // Polling and callbacks exclude each other: while any callback is registered, the getter
    // refuses before it takes a frame.
    if (AnyImageCallback()) {
        ZT_Sleep(kRefusalPauseMs);
        nStatus = ZT_E_BAD_STATE;
    } else if (pData == nullptr || pFrameInfo == nullptr) {
        ZT_Sleep(kRefusalPauseMs);
        nStatus = ZT_E_INVALID_PARAM;
    } else {
        // The frame is borrowed. Once InnerGetOneFrame succeeds, ReleaseFrame must follow on every
        // path, so a failed conversion is kept in nStatus and not returned early.
        ZT_TS_FRAME_OUT stFrame{};
        nStatus = InnerGetOneFrame(&stFrame, nTimeoutMs);
        if (nStatus == ZT_OK) {
            // The frame info is copied before the conversion because ProduceColourImage reads the
            // source pixel type from pFrameInfo and hands it on to the decoders and converters. A
            // failed conversion therefore still leaves the caller's struct overwritten.
            std::memcpy(pFrameInfo, &stFrame.stFrameInfo, sizeof(*pFrameInfo));
            nStatus = ProduceColourImage(stFrame, pData, nDataSize, pFrameInfo, nTarget);
            ReleaseFrame(&stFrame);
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], Get image failed! Msec[%d], Ret[0x%x]",
               m_nStreamIndex, static_cast<int32_t>(nTimeoutMs), nStatus);
        return nStatus;
    }
    // The exchange stores this delivery's time and returns the previous one in a single step.
    // Deliveries at 1000.0 and 1033.3 log a Time of 33.3.
    const double dNow = GetHighResTimeMs();
    const double dPrev = m_dPrevFrameTime.exchange(dNow);
    // The frame is already released, so the log reads pFrameInfo only. The high timestamp half is
    // widened before the shift, as shifting a 32-bit value by 32 is undefined: high 1 and low 5
    // give 4294967301.
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "StreamChannel[%u], Get image success! Width[%u], Height[%u], PixelType[0x%x], "
           "FrameNum[%u], FrameCounter[%u], TriggerIndex[%u], AverageBrightness[%u],Time[%f], "
           "DevTimeStamp[%lld] FrameLen[%u]",
           m_nStreamIndex, pFrameInfo->nWidthEx, pFrameInfo->nHeightEx, pFrameInfo->enPixelType,
           pFrameInfo->nFrameNum, pFrameInfo->nFrameCounter, pFrameInfo->nTriggerIndex,
           pFrameInfo->nAverageBrightness, dNow - dPrev,
           static_cast<long long>((static_cast<uint64_t>(pFrameInfo->nDevTimeStampHigh) << 32) |
                                  pFrameInfo->nDevTimeStampLow),
           pFrameInfo->nFrameLen);
    return ZT_OK;
}

// Picks the shortest route from the source type to nTarget. The cases run from specific to
// general, so the general compressed case must stay below the two direct ones.
uint32_t CStreamGrab::ProduceColourImage(const ZT_TS_FRAME_OUT& stFrame, uint8_t* pData,
                                         uint32_t nDataSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                         uint32_t nTarget) {
    const uint8_t* pSource = stFrame.pBufAddr;
    // The source type is kept in a local so that the choice of route rests on the frame as it
    // arrived.
    const uint32_t nType = pFrameInfo->enPixelType;
    // JPEG to RGB8 decodes straight into the caller's buffer. JPEG to BGR8 does not match here and
    // goes to DecodeAndConvert.
    if (nType == kPixelJpeg && nTarget == kPixelRGB8) {
        const uint32_t nStatus = m_mediaProcess.DecodeInner(pSource, pData, nDataSize, pFrameInfo);
        // A grey JPEG decodes to Mono8: still delivered as asked.
        return nStatus != ZT_OK
                   ? nStatus
                   : m_mediaProcess.ConvertInPlace(pData, nDataSize, pFrameInfo, nTarget);
    }
    // Only matching channel orders decode directly. A VKRGB8 frame asked for as BGR8 falls through
    // to the next case.
    if ((nType == kPixelVKRGB8 && nTarget == kPixelRGB8) ||
        (nType == kPixelVKBGR8 && nTarget == kPixelBGR8)) {
        return m_mediaProcess.VK_DecodeInner(pSource, pData, nDataSize, pFrameInfo);
    }
    if (IsCompressed(nType)) {
        return m_mediaProcess.DecodeAndConvert(pSource, pData, nDataSize, pFrameInfo, nTarget);
    }
    // Uncompressed frames come here even when they already have the target type, because the
    // result has to reach the caller's buffer before the frame is released.
    return m_mediaProcess.ConvertPixelTypeInner(pSource, pData, nDataSize, pFrameInfo, nTarget);
}

// Returns a pointer the caller does not own: the frame's own buffer, m_callbackDecode or
// m_callbackColour. Use it before the frame is released and before the next call, which may reuse
// both members. Null means no image could be made. On entry pInfo must describe stFrame.
uint8_t* CStreamGrab::ColourForCallback(const ZT_TS_FRAME_OUT& stFrame, ZT_TS_FRAME_INFO* pInfo,
                                        uint32_t nTarget) {
    uint8_t* pSource = stFrame.pBufAddr;
    uint64_t nNeed = 0;
    if (IsCompressed(pInfo->enPixelType)) {
        if (!ColourSize(*pInfo, &nNeed)) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "StreamChannel[%u], Image size is too large, it is not supported",
                   m_nStreamIndex);
            return nullptr;
        }
        // Room for three bytes per pixel is made before decoding, whatever the length of the
        // compressed data.
        if (!m_callbackDecode.Grow(nNeed)) {
            ZT_LOG(ZT_LOG_WARNING, Tag(),
                   "StreamChannel[%u], CallBack, Malloc Decode buf failed, Need[%u]",
                   m_nStreamIndex, static_cast<uint32_t>(nNeed));
            return nullptr;
        }
        const uint32_t nCapacity = static_cast<uint32_t>(m_callbackDecode.nCapacity);
        const uint32_t nStatus = pInfo->enPixelType == kPixelJpeg
                                     ? m_mediaProcess.DecodeInner(
                                           pSource, m_callbackDecode.pData.get(), nCapacity, pInfo)
                                     : m_mediaProcess.VK_DecodeInner(
                                           pSource, m_callbackDecode.pData.get(), nCapacity, pInfo);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], CallBack, Decode failed, Ret[0x%x]",
                   m_nStreamIndex, nStatus);
            return nullptr;
        }
        pSource = m_callbackDecode.pData.get();
    }
    // Tested after decoding, so the type compared is the one pInfo holds by then. A decoded image
    // already in the target type is returned without a second pass, and an uncompressed RGB8 frame
    // asked for as RGB8 is returned in place, without a copy.
    if (pInfo->enPixelType == nTarget) {
        return pSource;
    }
    // Computed again here because uncompressed frames skipped the block above, and because the
    // decoders were given pInfo to work on.
    if (!ColourSize(*pInfo, &nNeed)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], Image size is too large, it is not supported", m_nStreamIndex);
        return nullptr;
    }
    if (!m_callbackColour.Grow(nNeed)) {
        ZT_LOG(ZT_LOG_WARNING, Tag(),
               "StreamChannel[%u], CallBack, Malloc RGB buf failed, Need[%u]", m_nStreamIndex,
               static_cast<uint32_t>(nNeed));
        return nullptr;
    }
    // The output has its own buffer, so the conversion never writes over its source, even when
    // that source is m_callbackDecode.
    const uint32_t nStatus = m_mediaProcess.ConvertPixelTypeInner(
        pSource, m_callbackColour.pData.get(), static_cast<uint32_t>(m_callbackColour.nCapacity),
        pInfo, nTarget);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               nTarget == kPixelRGB8
                   ? "StreamChannel[%u], CallBack, Convert PixelType to RGB failed, Ret[0x%x]"
                   : "StreamChannel[%u], Callback, Convert PixelType to BGR failed, Ret[0x%x]",
               m_nStreamIndex, nStatus);
        return nullptr;
    }
    return m_callbackColour.pData.get();
}

}  // namespace nsTessaro
