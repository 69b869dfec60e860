// Decoding of compressed frames (JPEG and the lossless VK formats), the partial-image rule, the
// compressed-input step of the saves and the embedded frame information.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/EmbeddedFrameInfo.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kPixelJpeg = 0x80180001;
// Values of m_nPartialMode: 2 rejects a short image, 3 pads it with zeros; under any other value
// ApplyPartialRule lets it through as it is.
constexpr uint32_t kPartialDiscard = 2;
constexpr uint32_t kPartialFill = 3;
constexpr uint64_t kDecodeAlignment = 32;

// Clamps the 32-bit field instead of letting it wrap: 0x100000010 gives nFrameLen 0xFFFFFFFF,
// where a plain cast would give 16. nFrameLenEx keeps the true length.
void SetFrameLength(ZT_TS_FRAME_INFO* pInfo, uint64_t nLength) {
    pInfo->nFrameLen = nLength > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(nLength);
    pInfo->nFrameLenEx = nLength;
}
}  // namespace

void CMediaProcess::ParseEmbeddedFrameInfo(const uint8_t* pData, uint64_t nDataLen,
                                           ZT_TS_FRAME_INFO* pFrameInfo, uint16_t* pRegionWidth,
                                           uint16_t* pRegionHeight) const {
    ReadEmbeddedFrameInfo(m_nEmbeddedMask.load(), pData, nDataLen, pFrameInfo, pRegionWidth,
                          pRegionHeight);
}

uint32_t CMediaProcess::DecodeInner(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                                    ZT_TS_FRAME_INFO* pFrameInfo) {
    UseGuard use(m_useGate);
    return DecodeInnerLocked(pInData, pOutData, nOutSize, pFrameInfo);
}

// The caller must hold m_useGate. nFrameLen is the compressed length on entry and the decoded
// length after success, so a second decode of the same input needs it set again. Width and height
// are not written here; they stay as the caller supplied them.
uint32_t CMediaProcess::DecodeInnerLocked(const uint8_t* pInData, uint8_t* pOutData,
                                          uint32_t nOutSize, ZT_TS_FRAME_INFO* pFrameInfo) {
    if (pInData == nullptr || pOutData == nullptr || pFrameInfo == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    MP_DECODE_PARAM st{};
    st.pSrcBuf = pInData;
    st.nSrcLen = pFrameInfo->nFrameLen;
    st.nOne = 1;
    st.pDstBuf = pOutData;
    st.nDstBufSize = nOutSize;
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    const uint32_t nStatus = ZT_MP_Decode(h, &st);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_Decode failed.nRet[0x%x]", nStatus);
        return nStatus;
    }
    SetFrameLength(pFrameInfo, st.nDstBufLen);
    pFrameInfo->enPixelType = FromLibPixelType(st.enDstPixelType);
    return ZT_OK;
}

uint32_t CMediaProcess::VK_DecodeInner(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                                       ZT_TS_FRAME_INFO* pFrameInfo) {
    UseGuard use(m_useGate);
    return VK_DecodeInnerLocked(pInData, pOutData, nOutSize, pFrameInfo);
}

