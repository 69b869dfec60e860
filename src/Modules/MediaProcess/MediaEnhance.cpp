// The single-image filters on the general handle: contrast, sharpening, lens-shading
// calibration and correction. Their library records carry the caller's fields as they stand,
// with the pixel type translated.
#include <cstring>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaFilterCall.h"

namespace nsTessaro {

// Copies the caller's leading fields to the library record, translates the type, lets CallLibrary
// run the filter and reports the output length; the other filters here follow the same course. The
// logs show the caller's PixelType, not the translated one.
uint32_t CMediaProcess::ImageContrast(ZT_TS_CONTRAST_PARAM* pParam) {
    // The destination is checked too: the library would be handed a null buffer to write.
    if (NullInput(Tag(),
                  pParam == nullptr || pParam->pSrcBuf == nullptr || pParam->pDstBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    MP_CONTRAST_PARAM st{};
    // Copies up to and including the four bytes of ContrastFactor, which relies on both records
    // having the same layout that far. What lies beyond stays zero.
    std::memcpy(&st, pParam, offsetof(ZT_TS_CONTRAST_PARAM, ContrastFactor) + 4);
    st.image.enPixelType = ToLibPixelType(pParam->PixelType);
    // Cleared so that nDstBufLen below is the library's number or 0, never the length the caller
    // passed in.
    st.image.nDstDataLen = 0;
    // The lambda holds st by reference, so the length the library writes there can be read
    // afterwards.
    const uint32_t nStatus = CallLibrary(false, ZT_E_NOT_READY, "ZT_MP_Contrast failed. Ret[0x%x]",
                                         [&](void* h) { return ZT_MP_Contrast(h, &st); });
    pParam->nDstBufLen = st.image.nDstDataLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Adjust image contrast failed, PixelType[0x%x], ContrastFactor[%d], Ret[0x%x]",
               pParam->PixelType, int32_t(pParam->ContrastFactor), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "Adjust image contrast success! PixelType[0x%x], ContrastFactor[%d]", pParam->PixelType,
           int32_t(pParam->ContrastFactor));
    return ZT_OK;
}

uint32_t CMediaProcess::ImageSharpen(ZT_TS_SHARPEN_PARAM* pParam) {
    if (NullInput(Tag(),
                  pParam == nullptr || pParam->pSrcBuf == nullptr || pParam->pDstBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    MP_SHARPEN_PARAM st{};
    // Stops before nReserved, so the caller's reserved bytes are not handed on: the zeroed record
    // keeps zeros there. A new field has to go in front of nReserved in both records to be copied.
    std::memcpy(&st, pParam, offsetof(ZT_TS_SHARPEN_PARAM, nReserved));
    st.image.enPixelType = ToLibPixelType(pParam->PixelType);
    const uint32_t nStatus = CallLibrary(false, ZT_E_NOT_READY, "ZT_MP_Sharpen failed.nRet[0x%x]",
                                         [&](void* h) { return ZT_MP_Sharpen(h, &st); });
    // Reported before the status test, so it is set on failure too.
    pParam->nDstBufLen = st.image.nDstDataLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Image Sharpen failed, PixelType[0x%x], SharpenAmount[%d], SharpenRadius[%d], "
               "SharpenThreshold[%d], Ret[0x%x]",
               pParam->PixelType, int32_t(pParam->SharpenAmount), int32_t(pParam->SharpenRadius),
               int32_t(pParam->SharpenThreshold), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "Image Sharpen success! PixelType[0x%x], SharpenAmount[%d], SharpenRadius[%d], "
           "SharpenThreshold[%d]]",
           pParam->PixelType, int32_t(pParam->SharpenAmount), int32_t(pParam->SharpenRadius),
           int32_t(pParam->SharpenThreshold));
    return ZT_OK;
}

// The product is not an image but the calibration table, whose length is returned in nCalibBufLen;
// LSCCorrect takes such a table as pCalibBuf.
uint32_t CMediaProcess::LSCCalib(ZT_TS_LSC_CALIB_PARAM* pParam) {
    if (NullInput(Tag(), pParam == nullptr || pParam->pSrcBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    // Left uninitialised because the memcpy below fills the whole record. This suits only
    // identical layouts: the assertion compares just the sizes, so swapping two fields of equal
    // size would still compile and must be done in both records.
    MP_LSC_CALIB_PARAM st;
    static_assert(sizeof st == sizeof *pParam, "the caller's record field for field");
    std::memcpy(&st, pParam, sizeof st);
    // Has to follow the memcpy, which would otherwise put the caller's number back.
    st.enPixelType = ToLibPixelType(pParam->PixelType);
    const uint32_t nStatus = CallLibrary(false, ZT_E_NOT_READY, "ZT_MP_LSCCalib failed.nRet[0x%x]",
                                         [&](void* h) { return ZT_MP_LSCCalib(h, &st); });
    pParam->nCalibBufLen = st.nTableLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "LSC calib failed. PixelType[0x%x], SecNumW[%d], SecNumH[%d], PadCoef[%d], "
               "CalibMethod[%d], TargetGray[%d], Ret[0x%x]",
               pParam->PixelType, int32_t(pParam->SecNumW), int32_t(pParam->SecNumH),
               int32_t(pParam->PadCoef), int32_t(pParam->CalibMethod), int32_t(pParam->TargetGray),
               nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "LSC calib success! PixelType[0x%x], SecNumW[%d], SecNumH[%d], PadCoef[%d], "
           "CalibMethod[%d], TargetGray[%d]",
           pParam->PixelType, int32_t(pParam->SecNumW), int32_t(pParam->SecNumH),
           int32_t(pParam->PadCoef), int32_t(pParam->CalibMethod), int32_t(pParam->TargetGray));
    return ZT_OK;
}

// Needs three buffers: image, destination and table. A null in any of them ends the call before
// the gate is taken, with the record untouched.
uint32_t CMediaProcess::LSCCorrect(ZT_TS_LSC_CORRECT_PARAM* pParam) {
    if (NullInput(Tag(), pParam == nullptr || pParam->pSrcBuf == nullptr ||
                             pParam->pDstBuf == nullptr || pParam->pCalibBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    MP_LSC_CORRECT_PARAM st;
    static_assert(sizeof st == sizeof *pParam, "the caller's record field for field");
    std::memcpy(&st, pParam, sizeof st);
    st.enPixelType = ToLibPixelType(pParam->PixelType);
    const uint32_t nStatus =
        CallLibrary(false, ZT_E_NOT_READY, "ZT_MP_LSCCorrect failed.nRet[0x%x]",
                    [&](void* h) { return ZT_MP_LSCCorrect(h, &st); });
    // As in the other filters, the library's length goes back even when the correction fails.
    pParam->nDstBufLen = st.nDstDataLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "LSC correct failed. PixelType[0x%x], Ret[0x%x]",
               pParam->PixelType, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "LSC correct success! PixelType[0x%x]", pParam->PixelType);
    return ZT_OK;
}

}  // namespace nsTessaro
