// Overlays asked for inside the draw callback appear over exactly that frame, in both libraries
// and every mode; the draw entries refuse bad shapes and calls from outside the callback.
#include <math.h>

#include <limits>

#include "Frames.h"

using namespace rendertest;

namespace {

// Draws rectangles, circles and lines from a renderer's draw callback and checks the pixels read
// back from an X window. Each test opens a renderer, sets onDraw and calls Display, which runs the
// callback; the statuses the draw calls answer are checked as well as the window's contents.
// Coordinates are fractions from 0 to 1, which Px turns into pixel indices, so the same numbers
// serve windows of different sizes. A shape lasts for the one frame whose callback asked for it,
// and a draw call made before Display is refused.
constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kGreen[4] = {0, 1, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};
constexpr Rgb kBlack{0, 0, 0};

// Scaling by the size minus one puts 0 on the first pixel and 1 on the last, so a fraction in that
// range gives a valid index. Halves round away from zero: 0.5 across 80 pixels is 39.5 and becomes
// column 40.
int Px(float f, int nSize) {
    return static_cast<int>(lroundf(f * static_cast<float>(nSize - 1)));
}

// The colour at the pixel a relative point lands on, or at one of its neighbours (GL and the
// software painter may differ by a pixel on slanted edges).
bool ColourNear(const std::vector<Rgb>& px, int w, int h, float fx, float fy, Rgb c) {
    int cx = Px(fx, w), cy = Px(fy, h);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int x = cx + dx, y = cy + dy;
            // Neighbours off the window are skipped, because an x of -1 would otherwise index the
            // end of the row above. Only the position has slack; the colour must match exactly.
            if (x >= 0 && y >= 0 && x < w && y < h && px[static_cast<size_t>(y * w + x)] == c)
                return true;
        }
    return false;
}

class OverlayTest : public ::testing::TestWithParam<std::tuple<Lib, int>> {
  protected:
    XTestDisplay x;
};

// A rectangle, a circle and a line set over one black frame, in a window of the frame's size
// and in a larger one; the next frame shows none of them.
TEST_P(OverlayTest, ShapesShowOnTheFrameTheyWereDrawnForOnly) {
    ASSERT_TRUE(x.ok());
    auto [lib, nScale] = GetParam();
    // The frame stays 80x60 while the window is 80x60 or 160x120, so scale 2 also covers a
    // stretched frame with shapes on it.
    const uint32_t fw = 80, fh = 60, ww = fw * static_cast<uint32_t>(nScale),
                   wh = fh * static_cast<uint32_t>(nScale);
    auto r = MakeRenderer(lib);
    ASSERT_EQ(r->Open(Format::kRGB8), r->Ok());
    Window w = x.CreateWindow(int(ww), int(wh));
    std::vector<uint8_t> black =
        MakeFrame(Format::kRGB8, fw, fh, [](uint32_t, uint32_t) { return kBlack; });

    // The order is left, right, top, bottom: the checks below look for the left edge at x 0.25 and
    // the top edge at y 0.2.
    const float rect[4] = {0.25f, 0.75f, 0.2f, 0.8f};
    const float centre[2] = {0.5f, 0.5f};
    const float p0[2] = {0.1f, 0.9f}, p1[2] = {0.9f, 0.9f};
    const float* points[2] = {p0, p1};
    uint32_t nRects = 0, nCircles = 0, nLines = 0;
    // The callback only stores the statuses; they are checked once Display has returned.
    r->onDraw = [&](Renderer& rr) {
        nRects = rr.Rect(rect, kRed, 1);
        nCircles = rr.Circle(centre, 0.1f, 0.1f, kGreen, 2);
        nLines = rr.Lines(points, 2, kBlue, 1);
    };
    ASSERT_EQ(r->Display(black.data(), fw, fh, w), r->Ok());
    EXPECT_EQ(nRects, r->Ok());
    EXPECT_EQ(nCircles, r->Ok());
    EXPECT_EQ(nLines, r->Ok());
    std::vector<Rgb> px = x.ReadBack(w, int(ww), int(wh));
    const int W = int(ww), H = int(wh);
    EXPECT_TRUE(ColourNear(px, W, H, 0.5f, 0.2f, Rgb{255, 0, 0})) << "top edge of the rectangle";
    EXPECT_TRUE(ColourNear(px, W, H, 0.25f, 0.5f, Rgb{255, 0, 0})) << "left edge of the rectangle";
    // The centre at 0.5 plus the radius of 0.1 gives 0.6, which is column 47 in the 80 pixel
    // window.
    EXPECT_TRUE(ColourNear(px, W, H, 0.6f, 0.5f, Rgb{0, 255, 0})) << "right of the circle";
    EXPECT_TRUE(ColourNear(px, W, H, 0.5f, 0.9f, Rgb{0, 0, 255})) << "middle of the line";
    EXPECT_TRUE(ColourNear(px, W, H, 0.9f, 0.9f, Rgb{0, 0, 255})) << "end of the line";
    // Shapes are outlines, so the circle's centre keeps the frame's black although the rectangle
    // surrounds it too. At scale 1 this is column 40, row 30, index 30 * 80 + 40 = 2440.
    EXPECT_EQ(px[static_cast<size_t>(Px(0.5f, H) * W + Px(0.5f, W))], kBlack)
        << "inside the circle";
    EXPECT_EQ(px[static_cast<size_t>(Px(0.05f, H) * W + Px(0.05f, W))], kBlack)
        << "outside every shape";

    // Handle, window and frame stay the same and only the callback goes, so any colour left over
    // would come from the earlier overlay.
    r->onDraw = nullptr;
    ASSERT_EQ(r->Display(black.data(), fw, fh, w), r->Ok());
    px = x.ReadBack(w, W, H);
    EXPECT_EQ(Compare(px, std::vector<Rgb>(px.size(), kBlack), ww), "")
        << "the next frame is clean";
    x.DestroyWindow(w);
}

