// The rotation, colour and enhancement front over the real image library: the colour settings
// surviving a Close, the checks the front makes itself (pixel types, angles, flip types, null
// buffers), the gamma dispatch, and the algorithm records' copy-back.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Bits 16 to 23 of a pixel code give the bits per pixel: 0x08 here is 8, and 0x18 in the RGB8 code
// is 24.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kBayerRG8 = 0x01080009;

// Each test gets a fresh CMediaProcess, so settings and handles never pass from one test to the
// next. The two helpers convert a tiny image through that same object, which makes the settings
// currently in force visible as plain numbers.
class MediaEnhanceTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test goes on without the
    // library's functions.
    void SetUp() override { ASSERT_EQ(LoadMPAllFunctions(), ZT_OK); }

    // The RGB8 colour a uniform RG mosaic of (200, 100, 50) converts to.
    std::vector<int> BayerColour() {
        std::vector<uint8_t> mosaic(8 * 6), out(8 * 6 * 3);
        // Even rows alternate 200 and 100, odd rows alternate 100 and 50. Every sample of one
        // colour is equal, so averaging neighbours gives the same value back.
        for (uint32_t y = 0; y < 6; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                mosaic[y * 8 + x] =
                    (y & 1) == 0 ? ((x & 1) == 0 ? 200 : 100) : ((x & 1) == 0 ? 100 : 50);
        ZT_TS_PIXEL_CONVERT_PARAM_EX p{};
        p.nWidth = 8, p.nHeight = 6, p.enSrcPixelType = kBayerRG8, p.pSrcData = mosaic.data();
        p.nSrcDataLen = uint32_t(mosaic.size()), p.enDstPixelType = kRGB8;
        p.pDstBuffer = out.data(), p.nDstBufferSize = uint32_t(out.size());
        // EXPECT is used because the ASSERT macros return void and cannot stand in a function that
        // returns a value.
        EXPECT_EQ(media.ConvertPixelTypeEx(&p), ZT_OK);
        // The first pixel stands for the whole image, as the mosaic is uniform.
        return {out[0], out[1], out[2]};
    }
    // The RGB8 value a Mono8 sample of 100 converts to.
    int MonoValue() {
        uint8_t in = 100, out[3] = {};
        ZT_TS_PIXEL_CONVERT_PARAM_EX p{};
        p.nWidth = 1, p.nHeight = 1, p.enSrcPixelType = kMono8, p.pSrcData = &in;
        p.nSrcDataLen = 1, p.enDstPixelType = kRGB8, p.pDstBuffer = out, p.nDstBufferSize = 3;
        EXPECT_EQ(media.ConvertPixelTypeEx(&p), ZT_OK);
        return out[0];
    }

    CMediaProcess media;
};

