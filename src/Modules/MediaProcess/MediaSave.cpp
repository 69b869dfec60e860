// Saves of an image into the caller's buffer as BMP or JPEG.
#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Modules/MediaProcess/MediaSaveRules.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// The obsolete saves: no object, a library handle of their own for the one call.
uint32_t SaveWithTemporaryHandle(ZT_TS_SAVE_IMAGE_PARAM* pParam, bool bEx) {
    // This free function has no object, so its log lines carry an empty tag where the member saves
    // use Tag().
    if (pParam == nullptr || pParam->pData == nullptr || pParam->pImageBuffer == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Zeroed first, so a field that is not assigned below reaches the library as 0 and not as
    // stack contents.
    MP_SAVE_IMAGE_PARAM st{};
    st.enPixelType = CMediaProcess::ToLibPixelType(pParam->enPixelType);
    st.pData = pParam->pData;
    st.nDataLen = pParam->nDataLen;
    st.nWidth = pParam->nWidth;
    st.nHeight = pParam->nHeight;
    st.pImageBuffer = pParam->pImageBuffer;
    st.nImageLen = pParam->nImageLen;
    st.nBufferSize = pParam->nBufferSize;
    // The type is settled before a handle exists, so this refusal has nothing to release. TIFF and
    // PNG end here too, and with ZT_E_NOT_SUPPORTED, where SaveImageEx2 answers the same case with
    // ZT_E_INVALID_PARAM.
    if (!save_rules::MemoryImageType(pParam->enImageType, &st.enImageType)) {
        ZT_LOG(ZT_LOG_ERROR, "", "enImageType[%x] is not support  Ret[0x%x]", pParam->enImageType,
               ZT_E_NOT_SUPPORTED);
        return ZT_E_NOT_SUPPORTED;
    }
    // Without bEx the record's quality and method are ignored: a caller that sets nJpgQuality to
    // 95 through SaveImage still gets 80, and the method is the fixed gradient one.
    st.nJpgQuality = bEx ? pParam->nJpgQuality : save_rules::kObsoleteJpegQuality;
    st.nMethodValue =
        bEx ? CMediaProcess::ToLibMethodValue(pParam->iMethodValue) : save_rules::kObsoleteMethod;
    void* h = ZT_MP_CreateHandle();
    if (h == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_MP_CreateHandle failed.");
        // The code for a missing handle depends on the entry point, so keep the two apart when
        // changing this: ZT_E_HANDLE for SaveImageEx, ZT_E_NOT_READY for SaveImage.
        return bEx ? ZT_E_HANDLE : ZT_E_NOT_READY;
    }
    const uint32_t nStatus = ZT_MP_SaveImage(h, &st);
    // Destroyed before the status is looked at, so the failed and the successful call both give
    // the handle back.
    ZT_MP_DestroyHandle(h);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "ZT_MP_SaveImage failed.nRet[0x%x]", nStatus);
        return nStatus;
    }
    // The results go back only after a success; on failure the caller's record is left as it came
    // in. SaveImageEx2 and SaveImageEx3 differ here, as they return the length either way.
    pParam->nImageLen = st.nImageLen;
    pParam->pImageBuffer = st.pImageBuffer;
    return ZT_OK;
}

}  // namespace

uint32_t CMediaProcess::SaveImage(ZT_TS_SAVE_IMAGE_PARAM* pParam) {
    return SaveWithTemporaryHandle(pParam, false);
}

// Same path as SaveImage, but the record's own quality and method reach the library.
uint32_t CMediaProcess::SaveImageEx(ZT_TS_SAVE_IMAGE_PARAM* pParam) {
    return SaveWithTemporaryHandle(pParam, true);
}

