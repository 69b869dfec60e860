/*
 * Smooths the first three channels of an interleaved image in place with the weights 1 2 1, 2 4 2,
 * 1 2 1. The image is copied whole first; the bands handed out by RunRows read that copy and write
 * rows of their own, so the result does not depend on how many threads share the work.
 */
#include "Filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Parallel.h"

namespace pixmill {

template <typename T>
void SmoothRgb(uint8_t* pData, int64_t nStride, int64_t w, int64_t h, int nChannels,
               const Exec& exec) {
    const std::vector<uint8_t> copy(pData, pData + nStride * h);
    auto row = [&](int64_t y) {
        return reinterpret_cast<const T*>(copy.data() + std::clamp<int64_t>(y, 0, h - 1) * nStride);
    };
    RunRows(exec, h, [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            const T *u = row(y - 1), *c = row(y), *d = row(y + 1);
            T* out = reinterpret_cast<T*>(pData + y * nStride);
            for (int64_t x = 0; x < w; ++x) {
                const int64_t l = std::max<int64_t>(x - 1, 0) * nChannels, m = x * nChannels;
                const int64_t r = std::min<int64_t>(x + 1, w - 1) * nChannels;
                for (int k = 0; k < 3; ++k) {
                    const uint32_t s = (u[l + k] + 2u * u[m + k] + u[r + k]) +
                                       2u * (c[l + k] + 2u * c[m + k] + c[r + k]) +
                                       (d[l + k] + 2u * d[m + k] + d[r + k]);
                    // The weights sum to 16, so adding 8 rounds to nearest: 3207 gives 200, 3208
                    // gives 201.
                    out[m + k] = T((s + 8) >> 4);
                }
            }
        }
    });
}

template void SmoothRgb<uint8_t>(uint8_t*, int64_t, int64_t, int64_t, int, const Exec&);
template void SmoothRgb<uint16_t>(uint8_t*, int64_t, int64_t, int64_t, int, const Exec&);

}  // namespace pixmill