// VK counterpart of DecodeInnerLocked, under the same gate rule. It also takes the height from the
// decoder and then applies the partial-image rule, which may raise height and length or turn a
// good decode into ZT_E_SHORT_IMAGE.
uint32_t CMediaProcess::VK_DecodeInnerLocked(const uint8_t* pInData, uint8_t* pOutData,
                                             uint32_t nOutSize, ZT_TS_FRAME_INFO* pFrameInfo) {
    if (pInData == nullptr || pOutData == nullptr || pFrameInfo == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    MP_VK_DECODE_PARAM st{};
    st.pSrcBuf = pInData;
    st.nSrcLen = pFrameInfo->nFrameLen;
    st.pDstBuf = pOutData;
    st.nDstBufSize = nOutSize;
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    const uint32_t nStatus = ZT_MP_VK_Decode(h, &st);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_VK_Decode failed.nRet[0x%x]", nStatus);
        return nStatus;
    }
    const uint32_t nPixelType = FromLibPixelType(st.enDstPixelType);
    // Stored before the rule runs, so a ZT_E_SHORT_IMAGE return still leaves the real type, length
    // and height in pFrameInfo.
    SetFrameLength(pFrameInfo, st.nDstBufLen);
    pFrameInfo->enPixelType = nPixelType;
    pFrameInfo->nHeight = static_cast<uint16_t>(st.nHeight);
    pFrameInfo->nHeightEx = st.nHeight;
    // Seeded with the decoded values because ApplyPartialRule writes them only when it pads;
    // otherwise the stores below repeat what is already there.
    uint32_t nHeight = st.nHeight;
    uint64_t nLength = st.nDstBufLen;
    const uint32_t nRule =
        ApplyPartialRule(pOutData, nOutSize, st.nWidth, st.nHeight, nPixelType, &nHeight, &nLength);
    if (nRule != ZT_OK) {
        return nRule;
    }
    pFrameInfo->nHeight = static_cast<uint16_t>(nHeight);
    pFrameInfo->nHeightEx = nHeight;
    SetFrameLength(pFrameInfo, nLength);
    return ZT_OK;
}

// Compares the decoded height with m_nDeviceHeight. pNewHeight and pNewLength change only when
// rows are added, so callers must initialise them. ZT_OK means the image may be used, not that it
// was padded.
uint32_t CMediaProcess::ApplyPartialRule(uint8_t* pOutData, uint32_t nOutSize, uint32_t nWidth,
                                         uint32_t nHeight, uint32_t nPixelType,
                                         uint32_t* pNewHeight, uint64_t* pNewLength) const {
    const uint32_t nDeviceHeight = m_nDeviceHeight.load();
    // An image of full height passes, and a device height of 0 switches the rule off, since no
    // height is below it.
    if (nDeviceHeight <= nHeight) {
        return ZT_OK;
    }
    const uint32_t nMode = m_nPartialMode.load();
    if (nMode == kPartialDiscard) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "DevHeight [%d] > real Image Height [%d], PartialImageOutputMode [%d], so make "
               "error [%#x]",
               nDeviceHeight, nHeight, nMode, ZT_E_SHORT_IMAGE);
        return ZT_E_SHORT_IMAGE;
    }
    if (nMode != kPartialFill) {
        return ZT_OK;
    }
    const uint64_t nBits = GetPixelBits(nPixelType);
    // Widened to 64 bits before multiplying, to avoid 32-bit overflow. With width 1920, 8 bits,
    // 1000 rows decoded and a device height of 1080, nNeeded is 2073600 and nPresent 1920000, so
    // 153600 zero bytes follow the image.
    const uint64_t nNeeded = static_cast<uint64_t>(nWidth) * nDeviceHeight * nBits / 8;
    const uint64_t nPresent = static_cast<uint64_t>(nWidth) * nHeight * nBits / 8;
    // Padding would run past the buffer, so the short image is kept and still reported as ZT_OK.
    if (nNeeded > nOutSize) {
        ZT_LOG(ZT_LOG_DEBUG, Tag(), "PartialImageFilled failed, NeedSize = %d, DstBufSize=[%d]",
               static_cast<int32_t>(nNeeded), nOutSize);
        return ZT_OK;
    }
    std::memset(pOutData + nPresent, 0, nNeeded - nPresent);
    *pNewHeight = nDeviceHeight;
    *pNewLength = nNeeded;
    return ZT_OK;
}