// Works in stages: check, decode if compressed, translate the image type, get the handle, call the
// library. nStatus keeps the first failure and later stages run only while it is ZT_OK, so
// failures past the locks meet in one final log line.
uint32_t CMediaProcess::SaveImageEx2(ZT_TS_SAVE_IMAGE_PARAM* pParam) {
    if (pParam == nullptr || pParam->pData == nullptr || pParam->pImageBuffer == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Quality counts for JPEG alone: a BMP save with nJpgQuality 0 passes. The check stands before
    // the locks, so a refused call does not wait for them.
    if (pParam->enImageType == ZT_IMAGE_JPEG &&
        !save_rules::JpegQualityValid(pParam->nJpgQuality)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "JpgQuality[%d] is invalid, Ret[0x%x]", pParam->nJpgQuality,
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // The gate is taken before the decode buffer lock, as in SaveImageEx3 and the file saves. Keep
    // that order in each of them, or two threads could end up waiting for each other.
    UseGuard use(m_useGate);
    ScopedLock buffer(&m_decodeBufferLock);  // the decoded image is read by the library call
    // A working copy of the input. DecodeForSave gets its address and can put the decoded image in
    // its place, so the library record below is filled from in and not from pParam. The 16-bit
    // choice goes with the uint16_t width and height of that record.
    CompressedInput in{pParam->pData,  pParam->nDataLen, pParam->enPixelType,
                       pParam->nWidth, pParam->nHeight,  ESizeFields::k16Bit};
    uint32_t nStatus = ZT_OK;
    if (save_rules::IsCompressed(in.nPixelType)) {
        nStatus = DecodeForSave(
            &in, {"Malloc Decode buf failed, Need[%u]", "Decode buf malloc size [%d]"});
    }
    MP_SAVE_IMAGE_PARAM st{};
    // Checked after the decoding, so when both go wrong the caller gets the decode error and not
    // the bad type.
    if (nStatus == ZT_OK && !save_rules::MemoryImageType(pParam->enImageType, &st.enImageType)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "not support imagetype [%d].", pParam->enImageType);
        nStatus = ZT_E_INVALID_PARAM;
    }
    void* h = nStatus == ZT_OK ? GeneralHandle() : nullptr;
    if (nStatus == ZT_OK && h == nullptr) {
        nStatus = ZT_E_NOT_READY;
    }
    if (nStatus == ZT_OK) {
        st.enPixelType = ToLibPixelType(in.nPixelType);
        st.pData = in.pData;
        st.nDataLen = static_cast<uint32_t>(in.nDataLen);
        st.nWidth = static_cast<uint16_t>(in.nWidth);
        st.nHeight = static_cast<uint16_t>(in.nHeight);
        st.pImageBuffer = pParam->pImageBuffer;
        st.nImageLen = pParam->nImageLen;
        st.nBufferSize = pParam->nBufferSize;
        st.nJpgQuality = pParam->nJpgQuality;
        st.nMethodValue = ToLibMethodValue(pParam->iMethodValue);
        nStatus = ZT_MP_SaveImage(h, &st);
        // Stored whatever the status is, so the caller also sees the length the library left
        // behind on a failure.
        pParam->nImageLen = st.nImageLen;
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SaveImage failed. Ret[0x%x]", nStatus);
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Save Image failed. Ret[0x%x]", nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Save Image success! ImageType[%d]", pParam->enImageType);
    return ZT_OK;
}

// The same stages as SaveImageEx2, with width and height handed on without the cut to 16 bits. A
// BMP 70000 pixels wide therefore goes on to the library with its width intact, while a JPEG of
// that width is refused below.
uint32_t CMediaProcess::SaveImageEx3(ZT_TS_SAVE_IMAGE_PARAM_EX* pParam) {
    if (pParam == nullptr || pParam->pData == nullptr || pParam->pImageBuffer == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (pParam->enImageType == ZT_IMAGE_JPEG) {
        if (!save_rules::JpegQualityValid(pParam->nJpgQuality)) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "JpgQuality[%d] is invalid, Ret[0x%x]", pParam->nJpgQuality,
                   ZT_E_INVALID_PARAM);
            return ZT_E_INVALID_PARAM;
        }
        // Judged on the caller's own width and height, before any decoding has taken place.
        if (!save_rules::JpegSizeValid(pParam->nWidth, pParam->nHeight)) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "Height[%d] Width[%d] is not support, Ret[0x%x]",
                   pParam->nHeight, pParam->nWidth, ZT_E_NOT_SUPPORTED);
            return ZT_E_NOT_SUPPORTED;
        }
    }
    UseGuard use(m_useGate);
    ScopedLock buffer(&m_decodeBufferLock);
    CompressedInput in{pParam->pData,  pParam->nDataLen, pParam->enPixelType,
                       pParam->nWidth, pParam->nHeight,  ESizeFields::k32Bit};
    uint32_t nStatus = ZT_OK;
    if (save_rules::IsCompressed(in.nPixelType)) {
        nStatus = DecodeForSave(
            &in, {"Malloc Decode buf failed, Need[%u]", "Malloc Decode buf size[%d]"});
    }
    MP_SAVE_IMAGE_PARAM_EX st{};
    if (nStatus == ZT_OK && !save_rules::MemoryImageType(pParam->enImageType, &st.enImageType)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "not support imagetype [%d].", pParam->enImageType);
        nStatus = ZT_E_INVALID_PARAM;
    }
    // Set outside the success block because the failure line at the end prints st.nMethodValue,
    // even when the library was never called.
    st.nMethodValue = ToLibMethodValue(pParam->iMethodValue);
    void* h = nStatus == ZT_OK ? GeneralHandle() : nullptr;
    if (nStatus == ZT_OK && h == nullptr) {
        nStatus = ZT_E_NOT_READY;
    }
    if (nStatus == ZT_OK) {
        st.nWidth = in.nWidth;
        st.nHeight = in.nHeight;
        st.enPixelType = ToLibPixelType(in.nPixelType);
        st.pData = in.pData;
        st.nDataLen = static_cast<uint32_t>(in.nDataLen);
        st.pImageBuffer = pParam->pImageBuffer;
        st.nImageLen = pParam->nImageLen;
        st.nBufferSize = pParam->nBufferSize;
        st.nJpgQuality = pParam->nJpgQuality;
        nStatus = ZT_MP_SaveImageEx(h, &st);
        pParam->nImageLen = st.nImageLen;
        if (nStatus != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, Tag(), "ZT_MP_SaveImageEx failed Ret[0x%x]", nStatus);
        }
    }
    if (nStatus != ZT_OK) {
        // Sizes, length and pixel type are printed from pParam, so the line shows what the caller
        // passed and not what a decode made of it. The method is the translated one.
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "save image failed Ret[0x%x] iMethodValue[%d] nWidth[%d] nHeight[%d] nDataLen[%d] "
               "enPixelType[%d] save[%d]",
               nStatus, st.nMethodValue, pParam->nWidth, pParam->nHeight, pParam->nDataLen,
               pParam->enPixelType, pParam->enImageType);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Save Image success! ImageType[%d]", pParam->enImageType);
    return ZT_OK;
}

}  // namespace nsTessaro
