/*
 * Computes a moving test pattern and writes it as raw image bytes in the requested pixel format. A
 * static format table drives everything: ImageSize and Render both look the format up there and
 * branch on its layout, so the byte count of one must match the writes of the other. Render
 * derives each pixel from its sensor position and frame number through the pattern functions, then
 * converts, selects or packs it. No state survives a call, so equal arguments give equal images.
 */
#include "SimPixel.h"

#include "SimConstants.h"

#include <algorithm>

namespace simcam {
namespace {

// The last column is read only for Layout::Bayer, where it picks the row of kCell in BayerChannel.
// A bit depth above 8 means two bytes per pixel in the Mono and Bayer layouts.
constexpr FormatInfo kFormats[] = {
    {pf::Mono8, "Mono8", Layout::Mono, 8, 0},
    {pf::Mono10, "Mono10", Layout::Mono, 10, 0},
    {pf::Mono10Packed, "Mono10Packed", Layout::MonoPacked, 10, 0},
    {pf::Mono12, "Mono12", Layout::Mono, 12, 0},
    {pf::Mono12Packed, "Mono12Packed", Layout::MonoPacked, 12, 0},
    {pf::Mono16, "Mono16", Layout::Mono, 16, 0},
    {pf::BayerRG8, "BayerRG8", Layout::Bayer, 8, 0},
    {pf::BayerGB8, "BayerGB8", Layout::Bayer, 8, 1},
    {pf::BayerGR8, "BayerGR8", Layout::Bayer, 8, 2},
    {pf::BayerBG8, "BayerBG8", Layout::Bayer, 8, 3},
    {pf::BayerRG10, "BayerRG10", Layout::Bayer, 10, 0},
    {pf::BayerGB10, "BayerGB10", Layout::Bayer, 10, 1},
    {pf::BayerGR10, "BayerGR10", Layout::Bayer, 10, 2},
    {pf::BayerBG10, "BayerBG10", Layout::Bayer, 10, 3},
    {pf::BayerRG12, "BayerRG12", Layout::Bayer, 12, 0},
    {pf::BayerGB12, "BayerGB12", Layout::Bayer, 12, 1},
    {pf::BayerGR12, "BayerGR12", Layout::Bayer, 12, 2},
    {pf::BayerBG12, "BayerBG12", Layout::Bayer, 12, 3},
    {pf::RGB8, "RGB8", Layout::Rgb, 8, 0},
    {pf::BGR8, "BGR8", Layout::Bgr, 8, 0},
    {pf::YUV422_8, "YUV422_8", Layout::Yuv422, 8, 0},
};

// Shifting a 32-bit value by 32 is undefined, hence the separate case. Mask(10) is 0x3FF.
uint32_t Mask(uint32_t bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// The result points into the static table, so callers never free it. Null means an unknown format.
const FormatInfo* FindFormat(uint32_t pfnc) {
    for (const FormatInfo& f : kFormats)
        if (f.pfnc == pfnc)
            return &f;
    return nullptr;
}

uint64_t ImageSize(uint32_t pfnc, uint32_t width, uint32_t height) {
    const FormatInfo* f = FindFormat(pfnc);
    if (!f)
        return 0;
    // Widened before multiplying, so large dimensions do not wrap at 32 bits.
    uint64_t pixels = uint64_t(width) * height;
    switch (f->layout) {
        case Layout::Mono:
        case Layout::Bayer:
            return pixels * (f->bits > 8 ? 2 : 1);
        case Layout::MonoPacked:
            // Rounds up for an odd pixel count: 3 pixels give (9 + 1) / 2 = 5 bytes, three for the
            // pair and two for the lone pixel.
            return (pixels * 3 + 1) / 2;
        case Layout::Rgb:
        case Layout::Bgr:
            return pixels * 3;
        case Layout::Yuv422:
            return pixels * 2;
    }
    return 0;
}

uint32_t PatternMono(uint32_t sx, uint32_t sy, uint64_t frame, uint32_t bits) {
    return static_cast<uint32_t>((uint64_t(sx) + sy + frame) & Mask(bits));
}

Rgb PatternRgb(uint32_t sx, uint32_t sy, uint64_t frame, uint32_t bits) {
    uint32_t m = Mask(bits);
    return {static_cast<uint32_t>((sx + frame) & m), static_cast<uint32_t>((sy + frame) & m),
            static_cast<uint32_t>((uint64_t(sx) + sy + frame) & m)};
}

// Expects 8-bit channels. The luma weights sum to 256 and each chroma row sums to 0, so grey gives
// U = V = 128. Adding 128 before the shift rounds. Clamping matters at the extremes: pure blue 255
// gives U = 128 + 128 = 256, stored as 255.
Yuv YuvFromRgb(uint32_t r, uint32_t g, uint32_t b) {
    int R = int(r), G = int(g), B = int(b);
    return {Clamp8((77 * R + 150 * G + 29 * B + 128) >> 8),
            Clamp8(((-43 * R - 85 * G + 128 * B + 128) >> 8) + 128),
            Clamp8(((128 * R - 107 * G - 21 * B + 128) >> 8) + 128)};
}

uint32_t BayerChannel(uint32_t bayer, uint32_t x, uint32_t y) {
    // Filter colours of the 2x2 cell, row-major: RG/GB, GB/RG, GR/BG, BG/GR.
    static constexpr uint8_t kCell[4][4] = {{0, 1, 1, 2}, {1, 2, 0, 1}, {1, 0, 2, 1}, {2, 1, 1, 0}};
    return kCell[bayer & 3][(y & 1) * 2 + (x & 1)];
}

bool Render(uint32_t pfnc, uint32_t width, uint32_t height, uint32_t ox, uint32_t oy,
            uint64_t frame, uint8_t* dst) {
    const FormatInfo* f = FindFormat(pfnc);
    if (!f || !dst)
        return false;
    const uint32_t bits = f->bits;
    const bool wide = bits > 8;
    uint64_t i = 0;  // pixel index for the packed stream
    // Keeps the even pixel until its partner arrives. It lives outside both loops because i runs
    // on across rows, so with an odd width a pair can span two rows.
    uint32_t pending = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sy = oy + y;
        for (uint32_t x = 0; x < width; ++x, ++i) {
            const uint32_t sx = ox + x;
            switch (f->layout) {
                case Layout::Mono: {
                    uint32_t v = PatternMono(sx, sy, frame, bits);
                    if (wide)
                        Put16(dst + 2 * i, v);
                    else
                        dst[i] = static_cast<uint8_t>(v);
                    break;
                }
                case Layout::Bayer: {
                    Rgb c = PatternRgb(sx, sy, frame, bits);
                    // Uses region coordinates while the colours use sensor coordinates, so an odd
                    // offset shifts the pattern but not the filter order.
                    uint32_t ch = BayerChannel(f->bayer, x, y);
                    uint32_t v = ch == 0 ? c.r : ch == 1 ? c.g : c.b;
                    if (wide)
                        Put16(dst + 2 * i, v);
                    else
                        dst[i] = static_cast<uint8_t>(v);
                    break;
                }
                case Layout::MonoPacked: {
                    uint32_t v = PatternMono(sx, sy, frame, bits);
                    uint8_t* p = dst + (i / 2) * 3;
                    if ((i & 1) == 0) {
                        pending = v;
                        // A lone last pixel still gets its bytes.
                        p[0] = static_cast<uint8_t>(v >> (bits - 8));
                        p[1] = static_cast<uint8_t>(v & Mask(bits - 8));
                    } else {
                        uint32_t low = bits - 8;  // 2 or 4 low bits per pixel in the middle byte
                        p[0] = static_cast<uint8_t>(pending >> low);
                        // For 10 bits, pixels 0x2A5 and 0x2A6 become A9 21 A9: high bits outside,
                        // the first pixel's low bits in the lower nibble, the second's in the
                        // upper.
                        p[1] = static_cast<uint8_t>((pending & Mask(low)) | ((v & Mask(low)) << 4));
                        p[2] = static_cast<uint8_t>(v >> low);
                    }
                    break;
                }
                case Layout::Rgb:
                case Layout::Bgr: {
                    Rgb c = PatternRgb(sx, sy, frame, 8);
                    uint8_t* p = dst + 3 * i;
                    p[0] = static_cast<uint8_t>(f->layout == Layout::Rgb ? c.r : c.b);
                    p[1] = static_cast<uint8_t>(c.g);
                    p[2] = static_cast<uint8_t>(f->layout == Layout::Rgb ? c.b : c.r);
                    break;
                }
                case Layout::Yuv422: {
                    Rgb c = PatternRgb(sx, sy, frame, 8);
                    Yuv q = YuvFromRgb(c.r, c.g, c.b);
                    uint8_t* p = dst + 2 * i;
                    // With an odd width the last pixel has no partner and V is dropped. A 3x1
                    // image has 6 bytes, and V would land at index 7.
                    if ((x & 1) == 0) {
                        p[0] = q.y;
                        p[1] = q.u;
                        // V of the pair comes from this even pixel too.
                        if (x + 1 < width)
                            dst[2 * i + 3] = q.v;
                    } else {
                        p[0] = q.y;
                    }
                    break;
                }
            }
        }
    }
    return true;
}

}  // namespace simcam
