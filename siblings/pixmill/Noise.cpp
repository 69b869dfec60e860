/*
 * Measures the noise of a plane and smooths it without blurring edges. EstimateNoise averages the
 * response of a kernel that ignores flat and sloping areas; a sigma passed to Denoise sets how far
 * a neighbour may differ and still be averaged. Denoise finishes the smoothed plane before it
 * sharpens, so the second pass sees no half-processed samples.
 */
#include "Noise.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace pixmill {

double EstimateNoise(const PlaneView& p, uint32_t nThreshold) {
    const int64_t w = p.nWidth, h = p.nHeight;
    if (w < 3 || h < 3)
        return 0.0;
    uint64_t sum = 0, count = 0;
    for (int64_t y = 1; y < h - 1; ++y) {
        for (int64_t x = 1; x < w - 1; ++x) {
            int v[3][3];
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i)
                    v[j][i] = p.pSrc[(y + j - 1) * p.nPitch + (x + i - 1) * p.nStep];
            if (nThreshold != 0) {
                // Strong gradients are real edges, which would be counted as noise.
                const int gx =
                    (v[0][2] + 2 * v[1][2] + v[2][2]) - (v[0][0] + 2 * v[1][0] + v[2][0]);
                const int gy =
                    (v[2][0] + 2 * v[2][1] + v[2][2]) - (v[0][0] + 2 * v[0][1] + v[0][2]);
                if (uint32_t(std::abs(gx) + std::abs(gy)) > nThreshold)
                    continue;
            }
            // Kernel [1 -2 1; -2 4 -2; 1 -2 1]: blind to planes and ramps, 36 sigma^2 for noise.
            const int c = v[0][0] + v[0][2] + v[2][0] + v[2][2] -
                          2 * (v[0][1] + v[1][0] + v[1][2] + v[2][1]) + 4 * v[1][1];
            sum += uint64_t(std::abs(c));
            ++count;
        }
    }
    if (count == 0)
        return 0.0;
    // Gaussian noise has a mean absolute value of sigma times sqrt(2 / pi), and the kernel
    // enlarges sigma by sqrt(36) = 6; both factors are undone here. A mean response of 6 gives
    // about 1.25.
    return std::sqrt(M_PI / 2.0) * double(sum) / (6.0 * double(count));
}

void Denoise(const PlaneView& p, double fSigma, uint32_t nStrength, uint32_t nSharpen) {
    const int64_t w = p.nWidth, h = p.nHeight;
    // Sigma 2 gives 5. Sigma 0 gives 0, so just equal samples are averaged and the first pass
    // changes nothing.
    const int limit = int(std::lround(2.5 * fSigma));
    std::vector<uint8_t> smooth(size_t(w * h));
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int c = p.At(x, y);
            int sum = 0, n = 0;
            for (int64_t j = -2; j <= 2; ++j)
                for (int64_t i = -2; i <= 2; ++i) {
                    const int v = p.At(x + i, y + j);
                    if (std::abs(v - c) <= limit)
                        sum += v, ++n;
                }
            const int mean = (sum + n / 2) / n;  // n >= 1: the sample itself
            // With c = 100, mean = 110 and strength 50 the sample moves to 105.
            const int moved = c + int(std::lround((mean - c) * int(nStrength) / 100.0));
            smooth[size_t(y * w + x)] = uint8_t(std::clamp(moved, 0, 255));
        }
    }
    auto at = [&](int64_t x, int64_t y) {
        return int(smooth[size_t(std::clamp<int64_t>(y, 0, h - 1) * w +
                                 std::clamp<int64_t>(x, 0, w - 1))]);
    };
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            int v = at(x, y);
            if (nSharpen != 0) {
                int sum = 0;
                for (int64_t j = -1; j <= 1; ++j)
                    for (int64_t i = -1; i <= 1; ++i)
                        sum += at(x + i, y + j);
                // 9 * v - sum is nine times the distance from the 3 x 3 mean, hence 900 for a
                // percentage. For v = 100 among eight samples of 91, 100 percent adds 72 * 100 /
                // 900 = 8.
                v += int(std::lround((9 * v - sum) * int(nSharpen) / 900.0));
            }
            p.Out(x, y) = uint8_t(std::clamp(v, 0, 255));
        }
}

}  // namespace pixmill
