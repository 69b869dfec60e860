#include "ZtrPixels.h"

#include <string.h>

#include <vector>

namespace ztr {
namespace {

bool ShiftOfMask(unsigned long nMask, uint8_t* pShift) {
    for (uint8_t nShift = 0; nShift <= 24; nShift += 8) {
        if (nMask == (0xFFul << nShift)) {
            *pShift = nShift;
            return true;
        }
    }
    return false;
}

// The channel shifts are template arguments on the common layout so that the row loops
// compile to straight shifts; other layouts take the general loop.
template <typename Pack>
void ConvertRows(FrameFormat format, const uint8_t* pSrc, uint32_t nWidth, uint32_t nHeight, uint32_t* pDst,
                 size_t nDstStride, Pack pack) {
    const size_t nSrcStride = static_cast<size_t>(nWidth) * BytesPerPixel(format);
    for (uint32_t y = 0; y < nHeight; ++y) {
        const uint8_t* s = pSrc + y * nSrcStride;
        uint32_t* d = pDst + y * nDstStride;
        switch (format) {
            case FrameFormat::kMono8:
                for (uint32_t x = 0; x < nWidth; ++x) d[x] = pack(s[x], s[x], s[x]);
                break;
            case FrameFormat::kRGB8:
                for (uint32_t x = 0; x < nWidth; ++x) d[x] = pack(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                break;
            case FrameFormat::kBGR8:
                for (uint32_t x = 0; x < nWidth; ++x) d[x] = pack(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
                break;
        }
    }
}

}  // namespace

bool FormatFromValue(uint32_t nValue, FrameFormat* pFormat) {
    switch (nValue) {
        case 3: *pFormat = FrameFormat::kMono8; return true;
        case 1: *pFormat = FrameFormat::kRGB8; return true;
        case 4: *pFormat = FrameFormat::kBGR8; return true;
        default: return false;
    }
}

uint32_t BytesPerPixel(FrameFormat format) { return format == FrameFormat::kMono8 ? 1 : 3; }

bool LayoutFromMasks(unsigned long nRed, unsigned long nGreen, unsigned long nBlue, PixelLayout* pLayout) {
    PixelLayout layout;
    if (!ShiftOfMask(nRed, &layout.nRedShift) || !ShiftOfMask(nGreen, &layout.nGreenShift) ||
        !ShiftOfMask(nBlue, &layout.nBlueShift))
        return false;
    *pLayout = layout;
    return true;
}

void ConvertFrame(FrameFormat format, const uint8_t* pSrc, uint32_t nWidth, uint32_t nHeight, uint32_t* pDst,
                  size_t nDstStride, PixelLayout layout) {
    if (layout == PixelLayout{}) {
        ConvertRows(format, pSrc, nWidth, nHeight, pDst, nDstStride, [](uint32_t r, uint32_t g, uint32_t b) {
            return (r << 16) | (g << 8) | b;
        });
        return;
    }
    ConvertRows(format, pSrc, nWidth, nHeight, pDst, nDstStride, [layout](uint32_t r, uint32_t g, uint32_t b) {
        return (r << layout.nRedShift) | (g << layout.nGreenShift) | (b << layout.nBlueShift);
    });
}

void Resample(const PixelPlane& src, const PixelPlane& dst) {
    std::vector<uint32_t> columns(dst.nWidth);
    for (uint32_t x = 0; x < dst.nWidth; ++x) columns[x] = ScaledIndex(x, dst.nWidth, src.nWidth);
    const bool bSameLayout = src.layout == dst.layout;
    const bool bSameWidth = src.nWidth == dst.nWidth;
    for (uint32_t y = 0; y < dst.nHeight; ++y) {
        const uint32_t* s = src.pPixels + ScaledIndex(y, dst.nHeight, src.nHeight) * src.nStride;
        uint32_t* d = dst.pPixels + y * dst.nStride;
        if (bSameLayout && bSameWidth) {
            memcpy(d, s, dst.nWidth * sizeof(uint32_t));
        } else if (bSameLayout) {
            for (uint32_t x = 0; x < dst.nWidth; ++x) d[x] = s[columns[x]];
        } else {
            for (uint32_t x = 0; x < dst.nWidth; ++x) {
                uint32_t p = s[columns[x]];
                uint32_t r = (p >> src.layout.nRedShift) & 0xFF;
                uint32_t g = (p >> src.layout.nGreenShift) & 0xFF;
                uint32_t b = (p >> src.layout.nBlueShift) & 0xFF;
                d[x] = (r << dst.layout.nRedShift) | (g << dst.layout.nGreenShift) | (b << dst.layout.nBlueShift);
            }
        }
    }
}

}  // namespace ztr