TEST_F(MediaEnhanceTest, ColourSettingsAreKeptAcrossClose) {
    // The colour without any setting is the baseline that the last step must come back to. This
    // call also makes the library handle, so the settings below are applied to a handle that
    // already exists.
    const std::vector<int> plain = BayerColour();
    ASSERT_EQ(plain, (std::vector<int>{200, 100, 50}));
    ZT_TS_CCM_PARAM_EX ccm{};
    // The scale is the divisor of the matrix entries, so 1024 in the matrix means a factor of 1.
    ccm.CCMEnable = 1, ccm.CCMScale = 1024;
    // Each row of three makes one output channel from R, G and B. The first row takes B, the
    // second G and the third R, so (200, 100, 50) becomes (50, 100, 200).
    const int32_t swap[9] = {0, 0, 1024, 0, 1024, 0, 1024, 0, 0};
    std::copy(swap, swap + 9, ccm.nCCMat);
    ASSERT_EQ(media.SetBayerCCMParamEx(&ccm), ZT_OK);
    {
        // An inverting table in a buffer that is gone before the handle is made again.
        std::vector<int32_t> table;
        // Red runs fastest, then green, then blue, with three values for each node. Two nodes on
        // each axis give 8 nodes and 24 entries; the second node, r=1 g=0 b=0, holds (0, 255,
        // 255).
        for (int b = 0; b < 2; ++b)
            for (int g = 0; g < 2; ++g)
                for (int r = 0; r < 2; ++r)
                    for (int v : {r, g, b})
                        table.push_back(255 - 255 * v);
        ZT_TS_CLUT_PARAM clut{};
        clut.CLUTEnable = 1, clut.CLUTScale = 1, clut.nCLUTStep = 2, clut.pCLUTBuf = table.data();
        // The length is in bytes: 24 entries of 4 bytes make 96.
        clut.nCLUTBufLen = uint32_t(table.size() * 4);
        ASSERT_EQ(media.SetBayerCLUTParam(&clut), ZT_OK);
    }
    ASSERT_EQ(media.SetGammaValue(kMono8, 2.0f), ZT_OK);
    const std::vector<int> set = BayerColour();
    // The swap gives (50, 100, 200) and the inversion 255 minus each, so (205, 155, 55). Inverting
    // first and swapping after gives the same numbers, so this does not pin the order of the two.
    // The Mono8 gamma leaves the Bayer result alone.
    EXPECT_EQ(set, (std::vector<int>{205, 155, 55}));
    const int mono = MonoValue();
    EXPECT_EQ(mono, 39);  // 255 (100/255)^2
    // The second round shows that the settings survive being applied to a new handle, and not just
    // the first Close.
    for (int round = 0; round < 2; ++round) {
        media.Close();
        EXPECT_FALSE(media.HasGeneralHandle());
        // The conversion makes a new handle, which knows nothing of the earlier calls. The same
        // colours can only come from settings the object kept itself, including the table's
        // contents, since the caller's vector is already destroyed.
        EXPECT_EQ(BayerColour(), set) << round;
        EXPECT_EQ(MonoValue(), mono) << round;
    }
    // A refused setting is not kept: the matrix stays the swap after the next Close.
    ccm.CCMEnable = 7;
    // Only the enable value changed; the record still holds the swap matrix. The refusal must
    // leave the kept copy as it was, or the next handle would be given the bad record.
    EXPECT_NE(media.SetBayerCCMParamEx(&ccm), ZT_OK);
    media.Close();
    EXPECT_EQ(BayerColour(), set);
    // Switching off is kept as well.
    ZT_TS_CCM_PARAM off{};
    // The plain record switches off what was set through the Ex form, so both setters act on one
    // kept setting. Had the old matrix survived beside it, the Close below would bring the swap
    // back.
    ASSERT_EQ(media.SetBayerCCMParam(&off), ZT_OK);
    ZT_TS_CLUT_PARAM clutOff{};
    ASSERT_EQ(media.SetBayerCLUTParam(&clutOff), ZT_OK);
    media.Close();
    EXPECT_EQ(BayerColour(), plain);
}

// A gamma value and a gamma record govern the same stage, so the one set last wins. After a Close
// they have to be applied again in the order the caller used, and the two halves of this test use
// opposite orders.
TEST_F(MediaEnhanceTest, GammaRecordAndValueKeepTheirOrderAcrossClose) {
    std::vector<uint8_t> half(256);
    for (int i = 0; i < 256; ++i)
        half[size_t(i)] = uint8_t(i / 2);
    ZT_TS_GAMMA_PARAM gamma{};
    gamma.GammaType = ZT_GAMMA_USER_CURVE, gamma.pGammaCurveBuf = half.data();
    gamma.nGammaCurveBufLen = 256;
    ASSERT_EQ(media.SetBayerGammaValue(2.0f), ZT_OK);
    ASSERT_EQ(media.SetBayerGammaParam(&gamma), ZT_OK);
    // The vector keeps its size, so this overwrites the same storage. If only the pointer had been
    // kept, the conversions below would come out black.
    half.assign(256, 0);
    // The curve halves each channel, 200 to 100, 100 to 50 and 50 to 25, and the value 2.0 set
    // before it no longer shows.
    EXPECT_EQ(BayerColour(), (std::vector<int>{100, 50, 25}));
    media.Close();
    EXPECT_EQ(BayerColour(), (std::vector<int>{100, 50, 25}));
    gamma.GammaType = ZT_GAMMA_OFF;
    ASSERT_EQ(media.SetBayerGammaParam(&gamma), ZT_OK);
    // Now the value comes after the record. An exponent of 1 changes nothing, so the plain colours
    // must return.
    ASSERT_EQ(media.SetBayerGammaValue(1.0f), ZT_OK);
    media.Close();
    EXPECT_EQ(BayerColour(), (std::vector<int>{200, 100, 50}));
}