// Three library modes times two scales give six runs.
INSTANTIATE_TEST_SUITE_P(Libs, OverlayTest,
                         ::testing::Combine(::testing::Values(Lib::kZtr, Lib::kLx1, Lib::kLx5),
                                            ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<Lib, int>>& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, and they must be unique, hence both parameters.
                             return std::string(LibName(std::get<0>(info.param))) + "_scale" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Half-covering colour mixes with the frame underneath.
TEST(OverlayBlend, AlphaMixesWithTheFrame) {
    XTestDisplay x;
    ASSERT_TRUE(x.ok());
    for (Lib lib : {Lib::kZtr, Lib::kLx1}) {
        auto r = MakeRenderer(lib);
        ASSERT_EQ(r->Open(Format::kRGB8), r->Ok());
        Window w = x.CreateWindow(50, 50);
        std::vector<uint8_t> grey = MakeFrame(Format::kRGB8, 50, 50, [](uint32_t, uint32_t) {
            return Rgb{100, 100, 100};
        });
        const float rect[4] = {0.2f, 0.8f, 0.2f, 0.8f};
        const float halfWhite[4] = {1, 1, 1, 0.5f};
        r->onDraw = [&](Renderer& rr) { EXPECT_EQ(rr.Rect(rect, halfWhite, 1), rr.Ok()); };
        ASSERT_EQ(r->Display(grey.data(), 50, 50, w), r->Ok());
        std::vector<Rgb> px = x.ReadBack(w, 50, 50);
        // Column 25 of row 10 (0.2 * 49 = 9.8), a point on the top edge well away from the
        // corners.
        Rgb edge = px[static_cast<size_t>(Px(0.2f, 50) * 50 + 25)];
        // Half of 255 plus half of 100 is 177.5; the tolerance of 2 leaves room for each library's
        // rounding.
        EXPECT_NEAR(edge.r, 178, 2) << LibName(lib);
        EXPECT_EQ(edge.r, edge.b) << LibName(lib);
        x.DestroyWindow(w);
    }
}

// Bad shapes inside the callback, and any shape outside it, answer a status and draw nothing.
TEST(OverlayRefusals, BadShapesAndCallsOutsideTheCallback) {
    XTestDisplay x;
    ASSERT_TRUE(x.ok());
    const float good[4] = {0.1f, 0.9f, 0.1f, 0.9f};
    // Comparisons with NaN are false, so a range check written as "below 0 or above 1" would let
    // it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float centre[2] = {0.5f, 0.5f};
    const float p0[2] = {0.1f, 0.1f}, pOut[2] = {1.5f, 0.1f};
    // Both entries are the same valid point; the list is used with a count of 1, so the count
    // alone is at fault.
    const float* goodLine[2] = {p0, p0};
    const float* badLine[2] = {p0, pOut};
    const float* nullPoint[2] = {p0, nullptr};
    const float badColour[4] = {0, 1.2f, 0, 1};
    struct Case {
        const char* name;
        std::function<uint32_t(Renderer&)> call;
    };
    // Each case spoils one argument and keeps the others valid, so the status can be traced to
    // that argument. The lambdas refer to the arrays above, which must outlive the loop below.
    const std::vector<Case> cases = {
        {"rect above 1",
         [&](Renderer& r) {
             const float v[4] = {0.1f, 1.1f, 0.1f, 0.9f};
             return r.Rect(v, kRed, 1);
         }},
        {"rect min above max",
         [&](Renderer& r) {
             const float v[4] = {0.8f, 0.2f, 0.1f, 0.9f};
             return r.Rect(v, kRed, 1);
         }},
        {"rect NaN",
         [&](Renderer& r) {
             const float v[4] = {nan, 0.5f, 0.1f, 0.9f};
             return r.Rect(v, kRed, 1);
         }},
        {"rect null", [&](Renderer& r) { return r.Rect(nullptr, kRed, 1); }},
        {"line width 0", [&](Renderer& r) { return r.Rect(good, kRed, 0); }},
        {"line width 3", [&](Renderer& r) { return r.Rect(good, kRed, 3); }},
        {"colour above 1", [&](Renderer& r) { return r.Rect(good, badColour, 1); }},
        {"colour null", [&](Renderer& r) { return r.Rect(good, nullptr, 1); }},
        {"circle radius above 1",
         [&](Renderer& r) { return r.Circle(centre, 1.5f, 0.1f, kRed, 1); }},
        {"circle null centre", [&](Renderer& r) { return r.Circle(nullptr, 0.1f, 0.1f, kRed, 1); }},
        {"lines point outside", [&](Renderer& r) { return r.Lines(badLine, 2, kRed, 1); }},
        {"lines null point", [&](Renderer& r) { return r.Lines(nullPoint, 2, kRed, 1); }},
        {"lines one point", [&](Renderer& r) { return r.Lines(goodLine, 1, kRed, 1); }},
        {"lines null list", [&](Renderer& r) { return r.Lines(nullptr, 2, kRed, 1); }},
    };
    for (Lib lib : {Lib::kZtr, Lib::kLx1}) {
        auto r = MakeRenderer(lib);
        ASSERT_EQ(r->Open(Format::kMono8), r->Ok());
        // The arguments are good and only the moment is wrong, which is why this expects the state
        // status and not the parameter one.
        EXPECT_EQ(r->Rect(good, kRed, 1), r->EState()) << LibName(lib) << ": outside the callback";
        Window w = x.CreateWindow(40, 40);
        std::vector<uint8_t> black(40 * 40, 0);
        std::vector<std::pair<const char*, uint32_t>> got;
        // All cases run within a single Display, so one refusal must not stop the following calls
        // from being judged on their own arguments.
        r->onDraw = [&](Renderer& rr) {
            for (const Case& c : cases)
                got.emplace_back(c.name, c.call(rr));
        };
        ASSERT_EQ(r->Display(black.data(), 40, 40, w), r->Ok());
        for (auto& [name, nRet] : got)
            EXPECT_EQ(nRet, r->EParam()) << LibName(lib) << ": " << name;
        std::vector<Rgb> px = x.ReadBack(w, 40, 40);
        EXPECT_EQ(Compare(px, std::vector<Rgb>(px.size(), kBlack), 40), "")
            << LibName(lib) << ": nothing drawn";
        x.DestroyWindow(w);
    }
}

}  // namespace
