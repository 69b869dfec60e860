// One frame shown: checks, decoding and conversion, the length check, the render handle and
// the renderer's display call.
#include <cinttypes>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/Render/ZtRender.h"
#include "Modules/Render/ZtRenderImports.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kBGR8 = 0x02180015;
constexpr uint32_t kRGB16 = 0x02300033;
constexpr uint32_t kBGR16 = 0x0230004B;
constexpr uint32_t kJpeg = 0x80180001;
constexpr uint64_t k32BitMax = 0xFFFFFFFFull;
// The one update result that makes Display give up on a frame in modes 2 and 3.
constexpr uint32_t kLXResolutionTooLarge = 0x80050005;

// Accepts the same five types as the rows of kFormats; keep the two in step, since a type accepted
// here but missing there would get format value 0. RGB16 and BGR16 pass whatever the render mode,
// so they are not converted even though their GDI value is 0.
bool IsDisplayable(uint32_t nPixelType) {
    return nPixelType == kMono8 || nPixelType == kRGB8 || nPixelType == kBGR8 ||
           nPixelType == kRGB16 || nPixelType == kBGR16;
}
// Saturates instead of wrapping: a length of 0x100000000 becomes 0xFFFFFFFF, where a plain cast
// would give 0.
uint32_t Clamp32(uint64_t nValue) {
    return nValue > k32BitMax ? 0xFFFFFFFFu : static_cast<uint32_t>(nValue);
}
}  // namespace

// Repacks the record and forwards it. A null pData is not tested here because DisplayOneFrameEx
// refuses it.
uint32_t CZtRender::DisplayOneFrame(const ZT_TS_DISPLAY_FRAME_INFO* pInfo) {
    if (pInfo == nullptr || pInfo->hWnd == nullptr || pInfo->nDataLen == 0)
        return ZT_E_INVALID_PARAM;
    ZT_TS_DISPLAY_FRAME_INFO_EX stEx{};
    stEx.nWidth = pInfo->nWidth;
    stEx.nHeight = pInfo->nHeight;
    stEx.enPixelType = pInfo->enPixelType;
    stEx.pData = pInfo->pData;
    stEx.nDataLen = pInfo->nDataLen;
    stEx.enRenderMode = pInfo->enRenderMode;
    return DisplayOneFrameEx(pInfo->hWnd, &stEx);
}

uint32_t CZtRender::DisplayOneFrameEx(void* hWnd, const ZT_TS_DISPLAY_FRAME_INFO_EX* pInfo) {
    if (hWnd == nullptr || pInfo == nullptr || pInfo->pData == nullptr || pInfo->nDataLen == 0) {
        return ZT_E_INVALID_PARAM;
    }
    // The last field, bEx2, is false here: the length check then uses the 32-bit length, and some
    // failures are logged or returned differently.
    const Frame frame{pInfo->pData,    pInfo->nWidth,       pInfo->nHeight, pInfo->enPixelType,
                      pInfo->nDataLen, pInfo->enRenderMode, false};
    // Held until the renderer returns, because the frame pointer may by then lead into the shared
    // decode or conversion buffer, which another call could refill or free.
    ScopedLock lock(&m_renderLock);
    return DisplayLocked(hWnd, frame);
}

uint32_t CZtRender::DisplayOneFrameEx2(void* hWnd, const ZT_TS_IMAGE* pImage, uint32_t nApiMode) {
    if (hWnd == nullptr || pImage == nullptr || pImage->pImageBuf == nullptr ||
        pImage->nImageLen == 0) {
        return ZT_E_INVALID_PARAM;
    }
    // Lengths above 32 bits are refused for API modes 0 and 1, before the lock is taken. With API
    // mode 2 a length of 4294967296 goes on to the later checks.
    if (pImage->nImageLen > k32BitMax && nApiMode <= 1) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "render mode[%d] is not supported! ", nApiMode);
        return ZT_E_SIZE_LIMIT;
    }
    const Frame frame{pImage->pImageBuf,
                      pImage->nWidth,
                      pImage->nHeight,
                      pImage->enPixelType,
                      pImage->nImageLen,
                      nApiMode,
                      true};
    ScopedLock lock(&m_renderLock);
    return DisplayLocked(hWnd, frame);
}

