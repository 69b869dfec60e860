// The entries of rotation, flipping, colour parameters and the single-image filters. Each
// checks its record and image, then hands the pixels to the part that does the work.
#include <cmath>
#include <cstring>
#include <vector>

#include "Colour.h"
#include "Enhance.h"
#include "Fringe.h"
#include "Geometry.h"
#include "Handle.h"
#include "Modules/LoadLibrary/PixmillEntries.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Noise.h"
#include "Shading.h"

ZT_MP_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                  ZT_SIB_DECLARE_EXPORT)

using namespace nsTessaro;
using namespace pixmill;

namespace {

// What the filters need to know of a pixel type: bytes per pixel, whether it is a Bayer mosaic and
// whether blue comes first.
struct Kind {
    int nBytes = 0;  // 0: not taken
    bool bBayer = false;
    bool bBgr = false;
};

// The handle and the record of an entry: ZT_OK when both are there.
template <class T>
uint32_t EntryArgs(void* hHandle, void* pParam, T** pp) {
    // The handle is tested before the record, so a call with both wrong reports the handle. The
    // cast below is unchecked: T has to be the record type that belongs to the entry.
    if (!AsHandle(hHandle))
        return ZT_E_HANDLE;
    *pp = static_cast<T*>(pParam);
    return *pp ? ZT_OK : ZT_E_INVALID_PARAM;
}

// The four Bayer orders give the same Kind, because the filters called here are told only that the
// image is a mosaic. An unlisted type gives nBytes 0 and bBayer false, which the type test of each
// caller refuses.
Kind KindOf(uint32_t nLib) {
    switch (nLib) {
        case MP_PIXEL_Mono8:
            return {1, false, false};
        case MP_PIXEL_RGB8:
            return {3, false, false};
        case MP_PIXEL_BGR8:
            return {3, false, true};
        case MP_PIXEL_BayerGR8:
        case MP_PIXEL_BayerRG8:
        case MP_PIXEL_BayerGB8:
        case MP_PIXEL_BayerBG8:
            return {1, true, false};
        default:
            return {};
    }
}

// The checks every filter shares: buffers present, a non-empty image the source holds, and a
// destination of the image's size (its length goes to *pDstLen first, so a caller with too
// small a buffer learns the size needed).
uint32_t CheckImage(const uint8_t* pSrc, uint32_t nSrcLen, uint32_t w, uint32_t h, int nBytes,
                    const uint8_t* pDst, uint32_t nDstSize, uint32_t* pDstLen) {
    // A null destination is refused before the length is written, so a caller asking for the size
    // needed must pass a real pointer with a small nDstSize.
    if (!pSrc || !pDst || w == 0 || h == 0)
        return ZT_E_INVALID_PARAM;
    const uint64_t need = uint64_t(w) * h * uint64_t(nBytes);
    // The length goes back through a 32-bit field, so a larger image cannot be reported. A 1920 x
    // 1080 colour image needs 6220800 bytes.
    if (need > 0xFFFFFFFFu)
        return ZT_E_SIZE_LIMIT;
    if (nSrcLen < need)
        return ZT_E_INVALID_PARAM;
    *pDstLen = uint32_t(need);
    return nDstSize < need ? ZT_E_OVERFLOW : ZT_OK;
}

// The source itself, or a copy of it when it overlaps the destination (the neighbourhood
// filters read samples the destination has already changed otherwise).
const uint8_t* Unaliased(const uint8_t* pSrc, const uint8_t* pDst, uint64_t n,
                         std::vector<uint8_t>& keep) {
    // Both ranges are half-open, so buffers that only touch do not count as overlapping: with n =
    // 100, a destination at pSrc + 100 uses the source directly and one at pSrc + 99 forces the
    // copy. The result may point into keep, which must therefore outlive its use.
    if (pSrc < pDst + n && pDst < pSrc + n) {
        keep.assign(pSrc, pSrc + n);
        return keep.data();
    }
    return pSrc;
}

// Shared by rotation and flipping, which use the same record; bRotate decides how nAngleOrFlip is
// read and how far it may go, 1 to 3 for a rotation and 1 to 2 for a flip.
uint32_t Geometry(void* hHandle, void* pParam, bool bRotate) {
    MP_ROTATE_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    const Kind k = KindOf(p->enPixelType);
    if (k.nBytes == 0 || k.bBayer)
        return ZT_E_NOT_SUPPORTED;
    const uint32_t n = p->nAngleOrFlip;
    if (n < 1 || n > (bRotate ? 3u : 2u))
        return ZT_E_NOT_SUPPORTED;
    uint32_t st = CheckImage(p->pSrcData, p->nSrcDataLen, p->nWidth, p->nHeight, k.nBytes,
                             p->pDstData, p->nDstBufSize, &p->nDstDataLen);
    if (st != ZT_OK)
        return st;
    // Rotation 2 keeps the image's shape; 1 and 3 exchange width and height.
    const bool bSwap = bRotate && n != 2;
    const uint32_t srcPitch = p->nWidth * uint32_t(k.nBytes);
    const uint32_t dstPitch = (bSwap ? p->nHeight : p->nWidth) * uint32_t(k.nBytes);
    // Rows must be tightly packed on both sides. A 640 x 480 colour image under rotation 1 needs a
    // source pitch of 1920 and a destination pitch of 480 * 3 = 1440. nDstDataLen is already set
    // when this fails.
    if (p->nSrcPitch != srcPitch || p->nDstPitch != dstPitch)
        return ZT_E_INVALID_PARAM;
    return Guarded([&] {
        std::vector<uint8_t> keep;
        const Interleaved img{Unaliased(p->pSrcData, p->pDstData, p->nDstDataLen, keep),
                              p->pDstData, p->nWidth, p->nHeight, k.nBytes};
        if (bRotate)
            Rotate(img, int(n));
        else
            Flip(img, n == 1);
        // The record now describes the turned image, so this has to follow the use of the source
        // sizes in img. A caller that reuses the record after turning 640 x 480 finds 480 x 640 in
        // it.
        if (bSwap)
            std::swap(p->nWidth, p->nHeight);
        return uint32_t(ZT_OK);
    });
}

// Runs fn(src, dst) on a checked image part whose pixel type passes kindOk.
template <class Ok, class Fn>
uint32_t OnImagePart(MP_IMAGE_PART& im, Ok kindOk, Fn fn) {
    // The type is judged before the buffers, so an unsupported type leaves nDstDataLen untouched.
    // fn receives a source that does not overlap the destination, takes the destination from the
    // record itself, and has its result ignored.
    const Kind k = KindOf(im.enPixelType);
    if (k.nBytes == 0 || !kindOk(k))
        return ZT_E_NOT_SUPPORTED;
    const uint32_t st = CheckImage(im.pSrcData, im.nSrcDataLen, im.nWidth, im.nHeight, k.nBytes,
                                   im.pDstData, im.nDstBufSize, &im.nDstDataLen);
    if (st != ZT_OK)
        return st;
    return Guarded([&] {
        std::vector<uint8_t> keep;
        fn(k, Unaliased(im.pSrcData, im.pDstData, im.nDstDataLen, keep));
        return uint32_t(ZT_OK);
    });
}

// Grey passes as well as colour. A Kind with nBytes 0 would pass too, so OnImagePart rules that
// out before asking.
bool Interleaved8(const Kind& k) {
    return !k.bBayer;
}
bool Colour8(const Kind& k) {
    return k.nBytes == 3;
}

// Works from the matrix, table and gamma in the record alone; the colour settings kept in the
// handle are neither read nor changed.
uint32_t ColourCorrect(MP_COLOR_CORRECT_PARAM* p) {
    if (p->nImageBit != 8)
        return ZT_E_NOT_SUPPORTED;
    ColourParams c;
    float fGamma = 1.0f;
    uint32_t st = c.SetCcm(p->ccm.nEnable, p->ccm.nMatrix, 1024);
    // Each setter runs only if the one before succeeded, so the first failure is the status
    // returned and the image is not touched.
    if (st == ZT_OK)
        st = c.SetClut(p->clut);
    if (st == ZT_OK)
        st = c.SetGamma(p->gamma, &fGamma);
    if (st != ZT_OK)
        return st;
    // Without a ready curve one is built from the gamma value. At 1.0 it maps each level to
    // itself; at 0.5 level 64 becomes 255 * sqrt(64 / 255) = 127.75, rounded to 128.
    if (!c.bCurve)
        for (int v = 0; v < 256; ++v)
            c.curve[v] = uint8_t(std::lround(255.0 * std::pow(v / 255.0, double(fGamma))));
    return OnImagePart(p->image, Colour8, [&](const Kind& k, const uint8_t* src) {
        const int64_t w = p->image.nWidth, h = p->image.nHeight;
        uint8_t* dst = p->image.pDstData;
        // ApplyRow works in place, so the pixels are moved to the destination first and the source
        // stays as it was.
        std::memmove(dst, src, size_t(w * h * 3));
        for (int64_t y = 0; y < h; ++y)
            c.ApplyRow(dst + y * w * 3, w, 3, k.bBgr);
        // The curve comes last and is the same for the three channels, so the sample order does
        // not matter here, unlike in ApplyRow.
        for (int64_t i = 0; i < w * h * 3; ++i)
            dst[i] = c.curve[dst[i]];
    });
}

// The noise level of each plane: the caller's when given, else estimated.
double LevelOr(float fGiven, const PlaneView& plane) {
    // Zero stands for "not given", so a caller cannot ask for a level of exactly zero; the plane
    // is measured instead.
    return fGiven > 0.0f ? double(fGiven) : EstimateNoise(plane, 0);
}

uint32_t CheckBayerImage(const MP_BAYER_NOISE_ESTIMATE_PARAM& p) {
    const Kind k = KindOf(p.enPixelType);
    if (!k.bBayer)
        return ZT_E_NOT_SUPPORTED;
    // Two by two is the smallest image that holds a whole Bayer cell, and so a sample for each of
    // the four planes. There is no destination, which is why CheckImage is not used.
    if (!p.pSrcData || p.nWidth < 2 || p.nHeight < 2)
        return ZT_E_INVALID_PARAM;
    return uint64_t(p.nWidth) * p.nHeight > p.nSrcDataLen ? ZT_E_INVALID_PARAM : ZT_OK;
}

}  // namespace

