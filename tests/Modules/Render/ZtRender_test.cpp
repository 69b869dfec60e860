// The render object on the real render libraries: conversion before display, when a render
// handle is made again, and the levels of its lines.
#include "Modules/Render/ZtRender.h"

#include <gtest/gtest.h>

#include "Frames.h"
#include "Tessaro/ZtErrorCode.h"
#include "kit/LogCapture.h"

namespace {

using nsTessaro::CZtRender;
using rendertest::Format;
using rendertest::Rgb;

// 192 pixels: few enough to compare one by one, and fewer than the 256 grey levels.
constexpr uint32_t kW = 16;
constexpr uint32_t kH = 12;

// Each test gets a new display and render object, so no render handle carries over from another
// test. The display is declared first and therefore destroyed after the render object that draws
// on it.
class ZtRenderTest : public ::testing::Test {
  protected:
    rendertest::XTestDisplay m_x;
    CZtRender m_render;
    void SetUp() override {
        ASSERT_TRUE(m_x.ok());
        rendertest::Lx();  // GL up once, its driver kept loaded for the leak report at exit
        m_render.Init("render-test");
    }
    void TearDown() override { m_render.DeInit(); }
    // An X window is an integer id, not a pointer; going through uintptr_t makes the widths match
    // before the cast.
    static void* Win(Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }
    // The length comes from the vector, so the caller must size it for the format: 192 bytes for
    // 8-bit mono, 384 for the 12-bit frame, 576 for RGB.
    uint32_t Show(Window w, uint32_t nPixelType, std::vector<uint8_t>& data, uint32_t nMode) {
        ZT_TS_DISPLAY_FRAME_INFO_EX info{
            kW, kH, nPixelType, 0, data.data(), static_cast<uint32_t>(data.size()), nMode, {}};
        return m_render.DisplayOneFrameEx(Win(w), &info);
    }
    std::vector<Rgb> ReadBack(Window w) {
        // XSync returns once the server has handled the requests sent before it, so the read does
        // not overtake the drawing.
        XSync(m_x.Get(), False);
        return m_x.ReadBack(w, kW, kH);
    }
};

TEST_F(ZtRenderTest, HighBitMonoAndBayerAreConvertedFirst) {
    Window w = m_x.CreateWindow(kW, kH);
    std::vector<uint8_t> mono12;
    for (uint32_t i = 0; i < kW * kH; ++i) {
        // Puts an 8-bit grey into the top of 12 bits, low byte first. Pixel 5 is 65, stored as
        // 1040 (0x410), bytes 0x10 and 0x04; conversion must bring back 65. As 13 and 256 share no
        // factor, all 192 pixels differ and a shifted pixel shows up.
        const uint16_t v = static_cast<uint16_t>(((i * 13) % 256) << 4);
        mono12.push_back(static_cast<uint8_t>(v & 0xFF));
        mono12.push_back(static_cast<uint8_t>(v >> 8));
    }
    for (uint32_t nMode : {0u, 1u}) {
        ASSERT_EQ(Show(w, 0x01100005, mono12, nMode), ZT_OK) << nMode;
        const std::vector<Rgb> got = ReadBack(w);
        ASSERT_EQ(got.size(), size_t{kW * kH});
        for (uint32_t i = 0; i < kW * kH; ++i) {
            const int nWant = static_cast<int>((i * 13) % 256);
            // One level of tolerance covers rounding on the way to the screen; red and blue must
            // agree exactly, as the picture is grey.
            EXPECT_NEAR(got[i].r, nWant, 1) << i;
            EXPECT_EQ(got[i].r, got[i].b) << i;
        }
    }
    // A flat Bayer frame is one grey after demosaicing.
    std::vector<uint8_t> bayer(kW * kH, 100);
    ASSERT_EQ(Show(w, 0x01080009, bayer, 0), ZT_OK);
    for (const Rgb& c : ReadBack(w)) {
        EXPECT_NEAR(c.r, 100, 2);
        EXPECT_NEAR(c.g, 100, 2);
        EXPECT_NEAR(c.b, 100, 2);
    }
    m_x.DestroyWindow(w);
}

TEST_F(ZtRenderTest, HandleIsMadeAgainOnlyWhenFormatModeOrOpenGLWindowChanges) {
    Window w1 = m_x.CreateWindow(kW, kH);
    Window w2 = m_x.CreateWindow(kW, kH);
    std::vector<uint8_t> mono(kW * kH, 50);
    std::vector<uint8_t> rgb(kW * kH * 3, 50);
    tessaro_test::LogCapture log;
    // Handles are counted by their log line, so this text has to match the render object's
    // message.
    auto inits = [&log] { return log.Count("InitRender success"); };
    ASSERT_EQ(Show(w1, 0x01080001, mono, 0), ZT_OK);
    ASSERT_EQ(Show(w1, 0x01080001, mono, 0), ZT_OK);
    EXPECT_EQ(inits(), 1u);
    ASSERT_EQ(Show(w2, 0x01080001, mono, 0), ZT_OK);
    EXPECT_EQ(inits(), 1u) << "another window keeps the handle in mode 0";
    ASSERT_EQ(Show(w2, 0x02180014, rgb, 0), ZT_OK);
    EXPECT_EQ(inits(), 2u) << "another format";
    ASSERT_EQ(Show(w2, 0x02180014, rgb, 1), ZT_OK);
    EXPECT_EQ(inits(), 3u) << "another mode";
    ASSERT_EQ(Show(w1, 0x02180014, rgb, 1), ZT_OK);
    EXPECT_EQ(inits(), 3u) << "another window keeps the handle in mode 1";
    // Two handles are made here: the first call changes the mode (3 to 4), the second only the
    // window (4 to 5).
    ASSERT_EQ(Show(w1, 0x02180014, rgb, 2), ZT_OK);
    ASSERT_EQ(Show(w2, 0x02180014, rgb, 2), ZT_OK);
    EXPECT_EQ(inits(), 5u) << "another window makes the handle again in mode 2";
    m_x.DestroyWindow(w1);
    m_x.DestroyWindow(w2);
}

// A drawn circle is reported at the detail level, never as an error.
TEST_F(ZtRenderTest, DrawnCircleIsLoggedAsSuccess) {
    Window w = m_x.CreateWindow(kW, kH);
    std::vector<uint8_t> mono(kW * kH, 0);
    tessaro_test::LogCapture log;
    const ZT_TS_CIRCLE_INFO circle{{0.5f, 0.5f}, {}, 0.3f, 0.3f, {1, 1, 1, 1}, {}, 1, {}};
    // The circle is handed over before the frame, and its log line is looked for after the frame
    // is shown.
    ASSERT_EQ(m_render.DrawCircle(&circle), ZT_OK);
    ASSERT_EQ(Show(w, 0x01080001, mono, 1), ZT_OK);
    bool bFound = false;
    for (const std::string& line : log.Lines()) {
        if (line.find("LX_DrawCircle OK!") == std::string::npos)
            continue;
        bFound = true;
        EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    }
    // Without this check the loop would also pass if no circle line had been logged at all.
    EXPECT_TRUE(bFound);
    m_x.DestroyWindow(w);
}

}  // namespace
