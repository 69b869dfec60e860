// Frames and overlays shown through the display exports in windows of a real X server, with
// the real render libraries beside the library, read back with XGetImage.
#include "Tessaro/GrabEndToEnd.h"

#include <Tessaro/ZtDisplayApi.h>

#include "siblings/render/Frames.h"

namespace e2e_test {
namespace {

using rendertest::Format;
using rendertest::Rgb;

// The window is exactly twice the frame in each direction, so every test scales by two without
// changing the aspect ratio.
constexpr uint32_t kFrameW = 40;
constexpr uint32_t kFrameH = 30;
constexpr uint32_t kWinW = 80;
constexpr uint32_t kWinH = 60;

uint32_t PixelType(Format f) {
    // The enumerator's value is the index, so the order here has to follow the declaration of
    // Format, and a sixth format would read past the end of the table.
    static const uint32_t s_types[] = {0x01080001, 0x02180014, 0x02180015, 0x02300033, 0x0230004B};
    return s_types[static_cast<int>(f)];
}

class Display : public SimCameraTest {
  protected:
    // The test's own connection to the X server. The exports are handed nothing of it but window
    // ids.
    rendertest::XTestDisplay m_x;

    void SetUp() override {
        SimCameraTest::SetUp();
        rendertest::Lx();  // GL up once, its driver kept loaded for the leak report at exit
    }
    // Inside the fixture this method hides the X type of the same name, which is why the tests
    // write ::Window for the type. An X window is an integer id, so it is widened to pointer size
    // before it becomes the void* that the exports take.
    void* Window(Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }
    // Hands back the export's status unjudged, so that a test can expect a refusal as well as a
    // success. The length is the vector's own size, so the frame has to hold kFrameW by kFrameH
    // pixels of the format passed with it.
    uint32_t Show(::Window w, Format f, std::vector<uint8_t>& frame, uint32_t nMode) {
        ZT_TS_DISPLAY_FRAME_INFO_EX info{};
        info.nWidth = kFrameW;
        info.nHeight = kFrameH;
        info.enPixelType = PixelType(f);
        info.pData = frame.data();
        info.nDataLen = static_cast<uint32_t>(frame.size());
        info.enRenderMode = nMode;
        return ZT_TS_DisplayOneFrameEx(h, Window(w), &info);
    }
    std::vector<Rgb> ReadBack(::Window w) {
        // XSync returns once the server has processed the requests sent on this connection. False
        // keeps the queued events instead of discarding them.
        XSync(m_x.Get(), False);
        return m_x.ReadBack(w, kWinW, kWinH);
    }
};

// Every format the renderers take, in every render mode where it is taken, solid and graded,
// scaled up to the window.
TEST_F(Display, FramesOfEachFormatShowScaledInEveryMode) {
    ASSERT_TRUE(m_x.ok());
    ::Window w = m_x.CreateWindow(kWinW, kWinH);
    // One window serves all 30 combinations of mode, format and pattern, so each mode also has to
    // draw in a window that another mode has used before.
    for (uint32_t nMode : {0u, 1u, 2u}) {
        for (Format f :
             {Format::kMono8, Format::kRGB8, Format::kBGR8, Format::kRGB16, Format::kBGR16}) {
            for (const rendertest::Pattern& p : {rendertest::Pattern(rendertest::Solid),
                                                 rendertest::Pattern(rendertest::Gradient)}) {
                std::vector<uint8_t> frame = rendertest::MakeFrame(f, kFrameW, kFrameH, p);
                const uint32_t nStatus = Show(w, f, frame, nMode);
                const bool b16 = f == Format::kRGB16 || f == Format::kBGR16;
                // Mode 0 has no path for 16-bit channels. The refusal is the expected result
                // there, and with no new picture in the window the comparison is skipped.
                if (nMode == 0 && b16) {
                    EXPECT_EQ(nStatus, ZT_E_NOT_SUPPORTED) << rendertest::FormatName(f);
                    continue;
                }
                ASSERT_EQ(nStatus, ZT_OK) << rendertest::FormatName(f) << " mode " << nMode;
                // The expected picture is computed from format, sizes and pattern alone and not
                // from the mode, so all modes are held to the same result.
                EXPECT_EQ(rendertest::Compare(
                              ReadBack(w),
                              rendertest::Expected(f, kFrameW, kFrameH, kWinW, kWinH, p), kWinW),
                          "")
                    << rendertest::FormatName(f) << " mode " << nMode;
            }
        }
    }
    m_x.DestroyWindow(w);
}

// The obsolete call and the image-record call show the same frame.
TEST_F(Display, ObsoleteAndImageRecordCallsShowTheFrame) {
    ASSERT_TRUE(m_x.ok());
    ::Window w = m_x.CreateWindow(kWinW, kWinH);
    std::vector<uint8_t> frame =
        rendertest::MakeFrame(Format::kRGB8, kFrameW, kFrameH, rendertest::Gradient);
    // Computed once, since the obsolete call and all three modes of the image-record call must
    // give this same picture.
    const auto want =
        rendertest::Expected(Format::kRGB8, kFrameW, kFrameH, kWinW, kWinH, rendertest::Gradient);
    ZT_TS_DISPLAY_FRAME_INFO old{};
    // This record carries the window itself and is given no render mode, whereas the image-record
    // call takes both as arguments.
    old.hWnd = Window(w);
    old.pData = frame.data();
    old.nDataLen = static_cast<uint32_t>(frame.size());
    old.nWidth = kFrameW;
    old.nHeight = kFrameH;
    old.enPixelType = PixelType(Format::kRGB8);
    ASSERT_EQ(ZT_TS_DisplayOneFrame(h, &old), ZT_OK);
    EXPECT_EQ(rendertest::Compare(ReadBack(w), want, kWinW), "");
    ZT_TS_IMAGE image{};
    image.nWidth = kFrameW;
    image.nHeight = kFrameH;
    image.enPixelType = PixelType(Format::kRGB8);
    image.pImageBuf = frame.data();
    image.nImageLen = frame.size();
    for (uint32_t nMode : {0u, 1u, 2u}) {
        ASSERT_EQ(ZT_TS_DisplayOneFrameEx2(h, Window(w), &image, nMode), ZT_OK) << nMode;
        EXPECT_EQ(rendertest::Compare(ReadBack(w), want, kWinW), "") << nMode;
    }
    m_x.DestroyWindow(w);
}

// A rectangle, a circle and lines land on the next frame shown and are gone from the one after.
TEST_F(Display, OverlaysShowOnOneFrameOnly) {
    ASSERT_TRUE(m_x.ok());
    ::Window w = m_x.CreateWindow(kWinW, kWinH);
    // A black frame, so whatever colour is read back can only come from the shapes.
    std::vector<uint8_t> frame(kFrameW * kFrameH, 0);
    const auto black = rendertest::Expected(Format::kMono8, kFrameW, kFrameH, kWinW, kWinH,
                                            [](uint32_t, uint32_t) {
                                                return Rgb{0, 0, 0};
                                            });
    for (uint32_t nMode : {0u, 1u, 2u}) {
        // Built constant: the library adjusts its own copy.
        const ZT_TS_RECT_INFO rect{0.0f, 1.0f, 0.0f, 1.0f, {1, 0, 0, 1}, {}, 1, {}};
        // The circle spans 0.25 to 0.75 of the image, clear of the rectangle on the border. The
        // three shapes have one pure colour each, so their pixels can be counted apart.
        const ZT_TS_CIRCLE_INFO circle{{0.5f, 0.5f}, {}, 0.25f, 0.25f, {0, 1, 0, 1}, {}, 1, {}};
        // Runs from the middle of the left edge to the middle of the right one, 80 pixels in the
        // window, which leaves ample room above the 20 blue pixels asked for below.
        const ZT_TS_LINES_INFO lines{{0.0f, 0.5f}, {}, {1.0f, 0.5f}, {}, {0, 0, 1, 1}, {}, 2, {}};
        ASSERT_EQ(ZT_TS_DrawRect(h, const_cast<ZT_TS_RECT_INFO*>(&rect)), ZT_OK);
        ASSERT_EQ(ZT_TS_DrawCircle(h, const_cast<ZT_TS_CIRCLE_INFO*>(&circle)), ZT_OK);
        ASSERT_EQ(ZT_TS_DrawLines(h, const_cast<ZT_TS_LINES_INFO*>(&lines)), ZT_OK);
        // Moving a shape in from the border would change just such values, 0 and 1, so they show
        // that the caller's records were left as built.
        EXPECT_EQ(rect.fFirstMin, 0.0f);
        EXPECT_EQ(lines.stEndPoint.fX, 1.0f);
        ASSERT_EQ(Show(w, Format::kMono8, frame, nMode), ZT_OK);
        const std::vector<Rgb> drawn = ReadBack(w);
        // Has to stop the test on a mismatch, because fixed positions in drawn are indexed below.
        ASSERT_EQ(drawn.size(), black.size());
        auto count = [&drawn](auto pred) {
            size_t n = 0;
            for (const Rgb& c : drawn)
                n += pred(c) ? 1 : 0;
            return n;
        };
        // The wide limits on the channels let blended edge pixels count too. The border of an 80
        // by 60 window has roughly 280 pixels, so 100 leaves room for those that blend too far.
        EXPECT_GT(count([](const Rgb& c) { return c.r > 128 && c.g < 64 && c.b < 64; }), 100u)
            << "mode " << nMode;
        EXPECT_GT(count([](const Rgb& c) { return c.g > 128 && c.r < 64 && c.b < 64; }), 20u)
            << "mode " << nMode;
        EXPECT_GT(count([](const Rgb& c) { return c.b > 128 && c.r < 64 && c.g < 64; }), 20u)
            << "mode " << nMode;
        // Near the left edge of the window, the rectangle's border at the very inset of 0.
        EXPECT_EQ(drawn[(kWinH / 4) * kWinW + 0].r > 128 || drawn[(kWinH / 4) * kWinW + 1].r > 128,
                  true)
            << "mode " << nMode;
        // No shape is drawn between the two calls, so the picture must be plain black again. This
        // also means the next mode starts without leftovers.
        ASSERT_EQ(Show(w, Format::kMono8, frame, nMode), ZT_OK);
        EXPECT_EQ(rendertest::Compare(ReadBack(w), black, kWinW), "") << "mode " << nMode;
    }
    m_x.DestroyWindow(w);
}

TEST_F(Display, RefusalsAnswerBeforeAnythingIsShown) {
    ASSERT_TRUE(m_x.ok());
    ::Window w = m_x.CreateWindow(kWinW, kWinH);
    std::vector<uint8_t> frame(kFrameW * kFrameH, 7);
    // A record that is accepted as it stands, as the end of the test shows. Each case spoils one
    // thing in it, so the status can be put down to that one thing.
    ZT_TS_DISPLAY_FRAME_INFO_EX info{
        kFrameW, kFrameH, 0x01080001, 0, frame.data(), static_cast<uint32_t>(frame.size()), 0, {}};
    struct Case {
        const char* name;
        void* hWnd;
        std::function<void(ZT_TS_DISPLAY_FRAME_INFO_EX&)> change;
        uint32_t nWant;
    };
    const Case cases[] = {
        {"null window", nullptr, [](ZT_TS_DISPLAY_FRAME_INFO_EX&) {}, ZT_E_INVALID_PARAM},
        {"null data", Window(w), [](ZT_TS_DISPLAY_FRAME_INFO_EX& i) { i.pData = nullptr; },
         ZT_E_INVALID_PARAM},
        {"zero length", Window(w), [](ZT_TS_DISPLAY_FRAME_INFO_EX& i) { i.nDataLen = 0; },
         ZT_E_INVALID_PARAM},
        {"short length", Window(w), [](ZT_TS_DISPLAY_FRAME_INFO_EX& i) { i.nDataLen -= 1; },
         ZT_E_INVALID_PARAM},
        {"render mode 3", Window(w), [](ZT_TS_DISPLAY_FRAME_INFO_EX& i) { i.enRenderMode = 3; },
         ZT_E_INVALID_PARAM},
        {"unknown format", Window(w),
         [](ZT_TS_DISPLAY_FRAME_INFO_EX& i) { i.enPixelType = 0x12345678; }, ZT_E_NOT_SUPPORTED},
        {"window that is no window", reinterpret_cast<void*>(uintptr_t{0x1fffffff}),
         [](ZT_TS_DISPLAY_FRAME_INFO_EX&) {}, ZT_E_UNKNOWN},
    };
    for (const Case& c : cases) {
        // Each case works on a copy, so no change carries over to the next case or to the later
        // uses of info.
        ZT_TS_DISPLAY_FRAME_INFO_EX changed = info;
        c.change(changed);
        EXPECT_EQ(ZT_TS_DisplayOneFrameEx(h, c.hWnd, &changed), c.nWant) << c.name;
    }
    EXPECT_EQ(ZT_TS_DisplayOneFrameEx(nullptr, Window(w), &info), ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_DisplayOneFrameEx(h, Window(w), nullptr), ZT_E_INVALID_PARAM);
    // Window, data and format are good here; only the length of 0 is wrong.
    ZT_TS_DISPLAY_FRAME_INFO old{Window(w), frame.data(), 0, kFrameW, kFrameH, 0x01080001, 0, {}};
    EXPECT_EQ(ZT_TS_DisplayOneFrame(h, &old), ZT_E_INVALID_PARAM);

    // Above the GL texture limit the OpenGL modes refuse; a length beyond 32 bits in mode 0.
    const uint32_t nHuge = 1u << 15;
    // 32768 by 2 pixels of one byte make 65536 bytes, the right length for the record, so only the
    // width is left to refuse. The test relies on a driver whose texture limit is below 32768.
    std::vector<uint8_t> wide(static_cast<size_t>(nHuge) * 2, 1);
    ZT_TS_DISPLAY_FRAME_INFO_EX tooWide{
        nHuge, 2, 0x01080001, 0, wide.data(), static_cast<uint32_t>(wide.size()), 1, {}};
    EXPECT_EQ(ZT_TS_DisplayOneFrameEx(h, Window(w), &tooWide), ZT_E_NOT_SUPPORTED);
    // 5 << 30 is 5368709120. Cut to 32 bits it would be 1073741824, still more than the 1200 bytes
    // the frame needs, so a truncated length would pass unnoticed. The buffer really holds 1200
    // bytes, so the refusal must come before the data is read.
    ZT_TS_IMAGE big{kFrameW, kFrameH, 0x01080001, 0, frame.data(), 0, 5ull << 30, {}};
    EXPECT_EQ(ZT_TS_DisplayOneFrameEx2(h, Window(w), &big, 0), ZT_E_SIZE_LIMIT);

    // Shapes: a line width of 3, a coordinate of 1.1, a circle beyond the image, a flat rectangle.
    ZT_TS_RECT_INFO rect{0.1f, 0.5f, 0.1f, 0.5f, {1, 1, 1, 1}, {}, 3, {}};
    EXPECT_EQ(ZT_TS_DrawRect(h, &rect), ZT_E_INVALID_PARAM);
    // The field refused before is put right first, so each refusal has a single cause.
    rect.nLineWidth = 1;
    rect.fFirstMax = 1.1f;
    EXPECT_EQ(ZT_TS_DrawRect(h, &rect), ZT_E_INVALID_PARAM);
    // Both limits are now 0.1, which leaves the rectangle no width.
    rect.fFirstMax = rect.fFirstMin;
    EXPECT_EQ(ZT_TS_DrawRect(h, &rect), ZT_E_INVALID_PARAM);
    rect.fFirstMax = 0.5f;
    rect.stColor.fG = 1.5f;
    EXPECT_EQ(ZT_TS_DrawRect(h, &rect), ZT_E_INVALID_PARAM);
    // 0.5 + 0.6 is 1.1 and 0.5 - 0.6 is -0.1, so the first radius leaves the image on both sides,
    // while the second, 0.1, stays inside.
    ZT_TS_CIRCLE_INFO circle{{0.5f, 0.5f}, {}, 0.6f, 0.1f, {1, 1, 1, 1}, {}, 1, {}};
    EXPECT_EQ(ZT_TS_DrawCircle(h, &circle), ZT_E_INVALID_PARAM);
    ZT_TS_LINES_INFO lines{{0.0f, 1.1f}, {}, {1.0f, 0.5f}, {}, {1, 1, 1, 1}, {}, 1, {}};
    EXPECT_EQ(ZT_TS_DrawLines(h, &lines), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_DrawLines(h, nullptr), ZT_E_INVALID_PARAM);
    // The rectangle still has its bad green of 1.5, so this also shows that the handle is checked
    // before the shape.
    EXPECT_EQ(ZT_TS_DrawRect(nullptr, &rect), ZT_E_HANDLE);

    // Nothing refused was stored: the next frame is plain.
    ASSERT_EQ(ZT_TS_DisplayOneFrameEx(h, Window(w), &info), ZT_OK);
    // Grey 7 is the plain frame. The refused shapes were white or nearly so and would stand out
    // against it.
    const auto want = rendertest::Expected(Format::kMono8, kFrameW, kFrameH, kWinW, kWinH,
                                           [](uint32_t, uint32_t) {
                                               return Rgb{7, 7, 7};
                                           });
    EXPECT_EQ(rendertest::Compare(ReadBack(w), want, kWinW), "");
    m_x.DestroyWindow(w);
}

// A window destroyed under the display answers a status; the next window shows again.
TEST_F(Display, DestroyedWindowAnswersAStatus) {
    ASSERT_TRUE(m_x.ok());
    std::vector<uint8_t> frame =
        rendertest::MakeFrame(Format::kBGR8, kFrameW, kFrameH, rendertest::Solid);
    for (uint32_t nMode : {0u, 1u, 2u}) {
        ::Window w = m_x.CreateWindow(kWinW, kWinH);
        // Shown once while the window exists, so the mode has already drawn there when the window
        // goes.
        ASSERT_EQ(Show(w, Format::kBGR8, frame, nMode), ZT_OK);
        m_x.DestroyWindow(w);
        // The same status as for an id that never was a window.
        EXPECT_EQ(Show(w, Format::kBGR8, frame, nMode), ZT_E_UNKNOWN) << nMode;
        ::Window w2 = m_x.CreateWindow(kWinW, kWinH);
        // The same camera handle goes on in the same mode, so the failure must not outlast the
        // window that caused it.
        ASSERT_EQ(Show(w2, Format::kBGR8, frame, nMode), ZT_OK) << nMode;
        EXPECT_EQ(rendertest::Compare(ReadBack(w2),
                                      rendertest::Expected(Format::kBGR8, kFrameW, kFrameH, kWinW,
                                                           kWinH, rendertest::Solid),
                                      kWinW),
                  "");
        m_x.DestroyWindow(w2);
    }
}

}  // namespace
}  // namespace e2e_test
