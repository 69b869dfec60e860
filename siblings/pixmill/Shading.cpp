/*
 * Evens out brightness over an image with a coarse grid of gains. CalibrateShading averages a
 * reference image per section and stores target / mean as floats behind a Header; CorrectShading
 * checks such a table against the image and multiplies each sample by a gain interpolated between
 * sections. Both rely on the same layout, sections row by row with the channels of a section side
 * by side, so the gain is at (sy * nSecW + sx) * nChannels + channel. ShadingTableBytes fixes the
 * length, which has to match exactly.
 */
#include "Shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

namespace {

constexpr uint32_t kMagic = 0x534C5850;  // "PXLS"
constexpr uint32_t kMaxSections = 64;

struct Header {
    uint32_t nMagic, nWidth, nHeight, nSecW, nSecH, nChannels, nPadCoef;
};
static_assert(sizeof(Header) == kShadingHeader, "shading table header");

// With four channels this is the place in the 2x2 cell: (1, 0) gives 1, (0, 1) gives 2 and (1, 1)
// gives 3.
int Channel(int64_t x, int64_t y, uint32_t nChannels) {
    return nChannels == 4 ? int((y & 1) * 2 + (x & 1)) : 0;
}

}  // namespace

uint64_t ShadingTableBytes(uint32_t nSecW, uint32_t nSecH, uint32_t nChannels) {
    return kShadingHeader + uint64_t(nSecW) * nSecH * nChannels * sizeof(float);
}

uint32_t CalibrateShading(const ShadingImage& img, const ShadingSetup& s,
                          std::vector<uint8_t>& table) {
    if (s.nSecW == 0 || s.nSecH == 0 || s.nSecW > kMaxSections || s.nSecH > kMaxSections ||
        s.nSecW > img.nWidth || s.nSecH > img.nHeight || s.nMethod > 1 || s.nTarget > 255)
        return ZT_E_INVALID_PARAM;
    // Only a Bayer image with method 0 gets a gain per cell position; otherwise all samples of a
    // section share one.
    const uint32_t nCh = img.bBayer && s.nMethod == 0 ? 4 : 1;
    const size_t nCells = size_t(s.nSecW) * s.nSecH * nCh;
    std::vector<uint64_t> sum(nCells, 0), count(nCells, 0);
    // A colour cell belongs to one section whole, so that each colour's samples there are
    // centred on the section.
    const int64_t cell = nCh == 4 ? ~int64_t(1) : ~int64_t(0);
    for (int64_t y = 0; y < img.nHeight; ++y) {
        const int64_t sy = (y & cell) * s.nSecH / img.nHeight;
        for (int64_t x = 0; x < img.nWidth; ++x) {
            // With 10 columns, 4 sections and four channels, column 5 is treated as 4 and falls in
            // section 1 like its neighbour; unmasked it would give 5 * 4 / 10 = 2.
            const int64_t sx = (x & cell) * s.nSecW / img.nWidth;
            const size_t i = size_t((sy * s.nSecW + sx) * nCh + Channel(x, y, nCh));
            sum[i] += img.pData[y * img.nWidth + x];
            ++count[i];
        }
    }
    std::vector<double> mean(nCells, 0.0);
    double best[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < nCells; ++i) {
        // A section can also be empty when cells are kept whole: 4 columns in 4 sections fill only
        // sections 0 and 2. Refusing both cases keeps the divisions here and below away from zero.
        if (count[i] == 0 || sum[i] == 0)
            return ZT_E_INVALID_PARAM;  // a dark section has no gain
        mean[i] = double(sum[i]) / double(count[i]);
        best[i % nCh] = std::max(best[i % nCh], mean[i]);
    }
    table.assign(ShadingTableBytes(s.nSecW, s.nSecH, nCh), 0);
    const Header hdr{kMagic,    uint32_t(img.nWidth), uint32_t(img.nHeight), s.nSecW, s.nSecH, nCh,
                     s.nPadCoef};
    std::memcpy(table.data(), &hdr, sizeof hdr);
    for (size_t i = 0; i < nCells; ++i) {
        // Without a target the brightest section of the same channel sets the level: means of 200
        // and 100 get gains 1 and 2. A target of 150 gives 0.75 and 1.5 instead, and is shared by
        // all channels.
        const double target = s.nTarget != 0 ? double(s.nTarget) : best[i % nCh];
        const float gain = float(target / mean[i]);
        std::memcpy(table.data() + kShadingHeader + i * sizeof(float), &gain, sizeof gain);
    }
    return ZT_OK;
}

