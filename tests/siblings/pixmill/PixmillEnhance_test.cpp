// The single-image filters on synthetic images with known answers: contrast values, the
// unsharp mask on a step edge, noise estimated within a bound of the noise added, denoising
// that lowers the noise and keeps edges and colours, a vignetted flat field corrected flat,
// and purple fringes at an edge losing their colour.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "PixmillLib.h"

namespace pixmill_test {
namespace {

// Describes src and dst for one call. The result holds raw pointers into both vectors, so they
// must outlive it and must not be resized while it is in use.
MP_IMAGE_PART Part(uint32_t w, uint32_t h, uint32_t type, const std::vector<uint8_t>& src,
                   std::vector<uint8_t>& dst) {
    // Resizing comes before dst.data() is taken, as it may move the storage. The zeros also wipe
    // the output of an earlier case, so stale pixels cannot satisfy a later check.
    dst.assign(src.size(), 0);
    return {w, h, src.data(), uint32_t(src.size()), type, dst.data(), uint32_t(dst.size()), 0};
}

// A flat field of level plus Gaussian noise of sigma; samples clamped to 0..255.
std::vector<uint8_t> Noisy(size_t n, double level, double sigma, uint32_t seed) {
    // The same seed gives the same field again; callers use different seeds where they need
    // independent noise.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    // Rounding to whole levels adds about 1/12 to the variance, so a sigma of 2 becomes about
    // 2.02, far inside the tolerances used below.
    std::vector<uint8_t> v(n);
    for (auto& x : v)
        x = uint8_t(std::clamp(std::lround(level + noise(rng)), 0L, 255L));
    return v;
}

// Standard deviation of every stride-th sample from first.
double Spread(const std::vector<uint8_t>& v, size_t first = 0, size_t stride = 1) {
    // One pass collects the sum, the sum of squares and the count; the variance is the mean square
    // minus the squared mean.
    double s = 0, s2 = 0, n = 0;
    for (size_t i = first; i < v.size(); i += stride)
        s += v[i], s2 += double(v[i]) * v[i], ++n;
    // For nearly constant samples rounding can push the difference slightly below zero, and max
    // keeps sqrt from returning NaN.
    return std::sqrt(std::max(0.0, s2 / n - (s / n) * (s / n)));
}

// The factor is a percentage applied to the distance from 128. At 200, 100 becomes 128 - 56 = 72
// and 200 becomes 272, clamped to 255. At 50, 255 becomes 191.5, rounded to 192.
TEST_F(PixmillTest, ContrastScalesAboutMidGrey) {
    const std::vector<uint8_t> src = {0, 100, 128, 200, 255};
    const struct {
        uint32_t factor;
        std::vector<uint8_t> out;
    } cases[] = {
        {100, {0, 100, 128, 200, 255}},
        {200, {0, 72, 128, 255, 255}},
        {50, {64, 114, 128, 164, 192}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> dst;
        MP_CONTRAST_PARAM p{};
        p.image = Part(5, 1, MP_PIXEL_Mono8, src, dst);
        p.nContrastFactor = c.factor;
        ASSERT_EQ(lib.contrast(h, &p), ZT_OK) << c.factor;
        EXPECT_EQ(dst, c.out) << c.factor;
        EXPECT_EQ(p.image.nDstDataLen, 5u);
    }
    std::vector<uint8_t> dst;
    MP_CONTRAST_PARAM p{};
    p.image = Part(5, 1, MP_PIXEL_Mono8, src, dst);
    // 100 is accepted above, so it is the factor alone that makes these calls fail.
    for (uint32_t bad : {0u, 10001u}) {
        p.nContrastFactor = bad;
        EXPECT_EQ(lib.contrast(h, &p), ZT_E_INVALID_PARAM) << bad;
    }
    // From here each step repairs the field broken by the step before and breaks another, so every
    // status has a single cause. Keep that order when adding a case.
    p.nContrastFactor = 100, p.image.pDstData = nullptr;
    EXPECT_EQ(lib.contrast(h, &p), ZT_E_INVALID_PARAM);
    // One byte short of the five samples; the needed size is still reported.
    p.image.pDstData = dst.data(), p.image.nDstBufSize = 4;
    EXPECT_EQ(lib.contrast(h, &p), ZT_E_OVERFLOW);
    EXPECT_EQ(p.image.nDstDataLen, 5u);
    // The buffer size is valid again, so the refusal comes from the Bayer type, whose neighbouring
    // samples belong to different colours.
    p.image.nDstBufSize = 5, p.image.enPixelType = MP_PIXEL_BayerRG8;
    EXPECT_EQ(lib.contrast(h, &p), ZT_E_NOT_SUPPORTED);
}

// A vertical step from 50 to 200 at column 4 of an 8 x 4 image, in every channel.
std::vector<uint8_t> Step(int nBytes) {
    // Channels are interleaved and equal, so one expected row serves for every channel count.
    std::vector<uint8_t> v;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < nBytes; ++k)
                v.push_back(x < 4 ? 50 : 200);
    return v;
}

// Radius r averages a square of 2r + 1 pixels, and the result is in + (in - mean) * amount / 100,
// clamped. For radius 2, column 2 sees four columns of 50 and one of 200: mean 80, result 50 - 30
// = 20. Column 4 sees two of 50 and three of 200: mean 140, result 260, clamped to 255.
TEST_F(PixmillTest, SharpenRaisesTheEdgeContrastByTheMaskAndKeepsFlatAreas) {
    const struct {
        uint32_t type;
        int bytes;
        // The threshold comparison is strict: a difference of exactly 50 with threshold 50 counts
        // as flat and is not sharpened.
        uint32_t radius, amount, threshold;
        std::vector<uint8_t> row;  // row 1, one channel
    } cases[] = {
        // 3 x 3: next to the edge the mean is 100 and 150, so 50 - 50 and 200 + 50.
        {MP_PIXEL_Mono8, 1, 1, 100, 0, {50, 50, 50, 0, 250, 200, 200, 200}},
        {MP_PIXEL_RGB8, 3, 1, 100, 0, {50, 50, 50, 0, 250, 200, 200, 200}},
        {MP_PIXEL_Mono8, 1, 1, 50, 0, {50, 50, 50, 25, 225, 200, 200, 200}},
        // A threshold above the difference (50) leaves the image as it is.
        {MP_PIXEL_Mono8, 1, 1, 100, 50, {50, 50, 50, 50, 200, 200, 200, 200}},
        // 5 x 5: means 80 and 110 two and one columns before the edge.
        {MP_PIXEL_BGR8, 3, 2, 100, 0, {50, 50, 20, 0, 255, 230, 200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " radius " << c.radius << " amount " << c.amount);
        const std::vector<uint8_t> src = Step(c.bytes);
        std::vector<uint8_t> dst;
        MP_SHARPEN_PARAM p{};
        p.image = Part(8, 4, c.type, src, dst);
        p.nAmount = c.amount, p.nRadius = c.radius, p.nThreshold = c.threshold;
        ASSERT_EQ(lib.sharpen(h, &p), ZT_OK);
        // All four rows must match the one expected row: the step is vertical, and repeating the
        // border rows at top and bottom does not change any mean.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                for (int k = 0; k < c.bytes; ++k)
                    ASSERT_EQ(dst[size_t((y * 8 + x) * c.bytes + k)], c.row[size_t(x)])
                        << x << "," << y;
    }
    std::vector<uint8_t> dst;
    const std::vector<uint8_t> src = Step(1);
    MP_SHARPEN_PARAM p{};
    p.image = Part(8, 4, MP_PIXEL_Mono8, src, dst);
    // Radius 0 would leave a window of one pixel, whose mean is the pixel itself.
    p.nAmount = 100, p.nRadius = 0;
    EXPECT_EQ(lib.sharpen(h, &p), ZT_E_INVALID_PARAM);
    p.nRadius = 16;
    EXPECT_EQ(lib.sharpen(h, &p), ZT_E_INVALID_PARAM);
    // The radius is made valid first, so the amount is what is refused; 1000 is accepted in the
    // test against the definition below.
    p.nRadius = 1, p.nAmount = 1001;
    EXPECT_EQ(lib.sharpen(h, &p), ZT_E_INVALID_PARAM);
    // In place gives what a separate destination gives.
    std::vector<uint8_t> img = src;
    // With source and destination the same, the filter must not read neighbours it has already
    // overwritten. Column 4 would otherwise average in the new 0 of column 3 in place of its old
    // 50 and miss 250.
    p.nAmount = 100, p.image.pSrcData = img.data(), p.image.pDstData = img.data();
    ASSERT_EQ(lib.sharpen(h, &p), ZT_OK);
    // Row 1 starts at index 8, so these are columns 3 and 4, the two sides of the step.
    EXPECT_EQ(img[size_t(8 + 3)], 0);
    EXPECT_EQ(img[size_t(8 + 4)], 250);
}

// The 3 x 3 mask by its definition, edges clamped: in + 9 (in - mean) * amount / 900 rounded
// half away from zero where 9 |in - mean| > 9 threshold, clamped to 0..255.
std::vector<uint8_t> Sharpen3x3ByDefinition(const std::vector<uint8_t>& src, int w, int hgt,
                                            int bytes, int64_t amount, int64_t threshold) {
    // Reference for the library's radius 1 result. It stays in integers by working with nine times
    // the difference, so no rounding happens before the final division; 900 is 9 pixels times 100
    // percent.
    std::vector<uint8_t> out(src.size());
    auto at = [&](int x, int y, int k) {
        // Pixels outside the image take the nearest border value. A 1 x 1 image therefore reads
        // itself nine times, and its difference is 0.
        x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, hgt - 1);
        return int64_t(src[size_t((y * w + x) * bytes + k)]);
    };
    for (int y = 0; y < hgt; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < bytes; ++k) {
                int64_t sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += at(x + dx, y + dy, k);
                // Dark side of the step used above: in = 50, sum = 6 * 50 + 3 * 200 = 900, diff =
                // 450 - 900 = -450. At amount 100 this gives (-45000 - 450) / 900, cut to -50, so
                // the result is 0.
                const int64_t in = at(x, y, k), diff = 9 * in - sum;
                // Integer division cuts toward zero, so the added 450 takes the sign of diff; one
                // fixed sign would round negative differences the wrong way.
                int64_t v = in;
                if (std::llabs(diff) > 9 * threshold)
                    v += (diff * amount + (diff >= 0 ? 450 : -450)) / 900;
                out[size_t((y * w + x) * bytes + k)] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            }
    return out;
}

// Noise and hard edges reach every difference, the rounding at each multiple of 900 and the
// clamping at both ends; odd widths leave pixels past the last full vector of a row.
TEST_F(PixmillTest, SharpenThreeByThreeMatchesItsDefinitionOnEveryPixel) {
    // Widths 1 and 2 have no pixel with both horizontal neighbours inside the image, so they rest
    // on border handling alone; 37 and 131 leave a remainder for any even vector length.
    const struct {
        uint32_t type;
        int bytes, w, hgt;
    } images[] = {
        {MP_PIXEL_Mono8, 1, 1, 1},  {MP_PIXEL_Mono8, 1, 2, 3},   {MP_PIXEL_Mono8, 1, 37, 5},
        {MP_PIXEL_Mono8, 1, 64, 9}, {MP_PIXEL_RGB8, 3, 1, 2},    {MP_PIXEL_RGB8, 3, 21, 7},
        {MP_PIXEL_BGR8, 3, 33, 4},  {MP_PIXEL_Mono8, 1, 131, 3},
    };
    // Amount 0 must return the source unchanged, and 1000 is the largest amount used.
    const uint32_t amounts[] = {0, 1, 37, 100, 450, 999, 1000};
    // Threshold 255 also leaves every pixel alone, since no 8-bit sample differs from a mean by
    // more than 255.
    const uint32_t thresholds[] = {0, 1, 17, 255};
    std::mt19937 rng(11);
    for (const auto& im : images) {
        std::vector<uint8_t> src(size_t(im.w * im.hgt * im.bytes));
        // Five shares no factor with three, so in RGB images the extreme samples fall on each
        // channel in turn.
        for (size_t i = 0; i < src.size(); ++i)  // noise, with every fifth sample at 0 or 255
            src[i] = i % 5 == 0 ? uint8_t(rng() % 2 * 255) : uint8_t(rng());
        for (uint32_t amount : amounts)
            for (uint32_t threshold : thresholds) {
                SCOPED_TRACE(testing::Message()
                             << "type " << im.type << " " << im.w << "x" << im.hgt << " amount "
                             << amount << " threshold " << threshold);
                std::vector<uint8_t> dst;
                MP_SHARPEN_PARAM p{};
                // Part clears dst for each combination, so a sample the filter skips does not keep
                // the value of the previous run.
                p.image = Part(uint32_t(im.w), uint32_t(im.hgt), im.type, src, dst);
                p.nAmount = amount, p.nRadius = 1, p.nThreshold = threshold;
                ASSERT_EQ(lib.sharpen(h, &p), ZT_OK);
                // Comparing whole vectors also covers the border pixels and the tail of each row.
                ASSERT_EQ(dst,
                          Sharpen3x3ByDefinition(src, im.w, im.hgt, im.bytes, amount, threshold));
            }
    }
}

// The first part checks plain noise, the second shows what the threshold does by running the same
// striped image with and without it.
TEST_F(PixmillTest, NoiseEstimateIsWithinAFifthOfTheNoiseAdded) {
    const uint32_t w = 256, hgt = 256;
    for (double sigma : {2.0, 5.0, 10.0}) {
        // At mean 128 even sigma 10 leaves more than twelve sigmas to either limit, so clamping
        // does not narrow the noise.
        const std::vector<uint8_t> img = Noisy(size_t(w) * hgt, 128, sigma, 7);
        MP_NOISE_ESTIMATE_PARAM p{};
        p.nWidth = w, p.nHeight = hgt, p.enPixelType = MP_PIXEL_Mono8, p.pSrcData = img.data();
        p.nSrcDataLen = uint32_t(img.size());
        ASSERT_EQ(lib.noiseEstimate(h, &p), ZT_OK);
        // The bound scales with sigma: 0.4 at sigma 2 and 2 at sigma 10.
        EXPECT_NEAR(p.fNoiseLevel, sigma, sigma * 0.2) << sigma;
    }
    // Diagonal edges inflate the estimate unless the gradient threshold leaves them out.
    std::vector<uint8_t> img = Noisy(size_t(w) * hgt * 3, 128, 4.0, 8);
    // i counts samples, so i / 3 is the pixel. Taking off 128 leaves the noise, which is put on
    // diagonal stripes where x + y changes band every 16 steps: sums 0 to 15 get 60, 16 to 31 get
    // 190, and so on.
    for (size_t i = 0; i < img.size(); ++i) {
        const size_t x = i / 3 % w, y = i / 3 / w;
        img[i] = uint8_t(int(img[i]) - 128 + ((x + y) / 16 % 2 ? 190 : 60));
    }
    // nNoiseThreshold stays 0 in the first run, so the stripe edges count as noise.
    MP_NOISE_ESTIMATE_PARAM p{};
    p.nWidth = w, p.nHeight = hgt, p.enPixelType = MP_PIXEL_RGB8, p.pSrcData = img.data();
    p.nSrcDataLen = uint32_t(img.size());
    ASSERT_EQ(lib.noiseEstimate(h, &p), ZT_OK);
    // Saved now, because the second call writes its result to the same field.
    const float all = p.fNoiseLevel;
    p.nNoiseThreshold = 120;
    ASSERT_EQ(lib.noiseEstimate(h, &p), ZT_OK);
    // The unfiltered estimate must exceed 6 for a true sigma of 4, which proves that the edges
    // disturb it; otherwise the check after it would show nothing about the threshold.
    EXPECT_GT(all, 4.0f * 1.5f);
    EXPECT_NEAR(p.fNoiseLevel, 4.0, 0.8);
    // One byte less than width * height * 3 is refused.
    p.nSrcDataLen -= 1;
    EXPECT_EQ(lib.noiseEstimate(h, &p), ZT_E_INVALID_PARAM);
}

// Builds a mosaic with a known noise for each place in the 2 x 2 cell, estimates a profile from it
// and hands that profile to the denoiser, so the second half depends on the first.
TEST_F(PixmillTest, BayerNoiseProfileHasEachColoursNoise) {
    const uint32_t w = 256, hgt = 256;
    // Indexed by place in the cell, row bit times two plus column bit. For BayerRG that is red,
    // two greens and blue.
    const double sigma[4] = {2.0, 4.0, 4.0, 8.0};
    std::vector<uint8_t> img(size_t(w) * hgt);
    std::vector<uint8_t> plane[4];
    // Each plane has a quarter of the pixels, 128 x 128, and its own seed, so that the colours'
    // noise is independent.
    for (int k = 0; k < 4; ++k)
        plane[k] = Noisy(img.size() / 4, 100, sigma[k], uint32_t(20 + k));
    // Pixel (x 3, y 2) takes plane 0 * 2 + 1 = 1 at index 1 * 128 + 1 = 129.
    for (uint32_t y = 0; y < hgt; ++y)
        for (uint32_t x = 0; x < w; ++x)
            img[y * w + x] = plane[(y & 1) * 2 + (x & 1)][(y / 2) * (w / 2) + x / 2];
    MP_BAYER_NOISE_ESTIMATE_PARAM p{};
    p.nWidth = w, p.nHeight = hgt, p.enPixelType = MP_PIXEL_BayerRG8, p.pSrcData = img.data();
    p.nSrcDataLen = uint32_t(img.size());
    ASSERT_EQ(lib.bayerNoiseEstimate(h, &p), ZT_OK);
    EXPECT_EQ(p.profile.nChannels, 4u);
    EXPECT_EQ(p.profile.enPixelType, MP_PIXEL_BayerRG8);
    // The accepted ranges are 1.6 to 2.4, 3.2 to 4.8 and 6.4 to 9.6. They do not overlap, so
    // swapped or averaged channels would fail.
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(p.profile.fNoise[k], sigma[k], sigma[k] * 0.2) << k;

    // Denoising by that profile lowers each colour's noise and keeps its level.
    std::vector<uint8_t> dst(img.size());
    MP_BAYER_SPATIAL_DENOISE_PARAM d{};
    d.nWidth = w, d.nHeight = hgt, d.enPixelType = MP_PIXEL_BayerRG8, d.pSrcData = img.data();
    d.nSrcDataLen = uint32_t(img.size()), d.pDstData = dst.data();
    d.nDstBufSize = uint32_t(dst.size()), d.profile = p.profile, d.nDenoiseStrength = 100;
    ASSERT_EQ(lib.bayerSpatialDenoise(h, &d), ZT_OK);
    EXPECT_EQ(d.nDstDataLen, img.size());
    // Collects each colour again by starting at its place in the cell and stepping by two, the
    // reverse of the interleaving above.
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> out;
        for (uint32_t y = k >> 1; y < hgt; y += 2)
            for (uint32_t x = k & 1; x < w; x += 2)
                out.push_back(dst[y * w + x]);
        // Lower spread alone could come from flattening everything to a wrong value, so the mean
        // is checked as well.
        EXPECT_LT(Spread(out), sigma[k] * 0.5) << k;
        double mean = 0;
        for (uint8_t v : out)
            mean += v;
        EXPECT_NEAR(mean / double(out.size()), 100.0, 1.0) << k;
    }
    // The other fields are those of the call that succeeded, so the negative noise level is the
    // cause.
    d.profile.fNoise[0] = -1.0f;
    EXPECT_EQ(lib.bayerSpatialDenoise(h, &d), ZT_E_INVALID_PARAM);
    // A profile per cell colour has no meaning for a mono image.
    p.enPixelType = MP_PIXEL_Mono8;
    EXPECT_EQ(lib.bayerNoiseEstimate(h, &p), ZT_E_NOT_SUPPORTED);
}

TEST_F(PixmillTest, SpatialDenoiseLowersNoiseAndKeepsTheEdge) {
    const uint32_t w = 64, hgt = 64;
    // Left half 60, right half 190, noise 5: the two halves are far apart in noise units.
    std::vector<uint8_t> img = Noisy(size_t(w) * hgt, 128, 5.0, 11);
    // Swaps the common level 128 for 60 or 190 and keeps the noise. The halves end up 130 apart,
    // or 26 sigmas.
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = uint8_t(int(img[i]) - 128 + (i % w < w / 2 ? 60 : 190));
    // The same bytes are run as mono and as Bayer. All four cell colours share one level, and the
    // edge at column 32 falls between cells, so both cases can be judged alike.
    const struct {
        uint32_t type;
        bool bayer;
    } cases[] = {{MP_PIXEL_Mono8, false}, {MP_PIXEL_BayerGB8, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<uint8_t> dst(img.size());
        // The strength goes into the field that matches the type, chosen through a conditional
        // expression used as an assignment target; the other one stays 0.
        MP_SPATIAL_DENOISE_PARAM p{};
        p.nWidth = w, p.nHeight = hgt, p.enPixelType = c.type, p.pSrcData = img.data();
        p.nSrcDataLen = uint32_t(img.size()), p.pDstData = dst.data();
        p.nDstBufSize = uint32_t(dst.size());
        (c.bayer ? p.nBayerDenoiseStrength : p.nStrengthLum) = 100;  // levels estimated
        ASSERT_EQ(lib.spatialDenoise(h, &p), ZT_OK);
        std::vector<uint8_t> left, right, inLeft;
        for (uint32_t y = 0; y < hgt; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                (x < w / 2 ? left : right).push_back(dst[y * w + x]);
                if (x < w / 2)
                    inLeft.push_back(img[y * w + x]);
            }
        // Both halves carry noise of the same sigma, so the input's left half serves as the
        // reference for both.
        EXPECT_LT(Spread(left), Spread(inLeft) * 0.5);
        EXPECT_LT(Spread(right), Spread(inLeft) * 0.5);
        // No sample crosses the edge: every left sample stays far below every right one.
        EXPECT_LT(*std::max_element(left.begin(), left.end()) + 60,
                  int(*std::min_element(right.begin(), right.end())));
    }
    std::vector<uint8_t> dst(img.size());
    MP_SPATIAL_DENOISE_PARAM p{};
    p.nWidth = w, p.nHeight = hgt, p.enPixelType = MP_PIXEL_Mono8, p.pSrcData = img.data();
    // Just 10 bytes are offered, and the call must answer with the size of the whole image.
    p.nSrcDataLen = uint32_t(img.size()), p.pDstData = dst.data(), p.nDstBufSize = 10;
    EXPECT_EQ(lib.spatialDenoise(h, &p), ZT_E_OVERFLOW);
    EXPECT_EQ(p.nDstDataLen, img.size());
    // The buffer is valid again, so the strength of 101 is what is refused; 100 was accepted
    // above.
    p.nDstBufSize = uint32_t(dst.size()), p.nStrengthLum = 101;
    EXPECT_EQ(lib.spatialDenoise(h, &p), ZT_E_INVALID_PARAM);
}

// A flat field of level under a radial fall-off to 60 % in the corners; Bayer images give
// each colour of the cell its own level.
std::vector<uint8_t> Vignetted(uint32_t w, uint32_t hgt, const int level[4]) {
    // level must have four entries, indexed by place in the 2 x 2 cell; a mono field passes four
    // equal values.
    std::vector<uint8_t> v(size_t(w) * hgt);
    // r2 is the squared distance from the centre to a corner pixel, which makes d2 exactly 1 in
    // the corners.
    const double cx = (w - 1) / 2.0, cy = (hgt - 1) / 2.0, r2 = cx * cx + cy * cy;
    for (uint32_t y = 0; y < hgt; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // At a corner the factor is 1 - 0.4 = 0.6, so level 200 falls to 120, while at the
            // centre it stays near 200.
            const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2;
            v[y * w + x] = uint8_t(std::lround(level[(y & 1) * 2 + (x & 1)] * (1.0 - 0.4 * d2)));
        }
    return v;
}

// Calibrates on a vignetted field and corrects the same field with the resulting table, so the
// output must be flat. Target 0 brings each colour back to its own unshaded level; a nonzero
// target sets the level itself.
TEST_F(PixmillTest, LensShadingCorrectsAFlatFieldFlat) {
    const uint32_t w = 128, hgt = 96;
    // Method 1 shares one set of gains between the colours, so its case uses equal levels.
    const int grey[4] = {200, 200, 200, 200}, colours[4] = {220, 150, 150, 90};
    const struct {
        uint32_t type;
        const int* level;
        uint32_t method, target;
    } cases[] = {
        {MP_PIXEL_Mono8, grey, 0, 0},
        {MP_PIXEL_Mono8, grey, 0, 180},
        {MP_PIXEL_BayerBG8, colours, 0, 0},
        {MP_PIXEL_BayerBG8, grey, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << " method " << c.method << " target " << c.target);
        const std::vector<uint8_t> flat = Vignetted(w, hgt, c.level);
        // Large enough for the biggest table here, 28 + 16 * 12 * 4 * 4 = 3100 bytes.
        std::vector<uint8_t> table(4096);
        MP_LSC_CALIB_PARAM cal{};
        cal.nWidth = w, cal.nHeight = hgt, cal.enPixelType = c.type, cal.pSrcData = flat.data();
        cal.nSrcDataLen = uint32_t(flat.size()), cal.pTable = table.data();
        cal.nTableSize = uint32_t(table.size()), cal.nSecNumW = 16, cal.nSecNumH = 12;
        cal.nCalibMethod = c.method, cal.nTargetGray = c.target;
        ASSERT_EQ(lib.lscCalib(h, &cal), ZT_OK);
        // Mono images and method 1 store one gain per section, other Bayer cases four.
        const uint32_t channels = c.type == MP_PIXEL_Mono8 || c.method == 1 ? 1 : 4;
        // The table is 28 bytes of header and then 4-byte gains, 796 bytes with one channel and
        // 3100 with four.
        EXPECT_EQ(cal.nTableLen, 28 + 16 * 12 * channels * 4);
        std::vector<uint8_t> out(flat.size());
        MP_LSC_CORRECT_PARAM cor{};
        cor.nWidth = w, cor.nHeight = hgt, cor.enPixelType = c.type, cor.pSrcData = flat.data();
        cor.nSrcDataLen = uint32_t(flat.size()), cor.pDstData = out.data();
        cor.nDstBufSize = uint32_t(out.size()), cor.pTable = table.data();
        // The length written by the calibration is passed on, not the size of the vector, since
        // the correction refuses a length that does not fit the table.
        cor.nTableLen = cal.nTableLen;
        ASSERT_EQ(lib.lscCorrect(h, &cor), ZT_OK);
        // Cell places are judged separately because their levels may differ; on a mono image they
        // are just four subsets with one level.
        for (int k = 0; k < 4; ++k) {
            const size_t first = size_t((k >> 1) * w + (k & 1));
            std::vector<uint8_t> ch;
            for (uint32_t y = k >> 1; y < hgt; y += 2)
                for (uint32_t x = k & 1; x < w; x += 2)
                    ch.push_back(out[y * w + x]);
            // Minimum and maximum bound every pixel, so a single bad section or corner fails the
            // check.
            const auto [lo, hi] = std::minmax_element(ch.begin(), ch.end());
            const int want = c.target ? int(c.target) : c.level[k];
            EXPECT_LE(*hi - *lo, 6) << "channel " << k << " from " << first;
            EXPECT_NEAR((*hi + *lo) / 2.0, want, 4.0) << k;
        }
    }
}

// Starts from valid parameters, changes one thing per step and puts it back before the next, first
// for the calibration and then for the correction that uses its table.
TEST_F(PixmillTest, LensShadingRefusals) {
    const uint32_t w = 32, hgt = 32;
    const int grey[4] = {200, 200, 200, 200};
    const std::vector<uint8_t> flat = Vignetted(w, hgt, grey);
    // Smaller than the 28 + 64 * 4 = 284 bytes that 8 x 8 sections need, so the first call reports
    // that size and the table is then allocated from it.
    std::vector<uint8_t> table(100);
    MP_LSC_CALIB_PARAM cal{};
    cal.nWidth = w, cal.nHeight = hgt, cal.enPixelType = MP_PIXEL_Mono8, cal.pSrcData = flat.data();
    cal.nSrcDataLen = uint32_t(flat.size()), cal.pTable = table.data();
    cal.nTableSize = uint32_t(table.size()), cal.nSecNumW = 8, cal.nSecNumH = 8;
    EXPECT_EQ(lib.lscCalib(h, &cal), ZT_E_OVERFLOW);
    EXPECT_EQ(cal.nTableLen, 28u + 64 * 4);
    table.assign(cal.nTableLen, 0);
    cal.pTable = table.data(), cal.nTableSize = cal.nTableLen;
    // No sections at all, or more sections across than the image has columns (32).
    for (auto bad : {std::pair{0u, 8u}, std::pair{65u, 8u}, std::pair{33u, 8u}}) {
        cal.nSecNumW = bad.first, cal.nSecNumH = bad.second;
        EXPECT_EQ(lib.lscCalib(h, &cal), ZT_E_INVALID_PARAM) << bad.first;
    }
    // The section count is valid again; only methods 0 and 1 are used successfully in these tests.
    cal.nSecNumW = 8, cal.nCalibMethod = 2;
    EXPECT_EQ(lib.lscCalib(h, &cal), ZT_E_INVALID_PARAM);
    cal.nCalibMethod = 0, cal.enPixelType = MP_PIXEL_RGB8;
    EXPECT_EQ(lib.lscCalib(h, &cal), ZT_E_NOT_SUPPORTED);
    // No finite gain can lift a black field to a level, so it cannot serve as a reference.
    const std::vector<uint8_t> dark(flat.size(), 0);
    cal.enPixelType = MP_PIXEL_Mono8, cal.pSrcData = dark.data();
    EXPECT_EQ(lib.lscCalib(h, &cal), ZT_E_INVALID_PARAM);
    // With the bright field back the same parameters succeed, which fills the table for the
    // correction checks below.
    cal.pSrcData = flat.data();
    ASSERT_EQ(lib.lscCalib(h, &cal), ZT_OK);

    std::vector<uint8_t> out(flat.size());
    MP_LSC_CORRECT_PARAM cor{};
    cor.nWidth = w, cor.nHeight = hgt, cor.enPixelType = MP_PIXEL_Mono8, cor.pSrcData = flat.data();
    cor.nSrcDataLen = uint32_t(flat.size()), cor.pDstData = out.data();
    cor.nDstBufSize = uint32_t(out.size()), cor.pTable = table.data();
    cor.nTableLen = uint32_t(table.size());
    // This success is the baseline: each later failure comes from the one change made after it.
    ASSERT_EQ(lib.lscCorrect(h, &cor), ZT_OK);
    // A table for another size, a cut or damaged table, and a 4-colour table on a grey image.
    cor.nTableLen -= 1;
    EXPECT_EQ(lib.lscCorrect(h, &cor), ZT_E_INVALID_PARAM);
    // The source length is cut to 16 * 32 along with the width, so the image description is
    // consistent and only the table disagrees with it.
    cor.nTableLen += 1, cor.nWidth = 16, cor.nSrcDataLen = 16 * 32;
    EXPECT_EQ(lib.lscCorrect(h, &cor), ZT_E_INVALID_PARAM);
    cor.nWidth = w, cor.nSrcDataLen = uint32_t(flat.size());
    std::vector<uint8_t> broken = table;
    // Changes one bit in the first byte of the header and leaves the gains intact.
    broken[0] ^= 1;
    cor.pTable = broken.data();
    EXPECT_EQ(lib.lscCorrect(h, &cor), ZT_E_INVALID_PARAM);
    broken = table;
    // NaN makes every ordered comparison false, so a test for gains that are too small or too
    // large would let it through; it needs a check of its own.
    const float nan = std::nanf("");
    // Offset 28 is the first gain after the header, and memcpy avoids any demand on alignment.
    std::memcpy(broken.data() + 28, &nan, 4);
    cor.pTable = broken.data();
    EXPECT_EQ(lib.lscCorrect(h, &cor), ZT_E_INVALID_PARAM);
    // nTableLen keeps its valid value, so the null pointer alone has to be caught.
    cor.pTable = nullptr;
    EXPECT_EQ(lib.lscCorrect(h, &cor), ZT_E_INVALID_PARAM);
}

// Checks both sides of the rule: purple between bright and dark loses its colour, while the same
// purple without an edge nearby is left alone.
TEST_F(PixmillTest, PurpleFringesAtAnEdgeLoseTheirColour) {
    // 32 x 8 RGB: white on the left, dark on the right, a purple band of two columns at the
    // edge; and a purple image with no edge at all.
    const uint32_t w = 32, hgt = 8;
    const uint8_t white[3] = {250, 250, 250}, dark[3] = {20, 20, 20}, purple[3] = {180, 60, 200};
    std::vector<uint8_t> img;
    for (uint32_t y = 0; y < hgt; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // Columns 0 to 15 are white, 16 and 17 purple, and the rest dark.
            const uint8_t* c = x < 16 ? white : x < 18 ? purple : dark;
            img.insert(img.end(), c, c + 3);
        }
    std::vector<uint8_t> dst;
    MP_COLOR_CORRECT_PARAM p{};
    p.image = Part(w, hgt, MP_PIXEL_RGB8, img, dst);
    // A window of 5 centred on column 16 covers 14 to 18 and on column 17 covers 15 to 19, so both
    // purple columns have white and dark within reach.
    p.nMode = 1, p.nKernelSize = 5, p.nEdgeThreshold = 100;
    ASSERT_EQ(lib.colorCorrect(h, &p), ZT_OK);
    // The weights add up to 256 and the 128 rounds the shift: (13860 + 9000 + 5800 + 128) >> 8 =
    // 112. The fringe keeps its brightness and loses only its colour.
    const uint8_t grey = uint8_t((77 * 180 + 150 * 60 + 29 * 200 + 128) >> 8);
    // White and dark pixels beside the edge must come back byte for byte, so the correction may
    // not blur or smear.
    for (uint32_t y = 0; y < hgt; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* o = dst.data() + (y * w + x) * 3;
            const uint8_t* i = img.data() + (y * w + x) * 3;
            if (x == 16 || x == 17)
                EXPECT_TRUE(o[0] == grey && o[1] == grey && o[2] == grey) << x;
            else
                EXPECT_TRUE(std::equal(o, o + 3, i)) << x;
        }
    const std::vector<uint8_t> flat = [&] {
        std::vector<uint8_t> v;
        for (uint32_t i = 0; i < w * hgt; ++i)
            v.insert(v.end(), purple, purple + 3);
        return v;
    }();
    // Mode, kernel size and threshold carry over from the first call; only the image changes.
    p.image = Part(w, hgt, MP_PIXEL_RGB8, flat, dst);
    ASSERT_EQ(lib.colorCorrect(h, &p), ZT_OK);
    EXPECT_EQ(dst, flat);
    // Sizes 1 and 33 and the even size 4, which has no centre pixel, are refused.
    for (uint32_t k : {1u, 4u, 33u}) {
        p.nKernelSize = k;
        EXPECT_EQ(lib.colorCorrect(h, &p), ZT_E_INVALID_PARAM) << k;
    }
}

}  // namespace
}  // namespace pixmill_test
