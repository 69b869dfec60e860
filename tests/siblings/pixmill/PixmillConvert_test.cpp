// Conversions of every source family against pixels computed by hand, and demosaicing of
// known mosaics in every Bayer order and by every method.
#include <algorithm>
#include <random>

#include "PixmillLib.h"

namespace pixmill_test {
namespace {

struct Case {
    const char* name;
    uint32_t src;
    uint32_t w, h;
    std::vector<uint8_t> in;
    uint32_t dst;
    std::vector<uint8_t> want;
};

class ConvertTable : public PixmillTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ConvertTable, GivesTheHandComputedPixels) {
    const Case& c = GetParam();
    std::vector<uint8_t> out;
    ASSERT_EQ(Convert(c.src, c.in, c.w, c.h, c.dst, out), ZT_OK);
    EXPECT_EQ(out, c.want);
}

std::vector<Case> Cases() {
    // YUV: Y 100 with V 200 is (201, 49, 100) in full-range BT.601.
    return {
        {"Mono8ToRgb8",
         MP_PIXEL_Mono8,
         2,
         1,
         {10, 200},
         MP_PIXEL_RGB8,
         {10, 10, 10, 200, 200, 200}},
        {"Mono8ToBgra8",
         MP_PIXEL_Mono8,
         2,
         1,
         {10, 200},
         MP_PIXEL_BGRa8,
         {10, 10, 10, 255, 200, 200, 200, 255}},
        {"Mono8ToMono16",
         MP_PIXEL_Mono8,
         2,
         1,
         {0x12, 0xFF},
         MP_PIXEL_Mono16,
         Le16({0x1200, 0xFF00})},
        {"Mono10ToMono8",
         MP_PIXEL_Mono10,
         2,
         1,
         Le16({0x3FF, 0x100}),
         MP_PIXEL_Mono8,
         {0xFF, 0x40}},
        {"Mono12ToMono8",
         MP_PIXEL_Mono12,
         2,
         1,
         Le16({0xABC, 0x012}),
         MP_PIXEL_Mono8,
         {0xAB, 0x01}},
        {"Mono12ToMono16", MP_PIXEL_Mono12, 2, 1, Le16({0xABC, 0x012}), MP_PIXEL_Mono16,
         Le16({0xABC0, 0x0120})},
        {"Mono16ToRgb8", MP_PIXEL_Mono16, 1, 1, Le16({0xBEEF}), MP_PIXEL_RGB8, {0xBE, 0xBE, 0xBE}},
        {"Mono12PackedToMono16",
         MP_PIXEL_Mono12Packed,
         2,
         1,
         {0xAB, 0x3C, 0x12},
         MP_PIXEL_Mono16,
         Le16({0xABC0, 0x1230})},
        {"Mono12PackedOddWidth",
         MP_PIXEL_Mono12Packed,
         3,
         1,
         {0xAB, 0x3C, 0x12, 0x45, 0x06},
         MP_PIXEL_Mono8,
         {0xAB, 0x12, 0x45}},
        {"Mono10PackedToMono16",
         MP_PIXEL_Mono10Packed,
         2,
         1,
         {0xFF, 0x13, 0x55},
         MP_PIXEL_Mono16,
         Le16({0xFFC0, 0x5540})},
        {"Rgb8ToBgr8", MP_PIXEL_RGB8, 2, 1, {1, 2, 3, 4, 5, 6}, MP_PIXEL_BGR8, {3, 2, 1, 6, 5, 4}},
        {"Rgb8ToMono8", MP_PIXEL_RGB8, 2, 1, {100, 100, 100, 255, 0, 0}, MP_PIXEL_Mono8, {100, 77}},
        {"Bgra8ToRgb8", MP_PIXEL_BGRa8, 1, 1, {3, 2, 1, 9}, MP_PIXEL_RGB8, {1, 2, 3}},
        {"Rgba8ToBgra8", MP_PIXEL_RGBa8, 1, 1, {1, 2, 3, 9}, MP_PIXEL_BGRa8, {3, 2, 1, 255}},
        {"Rgb16ToRgb8",
         MP_PIXEL_RGB16,
         1,
         1,
         Le16({0x1234, 0xABCD, 0xFF00}),
         MP_PIXEL_RGB8,
         {0x12, 0xAB, 0xFF}},
        {"Bgr16ToRgb16", MP_PIXEL_BGR16, 1, 1, Le16({1, 2, 3}), MP_PIXEL_RGB16, Le16({3, 2, 1})},
        {"Rgb8ToRgb16",
         MP_PIXEL_RGB8,
         1,
         1,
         {0x12, 0x34, 0x56},
         MP_PIXEL_BGR16,
         Le16({0x5600, 0x3400, 0x1200})},
        {"UyvyGrey",
         MP_PIXEL_YUV422_8_UYVY,
         2,
         1,
         {128, 50, 128, 200},
         MP_PIXEL_RGB8,
         {50, 50, 50, 200, 200, 200}},
        {"UyvyColour",
         MP_PIXEL_YUV422_8_UYVY,
         2,
         1,
         {128, 100, 200, 100},
         MP_PIXEL_RGB8,
         {201, 49, 100, 201, 49, 100}},
        {"YuyvColour",
         MP_PIXEL_YUV422_8,
         2,
         1,
         {100, 128, 100, 200},
         MP_PIXEL_BGR8,
         {100, 49, 201, 100, 49, 201}},
        {"Yuv411Grey",
         MP_PIXEL_YUV411_8,
         4,
         1,
         {128, 10, 20, 128, 30, 40},
         MP_PIXEL_Mono8,
         {10, 20, 30, 40}},
        {"Bayer12ToRgb16", MP_PIXEL_BayerRG12, 2, 2, Le16({0x800, 0x400, 0x400, 0x200}),
         MP_PIXEL_RGB16,
         Le16({0x8000, 0x4000, 0x2000, 0x8000, 0x4000, 0x2000, 0x8000, 0x4000, 0x2000, 0x8000,
               0x4000, 0x2000})},
        {"Bayer10PackedToRgb8",
         MP_PIXEL_BayerGB10Packed,
         2,
         2,
         // GB/RG cell: G 0x200, B 0x100, R 0x3FC, G 0x200 packed as two pairs
         {0x80, 0x00, 0x40, 0xFF, 0x00, 0x80},
         MP_PIXEL_RGB8,
         {0xFF, 0x80, 0x40, 0xFF, 0x80, 0x40, 0xFF, 0x80, 0x40, 0xFF, 0x80, 0x40}},
    };
}

INSTANTIATE_TEST_SUITE_P(Families, ConvertTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A mosaic of one colour gives that colour at every pixel, borders included, in every order
// and by every method; a wrong filter order swaps or mixes the channels.
TEST_F(PixmillTest, UniformMosaicGivesItsColourForEveryOrderAndMethod) {
    const uint8_t rgb[3] = {200, 100, 50};
    const uint32_t types[4] = {MP_PIXEL_BayerRG8, MP_PIXEL_BayerGB8, MP_PIXEL_BayerGR8,
                               MP_PIXEL_BayerBG8};
    for (int order = 0; order < 4; ++order)
        for (uint32_t method :
             {MP_METHOD_NEAREST, MP_METHOD_BILINEAR, MP_METHOD_GRADIENT, MP_METHOD_EDGE_AWARE})
            for (auto [w, hgt] : {std::pair{37u, 21u}, std::pair{2u, 2u}}) {
                SCOPED_TRACE(testing::Message()
                             << "order " << order << " method " << method << " " << w);
                std::vector<uint8_t> out;
                ASSERT_EQ(Convert(types[order], Mosaic(order, w, hgt, rgb), w, hgt, MP_PIXEL_BGR8,
                                  out, method),
                          ZT_OK);
                for (size_t i = 0; i < out.size(); i += 3) {
                    ASSERT_EQ(out[i], 50) << i;
                    ASSERT_EQ(out[i + 1], 100) << i;
                    ASSERT_EQ(out[i + 2], 200) << i;
                }
            }
}

// 4x4 RG mosaic, interior pixels by hand: bilinear averages the neighbours of each colour
// (pairwise rounded means), nearest neighbour takes the samples of the pixel's own 2x2 cell.
TEST_F(PixmillTest, BayerInteriorPixelsByMethod) {
    std::vector<uint8_t> m(16);
    for (int i = 0; i < 16; ++i)
        m[i] = uint8_t(10 * i);
    // RG: (1,1) is blue, (2,1) green in a G-B row, (1,2) green in an R-G row.
    std::vector<uint8_t> out;
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, m, 4, 4, MP_PIXEL_RGB8, out, MP_METHOD_BILINEAR), ZT_OK);
    auto px = [&](int x, int y) {
        return std::vector<uint8_t>(out.begin() + (y * 4 + x) * 3,
                                    out.begin() + (y * 4 + x) * 3 + 3);
    };
    // (1,1): red from (0,0) 0,(2,0) 20,(0,2) 80,(2,2) 100 -> avg(avg(0,20),avg(80,100)) =
    // avg(10,90) = 50; green from (0,1) 40,(2,1) 60,(1,0) 10,(1,2) 90 -> avg(50, 50) = 50; blue
    // itself 50.
    EXPECT_EQ(px(1, 1), (std::vector<uint8_t>{50, 50, 50}));
    // (2,1) green 60: blue from (1,1) 50 and (3,1) 70 -> 60; red from (2,0) 20 and (2,2) 100 -> 60.
    EXPECT_EQ(px(2, 1), (std::vector<uint8_t>{60, 60, 60}));
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, m, 4, 4, MP_PIXEL_RGB8, out, MP_METHOD_NEAREST), ZT_OK);
    // (2,2) red 100 with its cell: green (3,2) 110, blue (3,3) 150.
    EXPECT_EQ(px(2, 2), (std::vector<uint8_t>{100, 110, 150}));
    // (3,3) blue 150 in a G-B row: green from (2,3) 140, red from (2,4), mirrored to (2,2) 100.
    EXPECT_EQ(px(3, 3), (std::vector<uint8_t>{100, 140, 150}));
}