extern "C" {

uint32_t ZT_MP_Rotate(void* hHandle, void* pParam) {
    return Geometry(hHandle, pParam, true);
}

uint32_t ZT_MP_Flip(void* hHandle, void* pParam) {
    return Geometry(hHandle, pParam, false);
}

uint32_t ZT_MP_SetBayerGammaParam(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    if (!pParam)
        return ZT_E_INVALID_PARAM;
    const auto& p = *static_cast<const MP_GAMMA_PARAM*>(pParam);
    return Guarded([&] {
        // The gamma value is stored beside the colour settings only after SetGamma accepts the
        // record, so a refused record leaves fBayerGamma as it was.
        return h->settings.EditColour([&](ColourParams& c) {
            float fValue = 1.0f;
            const uint32_t st = c.SetGamma(p, &fValue);
            if (st == ZT_OK)
                h->settings.fBayerGamma.store(fValue);
            return st;
        });
    });
}

uint32_t ZT_MP_SetBayerCCMParam(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    if (!pParam)
        return ZT_E_INVALID_PARAM;
    const auto& p = *static_cast<const MP_CCM_PARAM*>(pParam);
    return Guarded([&] {
        // This entry passes a fixed scale of 1024, where ZT_MP_SetBayerCCMParamEx passes the one
        // in its record.
        return h->settings.EditColour(
            [&](ColourParams& c) { return c.SetCcm(p.nEnable, p.nMatrix, 1024); });
    });
}

uint32_t ZT_MP_SetBayerCCMParamEx(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    if (!pParam)
        return ZT_E_INVALID_PARAM;
    const auto& p = *static_cast<const MP_CCM_PARAM_EX*>(pParam);
    return Guarded([&] {
        return h->settings.EditColour(
            [&](ColourParams& c) { return c.SetCcm(p.nEnable, p.nMatrix, p.nScale); });
    });
}

uint32_t ZT_MP_SetBayerCLUTParam(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    if (!pParam)
        return ZT_E_INVALID_PARAM;
    const auto& p = *static_cast<const MP_CLUT_PARAM*>(pParam);
    return Guarded(
        [&] { return h->settings.EditColour([&](ColourParams& c) { return c.SetClut(p); }); });
}

uint32_t ZT_MP_Contrast(void* hHandle, void* pParam) {
    MP_CONTRAST_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    // The factor is a percentage: 100 leaves the image alone, and 150 takes a sample of 148 to 128
    // + 20 * 150 / 100 = 158. Zero, which would flatten everything to 128, is refused.
    if (p->nContrastFactor == 0 || p->nContrastFactor > 10000)
        return ZT_E_INVALID_PARAM;
    return OnImagePart(p->image, Interleaved8, [&](const Kind&, const uint8_t* src) {
        Contrast(src, p->image.pDstData, p->image.nDstDataLen, p->nContrastFactor);
    });
}

uint32_t ZT_MP_Sharpen(void* hHandle, void* pParam) {
    MP_SHARPEN_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    // The limit on nAmount is the one Sharpen3Row's exact float division relies on; raising it
    // means checking that bound again. A threshold of 255 is allowed but changes nothing, since no
    // sample differs from its mean by more.
    if (p->nAmount > 1000 || p->nRadius < 1 || p->nRadius > 15 || p->nThreshold > 255)
        return ZT_E_INVALID_PARAM;
    return OnImagePart(p->image, Interleaved8, [&](const Kind& k, const uint8_t* src) {
        Sharpen(src, p->image.pDstData, p->image.nWidth, p->image.nHeight, k.nBytes, p->nAmount,
                p->nRadius, p->nThreshold);
    });
}

uint32_t ZT_MP_ColorCorrect(void* hHandle, void* pParam) {
    MP_COLOR_CORRECT_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    // Mode 0 is colour correction and mode 1 purple fringe removal. ColourCorrect gets its own
    // Guarded because its setters run before the one inside OnImagePart.
    if (p->nMode == 0)
        return Guarded([&] { return ColourCorrect(p); });
    if (p->nMode != 1)
        return ZT_E_INVALID_PARAM;
    // The kernel side must be odd so that the window has a centre pixel.
    if (p->nKernelSize < 3 || p->nKernelSize > 31 || p->nKernelSize % 2 == 0 ||
        p->nEdgeThreshold > 255)
        return ZT_E_INVALID_PARAM;
    return OnImagePart(p->image, Colour8, [&](const Kind& k, const uint8_t* src) {
        RemovePurpleFringes(src, p->image.pDstData, p->image.nWidth, p->image.nHeight, k.bBgr,
                            p->nKernelSize, p->nEdgeThreshold);
    });
}

uint32_t ZT_MP_NoiseEstimate(void* hHandle, void* pParam) {
    MP_NOISE_ESTIMATE_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    const Kind k = KindOf(p->enPixelType);
    if (k.nBytes == 0 || k.bBayer)
        return ZT_E_NOT_SUPPORTED;
    if (!p->pSrcData || p->nWidth == 0 || p->nHeight == 0 ||
        uint64_t(p->nWidth) * p->nHeight * uint64_t(k.nBytes) > p->nSrcDataLen)
        return ZT_E_INVALID_PARAM;
    PlaneView planes[4];
    // The planes are only read here, hence the null destination.
    const int n = SplitPlanes(p->pSrcData, nullptr, p->nWidth, p->nHeight, k.nBytes, false, planes);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += EstimateNoise(planes[i], p->nNoiseThreshold);
    // One figure stands for the whole image, the plain mean of its planes: levels of 2, 3 and 4
    // give 3.
    p->fNoiseLevel = float(sum / n);
    return ZT_OK;
}

uint32_t ZT_MP_SpatialDenoise(void* hHandle, void* pParam) {
    MP_SPATIAL_DENOISE_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    const Kind k = KindOf(p->enPixelType);
    if (k.nBytes == 0)
        return ZT_E_NOT_SUPPORTED;
    // The record carries one set of strengths for mosaics and another for grey and colour images.
    // The chosen set is applied alike to each plane, so the three colour channels all use the Lum
    // values.
    const uint32_t strength = k.bBayer ? p->nBayerDenoiseStrength : p->nStrengthLum;
    const uint32_t sharpen = k.bBayer ? p->nBayerSharpenStrength : p->nStrengthSharpen;
    const uint32_t level = k.bBayer ? p->nBayerNoiseCorrect : p->nNoiseCorrectLum;
    if (strength > 100 || sharpen > 100 || level > 255)
        return ZT_E_INVALID_PARAM;
    uint32_t st = CheckImage(p->pSrcData, p->nSrcDataLen, p->nWidth, p->nHeight, k.nBytes,
                             p->pDstData, p->nDstBufSize, &p->nDstDataLen);
    if (st != ZT_OK)
        return st;
    return Guarded([&] {
        std::vector<uint8_t> keep;
        const uint8_t* src = Unaliased(p->pSrcData, p->pDstData, p->nDstDataLen, keep);
        PlaneView planes[4];
        const int n =
            SplitPlanes(src, p->pDstData, p->nWidth, p->nHeight, k.nBytes, k.bBayer, planes);
        // With level 0 each plane is measured on its own and may get a different value; a level of
        // 8 is used as it stands for all of them.
        for (int i = 0; i < n; ++i)
            Denoise(planes[i], LevelOr(float(level), planes[i]), strength, sharpen);
        return uint32_t(ZT_OK);
    });
}

uint32_t ZT_MP_BayerNoiseEstimate(void* hHandle, void* pParam) {
    MP_BAYER_NOISE_ESTIMATE_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    const uint32_t st = CheckBayerImage(*p);
    if (st != ZT_OK)
        return st;
    PlaneView planes[4];
    SplitPlanes(p->pSrcData, nullptr, p->nWidth, p->nHeight, 1, true, planes);
    p->profile.nChannels = 4;
    p->profile.enPixelType = p->enPixelType;
    // The levels are stored in the order SplitPlanes yields the planes. ZT_MP_BayerSpatialDenoise
    // splits the same way and reads them by the same index, so both calls must change together.
    for (int i = 0; i < 4; ++i)
        p->profile.fNoise[i] = float(EstimateNoise(planes[i], p->nNoiseThreshold));
    return ZT_OK;
}

uint32_t ZT_MP_BayerSpatialDenoise(void* hHandle, void* pParam) {
    MP_BAYER_SPATIAL_DENOISE_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    const Kind k = KindOf(p->enPixelType);
    if (!k.bBayer)
        return ZT_E_NOT_SUPPORTED;
    if (p->nDenoiseStrength > 100 || p->nSharpenStrength > 100 || p->nNoiseCorrect > 1000)
        return ZT_E_INVALID_PARAM;
    // The finite test is needed for NaN, which would slip through both comparisons.
    for (float f : p->profile.fNoise)
        if (!std::isfinite(f) || f < 0.0f || f > 255.0f)
            return ZT_E_INVALID_PARAM;
    uint32_t st = CheckImage(p->pSrcData, p->nSrcDataLen, p->nWidth, p->nHeight, 1, p->pDstData,
                             p->nDstBufSize, &p->nDstDataLen);
    if (st != ZT_OK)
        return st;
    return Guarded([&] {
        std::vector<uint8_t> keep;
        const uint8_t* src = Unaliased(p->pSrcData, p->pDstData, p->nDstDataLen, keep);
        PlaneView planes[4];
        SplitPlanes(src, p->pDstData, p->nWidth, p->nHeight, 1, true, planes);
        // nNoiseCorrect is a percentage, with 0 read as 100. It scales a measured level as well as
        // a given one: 150 turns a level of 4 into 6.
        const double scale = (p->nNoiseCorrect == 0 ? 100 : p->nNoiseCorrect) / 100.0;
        for (int i = 0; i < 4; ++i)
            Denoise(planes[i], LevelOr(p->profile.fNoise[i], planes[i]) * scale,
                    p->nDenoiseStrength, p->nSharpenStrength);
        return uint32_t(ZT_OK);
    });
}

uint32_t ZT_MP_LSCCalib(void* hHandle, void* pParam) {
    MP_LSC_CALIB_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    const Kind k = KindOf(p->enPixelType);
    // Grey and Bayer images pass; this one test turns away both colour types and unlisted ones.
    if (k.nBytes != 1)
        return ZT_E_NOT_SUPPORTED;
    if (!p->pSrcData || p->nWidth == 0 || p->nHeight == 0 ||
        uint64_t(p->nWidth) * p->nHeight > p->nSrcDataLen)
        return ZT_E_INVALID_PARAM;
    return Guarded([&] {
        std::vector<uint8_t> table;
        const uint32_t st = CalibrateShading(
            {p->pSrcData, p->nWidth, p->nHeight, k.bBayer},
            {p->nSecNumW, p->nSecNumH, p->nPadCoef, p->nCalibMethod, p->nTargetGray}, table);
        if (st != ZT_OK)
            return st;
        // The length is written before the buffer is judged, so a first call with a null pTable
        // returns ZT_E_OVERFLOW and the size to allocate. That call already does the full
        // calibration, and the second repeats it.
        p->nTableLen = uint32_t(table.size());
        if (!p->pTable || p->nTableSize < table.size())
            return uint32_t(ZT_E_OVERFLOW);
        std::memcpy(p->pTable, table.data(), table.size());
        // The casts give the returns of this lambda one type, which the deduction of its result
        // requires.
        return uint32_t(ZT_OK);
    });
}

uint32_t ZT_MP_LSCCorrect(void* hHandle, void* pParam) {
    MP_LSC_CORRECT_PARAM* p = nullptr;
    if (const uint32_t st = EntryArgs(hHandle, pParam, &p); st != ZT_OK)
        return st;
    const Kind k = KindOf(p->enPixelType);
    if (k.nBytes != 1)
        return ZT_E_NOT_SUPPORTED;
    if (!p->pTable)
        return ZT_E_INVALID_PARAM;
    uint32_t st = CheckImage(p->pSrcData, p->nSrcDataLen, p->nWidth, p->nHeight, 1, p->pDstData,
                             p->nDstBufSize, &p->nDstDataLen);
    if (st != ZT_OK)
        return st;
    return Guarded([&] {
        std::vector<uint8_t> keep;
        const uint8_t* src = Unaliased(p->pSrcData, p->pDstData, p->nDstDataLen, keep);
        // The table's own problems are reported by CorrectShading, whose status is passed on. By
        // then nDstDataLen has been set, so it does not show that the correction succeeded.
        return CorrectShading({src, p->nWidth, p->nHeight, k.bBayer}, p->pTable, p->nTableLen,
                              p->pDstData);
    });
}

}  // extern "C"
