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

// One output row of the 3x3 case: m the centre row, c its column sums (three rows), padded by
// one pixel of C channels on each side. Written branch-free in 32-bit lanes so that the loop
// vectorises; an AVX2 copy is chosen when the library loads on a processor that has it. The
// quotient by 900 goes through float: |diff| * nAmount + 450 stays
// below 2^24 (|diff| <= 2295, nAmount <= 1000), so it is exact, and the nearest float to the
// quotient never crosses the next integer (a step of 1/900 against half an ulp below 2^12).
__attribute__((target_clones("avx2", "default"))) void Sharpen3Row(const uint8_t* __restrict m,
                                                                   const uint16_t* __restrict c,
                                                                   uint8_t* __restrict out,
                                                                   int64_t n, int C,
                                                                   int32_t nAmount, int32_t t9) {
    const uint16_t* __restrict l = c - C;
    const uint16_t* __restrict r = c + C;
    for (int64_t i = 0; i < n; ++i) {
        const int32_t diff = 9 * m[i] - (l[i] + c[i] + r[i]);  // 9 (in - mean)
        const int32_t sign = diff >> 31;                       // 0 or -1
        const int32_t a = (diff ^ sign) - sign;
        int32_t q = int32_t(float(a * nAmount + 450) / 900.0f);
        q &= -int32_t(a > t9);
        const int32_t v = m[i] + ((q ^ sign) - sign);
        out[i] = uint8_t(std::min(std::max(v, 0), 255));
    }
}

// The 3x3 case on its own: sums of three rows kept in 16 bits, then one pass per row.
void Sharpen3(const uint8_t* pSrc, uint8_t* pDst, int64_t w, int64_t h, int C, int32_t nAmount,
              int32_t nThreshold) {
    const int64_t pitch = w * C;
    std::vector<uint16_t> col(size_t(pitch + 2 * C));
    uint16_t* c = col.data() + C;
    const int32_t t9 = nThreshold * 9;
    for (int64_t y = 0; y < h; ++y) {
        const uint8_t* __restrict u = pSrc + std::max<int64_t>(y - 1, 0) * pitch;
        const uint8_t* __restrict m = pSrc + y * pitch;
        const uint8_t* __restrict d = pSrc + std::min<int64_t>(y + 1, h - 1) * pitch;
        uint16_t* __restrict s = c;
        for (int64_t i = 0; i < pitch; ++i)
            s[i] = uint16_t(u[i] + m[i] + d[i]);
        for (int k = 0; k < C; ++k) {
            c[k - C] = c[k];
            c[pitch + k] = c[pitch - C + k];
        }
        Sharpen3Row(m, c, pDst + y * pitch, pitch, C, nAmount, t9);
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