// An edge between two flat regions: the gradient-directed methods keep it sharper than bilinear
// (they interpolate along it), measured as the error against the true colours.
TEST_F(PixmillTest, EdgeDirectedMethodsFollowAVerticalEdge) {
    const uint32_t w = 32, hgt = 16;
    std::vector<uint8_t> m(w * hgt), truth(w * hgt);
    for (uint32_t y = 0; y < hgt; ++y)
        for (uint32_t x = 0; x < w; ++x)
            m[y * w + x] = truth[y * w + x] = x < 15 ? 30 : 220;  // grey both sides
    auto error = [&](uint32_t method) {
        std::vector<uint8_t> out;
        EXPECT_EQ(Convert(MP_PIXEL_BayerRG8, m, w, hgt, MP_PIXEL_RGB8, out, method), ZT_OK);
        long e = 0;
        for (uint32_t i = 0; i < w * hgt; ++i)
            for (int k = 0; k < 3; ++k)
                e += std::abs(int(out[3 * i + k]) - truth[i]);
        return e;
    };
    const long bilinear = error(MP_METHOD_BILINEAR);
    EXPECT_LT(error(MP_METHOD_GRADIENT), bilinear);
    EXPECT_LT(error(MP_METHOD_EDGE_AWARE), bilinear);
}

