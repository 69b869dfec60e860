// One channel of an 8-bit image seen as a plane: samples nStep bytes apart, rows nPitch bytes
// apart. The three colours of an RGB image and the four colours of a Bayer cell are planes of
// this kind, so the neighbourhood filters work on each without copying.
#pragma once

#include <algorithm>
#include <cstdint>

namespace pixmill {

struct PlaneView {
    const uint8_t* pSrc;
    uint8_t* pDst;  // same geometry as the source; may be null for reading only
    int64_t nWidth, nHeight;
    int64_t nStep, nPitch;

    uint8_t At(int64_t x, int64_t y) const {
        x = std::clamp<int64_t>(x, 0, nWidth - 1);
        y = std::clamp<int64_t>(y, 0, nHeight - 1);
        return pSrc[y * nPitch + x * nStep];
    }
    uint8_t& Out(int64_t x, int64_t y) const { return pDst[y * nPitch + x * nStep]; }
};

// The planes of an interleaved image of nChannels bytes a pixel, or of the 2x2 cell of a Bayer
// image (bBayer); returns how many were written into out (at most 4).
inline int SplitPlanes(const uint8_t* pSrc, uint8_t* pDst, int64_t w, int64_t h, int nChannels,
                       bool bBayer, PlaneView out[4]) {
    if (bBayer) {
        for (int k = 0; k < 4; ++k) {
            const int64_t dx = k & 1, dy = k >> 1;
            const int64_t off = dy * w + dx;
            out[k] = {
                pSrc + off, pDst ? pDst + off : nullptr, (w - dx + 1) / 2, (h - dy + 1) / 2, 2,
                2 * w};
        }
        return 4;
    }
    for (int k = 0; k < nChannels; ++k)
        out[k] = {pSrc + k, pDst ? pDst + k : nullptr, w, h, nChannels, w * nChannels};
    return nChannels;
}

}  // namespace pixmill
