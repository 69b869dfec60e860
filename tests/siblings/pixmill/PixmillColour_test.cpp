// Colour parameters of the Bayer conversion (matrix, look-up table, gamma record) seen in the
// converted pixels, their refusals, and the colour-correction entry with its own parameters.
#include <cmath>
#include <vector>

#include "PixmillLib.h"

namespace pixmill_test {
namespace {

constexpr uint8_t kColour[3] = {200, 100, 50};

// A table of two nodes per axis mapping every colour through fn (applied to the corners).
template <class Fn>
std::vector<int32_t> CornerTable(int32_t scale, Fn fn) {
    std::vector<int32_t> t;
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) {
                const int in[3] = {255 * r, 255 * g, 255 * b};
                for (int k = 0; k < 3; ++k)
                    t.push_back(fn(in, k) * scale);
            }
    return t;
}

class PixmillColour : public PixmillTest {
  protected:
    // The converted colour of a uniform RG mosaic of kColour, as R, G, B.
    std::vector<int> Converted(uint32_t dst = MP_PIXEL_RGB8) {
        std::vector<uint8_t> out;
        EXPECT_EQ(Convert(MP_PIXEL_BayerRG8, Mosaic(0, 8, 6, kColour), 8, 6, dst, out), ZT_OK);
        if (out.size() < 3)
            return {};
        const bool bgr = dst == MP_PIXEL_BGR8;
        return {out[bgr ? 2 : 0], out[1], out[bgr ? 0 : 2]};
    }
};

TEST_F(PixmillColour, MatrixTableAndGammaAppearInTheConversion) {
    EXPECT_EQ(Converted(), (std::vector<int>{200, 100, 50}));
    // The matrix swaps red and blue (in 1/1024); the extended form halves green at scale 512.
    MP_CCM_PARAM ccm{};
    ccm.nEnable = 1;
    const int32_t swap[9] = {0, 0, 1024, 0, 1024, 0, 1024, 0, 0};
    std::copy(swap, swap + 9, ccm.nMatrix);
    ASSERT_EQ(lib.ccm(h, &ccm), ZT_OK);
    EXPECT_EQ(Converted(), (std::vector<int>{50, 100, 200}));
    EXPECT_EQ(Converted(MP_PIXEL_BGR8), (std::vector<int>{50, 100, 200}));
    MP_CCM_PARAM_EX ex{};
    ex.nEnable = 1, ex.nScale = 512;
    const int32_t halfGreen[9] = {512, 0, 0, 0, 256, 0, 0, 0, 512};
    std::copy(halfGreen, halfGreen + 9, ex.nMatrix);
    ASSERT_EQ(lib.ccmEx(h, &ex), ZT_OK);
    EXPECT_EQ(Converted(), (std::vector<int>{200, 50, 50}));
    ex.nEnable = 0;
    ASSERT_EQ(lib.ccmEx(h, &ex), ZT_OK);

    // An inverting table, at scale 16.
    std::vector<int32_t> inv = CornerTable(16, [](const int* in, int k) { return 255 - in[k]; });
    MP_CLUT_PARAM clut{};
    clut.nEnable = 1, clut.nScale = 16, clut.nStep = 2, clut.pTable = inv.data();
    clut.nTableLen = uint32_t(inv.size() * 4);
    ASSERT_EQ(lib.clut(h, &clut), ZT_OK);
    inv.assign(inv.size(), 0);  // the library keeps its own copy
    EXPECT_EQ(Converted(), (std::vector<int>{55, 155, 205}));
    clut.nEnable = 0;
    ASSERT_EQ(lib.clut(h, &clut), ZT_OK);

    // A user curve, then a power gamma, then off.
    std::vector<uint8_t> curve(256);
    for (int i = 0; i < 256; ++i)
        curve[size_t(i)] = uint8_t(i / 2);
    MP_GAMMA_PARAM gamma{};
    gamma.nGammaType = MP_GAMMA_CURVE, gamma.pCurve = curve.data(), gamma.nCurveLen = 256;
    ASSERT_EQ(lib.gammaParam(h, &gamma), ZT_OK);
    EXPECT_EQ(Converted(), (std::vector<int>{100, 50, 25}));
    gamma.nGammaType = MP_GAMMA_VALUE, gamma.fGammaValue = 2.0f;
    ASSERT_EQ(lib.gammaParam(h, &gamma), ZT_OK);
    auto pw = [](int v) { return int(std::lround(255.0 * std::pow(v / 255.0, 2.0))); };
    EXPECT_EQ(Converted(), (std::vector<int>{pw(200), pw(100), pw(50)}));
    gamma.nGammaType = MP_GAMMA_OFF;
    ASSERT_EQ(lib.gammaParam(h, &gamma), ZT_OK);
    EXPECT_EQ(Converted(), (std::vector<int>{200, 100, 50}));
}

TEST_F(PixmillColour, BadRecordsAreRefusedAndChangeNothing) {
    MP_CCM_PARAM ccm{};
    ccm.nEnable = 1;
    const int32_t swap[9] = {0, 0, 1024, 0, 1024, 0, 1024, 0, 0};
    std::copy(swap, swap + 9, ccm.nMatrix);
    ASSERT_EQ(lib.ccm(h, &ccm), ZT_OK);
    ccm.nEnable = 2;
    EXPECT_EQ(lib.ccm(h, &ccm), ZT_E_INVALID_PARAM);
    MP_CCM_PARAM_EX ex{};
    ex.nEnable = 1, ex.nScale = 0;
    EXPECT_EQ(lib.ccmEx(h, &ex), ZT_E_INVALID_PARAM);
    ex.nScale = 65537;
    EXPECT_EQ(lib.ccmEx(h, &ex), ZT_E_INVALID_PARAM);
    std::vector<int32_t> t(8 * 3, 0);
    MP_CLUT_PARAM clut{};
    clut.nEnable = 1, clut.nScale = 1, clut.nStep = 2, clut.pTable = t.data();
    clut.nTableLen = uint32_t(t.size() * 4 - 4);
    EXPECT_EQ(lib.clut(h, &clut), ZT_E_INVALID_PARAM);
    clut.nTableLen += 4, clut.nStep = 1;
    EXPECT_EQ(lib.clut(h, &clut), ZT_E_INVALID_PARAM);
    clut.nStep = 2, clut.pTable = nullptr;
    EXPECT_EQ(lib.clut(h, &clut), ZT_E_INVALID_PARAM);
    MP_GAMMA_PARAM gamma{};
    gamma.nGammaType = 3;
    EXPECT_EQ(lib.gammaParam(h, &gamma), ZT_E_INVALID_PARAM);
    gamma.nGammaType = MP_GAMMA_VALUE, gamma.fGammaValue = std::nanf("");
    EXPECT_EQ(lib.gammaParam(h, &gamma), ZT_E_INVALID_PARAM);
    gamma.nGammaType = MP_GAMMA_CURVE, gamma.nCurveLen = 256;
    EXPECT_EQ(lib.gammaParam(h, &gamma), ZT_E_INVALID_PARAM);
    // Still only the swap.
    EXPECT_EQ(Converted(), (std::vector<int>{50, 100, 200}));
}

TEST_F(PixmillColour, ColourCorrectionUsesTheRecordsOwnParameters) {
    std::vector<uint8_t> src = {200, 100, 50, 10, 20, 30}, dst(6, 0);
    MP_COLOR_CORRECT_PARAM p{};
    p.image = {2, 1, src.data(), 6, MP_PIXEL_RGB8, dst.data(), 6, 0};
    p.nImageBit = 8;
    p.ccm.nEnable = 1;
    const int32_t swap[9] = {0, 0, 1024, 0, 1024, 0, 1024, 0, 0};
    std::copy(swap, swap + 9, p.ccm.nMatrix);
    std::vector<uint8_t> curve(256);
    for (int i = 0; i < 256; ++i)
        curve[size_t(i)] = uint8_t(255 - i);
    p.gamma.nGammaType = MP_GAMMA_CURVE, p.gamma.pCurve = curve.data(), p.gamma.nCurveLen = 256;
    ASSERT_EQ(lib.colorCorrect(h, &p), ZT_OK);
    EXPECT_EQ(p.image.nDstDataLen, 6u);
    EXPECT_EQ(dst, (std::vector<uint8_t>{205, 155, 55, 225, 235, 245}));
    // The handle's conversion is untouched by the call.
    EXPECT_EQ(Converted(), (std::vector<int>{200, 100, 50}));
    // In place, BGR order: the matrix acts on red and blue wherever they are.
    p.image.enPixelType = MP_PIXEL_BGR8, p.image.pDstData = src.data();
    p.gamma.nGammaType = MP_GAMMA_OFF;
    ASSERT_EQ(lib.colorCorrect(h, &p), ZT_OK);
    EXPECT_EQ(src, (std::vector<uint8_t>{50, 100, 200, 30, 20, 10}));
    p.nImageBit = 10;
    EXPECT_EQ(lib.colorCorrect(h, &p), ZT_E_NOT_SUPPORTED);
    p.nImageBit = 8, p.image.enPixelType = MP_PIXEL_Mono8;
    EXPECT_EQ(lib.colorCorrect(h, &p), ZT_E_NOT_SUPPORTED);
    p.image.enPixelType = MP_PIXEL_RGB8, p.nMode = 2;
    EXPECT_EQ(lib.colorCorrect(h, &p), ZT_E_INVALID_PARAM);
}

}  // namespace
}  // namespace pixmill_test
