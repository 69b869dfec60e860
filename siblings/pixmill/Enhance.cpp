#include "Enhance.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace pixmill {

void Contrast(const uint8_t* pSrc, uint8_t* pDst, uint64_t nBytes, uint32_t nFactor) {
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
        const int64_t d = int64_t(v - 128) * nFactor;
        const int64_t q = d >= 0 ? (d + 50) / 100 : -((-d + 50) / 100);
        lut[v] = uint8_t(std::clamp<int64_t>(128 + q, 0, 255));
    }
    for (uint64_t i = 0; i < nBytes; ++i)
        pDst[i] = lut[pSrc[i]];
}

namespace {

// The 3x3 case on its own: sums of three rows kept in 16 bits, which the vectoriser widens.
void Sharpen3(const uint8_t* pSrc, uint8_t* pDst, int64_t w, int64_t h, int C, int32_t nAmount,
              int32_t nThreshold) {
    const int64_t pitch = w * C;
    std::vector<uint16_t> col(size_t(pitch + 2 * C));
    uint16_t* c = col.data() + C;
    const int32_t t9 = nThreshold * 9;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* u = pSrc + std::max<int64_t>(y - 1, 0) * pitch;
        const uint8_t* m = pSrc + y * pitch;
        const uint8_t* d = pSrc + std::min<int64_t>(y + 1, h - 1) * pitch;
        for (int64_t i = 0; i < pitch; ++i)
            c[i] = uint16_t(u[i] + m[i] + d[i]);
        for (int k = 0; k < C; ++k) {
            c[k - C] = c[k];
            c[pitch + k] = c[pitch - C + k];
        }
        uint8_t* out = pDst + y * pitch;
        for (int64_t i = 0; i < pitch; ++i) {
            const int32_t sum = c[i - C] + c[i] + c[i + C];
            const int32_t diff = 9 * m[i] - sum;  // 9 (in - mean)
            int32_t v = m[i];
            if (std::abs(diff) > t9)
                v += (diff * nAmount + (diff >= 0 ? 450 : -450)) / 900;
            out[i] = uint8_t(std::clamp(v, 0, 255));
        }
    }
}

}  // namespace

void Sharpen(const uint8_t* pSrc, uint8_t* pDst, int64_t w, int64_t h, int nChannels,
             uint32_t nAmount, uint32_t nRadius, uint32_t nThreshold) {
    const int C = nChannels;
    if (nRadius == 1) {
        Sharpen3(pSrc, pDst, w, h, C, int32_t(nAmount), int32_t(nThreshold));
        return;
    }
    const int64_t r = nRadius, pitch = w * C, n = (2 * r + 1) * (2 * r + 1);
    std::vector<int32_t> col(size_t(pitch), 0);
    auto row = [&](int64_t y) { return pSrc + std::clamp<int64_t>(y, 0, h - 1) * pitch; };
    for (int64_t y = -r; y <= r; ++y)
        for (int64_t i = 0; i < pitch; ++i)
            col[size_t(i)] += row(y)[i];
    for (int64_t y = 0; y < h; ++y) {
        if (y > 0) {
            const uint8_t *add = row(y + r), *sub = row(y - r - 1);
            for (int64_t i = 0; i < pitch; ++i)
                col[size_t(i)] += add[i] - sub[i];
        }
        const uint8_t* m = pSrc + y * pitch;
        uint8_t* out = pDst + y * pitch;
        for (int k = 0; k < C; ++k) {
            auto at = [&](int64_t x) {
                return col[size_t(std::clamp<int64_t>(x, 0, w - 1) * C + k)];
            };
            int64_t sum = 0;
            for (int64_t x = -r; x <= r; ++x)
                sum += at(x);
            for (int64_t x = 0; x < w; ++x) {
                if (x > 0)
                    sum += at(x + r) - at(x - r - 1);
                const int64_t in = m[x * C + k];
                const int64_t diff = n * in - sum;
                int64_t v = in;
                if (std::llabs(diff) > int64_t(nThreshold) * n) {
                    const int64_t den = 100 * n;
                    v += (diff * nAmount + (diff >= 0 ? den / 2 : -den / 2)) / den;
                }
                out[x * C + k] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            }
        }
    }
}

}  // namespace pixmill