// Decodes into the caller's buffer, reads the embedded information and then applies the
// partial-image rule. With a null pDstBuf and DstBufSize 0 it serves as a size query: the
// library's ZT_E_OVERFLOW comes back with the needed length in nDstBufLen, and a second call with
// such a buffer does the decoding.
uint32_t CMediaProcess::VK_Decode(ZT_TS_VK_DECODE_PARAM* pParam) {
    if (pParam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    MP_VK_DECODE_PARAM st{};
    st.pSrcBuf = pParam->pSrcBuf;
    st.nSrcLen = pParam->DataLen;
    st.nWidth = pParam->nWidth;
    st.nHeight = pParam->nHeight;
    st.pDstBuf = pParam->pDstBuf;
    st.nDstBufSize = pParam->DstBufSize;
    st.nDstBufLen = pParam->nDstBufLen;
    st.enDstPixelType = pParam->DstPixelType;
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    const uint32_t nStatus = ZT_MP_VK_Decode(h, &st);
    // Must precede the status test, since a size query gets its answer through this field.
    pParam->nDstBufLen = st.nDstBufLen;
    if (nStatus != ZT_OK) {
        if (nStatus == ZT_E_OVERFLOW && pParam->pDstBuf == nullptr && pParam->DstBufSize == 0) {
            ZT_LOG(ZT_LOG_DEBUG, Tag(), "VK Decode need DstBufSize:[%d]", st.nDstBufLen);
            return ZT_E_OVERFLOW;
        }
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "VK Decode failed,In:DataLen[%d], out:nWidth[%d], nHeight[%d], DstPixelType[0x%x], "
               "Ret[0x%x]",
               pParam->DataLen, pParam->nWidth, pParam->nHeight, pParam->DstPixelType, nStatus);
        return nStatus;
    }
    pParam->nWidth = st.nWidth;
    pParam->nHeight = st.nHeight;
    pParam->DstPixelType = FromLibPixelType(st.enDstPixelType);

    // Starts zeroed, so information that ReadEmbeddedFrameInfo does not fill reaches the caller as
    // 0 and not as a leftover of an earlier call.
    ZT_TS_FRAME_INFO stInfo{};
    uint16_t nRegionWidth = 0;
    uint16_t nRegionHeight = 0;
    // Runs on the decoder's own length, before the rule can append zero rows and raise nDstBufLen.
    ReadEmbeddedFrameInfo(m_nEmbeddedMask.load(), pParam->pDstBuf, st.nDstBufLen, &stInfo,
                          &nRegionWidth, &nRegionHeight);
    pParam->nTimeSeconds = stInfo.nTimeSeconds;
    pParam->nTimeCycles = stInfo.nTimeCycles;
    pParam->nTimeCycleOffset = stInfo.nTimeCycleOffset;
    pParam->fGain = stInfo.fGain;
    pParam->fExposureTime = stInfo.fExposureTime;
    pParam->nAverageBrightness = stInfo.nAverageBrightness;
    pParam->nRed = stInfo.nRed;
    pParam->nGreen = stInfo.nGreen;
    pParam->nBlue = stInfo.nBlue;
    pParam->nFrameCounter = stInfo.nFrameCounter;
    pParam->nTriggerIndex = stInfo.nTriggerIndex;
    pParam->nInput = stInfo.nInput;
    pParam->nOutput = stInfo.nOutput;
    pParam->nOffsetX = stInfo.nOffsetX;
    pParam->nOffsetY = stInfo.nOffsetY;
    pParam->nChunkWidth = nRegionWidth;
    pParam->nChunkHeight = nRegionHeight;

    uint32_t nHeight = pParam->nHeight;
    uint64_t nLength = pParam->nDstBufLen;
    const uint32_t nRule =
        ApplyPartialRule(pParam->pDstBuf, pParam->DstBufSize, pParam->nWidth, pParam->nHeight,
                         pParam->DstPixelType, &nHeight, &nLength);
    if (nRule != ZT_OK) {
        return nRule;
    }
    pParam->nHeight = nHeight;
    pParam->nDstBufLen = static_cast<uint32_t>(nLength);  // within DstBufSize
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "VK Decode success! DstPixelType[0x%x]", pParam->DstPixelType);
    return ZT_OK;
}