TEST_F(MediaEnhanceTest, RotationAndFlipThroughTheFront) {
    const struct {
        uint32_t type, bytes, angle, w, h;
    } cases[] = {{kMono8, 1, 1, 640, 480},
                 {kMono8, 1, 2, 640, 480},
                 {kRGB8, 3, 3, 640, 480},
                 {0x02180015, 3, 1, 5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " angle " << c.angle);
        std::vector<uint8_t> src(size_t(c.w) * c.h * c.bytes), dst(src.size());
        // 13 shares no factor with 256, so any 256 bytes in a row are all different and a pixel
        // taken from a neighbouring place shows up.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i * 13);
        ZT_TS_ROTATE_IMAGE_PARAM p{};
        p.enPixelType = c.type, p.nWidth = c.w, p.nHeight = c.h, p.pSrcData = src.data();
        p.nSrcDataLen = uint32_t(src.size()), p.pDstBuf = dst.data();
        p.nDstBufSize = uint32_t(dst.size()), p.RotationAngle = c.angle;
        ASSERT_EQ(media.RotateImage(&p), ZT_OK);
        EXPECT_EQ(p.nDstBufLen, src.size());
        // The record is updated in place: a quarter turn swaps the sides, 640x480 becoming
        // 480x640, while a half turn keeps them. A caller that reuses the record has to set the
        // size again.
        EXPECT_EQ(p.nWidth, c.angle == 2 ? c.w : c.h);
        EXPECT_EQ(p.nHeight, c.angle == 2 ? c.h : c.w);
        // The first pixel of the result is the source's bottom-left (90), bottom-right (180)
        // or top-right (270).
        const size_t from = c.angle == 1   ? size_t(c.h - 1) * c.w
                            : c.angle == 2 ? size_t(c.h) * c.w - 1
                                           : size_t(c.w - 1);
        // For the 5x3 image turned by 90 degrees, the index is 2 * 5 = 10, so byte 30 of the
        // source, 30 * 13 modulo 256 = 134, must come first.
        EXPECT_EQ(dst[0], src[from * c.bytes]);
    }
}

