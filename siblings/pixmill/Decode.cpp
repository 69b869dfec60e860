/*
 * Decodes one compressed frame into a caller's buffer and reports its size and pixel format. Both
 * decoders read the header first and fill the result before they write pixels, so a caller whose
 * buffer is too small gets ZT_E_OVERFLOW with the needed length, and can call again. After a
 * failure in the pixel data the result stays filled, so the return code must be checked before it
 * is used.
 */
#include "Decode.h"

#include <turbojpeg.h>

#include <memory>

#include "Modules/LoadLibrary/PixmillRecords.h"
#include "PixelFormat.h"
#include "Tessaro/ZtErrorCode.h"
#include "vk/VkCodec.h"

namespace pixmill {

using namespace nsTessaro;

uint32_t DecodeJpeg(const uint8_t* pSrc, uint64_t nSrcLen, uint8_t* pDst, uint64_t nDstSize,
                    Decoded& out) {
    out = {};
    // The upper limit keeps the casts to unsigned long lossless where that type has 32 bits.
    if (!pSrc || nSrcLen == 0 || nSrcLen > 0xFFFFFFFFu)
        return ZT_E_INVALID_PARAM;
    // Destroys the decoder on every return path; the deleter is not run for a null handle.
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
    if (!tj)
        return ZT_E_NO_RESOURCE;
    int w = 0, h = 0, sub = 0, cs = 0;
    if (tjDecompressHeader3(tj.get(), pSrc, static_cast<unsigned long>(nSrcLen), &w, &h, &sub,
                            &cs) != 0 ||
        w <= 0 || h <= 0)
        return ZT_E_INVALID_PARAM;
    const bool grey = cs == TJCS_GRAY;
    const uint64_t need = uint64_t(w) * uint64_t(h) * (grey ? 1 : 3);
    out.nWidth = uint32_t(w);
    out.nHeight = uint32_t(h);
    out.nLibType = grey ? MP_PIXEL_Mono8 : MP_PIXEL_RGB8;
    out.nLength = need;
    if (!pDst || nDstSize < need)
        return ZT_E_OVERFLOW;
    // Pitch 0 means rows without padding, which matches need. The flag turns a damaged stream into
    // an error, where the library would otherwise only warn and go on.
    if (tjDecompress2(tj.get(), pSrc, static_cast<unsigned long>(nSrcLen), pDst, w, 0, h,
                      grey ? TJPF_GRAY : TJPF_RGB, TJFLAG_STOPONWARNING) != 0)
        return ZT_E_INVALID_PARAM;
    return ZT_OK;
}

uint32_t DecodeVk(const uint8_t* pSrc, uint64_t nSrcLen, uint8_t* pDst, uint64_t nDstSize,
                  Decoded& out) {
    out = {};
    vkcodec::Header h{};
    if (!pSrc || vkcodec::ReadHeader(pSrc, nSrcLen, &h) != vkcodec::Result::Ok)
        return ZT_E_INVALID_PARAM;
    // A pixel type without a table entry is refused, except for one code that is passed on under
    // its own value and counted at one byte per pixel.
    const Format* f = FindFormatByPfnc(h.nPixelType);
    uint32_t lib =
        f ? f->nLib : (h.nPixelType == 0x01080046 ? MP_PIXEL_0x01080046 : MP_PIXEL_UNKNOWN);
    if (lib == MP_PIXEL_UNKNOWN)
        return ZT_E_NOT_SUPPORTED;
    // The header's length must be what its pixel type and size take.
    const uint64_t expect =
        f ? ImageBytes(*f, h.nWidth, h.nHeight) : uint64_t(h.nWidth) * h.nHeight;
    if (expect != h.nLength)
        return ZT_E_INVALID_PARAM;
    out.nWidth = h.nWidth;
    out.nHeight = h.nHeight;
    out.nLibType = lib;
    out.nLength = h.nLength;
    switch (vkcodec::Decode(pSrc, nSrcLen, pDst, nDstSize, nullptr)) {
        case vkcodec::Result::Ok:
            return ZT_OK;
        case vkcodec::Result::TooSmall:
            return ZT_E_OVERFLOW;
        default:
            return ZT_E_INVALID_PARAM;
    }
}

}  // namespace pixmill
