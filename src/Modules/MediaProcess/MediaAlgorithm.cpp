// The image-signal-processing algorithms on the algorithm handle: purple fringes, noise
// estimation and denoising (Bayer and other images), colour correction. Each library record
// starts with the caller's bytes as they stand, pixel types translated, the rest zero.
#include <cstring>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaFilterCall.h"

namespace nsTessaro {

namespace {

// A cleared library record holding the caller's first nBytes.
template <class Lib, class Caller>
Lib Prefix(const Caller* p, size_t nBytes) {
    // The copy is bytewise, so both records must agree in layout over the first nBytes, and nBytes
    // must not exceed the size of either one. Pointers in that range are copied as addresses; the
    // image data itself is not duplicated.
    Lib st;
    std::memset(&st, 0, sizeof st);
    std::memcpy(&st, p, nBytes);
    return st;
}

}  // namespace

// Runs on the library's colour-correction entry, the same one ColorCorrect uses, with nMode set to
// 1. Only the image part is taken over from the caller; the kernel size and edge threshold are
// assigned by name, and the remaining correction fields stay zero.
uint32_t CMediaProcess::PurpleFringing(ZT_TS_PURPLE_FRINGING_PARAM* pParam) {
    if (NullInput(Tag(), pParam == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    // Taken after the null check, so a rejected call does not touch the gate, and held until the
    // function returns, which covers the library call and the copying back of results.
    UseGuard use(m_useGate);
    auto st = Prefix<MP_COLOR_CORRECT_PARAM>(pParam, sizeof(MP_IMAGE_PART));
    // Must follow Prefix, which has just copied the caller's own pixel code into this field. The
    // caller's record keeps its code, and the log lines below print that one.
    st.image.enPixelType = ToLibPixelType(pParam->PixelType);
    st.nMode = 1;
    st.nKernelSize = pParam->KernelSize;
    st.nEdgeThreshold = pParam->EdgeThreshold;
    // No failure text is passed here, unlike in the other algorithms; the error log below reports
    // the status.
    const uint32_t nStatus = CallLibrary(true, ZT_E_NOT_READY, nullptr,
                                         [&](void* h) { return ZT_MP_ColorCorrect(h, &st); });
    // Copied back before the status is looked at, so the caller's length is overwritten on failure
    // as well.
    pParam->nDstBufLen = st.image.nDstDataLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(
            ZT_LOG_ERROR, Tag(),
            "puplefringing failed, PixelType[0x%x], KernelSize[%d], EdgeThreshold[%d], Ret[0x%x]",
            pParam->PixelType, int32_t(pParam->KernelSize), int32_t(pParam->EdgeThreshold),
            nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "puplefringing success, PixelType[0x%x], KernelSize[%d], EdgeThreshold[%d]",
           pParam->PixelType, int32_t(pParam->KernelSize), int32_t(pParam->EdgeThreshold));
    return ZT_OK;
}

// Only the source buffer is required, since the result is a noise profile inside the parameter
// record and not an image. That profile can then be given to BayerSpatialDenoise.
uint32_t CMediaProcess::BayerNoiseEstimate(ZT_TS_BAYER_NOISE_ESTIMATE_PARAM* pParam) {
    if (NullInput(Tag(), pParam == nullptr || pParam->pSrcBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    // The byte count is the length of the leading part both records share. A field added or moved
    // within that part of either record means this number has to be checked again.
    auto st = Prefix<MP_BAYER_NOISE_ESTIMATE_PARAM>(pParam, 116);
    st.enPixelType = ToLibPixelType(pParam->enPixelType);
    const uint32_t nStatus =
        CallLibrary(true, ZT_E_HANDLE, "ZT_MP_BayerNoiseEstimate failed.nRet[0x%x]",
                    [&](void* h) { return ZT_MP_BayerNoiseEstimate(h, &st); });
    // Compares sizes only, which keeps the copy below within both records; matching field order is
    // not checked by the compiler.
    static_assert(sizeof st.profile == sizeof pParam->stNoiseProfile, "noise profile");
    // The whole profile is copied on success and on failure alike, then its pixel code is turned
    // back into the caller's numbering, because the copy brings the library's code with it.
    std::memcpy(&pParam->stNoiseProfile, &st.profile, sizeof st.profile);
    pParam->stNoiseProfile.enPixelType = FromLibPixelType(st.profile.enPixelType);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Noise estimate failed, PixelType[0x%x], NoiseThreshold[%d], Ret[0x%x]",
               pParam->enPixelType, int32_t(pParam->NoiseThreshold), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Noise estimate success! PixelType[0x%x], NoiseThreshold[%d]",
           pParam->enPixelType, int32_t(pParam->NoiseThreshold));
    return ZT_OK;
}

// Takes a source image and a noise profile and fills the caller's destination buffer. Both buffers
// must be non-null; their sizes are not compared here but go to the library with the copied
// prefix.
uint32_t CMediaProcess::BayerSpatialDenoise(ZT_TS_BAYER_SPATIAL_DENOISE_PARAM* pParam) {
    if (NullInput(Tag(),
                  pParam == nullptr || pParam->pSrcBuf == nullptr || pParam->pDstBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    auto st = Prefix<MP_BAYER_SPATIAL_DENOISE_PARAM>(pParam, 136);
    st.enPixelType = ToLibPixelType(pParam->enPixelType);
    // The profile carries a pixel code of its own, separate from the image's, so it needs its own
    // translation. This is the reverse of the step at the end of BayerNoiseEstimate, which lets a
    // caller pass an estimated profile on unchanged.
    st.profile.enPixelType = ToLibPixelType(pParam->stNoiseProfile.enPixelType);
    const uint32_t nStatus =
        CallLibrary(true, ZT_E_NOT_READY, "ZT_MP_BayerSpatialDenoise failed.nRet[0x%x]",
                    [&](void* h) { return ZT_MP_BayerSpatialDenoise(h, &st); });
    pParam->nDstBufLen = st.nDstDataLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Denoise failed. PixelType[0x%x], DenoiseStrength[%d], SharpenStrength[%d], "
               "NoiseCorrect[%d], Ret[0x%x]",
               pParam->enPixelType, int32_t(pParam->DenoiseStrength),
               int32_t(pParam->SharpenStrength), int32_t(pParam->NoiseCorrect), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "Denoise success! PixelType[0x%x], DenoiseStrength[%d], SharpenStrength[%d], "
           "NoiseCorrect[%d]",
           pParam->enPixelType, int32_t(pParam->DenoiseStrength), int32_t(pParam->SharpenStrength),
           int32_t(pParam->NoiseCorrect));
    return ZT_OK;
}

// Gamma, matrix and look-up table all come from this one record and go to the algorithm handle.
// The settings kept by the SetBayer functions are not consulted here.
uint32_t CMediaProcess::ColorCorrect(ZT_TS_COLOR_CORRECT_PARAM* pParam) {
    if (NullInput(Tag(),
                  pParam == nullptr || pParam->pSrcBuf == nullptr || pParam->pDstBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    // Covers the correction settings as well as the image part, whereas PurpleFringing copies the
    // image part alone from its record.
    auto st = Prefix<MP_COLOR_CORRECT_PARAM>(pParam, 248);
    st.image.enPixelType = ToLibPixelType(pParam->PixelType);
    const uint32_t nStatus =
        CallLibrary(true, ZT_E_NOT_READY, "ZT_MP_ColorCorrect failed.nRet[0x%x]",
                    [&](void* h) { return ZT_MP_ColorCorrect(h, &st); });
    pParam->nDstBufLen = st.image.nDstDataLen;
    // Taken from the caller's record once, so the failure and the success line report the same
    // four settings.
    const int32_t nBit = int32_t(pParam->ImageBit),
                  nGamma = int32_t(pParam->stGammaParam.GammaType);
    const int32_t nCcm = int32_t(pParam->stCCMParam.CCMEnable);
    const int32_t nClut = int32_t(pParam->stCLUTParam.CLUTEnable);
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Color correct failed. PixelType[0x%x], ImageBit[%d], GammaType[%d], CCMEnable[%d], "
               "CLUTEnable[%d], Ret[0x%x]",
               pParam->PixelType, nBit, nGamma, nCcm, nClut, nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "Color correct success! PixelType[0x%x], ImageBit[%d], GammaType[%d], CCMEnable[%d], "
           "CLUTEnable[%d]",
           pParam->PixelType, nBit, nGamma, nCcm, nClut);
    return ZT_OK;
}

// The counterpart of BayerNoiseEstimate that answers with a single level instead of a profile. No
// destination buffer is needed.
uint32_t CMediaProcess::NoiseEstimate(ZT_TS_NOISE_ESTIMATE_PARAM* pParam) {
    if (NullInput(Tag(), pParam == nullptr || pParam->pSrcBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    auto st = Prefix<MP_NOISE_ESTIMATE_PARAM>(pParam, 64);
    st.enPixelType = ToLibPixelType(pParam->enPixelType);
    const uint32_t nStatus =
        CallLibrary(true, ZT_E_NOT_READY, "ZT_MP_NoiseEstimate failed.nRet[0x%x]",
                    [&](void* h) { return ZT_MP_NoiseEstimate(h, &st); });
    // Stored whatever the status is, so a caller must check the return value before using the
    // level. If the library wrote nothing there, this is simply what the prepared record held.
    pParam->fNoiseLevel = st.fNoiseLevel;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Noise estimate failed, PixelType[0x%x], NoiseThreshold[%d], Ret[0x%x]",
               pParam->enPixelType, int32_t(pParam->NoiseThreshold), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), "Noise estimate success! PixelType[0x%x], NoiseThreshold[%d]",
           pParam->enPixelType, int32_t(pParam->NoiseThreshold));
    return ZT_OK;
}

// One entry serves two sets of strengths, luminance/chrominance and Bayer. Both sets travel in the
// copied prefix and the library gets them unfiltered.
uint32_t CMediaProcess::SpatialDenoise(ZT_TS_SPATIAL_DENOISE_PARAM* pParam) {
    if (NullInput(Tag(),
                  pParam == nullptr || pParam->pSrcBuf == nullptr || pParam->pDstBuf == nullptr)) {
        return ZT_E_INVALID_PARAM;
    }
    UseGuard use(m_useGate);
    auto st = Prefix<MP_SPATIAL_DENOISE_PARAM>(pParam, 92);
    st.enPixelType = ToLibPixelType(pParam->enPixelType);
    const uint32_t nStatus =
        CallLibrary(true, ZT_E_NOT_READY, "ZT_MP_SpatialDenoise failed.nRet[0x%x]",
                    [&](void* h) { return ZT_MP_SpatialDenoise(h, &st); });
    pParam->nDstBufLen = st.nDstDataLen;
    const ZT_TS_SPATIAL_DENOISE_PARAM& p = *pParam;
    // Decides only which strengths the log shows; the library call is already over. For example,
    // 0x01080001 logs the Lum, Chrom and Sharpen values, while a Bayer code such as 0x01080009
    // logs the three Bayer values.
    const bool bLum = p.enPixelType == 0x01080001 || p.enPixelType == 0x02180014;
    if (bLum && nStatus != ZT_OK) {
        ZT_LOG(
            ZT_LOG_ERROR, Tag(),
            "Spatial Denoise failed. PixelType[0x%x], NoiseCorrectLum[%d], NoiseCorrectChrom[%d], "
            "StrengthLum[%d], StrengthChrom[%d], StrengthSharpen[%d], Ret[0x%x]",
            p.enPixelType, int32_t(p.NoiseCorrectLum), int32_t(p.NoiseCorrectChrom),
            int32_t(p.StrengthLum), int32_t(p.StrengthChrom), int32_t(p.StrengthSharpen), nStatus);
    } else if (bLum) {
        ZT_LOG(
            ZT_LOG_DEBUG, Tag(),
            "Spatial Denoise success! PixelType[0x%x], NoiseCorrectLum[%d], NoiseCorrectChrom[%d], "
            "StrengthLum[%d], StrengthChrom[%d], StrengthSharpen[%d]",
            p.enPixelType, int32_t(p.NoiseCorrectLum), int32_t(p.NoiseCorrectChrom),
            int32_t(p.StrengthLum), int32_t(p.StrengthChrom), int32_t(p.StrengthSharpen));
    } else if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Spatial Denoise failed. PixelType[0x%x], BayerDenoiseStrength[%d], "
               "BayerSharpenStrength[%d], BayerNoiseCorrect[%d], Ret[0x%x]",
               p.enPixelType, int32_t(p.BayerDenoiseStrength), int32_t(p.BayerSharpenStrength),
               int32_t(p.BayerNoiseCorrect), nStatus);
    } else {
        ZT_LOG(ZT_LOG_DEBUG, Tag(),
               "Spatial Denoise success! PixelType[0x%x], BayerDenoiseStrength[%d], "
               "BayerSharpenStrength[%d], BayerNoiseCorrect[%d]",
               p.enPixelType, int32_t(p.BayerDenoiseStrength), int32_t(p.BayerSharpenStrength),
               int32_t(p.BayerNoiseCorrect));
    }
    // The four branches above only log, so success and failure share this single exit.
    return nStatus;
}

}  // namespace nsTessaro
