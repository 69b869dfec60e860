// Saves of an image to a file, and of point-cloud data in a file format.
#include <cstring>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Modules/MediaProcess/MediaSaveRules.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Log formats that SaveToFile hands to DecodeForSave. Each has a single integer conversion for the
// size, which a change of the wording has to keep.
constexpr const char* kExAllocFailed =
    "Malloc Decode buf failed, Need[%u], Please make sure that the application occupies too much "
    "memory";
constexpr const char* kExGrown = "malloc Decode buf size [%d]";
}  // namespace

// Takes the same stages as SaveImageEx2 but ends in a file: there is no output buffer to check and
// no length to return, and TIFF and PNG are accepted as well.
uint32_t CMediaProcess::SaveImageToFile(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM* pParam) {
    if (pParam == nullptr || pParam->pData == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (pParam->enImageType == ZT_IMAGE_JPEG &&
        !save_rules::JpegQualityValid(pParam->nJpgQuality)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), " JpgQuality[%d] is invalid, Ret[0x%x]", pParam->nJpgQuality,
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Both guards last until the return, because in.pData may point into the shared decode buffer
    // while the library reads it.
    UseGuard use(m_useGate);
    ScopedLock buffer(&m_decodeBufferLock);
    CompressedInput in{pParam->pData,  pParam->nDataLen, pParam->enPixelType,
                       pParam->nWidth, pParam->nHeight,  ESizeFields::k16Bit};
    uint32_t nStatus = ZT_OK;
    if (save_rules::IsCompressed(in.nPixelType)) {
        nStatus = DecodeForSave(
            &in, {"Malloc Decode buf failed, Need[%u]", "Malloc Decode buf size [%d]"});
    }
    MP_SAVE_IMAGE_TO_FILE_PARAM st{};
    // On a refusal st.enImageType stays 0, and the status set here keeps that record from reaching
    // the library.
    if (nStatus == ZT_OK && !save_rules::FileImageType(pParam->enImageType, &st.enImageType)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Invalid param enImageType [%d]", pParam->enImageType);
        nStatus = ZT_E_INVALID_PARAM;
    }
    // The path is read within its field: a caller's text without a terminator is cut there.
    const size_t nPathLen = strnlen(pParam->pImagePath, sizeof(pParam->pImagePath) - 1);
    // The copied bytes carry no terminator; the zeroed st supplies it. If the source field held
    // 256 bytes, at most 255 would be copied and the last would stay 0. This needs chImagePath to
    // be no smaller than pImagePath, so change the two sizes together.
    std::memcpy(st.chImagePath, pParam->pImagePath, nPathLen);
    void* h = nStatus == ZT_OK ? GeneralHandle() : nullptr;
    if (nStatus == ZT_OK && h == nullptr) {
        nStatus = ZT_E_NOT_READY;
    }
    if (nStatus == ZT_OK) {
        st.enPixelType = ToLibPixelType(in.nPixelType);
        st.pData = in.pData;
        st.nDataLen = static_cast<uint32_t>(in.nDataLen);
        // This record holds 16-bit sizes, which is why in was set up with k16Bit above.
        st.nWidth = static_cast<uint16_t>(in.nWidth);
        st.nHeight = static_cast<uint16_t>(in.nHeight);
        st.nJpgQuality = pParam->nJpgQuality;
        st.nMethodValue = ToLibMethodValue(pParam->iMethodValue);
        nStatus = ZT_MP_SaveImageToFile(h, &st);
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SaveImageToFile failed. Ret[0x%x]", nStatus);
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Save Image failed. Ret[0x%x]", nStatus);
        return nStatus;
    }
    // Prints the path from st and not from pParam, since only the copy is sure to have a
    // terminator for %s.
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Save Image success! ImageType[%d], ImagePath[%s] ",
           pParam->enImageType, st.chImagePath);
    return ZT_OK;
}

