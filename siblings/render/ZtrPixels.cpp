/*
 * Turns packed Mono8, RGB8 or BGR8 frames into 32-bit pixels and resamples such pixels to another
 * size or channel order. LayoutFromMasks derives the channel shifts from a visual's masks, and
 * ConvertFrame uses them to pick the SSSE3 path, a loop with constant shifts or the general loop.
 * Resample works on planes that are already 32-bit and moves channels only when the two layouts
 * differ. Strides of 32-bit planes count pixels, while source frame strides count bytes.
 */
#include "ZtrPixels.h"

#include <immintrin.h>
#include <string.h>

#include <vector>

namespace ztr {
namespace {

// Only byte-aligned masks match: 0xFF00 gives 8, while 0xFF0 is refused although its eight bits
// are contiguous. The channel extraction elsewhere relies on whole 8-bit channels.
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
void ConvertRows(FrameFormat format, const uint8_t* pSrc, uint32_t nWidth, uint32_t nHeight,
                 uint32_t* pDst, size_t nDstStride, Pack pack) {
    // Source rows are packed without padding, so an RGB8 row of 5 pixels takes exactly 15 bytes.
    const size_t nSrcStride = static_cast<size_t>(nWidth) * BytesPerPixel(format);
    for (uint32_t y = 0; y < nHeight; ++y) {
        const uint8_t* s = pSrc + y * nSrcStride;
        uint32_t* d = pDst + y * nDstStride;
        switch (format) {
            case FrameFormat::kMono8:
                for (uint32_t x = 0; x < nWidth; ++x)
                    d[x] = pack(s[x], s[x], s[x]);
                break;
            case FrameFormat::kRGB8:
                for (uint32_t x = 0; x < nWidth; ++x)
                    d[x] = pack(s[3 * x], s[3 * x + 1], s[3 * x + 2]);
                break;
            case FrameFormat::kBGR8:
                for (uint32_t x = 0; x < nWidth; ++x)
                    d[x] = pack(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
                break;
        }
    }
}

// RGB8 or BGR8 rows into 0x00RRGGBB pixels, 16 pixels a step; false when the processor lacks
// SSSE3 (the plain loop then runs).
__attribute__((target("ssse3"))) void ConvertRgbRowsSsse3(bool bBgr, const uint8_t* pSrc,
                                                          uint32_t nWidth, uint32_t nHeight,
                                                          uint32_t* pDst, size_t nDstStride) {
    // Each output pixel takes bytes (b, g, r) of its source triple; 0x80 writes a zero.
    const __m128i rgb = _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
    const __m128i bgr = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
    const __m128i shuffle = bBgr ? bgr : rgb;
    const size_t nSrcStride = static_cast<size_t>(nWidth) * 3;
    for (uint32_t y = 0; y < nHeight; ++y) {
        const uint8_t* s = pSrc + y * nSrcStride;
        uint32_t* d = pDst + y * nDstStride;
        uint32_t x = 0;
        // Sixteen pixels are 48 bytes, exactly three registers, so the loads stay within the row.
        // They are unaligned because a row of nWidth * 3 bytes can start at any address.
        for (; x + 16 <= nWidth; x += 16, s += 48) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
            // A shuffle uses the low 12 bytes of its register, four pixels. The following three
            // stores therefore first bring source bytes 12, 24 and 36 down to position 0: alignr
            // joins the end of one register to the start of the next, and the last group lies
            // wholly in c, 4 bytes in.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_shuffle_epi8(a, shuffle));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 4),
                             _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), shuffle));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 8),
                             _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), shuffle));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x + 12),
                             _mm_shuffle_epi8(_mm_srli_si128(c, 4), shuffle));
        }
        // Up to 15 pixels remain; at a width of 100 the vector loop handles 96 and this one 4. s
        // moved along with x, so it already points at the first of them.
        for (; x < nWidth; ++x, s += 3)
            d[x] = bBgr ? (uint32_t{s[2]} << 16) | (uint32_t{s[1]} << 8) | s[0]
                        : (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
    }
}

}  // namespace

