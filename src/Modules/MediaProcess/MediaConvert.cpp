// Pixel conversion: the caller's records and the frames the grabbing engine delivers.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Fills a library record from the caller's, with both pixel types translated, and converts on the
// general handle. Of the caller's fields only nDstLen changes. With no handle the call ends in
// ZT_E_NOT_READY and the record stays as it was.
uint32_t CMediaProcess::ConvertPixelType(ZT_TS_PIXEL_CONVERT_PARAM* pParam) {
    if (pParam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    MP_PIXEL_CONVERT_PARAM st{};
    st.nWidth = pParam->nWidth;
    st.nHeight = pParam->nHeight;
    st.enSrcPixelType = ToLibPixelType(pParam->enSrcPixelType);
    st.pSrcData = pParam->pSrcData;
    st.nSrcDataLen = pParam->nSrcDataLen;
    st.enDstPixelType = ToLibPixelType(pParam->enDstPixelType);
    st.pDstBuffer = pParam->pDstBuffer;
    st.nDstLen = pParam->nDstLen;
    st.nDstBufferSize = pParam->nDstBufferSize;
    // Loaded once into the record, so the method the library uses and the one in the log lines
    // agree even if the setting changes meanwhile.
    st.nMethodValue = m_nBayerMethod.load();
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    const double dStart = GetHighResTimeMs();
    const uint32_t nStatus = ZT_MP_ConvertPixelType(h, &st);
    const double dCost = GetHighResTimeMs() - dStart;
    // Written back before the status test, so the caller also gets the library's length when the
    // conversion fails.
    pParam->nDstLen = st.nDstLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_ConvertPixelType failed, nRet[0x%x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Convert PixelType failed, nWidth[%d], nHeight[%d], nSrcDataLen[%d], "
               "enSrcPixelType[0x%x] , nDstBufferSize[%d], enDstPixelType[0x%x], iMethodValue[%d], "
               "nRet[%#x]",
               st.nWidth, st.nHeight, st.nSrcDataLen, st.enSrcPixelType, st.nDstBufferSize,
               st.enDstPixelType, st.nMethodValue, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "Convert PixelType success, nWidth[%d], nHeight[%d], enSrcPixelType[0x%x] , "
           "nSrcDataLen[0x%x] ,enDstPixelType[0x%x], iMethodValue[%d],  ConvertPixelType[%lf]",
           st.nWidth, st.nHeight, st.enSrcPixelType, st.nSrcDataLen, st.enDstPixelType,
           st.nMethodValue, dCost);
    return ZT_OK;
}

// Same course as ConvertPixelType with the Ex record and library entry. The clock starts before
// the handle is fetched, so the CostTime of a first call includes creating it; ConvertPixelType
// leaves that out.
uint32_t CMediaProcess::ConvertPixelTypeEx(ZT_TS_PIXEL_CONVERT_PARAM_EX* pParam) {
    if (pParam == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    const double dStart = GetHighResTimeMs();
    MP_PIXEL_CONVERT_PARAM_EX st{};
    st.nWidth = pParam->nWidth;
    st.nHeight = pParam->nHeight;
    st.enSrcPixelType = ToLibPixelType(pParam->enSrcPixelType);
    st.pSrcData = pParam->pSrcData;
    st.nSrcDataLen = pParam->nSrcDataLen;
    st.enDstPixelType = ToLibPixelType(pParam->enDstPixelType);
    st.pDstBuffer = pParam->pDstBuffer;
    st.nDstLen = pParam->nDstLen;
    st.nDstBufferSize = pParam->nDstBufferSize;
    st.nMethodValue = m_nBayerMethod.load();
    // Only a call that finds no handle yet goes in here, so creation gets a log line of its own.
    if (!HasGeneralHandle()) {
        const double dCreate = GetHighResTimeMs();
        if (GeneralHandle() == nullptr) {
            return ZT_E_NOT_READY;
        }
        ZT_LOG(ZT_LOG_DEBUG, Tag(), "MP create handle  CostTime[%lf]",
               GetHighResTimeMs() - dCreate);
    }
    const uint32_t nStatus = ZT_MP_ConvertPixelTypeEx(GeneralHandle(), &st);
    pParam->nDstLen = st.nDstLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_ConvertPixelTypeEx failed. nRet[%#x]", nStatus);
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Convert PixelType failed, nWidth[%d], nHeight[%d], nSrcDataLen[%d], "
               "enSrcPixelType[0x%x] , nDstBufferSize[%d], enDstPixelType[0x%x], iMethodValue[%d], "
               "nRet[%#x]",
               st.nWidth, st.nHeight, st.nSrcDataLen, st.enSrcPixelType, st.nDstBufferSize,
               st.enDstPixelType, st.nMethodValue, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "Convert PixelType success, nWidth[%d], nHeight[%d]  nDataLen[%d], "
           "enSrcPixelType[0x%x],  enDstPixelType[0x%x], iMethodValue[%d], CostTime[%lf]",
           st.nWidth, st.nHeight, st.nDstLen, st.enSrcPixelType, st.enDstPixelType, st.nMethodValue,
           GetHighResTimeMs() - dStart);
    return ZT_OK;
}

// Takes the gate and leaves the work to ConvertInnerLocked. DecodeAndConvert and ConvertInPlace
// already hold the gate and therefore call the Locked form directly.
uint32_t CMediaProcess::ConvertPixelTypeInner(const uint8_t* pInData, uint8_t* pOutData,
                                              uint32_t nOutSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                              uint32_t nDstPixelType) {
    UseGuard use(m_useGate);
    return ConvertInnerLocked(pInData, pOutData, nOutSize, pFrameInfo, nDstPixelType);
}

// Expects the caller to hold m_useGate. pFrameInfo is input and output: it gives the source size,
// type and length, and after a successful conversion holds the new type and length. Each error
// return leaves it unchanged. The size is read from nWidthEx and nHeightEx, so filling the 16-bit
// fields alone is not enough.
uint32_t CMediaProcess::ConvertInnerLocked(const uint8_t* pInData, uint8_t* pOutData,
                                           uint32_t nOutSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                           uint32_t nDstPixelType) {
    if (pInData == nullptr || pOutData == nullptr || pFrameInfo == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "pInData or pOutData or pFrameInfo is NULL, nRet[%#x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Equal types need neither the handle nor the library: the image is copied and pFrameInfo
    // already describes it.
    if (pFrameInfo->enPixelType == nDstPixelType) {
        // The full 64-bit length must fit: with nFrameLenEx 1200 and nOutSize 1000 the result is
        // ZT_E_OVERFLOW and no byte is written; with 900 in both length fields, 900 bytes are
        // copied.
        if (nOutSize < pFrameInfo->nFrameLenEx) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "nDataSize = [%d], nFrameLenEx = [%llu], nRet[%#x]",
                   nOutSize, static_cast<unsigned long long>(pFrameInfo->nFrameLenEx),
                   ZT_E_OVERFLOW);
            return ZT_E_OVERFLOW;
        }
        // With equal pointers the image is already in place. Different pointers may still overlap,
        // which memmove allows and memcpy does not.
        if (pInData != pOutData) {
            // Within the destination whatever the 32-bit length says.
            const uint64_t nCopy =
                pFrameInfo->nFrameLen < nOutSize ? pFrameInfo->nFrameLen : nOutSize;
            std::memmove(pOutData, pInData, nCopy);
        }
        return ZT_OK;
    }
    MP_PIXEL_CONVERT_PARAM_EX st{};
    st.nWidth = pFrameInfo->nWidthEx;
    st.nHeight = pFrameInfo->nHeightEx;
    st.enSrcPixelType = ToLibPixelType(pFrameInfo->enPixelType);
    st.pSrcData = pInData;
    st.nSrcDataLen = pFrameInfo->nFrameLen;
    st.enDstPixelType = ToLibPixelType(nDstPixelType);
    st.pDstBuffer = pOutData;
    st.nDstBufferSize = nOutSize;
    st.nMethodValue = m_nBayerMethod.load();
    void* h = GeneralHandle();
    if (h == nullptr) {
        return ZT_E_NOT_READY;
    }
    const uint32_t nStatus = ZT_MP_ConvertPixelTypeEx(h, &st);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "ZT_MP_ConvertPixelTypeEx failed, nWidth[%d], nHeight[%d], nSrcDataLen[%d], "
               "enSrcPixelType[0x%x] , nDstBufferSize[%d], enDstPixelType[0x%x], iMethodValue[%d], "
               "nRet[%#x]",
               st.nWidth, st.nHeight, st.nSrcDataLen, st.enSrcPixelType, st.nDstBufferSize,
               st.enDstPixelType, st.nMethodValue, nStatus);
        return nStatus;
    }
    // Both length fields get the same number, since the equal-type branch above tests one and
    // copies by the other. The type stored is the caller's nDstPixelType, not the translated
    // number in st.
    pFrameInfo->nFrameLen = st.nDstLen;
    pFrameInfo->nFrameLenEx = st.nDstLen;
    pFrameInfo->enPixelType = nDstPixelType;
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "Convert PixelType inner success, nWidth[%d], nHeight[%d]  nDataLen[%d], "
           "enSrcPixelType[0x%x],  enDstPixelType[0x%x], iMethodValue[%d]",
           st.nWidth, st.nHeight, st.nDstLen, st.enSrcPixelType, st.enDstPixelType,
           st.nMethodValue);
    return ZT_OK;
}