uint32_t CorrectShading(const ShadingImage& img, const uint8_t* pTable, uint64_t nTableLen,
                        uint8_t* pDst) {
    Header hdr;
    if (nTableLen < sizeof hdr)
        return ZT_E_INVALID_PARAM;
    std::memcpy(&hdr, pTable, sizeof hdr);
    // The section and channel limits are tested before the exact length, so the sizes used for the
    // gains below stay small and match the bytes present.
    if (hdr.nMagic != kMagic || hdr.nWidth != img.nWidth || hdr.nHeight != img.nHeight ||
        hdr.nSecW == 0 || hdr.nSecH == 0 || hdr.nSecW > kMaxSections || hdr.nSecH > kMaxSections ||
        (hdr.nChannels != 1 && !(hdr.nChannels == 4 && img.bBayer)) ||
        nTableLen != ShadingTableBytes(hdr.nSecW, hdr.nSecH, hdr.nChannels))
        return ZT_E_INVALID_PARAM;
    std::vector<float> gain(size_t(hdr.nSecW) * hdr.nSecH * hdr.nChannels);
    std::memcpy(gain.data(), pTable + kShadingHeader, gain.size() * sizeof(float));
    // Checked one by one because the table comes from the caller; a NaN or an infinity would
    // otherwise reach the rounding of the samples.
    for (float g : gain)
        if (!std::isfinite(g) || g < 0.0f || g > 256.0f)
            return ZT_E_INVALID_PARAM;
    const int64_t W = hdr.nSecW, H = hdr.nSecH, C = hdr.nChannels;
    // Gains belong to the section centres; between centres they are interpolated, and the
    // half section beyond the outer centres continues the outer slope. A sample of a colour
    // cell sits at the cell's centre.
    const bool bCells = C == 4;
    // Finds the lower section i0 and the weight f of the next one. For 100 samples in 4 sections,
    // sample 50 gives pos 1.52, so i0 = 1 and f = 0.52. At the ends f leaves 0..1: sample 0 gives
    // i0 = 0 with f = -0.48, sample 99 gives i0 = 2 with f = 1.48. A single section gives 0 and 0,
    // a constant gain.
    auto axis = [bCells](int64_t i, int64_t n, int64_t secs, int64_t& i0, double& f) {
        const double at = bCells ? double(i & ~int64_t(1)) + 1.0 : double(i) + 0.5;
        const double pos = at * double(secs) / double(n) - 0.5;
        i0 = std::clamp<int64_t>(int64_t(std::floor(pos)), 0, std::max<int64_t>(secs - 2, 0));
        f = secs > 1 ? pos - double(i0) : 0.0;
    };
    for (int64_t y = 0; y < img.nHeight; ++y) {
        int64_t y0;
        double fy;
        axis(y, img.nHeight, H, y0, fy);
        // Matters for a single section, where y0 + 1 would lie outside the grid.
        const int64_t y1 = std::min(y0 + 1, H - 1);
        for (int64_t x = 0; x < img.nWidth; ++x) {
            int64_t x0;
            double fx;
            axis(x, img.nWidth, W, x0, fx);
            const int64_t x1 = std::min(x0 + 1, W - 1);
            const int c = Channel(x, y, uint32_t(C));
            auto g = [&](int64_t sx, int64_t sy) {
                return double(gain[size_t((sy * W + sx) * C + c)]);
            };
            const double k = (1 - fy) * ((1 - fx) * g(x0, y0) + fx * g(x1, y0)) +
                             fy * ((1 - fx) * g(x0, y1) + fx * g(x1, y1));
            // Continuing a steep slope past the outer centre can turn the gain negative: gains 1
            // and 4 with f = -0.48 give -0.44, which is raised to 0.
            const double v = img.pData[y * img.nWidth + x] * std::max(k, 0.0);
            // Rounded and then limited, so 200 at gain 1.5 ends at 255. Each result depends only
            // on the source sample at the same place, so pDst may be the source buffer itself.
            pDst[y * img.nWidth + x] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return ZT_OK;
}

}  // namespace pixmill