// Repacks the flat record into the image and format records that SaveToFile takes, so both Ex
// forms share one path. The quality and size checks for JPEG are made there.
uint32_t CMediaProcess::SaveImageToFileEx(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX* pParam) {
    if (pParam == nullptr || pParam->pData == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    ZT_TS_IMAGE stImage{};
    stImage.nWidth = pParam->nWidth;
    stImage.nHeight = pParam->nHeight;
    stImage.enPixelType = pParam->enPixelType;
    stImage.pImageBuf = pParam->pData;
    stImage.nImageLen = pParam->nDataLen;
    ZT_TS_SAVE_IMAGE_FORMAT stFormat{};
    stFormat.enImageType = pParam->enImageType;
    stFormat.nQuality = pParam->nJpgQuality;
    stFormat.iMethodValue = pParam->iMethodValue;
    // With false the high word of the length is sent as 0 and failures are logged in the 32-bit
    // form.
    return SaveToFile(stImage, stFormat, pParam->pImagePath, false);
}

// Only this form takes lengths beyond 32 bits. It makes the checks that depend on this and leaves
// the rest to SaveToFile.
uint32_t CMediaProcess::SaveImageToFileEx2(ZT_TS_IMAGE* pImage, ZT_TS_SAVE_IMAGE_FORMAT* pFormat,
                                           const char* pImagePath) {
    if (pImage == nullptr || pImage->pImageBuf == nullptr || pFormat == nullptr ||
        pImagePath == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (pImage->nImageLen == 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "image buffer length is 0  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // A length of 0xFFFFFFFF still passes for each type. From 0x100000000 on, JPEG and BMP are
    // refused, while TIFF and PNG go on with the length split into two words.
    if (pImage->nImageLen > 0xFFFFFFFFull &&
        (pFormat->enImageType == ZT_IMAGE_JPEG || pFormat->enImageType == ZT_IMAGE_BMP)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "jpe or bmp is not supported Ret[0x%x]", ZT_E_SIZE_LIMIT);
        return ZT_E_SIZE_LIMIT;
    }
    return SaveToFile(*pImage, *pFormat, pImagePath, true);
}

// SaveImageToFileEx and SaveImageToFileEx2 past their own first checks (bEx2: the 64-bit form).
uint32_t CMediaProcess::SaveToFile(const ZT_TS_IMAGE& stImage,
                                   const ZT_TS_SAVE_IMAGE_FORMAT& stFormat, const char* pImagePath,
                                   bool bEx2) {
    // Both refusals come before the locks and apply to JPEG only; other types pass with any
    // quality value and any side length.
    if (stFormat.enImageType == ZT_IMAGE_JPEG) {
        if (!save_rules::JpegQualityValid(stFormat.nQuality)) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "JpgQuality[%d] is invalid, Ret[0x%x]", stFormat.nQuality,
                   ZT_E_INVALID_PARAM);
            return ZT_E_INVALID_PARAM;
        }
        if (!save_rules::JpegSizeValid(stImage.nWidth, stImage.nHeight)) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "Height[%d] Width[%d]  is not support, Ret[0x%x]",
                   stImage.nHeight, stImage.nWidth, ZT_E_NOT_SUPPORTED);
            return ZT_E_NOT_SUPPORTED;
        }
    }
    // The two callers hold neither lock when they come here, so each is taken once per call.
    // Taking the gate in a caller as well would enter it twice on one thread.
    UseGuard use(m_useGate);
    ScopedLock buffer(&m_decodeBufferLock);
    // Width and height stay 32 bits wide on this path, and the length may need more, so it is kept
    // whole in in.nDataLen until it is split below.
    CompressedInput in{stImage.pImageBuf, stImage.nImageLen, stImage.enPixelType,
                       stImage.nWidth,    stImage.nHeight,   ESizeFields::k32Bit};
    MP_SAVE_IMAGE_TO_FILE_PARAM_EX2 st{};
    uint32_t nStatus = ZT_OK;
    if (save_rules::IsCompressed(in.nPixelType)) {
        nStatus = DecodeForSave(&in, {kExAllocFailed, kExGrown});
        if (nStatus == ZT_E_SIZE_LIMIT) {
            return nStatus;  // a decoded size beyond 32 bits: refused without the final line
        }
    }
    if (nStatus == ZT_OK && !save_rules::FileImageType(stFormat.enImageType, &st.enImageType)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Invalid param enImageType [%d]", stFormat.enImageType);
        nStatus = ZT_E_INVALID_PARAM;
    }
    st.nMethodValue = ToLibMethodValue(stFormat.iMethodValue);
    // No handle is asked for once a stage has failed, so the earlier error is not replaced by
    // ZT_E_NOT_READY.
    void* h = nStatus == ZT_OK ? GeneralHandle() : nullptr;
    if (nStatus == ZT_OK && h == nullptr) {
        nStatus = ZT_E_NOT_READY;
    }
    if (nStatus == ZT_OK) {
        st.nWidth = in.nWidth;
        st.nHeight = in.nHeight;
        st.enPixelType = ToLibPixelType(in.nPixelType);
        st.pData = in.pData;
        // The library takes the length as two 32-bit words. With bEx2 a length of 0x123456789
        // gives 0x23456789 here and 1 in the high word; for a length below 4 GiB the high word is
        // 0 in both forms.
        st.nDataLen = static_cast<uint32_t>(in.nDataLen & 0xFFFFFFFFu);
        st.nDataLenHigh = bEx2 ? static_cast<uint32_t>(in.nDataLen >> 32) : 0;
        // The caller's pointer itself goes into the record, so the path is not cut to a field size
        // as in SaveImageToFile. It has to stay valid until the library call returns.
        st.pImagePath = pImagePath;
        st.nJpgQuality = stFormat.nQuality;
        nStatus = ZT_MP_SaveImageToFileEx2(h, &st);
        if (nStatus != ZT_OK) {
            // The branches report the same values and differ in the conversions. A variadic
            // argument must have the width its conversion expects, so the length is cast to
            // unsigned long long for %llu and to 32 bits for %d.
            if (bEx2) {
                ZT_LOG(ZT_LOG_ERROR, Tag(),
                       "ZT_MP_SaveImageToFileEx2 failed Ret[0x%x] iMethodValue[%d] nWidth[%u] "
                       "nHeight[%u] nDataLen[%llu] enPixelType[%d] save[%d]",
                       nStatus, st.nMethodValue, stImage.nWidth, stImage.nHeight,
                       static_cast<unsigned long long>(stImage.nImageLen), stImage.enPixelType,
                       stFormat.enImageType);
            } else {
                ZT_LOG(ZT_LOG_ERROR, Tag(),
                       "ZT_MP_SaveImageToFileEx2 failed Ret[0x%x] iMethodValue[%d] nWidth[%d] "
                       "nHeight[%d] nDataLen[%d] enPixelType[%d] save[%d]",
                       nStatus, st.nMethodValue, stImage.nWidth, stImage.nHeight,
                       static_cast<uint32_t>(stImage.nImageLen), stImage.enPixelType,
                       stFormat.enImageType);
            }
        }
    }
    // A failed library call logs twice, once above with its details and once here. Failures of the
    // decoding, the type or the handle reach this line too, apart from the size limit that
    // returned earlier.
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "save image failed Ret[0x%x]", nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Save Image success! ImageType[%d]", stFormat.enImageType);
    return ZT_OK;
}

