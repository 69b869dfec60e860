// Frame pixels into the 32-bit pixels of an X image, unscaled or resampled to a window size.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace ztr {

enum class FrameFormat { kMono8, kRGB8, kBGR8 };

// The library's format values: 3 Mono8, 1 RGB8, 4 BGR8.
bool FormatFromValue(uint32_t nValue, FrameFormat* pFormat);
uint32_t BytesPerPixel(FrameFormat format);

// Bit positions of the 8-bit channels in a 32-bit pixel.
struct PixelLayout {
    uint8_t nRedShift = 16;
    uint8_t nGreenShift = 8;
    uint8_t nBlueShift = 0;
    bool operator==(const PixelLayout&) const = default;
};
// False unless each mask is eight contiguous bits.
bool LayoutFromMasks(unsigned long nRed, unsigned long nGreen, unsigned long nBlue,
                     PixelLayout* pLayout);

// Nearest-neighbour source index of destination index nDst, sampling at pixel centres: the
// whole frame fills the whole window.
inline uint32_t ScaledIndex(uint32_t nDst, uint32_t nDstSize, uint32_t nSrcSize) {
    return static_cast<uint32_t>(((2ull * nDst + 1) * nSrcSize) / (2ull * nDstSize));
}

// A w x h frame into 32-bit pixels; nDstStride in pixels.
void ConvertFrame(FrameFormat format, const uint8_t* pSrc, uint32_t nWidth, uint32_t nHeight,
                  uint32_t* pDst, size_t nDstStride, PixelLayout layout);

struct PixelPlane {
    uint32_t* pPixels;
    size_t nStride;  // pixels
    uint32_t nWidth;
    uint32_t nHeight;
    PixelLayout layout;
};
// Every destination pixel from its nearest source pixel, moving channels between layouts.
void Resample(const PixelPlane& src, const PixelPlane& dst);

}  // namespace ztr