// The caller must hold m_decodeBufferLock. A sufficient buffer is reused; otherwise it is replaced
// and its contents are lost, so pointers taken from m_pDecodeBuffer earlier become invalid. texts
// supplies the two log formats, each with one 32-bit argument.
uint32_t CMediaProcess::GrowDecodeBuffer(uint64_t nNeeded, const DecodeBufferTexts& texts) {
    if (m_pDecodeBuffer != nullptr && m_nDecodeBufferCapacity >= nNeeded) {
        return ZT_OK;
    }
    if (m_pDecodeBuffer != nullptr) {
        ZT_Aligned_Free(m_pDecodeBuffer);
    }
    // Cleared before allocating: if that fails, the pointer is null and the capacity 0, and the
    // next call tries afresh.
    m_nDecodeBufferCapacity = 0;
    // A need of 0 still allocates one byte, so success means a non-null buffer; the capacity
    // recorded stays 0.
    m_pDecodeBuffer =
        static_cast<uint8_t*>(ZT_Aligned_Malloc(nNeeded > 0 ? nNeeded : 1, kDecodeAlignment));
    if (m_pDecodeBuffer == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), texts.pAllocFailed, static_cast<uint32_t>(nNeeded));
        return ZT_E_NO_RESOURCE;
    }
    m_nDecodeBufferCapacity = nNeeded;
    ZT_LOG(ZT_LOG_INFO, Tag(), texts.pGrown, static_cast<int32_t>(nNeeded));
    return ZT_OK;
}

// Turns pInput from compressed to decoded in place, for the save that follows. The caller must
// hold the gate and the decode buffer lock, and keep the lock while it uses pInput->pData, which
// then points to m_pDecodeBuffer. After an error pInput is unchanged.
uint32_t CMediaProcess::DecodeForSave(CompressedInput* pInput, const DecodeBufferTexts& texts) {
    ZT_TS_FRAME_INFO stInfo{};
    if (pInput->eSizes == ESizeFields::k16Bit) {
        stInfo.nWidth = static_cast<uint16_t>(pInput->nWidth);
        stInfo.nHeight = static_cast<uint16_t>(pInput->nHeight);
    } else {
        stInfo.nWidthEx = pInput->nWidth;
        stInfo.nHeightEx = pInput->nHeight;
    }
    stInfo.enPixelType = pInput->nPixelType;
    SetFrameLength(&stInfo, pInput->nDataLen);
    const uint64_t nNeeded =
        GetPixelTypeFrameSize(pInput->nPixelType, pInput->nWidth, pInput->nHeight);
    // The decoders take a 32-bit buffer size, so larger frames are refused before the cast below
    // could cut it.
    if (nNeeded > 0xFFFFFFFFull) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "pixel format[0x%x] is not supported! ", pInput->nPixelType);
        return ZT_E_SIZE_LIMIT;
    }
    uint32_t nStatus = GrowDecodeBuffer(nNeeded, texts);
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    const uint32_t nCapacity = static_cast<uint32_t>(m_nDecodeBufferCapacity);
    if (pInput->nPixelType == kPixelJpeg) {
        nStatus = DecodeInnerLocked(pInput->pData, m_pDecodeBuffer, nCapacity, &stInfo);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "DecodeInner failed [%#x]", nStatus);
            return nStatus;
        }
    } else {
        nStatus = VK_DecodeInnerLocked(pInput->pData, m_pDecodeBuffer, nCapacity, &stInfo);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "VK DecodeInner failed [%#x]", nStatus);
            return nStatus;
        }
    }
    pInput->pData = m_pDecodeBuffer;
    pInput->nDataLen = stInfo.nFrameLen;
    pInput->nPixelType = stInfo.enPixelType;
    // The VK decoder updates both nHeight and nHeightEx, the JPEG decoder neither, so the pair
    // chosen by eSizes holds either the decoder's height or the values put in above.
    if (pInput->eSizes == ESizeFields::k16Bit) {
        pInput->nWidth = stInfo.nWidth;
        pInput->nHeight = stInfo.nHeight;
    } else {
        pInput->nWidth = stInfo.nWidthEx;
        pInput->nHeight = stInfo.nHeightEx;
    }
    return ZT_OK;
}

}  // namespace nsTessaro