// Splitting rows among threads changes nothing, for every method and for a size whose rows do
// not divide evenly.
TEST_F(PixmillTest, ThreadCountDoesNotChangeTheResult) {
    const uint32_t w = 333, hgt = 211;
    std::vector<uint8_t> m(w * hgt);
    std::mt19937 rng(3);
    for (auto& v : m)
        v = uint8_t(rng());
    for (uint32_t method :
         {MP_METHOD_NEAREST, MP_METHOD_BILINEAR, MP_METHOD_GRADIENT, MP_METHOD_EDGE_AWARE}) {
        std::vector<uint8_t> one, many;
        ASSERT_EQ(lib.threads(h, 1), ZT_OK);
        ASSERT_EQ(Convert(MP_PIXEL_BayerGR8, m, w, hgt, MP_PIXEL_RGBa8, one, method), ZT_OK);
        ASSERT_EQ(lib.threads(h, 7), ZT_OK);
        ASSERT_EQ(Convert(MP_PIXEL_BayerGR8, m, w, hgt, MP_PIXEL_RGBa8, many, method), ZT_OK);
        EXPECT_EQ(one, many) << "method " << method;
    }
}

// The vector and the scalar loops compute the same values: widths around the vector length
// compare the 3- and 4-channel outputs (different store paths) and the green of every red or
// blue pixel against the rule of the method.
TEST_F(PixmillTest, LocalMethodsAgreeAcrossRowLengths) {
    std::mt19937 rng(5);
    for (uint32_t method : {MP_METHOD_NEAREST, MP_METHOD_BILINEAR})
        for (uint32_t w : {15u, 16u, 17u, 31u, 33u}) {
            std::vector<uint8_t> m(w * 6);
            for (auto& v : m)
                v = uint8_t(rng());
            std::vector<uint8_t> rgb, rgba;
            ASSERT_EQ(Convert(MP_PIXEL_BayerBG8, m, w, 6, MP_PIXEL_RGB8, rgb, method), ZT_OK);
            ASSERT_EQ(Convert(MP_PIXEL_BayerBG8, m, w, 6, MP_PIXEL_RGBa8, rgba, method), ZT_OK);
            auto at = [&](int x, int y) {
                x = x < 0 ? -x : (x >= int(w) ? 2 * int(w) - 2 - x : x);
                y = y < 0 ? -y : (y >= 6 ? 10 - y : y);
                return int(m[y * w + x]);
            };
            auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < int(w); ++x) {
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(rgb[(y * w + x) * 3 + k], rgba[(y * w + x) * 4 + k]);
                    // BG: blue at even/even, red at odd/odd; the cell partner of a red or blue
                    // sample is to its right on even rows, to its left on odd ones.
                    if ((x % 2) != (y % 2))
                        continue;
                    const int g =
                        method == MP_METHOD_BILINEAR
                            ? avg(avg(at(x - 1, y), at(x + 1, y)), avg(at(x, y - 1), at(x, y + 1)))
                            : at(y % 2 ? x - 1 : x + 1, y);
                    ASSERT_EQ(rgb[(y * w + x) * 3 + 1], g)
                        << "method " << method << " w " << w << " " << x << "," << y;
                }
        }
}