TEST_F(MediaEnhanceTest, FrontRefusalsComeBeforeTheLibrary) {
    std::vector<uint8_t> src(12), dst(12);
    LogCapture log;
    ZT_TS_ROTATE_IMAGE_PARAM r{};
    r.enPixelType = kMono8, r.nWidth = 4, r.nHeight = 3, r.pSrcData = src.data();
    // The length starts at 99 so that a refused call which still wrote to the record would be
    // noticed.
    r.nSrcDataLen = 12, r.pDstBuf = dst.data(), r.nDstBufSize = 12, r.nDstBufLen = 99;
    for (uint32_t angle : {0u, 4u}) {
        r.RotationAngle = angle;
        EXPECT_EQ(media.RotateImage(&r), ZT_E_NOT_SUPPORTED) << angle;
        EXPECT_EQ(r.nDstBufLen, 99u);
        EXPECT_EQ(r.nWidth, 4u);
    }
    EXPECT_TRUE(log.Contains("not support angle Ret[0x80000001]"));
    // The angle is made valid again so that the pixel type is what gets refused.
    r.RotationAngle = 1, r.enPixelType = 0x01100005;
    EXPECT_EQ(media.RotateImage(&r), ZT_E_NOT_SUPPORTED);
    EXPECT_TRUE(log.Contains("not support pixel type Ret[0x80000001]"));
    r.enPixelType = kMono8, r.pSrcData = nullptr;
    EXPECT_EQ(media.RotateImage(&r), ZT_E_INVALID_PARAM);
    EXPECT_EQ(media.RotateImage(nullptr), ZT_E_INVALID_PARAM);

    ZT_TS_FLIP_IMAGE_PARAM f{};
    f.enPixelType = kMono8, f.nWidth = 4, f.nHeight = 3, f.pSrcData = src.data();
    f.nSrcDataLen = 12, f.pDstBuf = dst.data(), f.nDstBufSize = 12, f.FlipType = 3;
    EXPECT_EQ(media.FlipImage(&f), ZT_E_NOT_SUPPORTED);
    EXPECT_TRUE(log.Contains("not support flip type Ret[0x80000001]"));
    EXPECT_TRUE(
        log.Contains("Flip iamge fail, PixelType[0x1080001], FlipType[3], Ret[0x80000001]"));

    ZT_TS_CONTRAST_PARAM c{};
    c.nWidth = 4, c.nHeight = 3, c.pSrcBuf = src.data(), c.nSrcBufLen = 12, c.PixelType = kMono8;
    // The destination has a size but no pointer, and that alone must be refused.
    c.nDstBufSize = 12, c.ContrastFactor = 100;
    EXPECT_EQ(media.ImageContrast(&c), ZT_E_INVALID_PARAM);
    ZT_TS_SHARPEN_PARAM s{};
    s.nWidth = 4, s.nHeight = 3, s.pSrcBuf = src.data(), s.nSrcBufLen = 12, s.PixelType = kMono8;
    EXPECT_EQ(media.ImageSharpen(&s), ZT_E_INVALID_PARAM);
    ZT_TS_LSC_CORRECT_PARAM l{};
    l.nWidth = 4, l.nHeight = 3, l.PixelType = kMono8, l.pSrcBuf = src.data();
    l.nSrcBufLen = 12, l.pDstBuf = dst.data(), l.nDstBufSize = 12;
    EXPECT_EQ(media.LSCCorrect(&l), ZT_E_INVALID_PARAM);
    // The handle is made by the first operation that needs the library, so its absence proves that
    // every refusal above was decided before that point.
    EXPECT_FALSE(media.HasGeneralHandle()) << "nothing reached the library";

    // The same record succeeds once the destination is given, so the missing pointer was the only
    // reason for the refusal.
    c.pDstBuf = dst.data();
    ASSERT_EQ(media.ImageContrast(&c), ZT_OK);
    EXPECT_EQ(c.nDstBufLen, 12u);
    EXPECT_TRUE(
        log.Contains("Adjust image contrast success! PixelType[0x1080001], ContrastFactor[100]"));
}