bool FormatFromValue(uint32_t nValue, FrameFormat* pFormat) {
    switch (nValue) {
        case 3:
            *pFormat = FrameFormat::kMono8;
            return true;
        case 1:
            *pFormat = FrameFormat::kRGB8;
            return true;
        case 4:
            *pFormat = FrameFormat::kBGR8;
            return true;
        default:
            return false;
    }
}

uint32_t BytesPerPixel(FrameFormat format) {
    return format == FrameFormat::kMono8 ? 1 : 3;
}

bool LayoutFromMasks(unsigned long nRed, unsigned long nGreen, unsigned long nBlue,
                     PixelLayout* pLayout) {
    // Filled in a local first, so that *pLayout stays unchanged when a later mask is refused.
    PixelLayout layout;
    if (!ShiftOfMask(nRed, &layout.nRedShift) || !ShiftOfMask(nGreen, &layout.nGreenShift) ||
        !ShiftOfMask(nBlue, &layout.nBlueShift))
        return false;
    *pLayout = layout;
    return true;
}

void ConvertFrame(FrameFormat format, const uint8_t* pSrc, uint32_t nWidth, uint32_t nHeight,
                  uint32_t* pDst, size_t nDstStride, PixelLayout layout) {
    // The shuffle masks are fixed to the default 0x00RRGGBB layout and three-byte sources, so
    // other cases must not come here. The processor is asked at run time because the function is
    // compiled for SSSE3 regardless of the rest of the program, and its instructions would fault
    // where they are not supported.
    if (layout == PixelLayout{} && format != FrameFormat::kMono8 &&
        __builtin_cpu_supports("ssse3")) {
        ConvertRgbRowsSsse3(format == FrameFormat::kBGR8, pSrc, nWidth, nHeight, pDst, nDstStride);
        return;
    }
    if (layout == PixelLayout{}) {
        ConvertRows(format, pSrc, nWidth, nHeight, pDst, nDstStride,
                    [](uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; });
        return;
    }
    ConvertRows(format, pSrc, nWidth, nHeight, pDst, nDstStride,
                [layout](uint32_t r, uint32_t g, uint32_t b) {
                    return (r << layout.nRedShift) | (g << layout.nGreenShift) |
                           (b << layout.nBlueShift);
                });
}

void Resample(const PixelPlane& src, const PixelPlane& dst) {
    // The column mapping is the same for each row, so its divisions are done once. Going from 2
    // columns to 4 gives 0, 0, 1, 1; from 4 to 2 gives 1, 3. The index stays below the source size
    // as long as the source is not empty.
    std::vector<uint32_t> columns(dst.nWidth);
    for (uint32_t x = 0; x < dst.nWidth; ++x)
        columns[x] = ScaledIndex(x, dst.nWidth, src.nWidth);
    const bool bSameLayout = src.layout == dst.layout;
    const bool bSameWidth = src.nWidth == dst.nWidth;
    for (uint32_t y = 0; y < dst.nHeight; ++y) {
        const uint32_t* s = src.pPixels + ScaledIndex(y, dst.nHeight, src.nHeight) * src.nStride;
        uint32_t* d = dst.pPixels + y * dst.nStride;
        // At equal widths ScaledIndex returns x itself, so a whole row can be copied even when the
        // heights differ. The planes must not overlap, as memcpy requires.
        if (bSameLayout && bSameWidth) {
            memcpy(d, s, dst.nWidth * sizeof(uint32_t));
        } else if (bSameLayout) {
            for (uint32_t x = 0; x < dst.nWidth; ++x)
                d[x] = s[columns[x]];
        } else {
            for (uint32_t x = 0; x < dst.nWidth; ++x) {
                // Channels are taken out by the source shifts and put back by the destination's.
                // The byte that belongs to no channel becomes 0 here, whereas the same-layout
                // branches copy it as it is.
                uint32_t p = s[columns[x]];
                uint32_t r = (p >> src.layout.nRedShift) & 0xFF;
                uint32_t g = (p >> src.layout.nGreenShift) & 0xFF;
                uint32_t b = (p >> src.layout.nBlueShift) & 0xFF;
                d[x] = (r << dst.layout.nRedShift) | (g << dst.layout.nGreenShift) |
                       (b << dst.layout.nBlueShift);
            }
        }
    }
}

}  // namespace ztr