// stInfo and pData travel together through the steps: each step redirects pData to its output, and
// the code after it reads type and length from stInfo, so both must describe the same image.
uint32_t CZtRender::DisplayLocked(void* hWnd, const Frame& frame) {
    ZT_TS_FRAME_INFO stInfo{};
    stInfo.nWidthEx = frame.nWidth;
    stInfo.nHeightEx = frame.nHeight;
    stInfo.enPixelType = frame.nPixelType;
    stInfo.nFrameLen = Clamp32(frame.nLength);
    stInfo.nFrameLenEx = frame.nLength;
    const uint8_t* pData = frame.pData;
    uint32_t nStatus = ZT_OK;
    if (frame.nPixelType == kJpeg || IsVKPixelType(frame.nPixelType)) {
        nStatus = DecodeStep(&stInfo, &pData, frame);
        if (nStatus != ZT_OK)
            return nStatus;
    }
    // Tests the type left in stInfo, not the caller's, so a frame decoded to a format the
    // renderers do not take is converted as well.
    if (!IsDisplayable(stInfo.enPixelType)) {
        nStatus = ConvertStep(&stInfo, &pData, frame);
        if (nStatus != ZT_OK)
            return nStatus;
    }
    // The renderers get width and height but no length, so this comparison is what ties the buffer
    // to the dimensions. The match must be exact: a 640 x 480 BGR8 image needs 921600 bytes, and a
    // longer one is refused too.
    const uint64_t nExpected =
        GetPixelTypeFrameSize(stInfo.enPixelType, frame.nWidth, frame.nHeight);
    const uint64_t nHave = frame.bEx2 ? stInfo.nFrameLenEx : stInfo.nFrameLen;
    if (nHave != nExpected) {
        if (frame.bEx2) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "Display Before,The current image size is not equal to the actual calculated "
                   "size! Ret[0x%x], "
                   "PixelType[0x%x], ImageBufLen[%llu],calculated size[%llu],Width[%u],Height[%u]",
                   ZT_E_INVALID_PARAM, stInfo.enPixelType, static_cast<unsigned long long>(nHave),
                   static_cast<unsigned long long>(nExpected), frame.nWidth, frame.nHeight);
        } else {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "Display Before,The current image size is not equal to the actual calculated "
                   "size! Ret[0x%x], "
                   "PixelType[0x%x], ImageBufLen[%u],calculated size[%u],Width[%u],Height[%u]",
                   ZT_E_INVALID_PARAM, stInfo.enPixelType, static_cast<uint32_t>(nHave),
                   Clamp32(nExpected), frame.nWidth, frame.nHeight);
        }
        return ZT_E_INVALID_PARAM;
    }
    // Comes after decoding and conversion because the renderer is set up for the final pixel type,
    // not the caller's.
    nStatus = CheckAndInitRender(hWnd, stInfo.enPixelType, frame.nApiMode);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "CheckAndInitRender failed! Ret[0x%x], enRenderMode[%u]",
               nStatus, frame.nApiMode);
        return nStatus;
    }
    // Uses the stored internal mode, since Display expects 1 to 3 while frame.nApiMode counts from
    // 0.
    nStatus = Display(hWnd, pData, frame.nWidth, frame.nHeight, m_nRenderMode);
    if (nStatus != ZT_OK && frame.bEx2) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Display failed! Ret[0x%x], enRenderMode[%u], Width[%u],Height[%u]", nStatus,
               m_nRenderMode, frame.nWidth, frame.nHeight);
    }
    return nStatus;
}

// Decodes into m_decodeBuffer and moves *ppData there only on success; on failure the caller's
// pointer is unchanged.
uint32_t CZtRender::DecodeStep(ZT_TS_FRAME_INFO* pInfo, const uint8_t** ppData,
                               const Frame& frame) {
    if (LoadMPAllFunctions() != ZT_OK)
        return ZT_E_NOT_LOADED;
    const uint64_t nNeeded = GetPixelTypeFrameSize(frame.nPixelType, frame.nWidth, frame.nHeight);
    if (frame.bEx2 && nNeeded > k32BitMax) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "pixel format[0x%x] is not supported! ", frame.nPixelType);
        return ZT_E_SIZE_LIMIT;
    }
    uint32_t nStatus = Grow(&m_decodeBuffer, nNeeded);
    if (nStatus != ZT_OK)
        return nStatus;
    // The whole capacity is passed, which can exceed this frame's need because the buffer keeps
    // the size of the largest frame so far.
    const uint32_t nSize = Clamp32(m_decodeBuffer.nSize);
    nStatus = frame.nPixelType == kJpeg
                  ? m_mediaProcess.DecodeInner(*ppData, m_decodeBuffer.pData, nSize, pInfo)
                  : m_mediaProcess.VK_DecodeInner(*ppData, m_decodeBuffer.pData, nSize, pInfo);
    if (nStatus != ZT_OK) {
        if (frame.bEx2) {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "Decode frame failed! Ret[0x%x], PixelType[0x%x], ImageBufLen[%llu]", nStatus,
                   frame.nPixelType, static_cast<unsigned long long>(frame.nLength));
        } else {
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "Decode frame failed! Ret[0x%x], PixelType[0x%x], ImageBufLen[%d]", nStatus,
                   frame.nPixelType, static_cast<int>(frame.nLength));
        }
        return nStatus;
    }
    *ppData = m_decodeBuffer.pData;
    return ZT_OK;
}

