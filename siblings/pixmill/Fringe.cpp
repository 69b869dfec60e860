/*
 * Decides pixel by pixel between a copy and a grey value, after building a grey plane and its
 * local range. The range is found in two passes: minimum and maximum along each row go to lo and
 * hi, and the column pass combines those, so a pixel costs two short scans instead of a full
 * square.
 */
#include "Fringe.h"

#include <algorithm>
#include <vector>

namespace pixmill {

void RemovePurpleFringes(const uint8_t* pSrc, uint8_t* pDst, int64_t w, int64_t h, bool bBgr,
                         uint32_t nKernel, uint32_t nEdgeThreshold) {
    const int ir = bBgr ? 2 : 0, ib = bBgr ? 0 : 2;
    const int64_t r = nKernel / 2;
    std::vector<uint8_t> grey(size_t(w * h)), lo(grey.size()), hi(grey.size());
    for (int64_t i = 0; i < w * h; ++i) {
        const uint8_t* p = pSrc + i * 3;
        // The weights sum to 256 and 128 rounds to nearest, so white stays 255.
        grey[size_t(i)] = uint8_t((77 * p[ir] + 150 * p[1] + 29 * p[ib] + 128) >> 8);
    }
    // Window minimum and maximum, rows first, then columns.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint8_t a = 255, b = 0;
            // The window shrinks at the borders but keeps the pixel itself, so a never exceeds b.
            for (int64_t i = std::max<int64_t>(x - r, 0); i <= std::min(x + r, w - 1); ++i)
                a = std::min(a, grey[size_t(y * w + i)]), b = std::max(b, grey[size_t(y * w + i)]);
            lo[size_t(y * w + x)] = a, hi[size_t(y * w + x)] = b;
        }
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            uint8_t a = 255, b = 0;
            for (int64_t j = std::max<int64_t>(y - r, 0); j <= std::min(y + r, h - 1); ++j)
                a = std::min(a, lo[size_t(j * w + x)]), b = std::max(b, hi[size_t(j * w + x)]);
            const uint8_t* s = pSrc + (y * w + x) * 3;
            uint8_t* d = pDst + (y * w + x) * 3;
            const bool bEdge = uint32_t(b - a) > nEdgeThreshold;
            const bool bPurple = s[ib] > s[1] + 16 && s[ir] > s[1] + 16;
            if (bEdge && bPurple) {
                d[0] = d[1] = d[2] = grey[size_t(y * w + x)];
            } else {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            }
        }
}

}  // namespace pixmill