TEST_F(MediaEnhanceTest, GammaValueGoesByPixelType) {
    LogCapture log;
    // The status is the same for both accepted types; only the log line tells which setter was
    // chosen.
    EXPECT_EQ(media.SetGammaValue(0x0110000C, 0.5f), ZT_OK);
    EXPECT_TRUE(log.Contains("Set Bayer Gamma Value success! BayerGammaValue[0.500000]"));
    EXPECT_EQ(media.SetGammaValue(kMono8, 0.5f), ZT_OK);
    EXPECT_TRUE(log.Contains("Set Mono8 Gamma Value success! Mono8GammaValue[0.500000]"));
    EXPECT_EQ(media.SetGammaValue(kRGB8, 0.5f), ZT_E_NOT_SUPPORTED);
    EXPECT_TRUE(log.Contains("not support pixel type:[2180014]"));
    // The library's own range check passes through.
    EXPECT_EQ(media.SetGammaValue(kMono8, -1.0f), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(log.Contains("ZT_MP_SetMono8GammaValue failed.Ret[0x80000004]"));
}

TEST_F(MediaEnhanceTest, AlgorithmsTranslatePixelTypesBothWays) {
    // A Bayer image with noise only in its red samples.
    const uint32_t w = 64, h = 64;
    std::vector<uint8_t> img(w * h, 100);
    // Even rows and columns are the red places of the RG pattern. The remainder runs from 0 to 8,
    // so the samples lie between 92 and 108; x=2, y=0 gives 14 % 9 = 5 and so 102.
    for (uint32_t y = 0; y < h; y += 2)
        for (uint32_t x = 0; x < w; x += 2)
            img[y * w + x] = uint8_t(100 + ((x * 7 + y * 13) % 9) * 2 - 8);
    ZT_TS_BAYER_NOISE_ESTIMATE_PARAM e{};
    e.nWidth = w, e.nHeight = h, e.enPixelType = kBayerRG8, e.pSrcBuf = img.data();
    e.nSrcBufLen = uint32_t(img.size());
    ASSERT_EQ(media.BayerNoiseEstimate(&e), ZT_OK);
    // The profile must carry the caller's pixel code and not the library's own number, because it
    // is handed back to the denoiser below.
    EXPECT_EQ(e.stNoiseProfile.enPixelType, kBayerRG8);
    EXPECT_EQ(e.stNoiseProfile.nChannels, 4u);
    EXPECT_GT(e.stNoiseProfile.fNoise[0], 1.0f);
    // The second channel is constant at 100, so its noise is exactly zero and an exact comparison
    // holds.
    EXPECT_EQ(e.stNoiseProfile.fNoise[1], 0.0f);

    std::vector<uint8_t> dst(img.size());
    ZT_TS_BAYER_SPATIAL_DENOISE_PARAM d{};
    d.nWidth = w, d.nHeight = h, d.enPixelType = kBayerRG8, d.pSrcBuf = img.data();
    d.nSrcBufLen = uint32_t(img.size()), d.pDstBuf = dst.data(),
    d.nDstBufSize = uint32_t(dst.size());
    d.stNoiseProfile = e.stNoiseProfile, d.DenoiseStrength = 100;
    ASSERT_EQ(media.BayerSpatialDenoise(&d), ZT_OK);
    EXPECT_EQ(d.nDstBufLen, img.size());

    ZT_TS_NOISE_ESTIMATE_PARAM n{};
    // The mosaic is measured as if it were Mono8, which gives a single noise figure for the image
    // before and after denoising.
    n.nWidth = w, n.nHeight = h, n.enPixelType = kMono8, n.pSrcBuf = dst.data();
    n.nSrcBufLen = uint32_t(dst.size());
    ASSERT_EQ(media.NoiseEstimate(&n), ZT_OK);
    ZT_TS_NOISE_ESTIMATE_PARAM before = n;
    before.pSrcBuf = img.data();
    ASSERT_EQ(media.NoiseEstimate(&before), ZT_OK);
    EXPECT_LT(n.fNoiseLevel, before.fNoiseLevel);

    // An algorithm after the handle was dropped makes a new one.
    media.DestroyAlgorithmHandle();
    // A uniform row has no edges, so the correction must return it unchanged.
    std::vector<uint8_t> rgb(12 * 3, 90), out(rgb.size());
    ZT_TS_PURPLE_FRINGING_PARAM pf{};
    pf.nWidth = 12, pf.nHeight = 1, pf.pSrcBuf = rgb.data(), pf.nSrcBufLen = uint32_t(rgb.size());
    pf.PixelType = kRGB8, pf.pDstBuf = out.data(), pf.nDstBufSize = uint32_t(out.size());
    pf.KernelSize = 3, pf.EdgeThreshold = 40;
    ASSERT_EQ(media.PurpleFringing(&pf), ZT_OK);
    EXPECT_EQ(out, rgb);
    pf.KernelSize = 2;
    EXPECT_EQ(media.PurpleFringing(&pf), ZT_E_INVALID_PARAM);
    EXPECT_EQ(media.SpatialDenoise(nullptr), ZT_E_INVALID_PARAM);
    ZT_TS_SPATIAL_DENOISE_PARAM sd{};
    sd.pSrcBuf = img.data();
    EXPECT_EQ(media.SpatialDenoise(&sd), ZT_E_INVALID_PARAM);  // no destination
}

}  // namespace