// Reduces a format the renderers do not take to BGR8 for colour or Mono8 for high-bit mono; other
// types are refused. At 1920 x 1080 that needs 6220800 or 2073600 bytes.
uint32_t CZtRender::ConvertStep(ZT_TS_FRAME_INFO* pInfo, const uint8_t** ppData,
                                const Frame& frame) {
    if (LoadMPAllFunctions() != ZT_OK)
        return ZT_E_NOT_LOADED;
    // Widened before multiplying: 65536 x 65536 in 32 bits would wrap to 0 and slip past the size
    // limit below.
    const uint64_t nPixels = static_cast<uint64_t>(frame.nWidth) * frame.nHeight;
    uint32_t nTarget = 0;
    uint64_t nNeeded = 0;
    if (IsColorPixelType(pInfo->enPixelType)) {
        nTarget = kBGR8;
        nNeeded = nPixels * 3;
    } else if (IsMonoHighBitPixelType(pInfo->enPixelType)) {
        nTarget = kMono8;
        nNeeded = nPixels;
    } else {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "pixel format[0x%x] is not supported! ", pInfo->enPixelType);
        return ZT_E_NOT_SUPPORTED;
    }
    // A 40000 x 40000 colour frame needs 4800000000 bytes and is refused, while the same size in
    // mono needs 1600000000 and passes. The error code depends on which entry was used.
    if (nNeeded > k32BitMax) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "pixel format [0x%x] is not supported! ", pInfo->enPixelType);
        return frame.bEx2 ? ZT_E_SIZE_LIMIT : ZT_E_NOT_SUPPORTED;
    }
    // A buffer separate from the decoder's, because *ppData may point into m_decodeBuffer and
    // growing that one would free the source.
    uint32_t nStatus = Grow(&m_convertBuffer, nNeeded);
    if (nStatus != ZT_OK)
        return nStatus;
    nStatus = m_mediaProcess.ConvertPixelTypeInner(*ppData, m_convertBuffer.pData,
                                                   Clamp32(m_convertBuffer.nSize), pInfo, nTarget);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ConvertPixelTypeInner failed! Ret[0x%x]", nStatus);
        return nStatus;
    }
    *ppData = m_convertBuffer.pData;
    return ZT_OK;
}

// Contents are not kept when the buffer grows, so pointers into the old block are dead afterwards.
uint32_t CZtRender::Grow(AlignedBuffer* pBuffer, uint64_t nNeeded) {
    // The null test matters for a need of 0: a fresh buffer has size 0 and would otherwise pass
    // with no memory behind it.
    if (pBuffer->pData != nullptr && pBuffer->nSize >= nNeeded)
        return ZT_OK;
    ZT_Aligned_Free(pBuffer->pData);
    pBuffer->pData = static_cast<uint8_t*>(ZT_Aligned_Malloc(nNeeded, 32));
    // Size 0 after a failed allocation keeps the pair consistent, so the next call allocates
    // again.
    pBuffer->nSize = pBuffer->pData != nullptr ? nNeeded : 0;
    if (pBuffer->pData == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_Aligned_Malloc failed, NeedBufSize[%d]",
               static_cast<int>(nNeeded));
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

// Both renderers report success as 1, not ZT_OK, so their results are compared with 1 and
// translated here. nMode is the internal mode.
uint32_t CZtRender::Display(void* hWnd, const uint8_t* pData, uint32_t nWidth, uint32_t nHeight,
                            uint32_t nMode) {
    if (nMode == 1) {
        // A failed update is only logged; the result of ZTR_Display alone decides what is
        // returned.
        const uint32_t nRet = ZTR_UpdateFrameData(m_hGDIHandle, pData, nWidth, nHeight, 0);
        if (nRet != 1)
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZTR_UpdateFrameData failed, nRet[%#X]", nRet);
        const uint32_t nShown = ZTR_Display(m_hGDIHandle, 0, hWnd);
        if (nShown == 1)
            return ZT_OK;
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZTR_Display failed, nRet[%#X]", nShown);
        return ZT_E_UNKNOWN;
    }
    if (nMode == 2 || nMode == 3) {
        // The renderer does not write the frame; its entry only lacks the const.
        void* pFrame = const_cast<uint8_t*>(pData);
        uint32_t nRet = LX_UpdateFrameData(m_hLXHandle, pFrame, nWidth, nHeight, 0);
        if (nRet != 1) {
            // One retry after any failure. Only a second result of kLXResolutionTooLarge ends the
            // call; after another failure LX_Display is still tried and its result decides.
            nRet = LX_UpdateFrameData(m_hLXHandle, pFrame, nWidth, nHeight, 0);
            ZT_LOG(ZT_LOG_WARNING, Tag(), "LX_UpdateFrameData failed, nRet[%#X]", nRet);
            if (nRet == kLXResolutionTooLarge) {
                ZT_LOG(ZT_LOG_ERROR, Tag(),
                       "The graphics card parameters of the computer may not meet the resolution");
                return ZT_E_NOT_SUPPORTED;
            }
        }
        const uint32_t nShown = LX_Display(m_hLXHandle, 0, hWnd);
        if (nShown == 1)
            return ZT_OK;
        ZT_LOG(ZT_LOG_WARNING, Tag(), "LX_Display failed, nRet[%#X]", nShown);
        return ZT_E_UNKNOWN;
    }
    // Reached for a mode outside 1 to 3, with no renderer called.
    return ZT_E_NOT_SUPPORTED;
}

}  // namespace nsTessaro
