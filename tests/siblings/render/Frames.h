// Test frames in each format, and the pixels a window shows for them: every window pixel from
// the frame pixel nearest its centre, the frame stretched over the whole window.
#pragma once

#include <functional>
#include <vector>

#include "RenderLibs.h"
#include "XTestDisplay.h"

namespace rendertest {

using Pattern = std::function<Rgb(uint32_t x, uint32_t y)>;

inline Rgb Solid(uint32_t, uint32_t) {
    return Rgb{200, 40, 90};
}
// Neighbours differ in every channel, so a pixel taken from the wrong place shows.
inline Rgb Gradient(uint32_t x, uint32_t y) {
    return Rgb{static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(x * 5 + 64 + y * 13),
               static_cast<uint8_t>(y * 11 + 128 + x)};
}

// What the frame means per pixel: for Mono8 the red channel is the grey value.
inline Rgb Shown(Format f, Rgb c) {
    return f == Format::kMono8 ? Rgb{c.r, c.r, c.r} : c;
}

// 16-bit channels carry c * 257, which every renderer shows as exactly c.
inline std::vector<uint8_t> MakeFrame(Format f, uint32_t w, uint32_t h, const Pattern& pattern) {
    std::vector<uint8_t> d;
    auto put16 = [&d](uint8_t c) {
        uint16_t v = static_cast<uint16_t>(c * 257);
        d.push_back(static_cast<uint8_t>(v & 0xFF));
        d.push_back(static_cast<uint8_t>(v >> 8));
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            Rgb c = pattern(x, y);
            switch (f) {
                case Format::kMono8:
                    d.push_back(c.r);
                    break;
                case Format::kRGB8:
                    d.insert(d.end(), {c.r, c.g, c.b});
                    break;
                case Format::kBGR8:
                    d.insert(d.end(), {c.b, c.g, c.r});
                    break;
                case Format::kRGB16:
                    put16(c.r), put16(c.g), put16(c.b);
                    break;
                case Format::kBGR16:
                    put16(c.b), put16(c.g), put16(c.r);
                    break;
            }
        }
    return d;
}

inline uint32_t SourceIndex(uint32_t nDst, uint32_t nDstSize, uint32_t nSrcSize) {
    return static_cast<uint32_t>(((2ull * nDst + 1) * nSrcSize) / (2ull * nDstSize));
}

inline std::vector<Rgb> Expected(Format f, uint32_t fw, uint32_t fh, uint32_t ww, uint32_t wh,
                                 const Pattern& p) {
    std::vector<Rgb> out;
    for (uint32_t y = 0; y < wh; ++y)
        for (uint32_t x = 0; x < ww; ++x)
            out.push_back(Shown(f, p(SourceIndex(x, ww, fw), SourceIndex(y, wh, fh))));
    return out;
}

// Empty when equal; else how many pixels differ and the first of them.
inline std::string Compare(const std::vector<Rgb>& got, const std::vector<Rgb>& want, uint32_t w) {
    if (got.size() != want.size())
        return "read back " + std::to_string(got.size()) + " pixels";
    size_t nBad = 0, nFirst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (!(got[i] == want[i]) && nBad++ == 0)
            nFirst = i;
    if (nBad == 0)
        return "";
    std::ostringstream os;
    os << nBad << " pixels differ, first at (" << nFirst % w << "," << nFirst / w << "): got "
       << got[nFirst] << " want " << want[nFirst];
    return os.str();
}

}  // namespace rendertest
