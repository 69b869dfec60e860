// Frames of every format each library takes, shown in a real window and read back: solid and
// gradient, unscaled, stretched up and squeezed down.
#include <sstream>

#include "Frames.h"

using namespace rendertest;

namespace {

// Frame width and height, then window width and height.
struct Geometry {
    uint32_t fw, fh, ww, wh;
};
// Ratios whose reduced numerator is odd keep every sample clear of a texel edge.
const Geometry kGeometries[] = {
    {64, 48, 64, 48}, {48, 30, 80, 50}, {80, 50, 48, 30}, {1, 1, 17, 9}};

using Param = std::tuple<Lib, Format, int>;

class DisplayTest : public ::testing::TestWithParam<Param> {
  protected:
    // Each test gets a fresh fixture; the test body checks ok(), because a constructor cannot use
    // ASSERT.
    XTestDisplay x;
};

TEST_P(DisplayTest, ShowsEachPixelOfTheFrameStretchedOverTheWindow) {
    ASSERT_TRUE(x.ok());
    auto [lib, format, nGeometry] = GetParam();
    const Geometry& g = kGeometries[nGeometry];
    auto r = MakeRenderer(lib);
    // Only ZtRender gets here, with the two 16-bit formats, as the Lustrex renderer takes every
    // format. The case then checks that Open reports the library's own format error.
    if (!r->Takes(format)) {
        EXPECT_EQ(r->Open(format), lib == Lib::kZtr ? ZTR_E_FORMAT : LX_E_FORMAT);
        return;
    }
    ASSERT_EQ(r->Open(format), r->Ok());
    Window w = x.CreateWindow(static_cast<int>(g.ww), static_cast<int>(g.wh));
    // The solid frame shows wrong colours or channel order regardless of position; the gradient
    // also shows pixels taken from the wrong place.
    for (auto& [name, pattern] :
         std::vector<std::pair<const char*, Pattern>>{{"solid", Solid}, {"gradient", Gradient}}) {
        std::vector<uint8_t> frame = MakeFrame(format, g.fw, g.fh, pattern);
        ASSERT_EQ(r->Display(frame.data(), g.fw, g.fh, w), r->Ok()) << name;
        std::vector<Rgb> got = x.ReadBack(w, static_cast<int>(g.ww), static_cast<int>(g.wh));
        // The expected pixels come from SourceIndex: with 80 columns squeezed into 48, window
        // column 1 samples frame column 3 * 80 / 96 = 2.
        EXPECT_EQ(Compare(got, Expected(format, g.fw, g.fh, g.ww, g.wh, pattern), g.ww), "")
            << name;
    }
    x.DestroyWindow(w);
}

// The range indexes kGeometries, so its end must follow the size of that array. 3 libraries, 5
// formats and 4 geometries make 60 cases.
INSTANTIATE_TEST_SUITE_P(Formats, DisplayTest,
                         ::testing::Combine(::testing::Values(Lib::kZtr, Lib::kLx1, Lib::kLx5),
                                            ::testing::Values(Format::kMono8, Format::kRGB8,
                                                              Format::kBGR8, Format::kRGB16,
                                                              Format::kBGR16),
                                            ::testing::Range(0, 4)),
                         [](const ::testing::TestParamInfo<Param>& info) {
                             const Geometry& g = kGeometries[std::get<2>(info.param)];
                             std::ostringstream os;
                             // Test names may hold only letters, digits and underscores, hence
                             // LibName here instead of the renderer's Name(), which contains
                             // spaces.
                             os << LibName(std::get<0>(info.param)) << "_"
                                << FormatName(std::get<1>(info.param)) << "_" << g.fw << "x" << g.fh
                                << "_in_" << g.ww << "x" << g.wh;
                             return os.str();
                         });

// One handle, frames of changing size into windows of changing size: every frame is shown
// from its own pixels, never from what the handle showed before.
TEST(DisplaySequence, FramesAndWindowsOfChangingSize) {
    XTestDisplay x;
    ASSERT_TRUE(x.ok());
    for (Lib lib : {Lib::kZtr, Lib::kLx1}) {
        // One renderer serves all the steps, so anything it keeps from an earlier size would show
        // in a later one.
        auto r = MakeRenderer(lib);
        ASSERT_EQ(r->Open(Format::kRGB8), r->Ok());
        Window small = x.CreateWindow(40, 30), large = x.CreateWindow(72, 54);
        // Each step changes one thing: first the window grows, then the frame shrinks, then the
        // window shrinks back.
        const Geometry steps[] = {
            {40, 30, 40, 30}, {40, 30, 72, 54}, {30, 18, 72, 54}, {30, 18, 40, 30}};
        for (const Geometry& g : steps) {
            // The window width alone tells the two windows apart, so a new step must use 40x30 or
            // 72x54.
            Window w = g.ww == 40 ? small : large;
            std::vector<uint8_t> frame = MakeFrame(Format::kRGB8, g.fw, g.fh, Gradient);
            ASSERT_EQ(r->Display(frame.data(), g.fw, g.fh, w), r->Ok()) << LibName(lib);
            EXPECT_EQ(Compare(x.ReadBack(w, int(g.ww), int(g.wh)),
                              Expected(Format::kRGB8, g.fw, g.fh, g.ww, g.wh, Gradient), g.ww),
                      "")
                << LibName(lib) << " frame " << g.fw << "x" << g.fh << " in " << g.ww << "x"
                << g.wh;
        }
        x.DestroyWindow(small);
        x.DestroyWindow(large);
    }
}

}  // namespace