// Two stages joined by pFrameInfo: the decoder writes the image to m_pDecodeBuffer and its type
// and length to pFrameInfo, and ConvertInnerLocked reads these as its source. If the second stage
// fails, pFrameInfo therefore describes the decoded image, no longer the compressed one.
uint32_t CMediaProcess::DecodeAndConvert(const uint8_t* pInData, uint8_t* pOutData,
                                         uint32_t nOutSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                         uint32_t nDstPixelType) {
    if (pInData == nullptr || pOutData == nullptr || pFrameInfo == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    // Gate first, then buffer lock, as in ConvertInPlace; the opposite order elsewhere could
    // deadlock. The lock stays until the conversion ends, because that still reads
    // m_pDecodeBuffer.
    ScopedLock guard(&m_decodeBufferLock);
    // The decoded image is at most what the caller can take after conversion to three bytes.
    uint32_t nStatus = GrowDecodeBuffer(
        nOutSize, {"Malloc Decode buf failed, Need[%u]", "Decode buf malloc size [%d]"});
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    // GrowDecodeBuffer keeps a larger buffer, so this can exceed nOutSize: after a call that
    // needed 5000 bytes, one that asks for 3000 still offers the decoder 5000.
    const uint32_t nCapacity = static_cast<uint32_t>(m_nDecodeBufferCapacity);
    // The literal is the type MediaDecode.cpp calls kPixelJpeg; every other type goes to the VK
    // decoder.
    nStatus = pFrameInfo->enPixelType == 0x80180001
                  ? DecodeInnerLocked(pInData, m_pDecodeBuffer, nCapacity, pFrameInfo)
                  : VK_DecodeInnerLocked(pInData, m_pDecodeBuffer, nCapacity, pFrameInfo);
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    return ConvertInnerLocked(m_pDecodeBuffer, pOutData, nOutSize, pFrameInfo, nDstPixelType);
}

// Converts through a copy, with pData as both origin and target. nSize is also the room for the
// result, so a wider destination type needs a buffer larger than the present frame.
uint32_t CMediaProcess::ConvertInPlace(uint8_t* pData, uint32_t nSize, ZT_TS_FRAME_INFO* pFrameInfo,
                                       uint32_t nDstPixelType) {
    if (pData == nullptr || pFrameInfo == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Nothing to do, so the gate and the buffer lock are not taken and nSize is not examined.
    if (pFrameInfo->enPixelType == nDstPixelType) {
        return ZT_OK;
    }
    UseGuard use(m_useGate);
    ScopedLock guard(&m_decodeBufferLock);
    const uint64_t nLength = pFrameInfo->nFrameLen < nSize ? pFrameInfo->nFrameLen : nSize;
    uint32_t nStatus = GrowDecodeBuffer(
        nLength, {"Malloc Decode buf failed, Need[%u]", "Decode buf malloc size [%d]"});
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    // The source has to leave pData first, because the conversion writes its result there while
    // reading the source.
    std::memcpy(m_pDecodeBuffer, pData, nLength);
    return ConvertInnerLocked(m_pDecodeBuffer, pData, nSize, pFrameInfo, nDstPixelType);
}

}  // namespace nsTessaro
