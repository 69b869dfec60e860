// The frame generator's test pattern and its packing into every supported pixel format.
//
// The pattern moves one step per frame. At sensor position (sx, sy) of frame f, with b bits:
//   mono = (sx + sy + f) mod 2^b
//   red = (sx + f) mod 2^b, green = (sy + f) mod 2^b, blue = (sx + sy + f) mod 2^b
// Bayer formats take the colour of each pixel's filter position (counted from the region's
// first pixel); RGB8/BGR8 carry all three; YUV422_8 (Y0 U Y1 V) is BT.601 from the colours,
// U and V taken from the even pixel of each pair. 10, 12 and 16-bit formats are little-endian
// 16-bit words; Mono10Packed and Mono12Packed pack the image as one pixel stream, two pixels
// in three bytes, as GigE Vision defines them.
#pragma once

#include <cstdint>

namespace simcam {

enum class Layout : uint8_t { Mono, MonoPacked, Bayer, Rgb, Bgr, Yuv422 };

struct FormatInfo {
    uint32_t pfnc;
    const char* name;
    Layout layout;
    uint32_t bits;   // per channel
    uint32_t bayer;  // 0 RG, 1 GB, 2 GR, 3 BG: the filter of the first row pair
};

struct Rgb {
    uint32_t r, g, b;
};

struct Yuv {
    uint8_t y, u, v;
};

const FormatInfo* FindFormat(uint32_t pfnc);
// Bytes of a w x h image; 0 for an unknown format.
uint64_t ImageSize(uint32_t pfnc, uint32_t width, uint32_t height);

uint32_t PatternMono(uint32_t sx, uint32_t sy, uint64_t frame, uint32_t bits);
Rgb PatternRgb(uint32_t sx, uint32_t sy, uint64_t frame, uint32_t bits);
Yuv YuvFromRgb(uint32_t r, uint32_t g, uint32_t b);
// 0 red, 1 green, 2 blue at region position (x, y).
uint32_t BayerChannel(uint32_t bayer, uint32_t x, uint32_t y);

// Renders the region (offsets ox, oy on the sensor) of frame `frame` into dst, which holds
// ImageSize bytes. False for an unknown format.
bool Render(uint32_t pfnc, uint32_t width, uint32_t height, uint32_t ox, uint32_t oy,
            uint64_t frame, uint8_t* dst);

}  // namespace simcam