// Outputs larger than the cache are written with stores that bypass it; the pixels are the
// same: grey expansion by its rule, bilinear rows against the same rows converted as a strip
// (whose middle row sees the same neighbours).
TEST_F(PixmillTest, LargeOutputsGiveTheSamePixels) {
    const uint32_t w = 2400, hgt = 2400;  // 17 MB of RGB8
    std::vector<uint8_t> m(size_t(w) * hgt);
    std::mt19937 rng(13);
    for (auto& v : m)
        v = uint8_t(rng());
    std::vector<uint8_t> out;
    ASSERT_EQ(Convert(MP_PIXEL_Mono8, m, w, hgt, MP_PIXEL_RGB8, out), ZT_OK);
    for (size_t i = 0; i < m.size(); ++i)
        ASSERT_TRUE(out[3 * i] == m[i] && out[3 * i + 1] == m[i] && out[3 * i + 2] == m[i]) << i;
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, m, w, hgt, MP_PIXEL_RGB8, out), ZT_OK);
    for (uint32_t y : {1u, 777u, 2397u}) {
        std::vector<uint8_t> strip(m.begin() + size_t(y - 1) * w, m.begin() + size_t(y + 2) * w),
            small;
        ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, strip, w, 3, MP_PIXEL_RGB8, small), ZT_OK);
        ASSERT_TRUE(std::equal(small.begin() + w * 3, small.begin() + w * 6,
                               out.begin() + size_t(y) * w * 3))
            << y;
    }
}

TEST_F(PixmillTest, GammaAppliesToBayerAndMonoOutputs) {
    const uint8_t rgb[3] = {64, 64, 64};
    std::vector<uint8_t> out;
    ASSERT_EQ(lib.bayerGamma(h, 0.5f), ZT_OK);
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, Mosaic(0, 4, 4, rgb), 4, 4, MP_PIXEL_RGB8, out), ZT_OK);
    EXPECT_EQ(out[0], 128);  // 255 * (64/255)^0.5 = 127.75
    ASSERT_EQ(Convert(MP_PIXEL_Mono8, {64}, 1, 1, MP_PIXEL_Mono8, out), ZT_OK);
    EXPECT_EQ(out[0], 64);  // the Bayer gamma leaves grey sources alone
    ASSERT_EQ(lib.monoGamma(h, 2.0f), ZT_OK);
    ASSERT_EQ(Convert(MP_PIXEL_Mono8, {128}, 1, 1, MP_PIXEL_Mono8, out), ZT_OK);
    EXPECT_EQ(out[0], 64);  // 255 * (128/255)^2 = 64.25
}

// The filter switch smooths: a flat image stays flat, an impulse spreads and flattens.
TEST_F(PixmillTest, FilterSwitchSmoothsBayerOutput) {
    const uint8_t grey[3] = {80, 80, 80};
    std::vector<uint8_t> flat = Mosaic(0, 12, 12, grey), spike = flat, out, plain;
    spike[6 * 12 + 6] = 255;
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, spike, 12, 12, MP_PIXEL_RGB8, plain), ZT_OK);
    ASSERT_EQ(lib.filter(h, 1), ZT_OK);
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, flat, 12, 12, MP_PIXEL_RGB8, out), ZT_OK);
    EXPECT_EQ(out, std::vector<uint8_t>(12 * 12 * 3, 80));
    ASSERT_EQ(Convert(MP_PIXEL_BayerRG8, spike, 12, 12, MP_PIXEL_RGB8, out), ZT_OK);
    EXPECT_LT(*std::max_element(out.begin(), out.end()),
              *std::max_element(plain.begin(), plain.end()));
    EXPECT_NE(out, plain);
}

// The 16-bit record carries the same conversion.
TEST_F(PixmillTest, ShortRecordConverts) {
    std::vector<uint8_t> in{1, 2, 3}, out(3, 0);
    MP_PIXEL_CONVERT_PARAM p{};
    p.nWidth = 1, p.nHeight = 1, p.enSrcPixelType = MP_PIXEL_RGB8, p.pSrcData = in.data(),
    p.nSrcDataLen = 3;
    p.enDstPixelType = MP_PIXEL_BGR8, p.pDstBuffer = out.data(), p.nDstBufferSize = 3,
    p.nMethodValue = 2;
    ASSERT_EQ(lib.convert(h, &p), ZT_OK);
    EXPECT_EQ(p.nDstLen, 3u);
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 2, 1}));
}

}  // namespace
}  // namespace pixmill_test
