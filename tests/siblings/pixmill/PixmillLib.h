// The built libPixmill.so, loaded as the library loads it, with a handle per fixture.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Tessaro/ZtErrorCode.h"

namespace pixmill_test {

using namespace nsTessaro;

// Binds the entry points of libPixmill.so at run time as plain function pointers and gives the
// tests a handle and input data to use with them. PixmillTest owns one PixmillLib: SetUp loads the
// symbols, then creates the handle, and TearDown destroys it. Load must come first, as the
// pointers start null. Entries that take a record share the signature Call, so the compiler does
// not check that a record suits the entry it is passed to.
struct PixmillLib {
    using Call = uint32_t (*)(void*, void*);
    void* so = nullptr;
    void* (*create)() = nullptr;
    uint32_t (*destroy)(void*) = nullptr;
    uint32_t (*threads)(void*, uint32_t) = nullptr;
    uint32_t (*bayerGamma)(void*, float) = nullptr;
    uint32_t (*monoGamma)(void*, float) = nullptr;
    uint32_t (*filter)(void*, uint32_t) = nullptr;
    Call convert = nullptr, convertEx = nullptr, save = nullptr, saveEx = nullptr,
         saveFile = nullptr, saveFileEx2 = nullptr, cloud = nullptr, decode = nullptr,
         vkDecode = nullptr, rotate = nullptr, flip = nullptr, gammaParam = nullptr, ccm = nullptr,
         ccmEx = nullptr, clut = nullptr, contrast = nullptr, sharpen = nullptr,
         colorCorrect = nullptr, noiseEstimate = nullptr, spatialDenoise = nullptr,
         lscCalib = nullptr, lscCorrect = nullptr, bayerNoiseEstimate = nullptr,
         bayerSpatialDenoise = nullptr;

    // ASSERT_NE leaves only this function, so Load goes on to the next name after a miss and one
    // run lists every missing symbol.
    template <typename F>
    void Get(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(so, name));
        ASSERT_NE(f, nullptr) << name;
    }
    void Load() {
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can describe it, not at a
        // later call.
        so = dlopen(TESSARO_LIB_DIR "/libPixmill.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(so, nullptr) << dlerror();
        Get(create, "ZT_MP_CreateHandle");
        Get(destroy, "ZT_MP_DestroyHandle");
        Get(threads, "ZT_MP_SetBayerThreadNum");
        Get(bayerGamma, "ZT_MP_SetBayerGammaValue");
        Get(monoGamma, "ZT_MP_SetMono8GammaValue");
        Get(filter, "ZT_MP_SetBayerFilterEnable");
        Get(convert, "ZT_MP_ConvertPixelType");
        Get(convertEx, "ZT_MP_ConvertPixelTypeEx");
        Get(save, "ZT_MP_SaveImage");
        Get(saveEx, "ZT_MP_SaveImageEx");
        Get(saveFile, "ZT_MP_SaveImageToFile");
        Get(saveFileEx2, "ZT_MP_SaveImageToFileEx2");
        Get(cloud, "ZT_MP_SavePointCloudDataEx");
        Get(decode, "ZT_MP_Decode");
        Get(vkDecode, "ZT_MP_VK_Decode");
        Get(rotate, "ZT_MP_Rotate");
        Get(flip, "ZT_MP_Flip");
        Get(gammaParam, "ZT_MP_SetBayerGammaParam");
        Get(ccm, "ZT_MP_SetBayerCCMParam");
        Get(ccmEx, "ZT_MP_SetBayerCCMParamEx");
        Get(clut, "ZT_MP_SetBayerCLUTParam");
        Get(contrast, "ZT_MP_Contrast");
        Get(sharpen, "ZT_MP_Sharpen");
        Get(colorCorrect, "ZT_MP_ColorCorrect");
        Get(noiseEstimate, "ZT_MP_NoiseEstimate");
        Get(spatialDenoise, "ZT_MP_SpatialDenoise");
        Get(lscCalib, "ZT_MP_LSCCalib");
        Get(lscCorrect, "ZT_MP_LSCCorrect");
        Get(bayerNoiseEstimate, "ZT_MP_BayerNoiseEstimate");
        Get(bayerSpatialDenoise, "ZT_MP_BayerSpatialDenoise");
    }
};

class PixmillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in Load only returns from Load; this wrapper stops SetUp before it calls
        // create through a null pointer.
        ASSERT_NO_FATAL_FAILURE(lib.Load());
        h = lib.create();
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a failed SetUp, when h is null and destroy may not
        // be resolved.
        if (h) {
            EXPECT_EQ(lib.destroy(h), ZT_OK);
        }
    }

    // Converts a w x h image; returns the status, the output in out.
    uint32_t Convert(uint32_t src, const std::vector<uint8_t>& in, uint32_t w, uint32_t hgt,
                     uint32_t dst, std::vector<uint8_t>& out,
                     uint32_t method = MP_METHOD_BILINEAR) {
        // Eight bytes a pixel is enough for four 16-bit channels.
        out.assign(size_t(w) * hgt * 8, 0);
        MP_PIXEL_CONVERT_PARAM_EX p{};
        p.nWidth = w, p.nHeight = hgt, p.enSrcPixelType = src, p.pSrcData = in.data();
        p.nSrcDataLen = uint32_t(in.size()), p.enDstPixelType = dst, p.pDstBuffer = out.data();
        p.nDstBufferSize = uint32_t(out.size()), p.nMethodValue = method;
        const uint32_t st = lib.convertEx(h, &p);
        // A failed conversion leaves out empty, so the zeros it was filled with cannot pass for an
        // image.
        out.resize(st == ZT_OK ? p.nDstLen : 0);
        return st;
    }

    PixmillLib lib;
    void* h = nullptr;
};

// Writes the low byte of each value first: 0x0123 becomes 23 01.
inline std::vector<uint8_t> Le16(std::initializer_list<uint32_t> v) {
    std::vector<uint8_t> b;
    for (uint32_t x : v)
        b.push_back(uint8_t(x)), b.push_back(uint8_t(x >> 8));
    return b;
}

// Mosaic of one colour per Bayer order (0 RG, 1 GB, 2 GR, 3 BG), 8-bit.
inline std::vector<uint8_t> Mosaic(int order, uint32_t w, uint32_t h, const uint8_t rgb[3]) {
    // Each row gives the channels (0 red, 1 green, 2 blue) of a 2 x 2 cell: top left, top right,
    // bottom left, bottom right. For order 1, the pixel at x 3, y 2 has index 0 * 2 + 1 = 1 and so
    // is blue.
    static constexpr uint8_t kCell[4][4] = {{0, 1, 1, 2}, {1, 2, 0, 1}, {1, 0, 2, 1}, {2, 1, 1, 0}};
    std::vector<uint8_t> m(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            m[size_t(y) * w + x] = rgb[kCell[order][(y & 1) * 2 + (x & 1)]];
    return m;
}

}  // namespace pixmill_test
