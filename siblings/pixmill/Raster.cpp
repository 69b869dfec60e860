/*
 * Gives the encoders 8-bit grey or colour rows, either by pointing at the caller's pixels or by
 * converting them into a buffer the raster owns. MakeRaster looks up the format, checks the size
 * and then picks one of the two paths. On the direct path pData only borrows the source, which
 * must outlive the raster.
 */
#include "Raster.h"

#include "Modules/LoadLibrary/PixmillRecords.h"
#include "PixelFormat.h"
#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

using namespace nsTessaro;

uint32_t MakeRaster(const Snapshot& settings, uint32_t nMethod, const SrcImage& src, Raster& out) {
    const Format* f = FindFormat(src.nLibType);
    if (!f)
        return ZT_E_NOT_SUPPORTED;
    if (!src.pData || src.nWidth == 0 || src.nHeight == 0)
        return ZT_E_INVALID_PARAM;
    if (src.nWidth > 0xFFFFFFFFu || src.nHeight > 0xFFFFFFFFu)
        return ZT_E_NOT_SUPPORTED;
    out.nWidth = uint32_t(src.nWidth);
    out.nHeight = uint32_t(src.nHeight);
    const bool mono = f->family == Family::Mono;
    out.nChannels = mono ? 1 : 3;
    out.nStride = src.nWidth * uint64_t(out.nChannels);
    const bool direct = src.nLibType == MP_PIXEL_Mono8 || src.nLibType == MP_PIXEL_RGB8 ||
                        src.nLibType == MP_PIXEL_BGR8;
    if (direct) {
        if (src.nLen < ImageBytes(*f, src.nWidth, src.nHeight))
            return ZT_E_INVALID_PARAM;
        out.pData = src.pData;
        out.bBgr = src.nLibType == MP_PIXEL_BGR8;
        return ZT_OK;
    }
    const uint32_t dst = mono ? MP_PIXEL_Mono8 : MP_PIXEL_RGB8;
    const uint64_t need = ConvertedBytes(src, dst);
    // Both special sizes must be caught before the resize: 0 is reported as an unsupported
    // conversion, UINT64_MAX as a lack of resources.
    if (need == 0 || need == UINT64_MAX)
        return need == 0 ? ZT_E_NOT_SUPPORTED : ZT_E_NO_RESOURCE;
    out.owned.resize(need);
    uint64_t len = 0;
    const uint32_t st = Convert(settings, nMethod, src, dst, out.owned.data(), need, &len);
    if (st != ZT_OK)
        return st;
    // pData points into owned from here on, so a plain copy of the raster would still refer to the
    // first one's buffer.
    out.pData = out.owned.data();
    return ZT_OK;
}

}  // namespace pixmill
