// Both libraries against an X server of the test's own: one without MIT-SHM (the plain
// XPutImage path), and one that dies under a handle and comes back - the process lives on, the
// handle answers a status and then shows frames on the new server.
#include "Frames.h"

using namespace rendertest;

namespace {

// The root window of the server DISPLAY names; the test's connection is closed again so that
// only the libraries' connections see the server die.
Window RootOfCurrentServer() {
    Display* pDisplay = XOpenDisplay(nullptr);
    if (pDisplay == nullptr)
        return 0;
    Window root = DefaultRootWindow(pDisplay);
    XCloseDisplay(pDisplay);
    return root;
}

std::vector<Rgb> ReadRoot(int w, int h) {
    XTestDisplay x;
    return x.ok() ? x.ReadBack(DefaultRootWindow(x.Get()), w, h) : std::vector<Rgb>{};
}

TEST(RenderServer, WithoutSharedMemoryFramesStillShow) {
    PrivateXServer server({"-extension", "MIT-SHM"});
    ASSERT_TRUE(server.ok());
    for (Lib lib : {Lib::kZtr, Lib::kLx1}) {
        XTestDisplay x;
        ASSERT_TRUE(x.ok());
        auto r = MakeRenderer(lib);
        ASSERT_EQ(r->Open(Format::kBGR8), r->Ok()) << LibName(lib);
        Window w = x.CreateWindow(48, 30);
        std::vector<uint8_t> frame = MakeFrame(Format::kBGR8, 80, 50, Gradient);
        ASSERT_EQ(r->Display(frame.data(), 80, 50, w), r->Ok()) << LibName(lib);
        EXPECT_EQ(
            Compare(x.ReadBack(w, 48, 30), Expected(Format::kBGR8, 80, 50, 48, 30, Gradient), 48),
            "")
            << LibName(lib);
    }
}

TEST(RenderServer, ServerLostUnderAHandle) {
    PrivateXServer server({});
    ASSERT_TRUE(server.ok());
    for (Lib lib : {Lib::kZtr, Lib::kLx1}) {
        ASSERT_TRUE(server.ok());
        auto r = MakeRenderer(lib);
        ASSERT_EQ(r->Open(Format::kRGB8), r->Ok()) << LibName(lib);
        std::vector<uint8_t> frame = MakeFrame(Format::kRGB8, 32, 24, Gradient);
        Window root = RootOfCurrentServer();
        ASSERT_NE(root, 0u);
        // The root window is stretched over: 320x240 from 32x24.
        ASSERT_EQ(r->Display(frame.data(), 32, 24, root), r->Ok()) << LibName(lib);

        server.Stop();
        EXPECT_EQ(r->Show(root), r->EDisplay()) << LibName(lib) << ": the server is gone";
        EXPECT_EQ(r->Display(frame.data(), 32, 24, root), r->EDisplay())
            << LibName(lib) << ": still gone";

        ASSERT_TRUE(server.Restart());
        root = RootOfCurrentServer();
        ASSERT_NE(root, 0u);
        ASSERT_EQ(r->Display(frame.data(), 32, 24, root), r->Ok())
            << LibName(lib) << ": a server again";
        std::vector<Rgb> px = ReadRoot(320, 240);
        EXPECT_EQ(Compare(px, Expected(Format::kRGB8, 32, 24, 320, 240, Gradient), 320), "")
            << LibName(lib);
    }
}

}  // namespace