// Converts into the caller's buffer with a single library call. Nothing is decoded, so the gate is
// enough and the decode buffer lock is not taken.
uint32_t CMediaProcess::SavePointCloudData(ZT_TS_SAVE_POINT_CLOUD_PARAM* pParam) {
    if (pParam == nullptr || pParam->pSrcData == nullptr || pParam->pDstBuf == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    MP_SAVE_POINT_CLOUD_PARAM st{};
    st.nLinePntNum = pParam->nLinePntNum;
    st.nLineNum = pParam->nLineNum;
    st.enSrcPixelType = ToLibPixelType(pParam->enSrcPixelType);
    st.pSrcData = pParam->pSrcData;
    st.nSrcDataLen = pParam->nSrcDataLen;
    st.pDstBuf = pParam->pDstBuf;
    st.nDstBufSize = pParam->nDstBufSize;
    st.nDstBufLen = pParam->nDstBufLen;
    // Settled before the gate is entered, so an unknown file type is refused without waiting.
    if (!save_rules::PointCloudType(pParam->enPointCloudFileType, &st.enPointCloudFileType)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Invalid param enPointCloudFileType [%d]",
               pParam->enPointCloudFileType);
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    void* h = GeneralHandle();
    // Starts as the answer for a missing handle, which then falls through to the failure line
    // below; a library call replaces it with its own status.
    uint32_t nStatus = ZT_E_NOT_READY;
    if (h != nullptr) {
        nStatus = ZT_MP_SavePointCloudDataEx(h, &st);
        // Returned on failure too. Without a handle the caller's nDstBufLen stays as it was.
        pParam->nDstBufLen = st.nDstBufLen;
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SavePointCloudDataEx failed. Ret[0x%x]", nStatus);
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "save point cloud failed Ret[0x%x]", nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Save Point Cloud success! PointCloudType[%d]",
           pParam->enPointCloudFileType);
    return ZT_OK;
}

}  // namespace nsTessaro
