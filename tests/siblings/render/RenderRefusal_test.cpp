// Refusals of both render libraries: null and stale handles, bad windows (null, unknown, too
// large for an X id, destroyed before and during the display), formats and sizes they do not
// take; after each the handle still shows the next frame.
#include "Frames.h"

using namespace rendertest;

namespace {

// Gives the render libraries windows, handles, formats and sizes they must refuse, and checks the
// exact status of each refusal. The parameterised tests go through the common Renderer and follow
// a refusal with a good Display whose pixels are compared, to show that the handle survived. The
// remaining tests call the library entries directly, since they need control over the handle and
// the raw arguments. The set-up order they rely on is create, Init, AddSubPort, UpdateFrameData,
// Display; calls that break it are part of what is tested.
class RefusalTest : public ::testing::TestWithParam<Lib> {
  protected:
    XTestDisplay x;
};

TEST_P(RefusalTest, BadWindowsAnswerAStatusAndTheNextFrameShows) {
    ASSERT_TRUE(x.ok());
    auto r = MakeRenderer(GetParam());
    ASSERT_EQ(r->Open(Format::kRGB8), r->Ok());
    Window good = x.CreateWindow(32, 24);
    Window gone = x.CreateWindow(32, 24);
    // DestroyWindow syncs with the server, so the id is already dead when the cases use it.
    x.DestroyWindow(gone);
    std::vector<uint8_t> frame = MakeFrame(Format::kRGB8, 32, 24, Gradient);
    const std::vector<Rgb> want = Expected(Format::kRGB8, 32, 24, 32, 24, Gradient);

    // The window is good here, so the missing frame alone causes the refusal. The Update that
    // follows supplies one, which leaves the window as the only fault in the cases below.
    EXPECT_EQ(r->Show(good), r->EState()) << "no frame yet";
    ASSERT_EQ(r->Update(frame.data(), 32, 24), r->Ok());
    struct Case {
        const char* name;
        // Wide enough to carry a value beyond 32 bits, which one of the cases needs.
        uintptr_t nWindow;
        uint32_t nWant;
    };
    // X ids keep their top three bits clear. 0x1FFFFFF0 fits that range but names no window, while
    // the last two values contain the good id with extra bits set: masking those bits off would
    // draw into the good window where a refusal is due.
    const Case cases[] = {
        {"null window", 0, r->EParam()},
        {"unknown window", 0x1FFFFFF0u, r->EWindow()},
        {"destroyed window", gone, r->EWindow()},
        // Cut to 32 bits on the wire this would name the good window.
        {"above the X id range", (uintptr_t{1} << 32) | good, r->EWindow()},
        {"root window's parent bits", uintptr_t{0xE0000000u} | good, r->EWindow()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r->Show(c.nWindow), c.nWant) << c.name;
        // A good frame after each refusal shows that no error state stays behind in the handle.
        ASSERT_EQ(r->Display(frame.data(), 32, 24, good), r->Ok()) << "after " << c.name;
        EXPECT_EQ(Compare(x.ReadBack(good, 32, 24), want, 32), "") << "after " << c.name;
    }
    x.DestroyWindow(good);
}

// The caller's window goes away while the frame is being drawn (from inside the draw
// callback): the display answers a status, and the same handle shows the next frame elsewhere.
TEST_P(RefusalTest, WindowDestroyedDuringTheDisplay) {
    ASSERT_TRUE(x.ok());
    auto r = MakeRenderer(GetParam());
    ASSERT_EQ(r->Open(Format::kMono8), r->Ok());
    std::vector<uint8_t> frame = MakeFrame(Format::kMono8, 40, 30, Gradient);
    // The handle is made outside the loop, so it loses a window twice in each round: the victim
    // during a display and the next one after it.
    for (int nScale : {1, 2}) {
        Window victim = x.CreateWindow(40 * nScale, 30 * nScale);
        // The sync inside DestroyWindow means the window is really gone before the callback
        // returns to the library.
        r->onDraw = [&](Renderer&) { x.DestroyWindow(victim); };
        EXPECT_EQ(r->Display(frame.data(), 40, 30, victim), r->EWindow()) << "scale " << nScale;
        // Left in place, the callback would try to destroy the victim a second time during the
        // next display.
        r->onDraw = nullptr;
        Window next = x.CreateWindow(40 * nScale, 30 * nScale);
        // In mode 5 the bound window is gone: the handle binds to the next one.
        ASSERT_EQ(r->Display(frame.data(), 40, 30, next), r->Ok()) << "scale " << nScale;
        EXPECT_EQ(Compare(x.ReadBack(next, 40 * nScale, 30 * nScale),
                          Expected(Format::kMono8, 40, 30, 40u * nScale, 30u * nScale, Gradient),
                          40u * nScale),
                  "");
        x.DestroyWindow(next);
    }
}

INSTANTIATE_TEST_SUITE_P(Libs, RefusalTest, ::testing::Values(Lib::kZtr, Lib::kLx1, Lib::kLx5),
                         [](const ::testing::TestParamInfo<Lib>& info) {
                             return LibName(info.param);
                         });

// Every entry answers a handle that is null, never was one, or was destroyed.
TEST(RefusalHandles, NullUnknownAndDestroyedHandles) {
    ZtrLib& z = Ztr();
    LxLib& l = Lx();
    // Only the address matters: a valid, non-null pointer that neither library handed out.
    int nOther = 0;
    // No further handle of this library is made before the loop, as a new one might be given the
    // same value and make the dead handle live again.
    void* hDead = z.ZTR_CreateHandle();
    ASSERT_NE(hDead, nullptr);
    ASSERT_EQ(z.ZTR_DestroyHandle(hDead), ZTR_OK);
    void* hLxDead = l.LX_CreateHandle();
    ASSERT_NE(hLxDead, nullptr);
    ASSERT_EQ(l.LX_DestroyHandle(hLxDead), LX_OK);
    // Serves as rectangle, colour, centre and points alike; its values lie between 0 and 1 with
    // each minimum below its maximum, so they give no other ground for refusal.
    const float f4[4] = {0.1f, 0.2f, 0.1f, 0.2f};
    uint8_t data[4] = {};
    // No port was added and no frame given, yet the handle status is expected: the handle has to
    // be judged before state or parameters. The final destroy is also a second destroy for the
    // dead handle.
    for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&nOther), hDead}) {
        EXPECT_EQ(z.ZTR_Init(h, 1, 2, 1), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_AddSubPort(h, 0), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_DelSubPort(h, 0), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_SetCallBack(h, 0, 0, nullptr, nullptr), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_UpdateFrameData(h, data, 1, 1, 0), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_Display(h, 0, reinterpret_cast<void*>(1)), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_DrawRect(h, 0, f4, f4, 1), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_DrawCircle(h, 0, f4, 0.1f, 0.1f, f4, 1), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_DrawLines(h, 0, f4, 2, 0, f4, 1), ZTR_E_HANDLE);
        EXPECT_EQ(z.ZTR_DestroyHandle(h), ZTR_E_HANDLE);
    }
    for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&nOther), hLxDead}) {
        EXPECT_EQ(l.LX_Init(h, 0x2000, 1, 0), LX_E_HANDLE);
        EXPECT_EQ(l.LX_AddSubPort(h, 0, 0, 0), LX_E_HANDLE);
        EXPECT_EQ(l.LX_DelSubPort(h, 0), LX_E_HANDLE);
        EXPECT_EQ(l.LX_SetDisplayRect(h, 0, nullptr), LX_E_HANDLE);
        EXPECT_EQ(l.LX_SetCallBack(h, 0, 0, nullptr, nullptr), LX_E_HANDLE);
        EXPECT_EQ(l.LX_UpdateFrameData(h, data, 1, 1, 0), LX_E_HANDLE);
        EXPECT_EQ(l.LX_Display(h, 0, reinterpret_cast<void*>(1)), LX_E_HANDLE);
        EXPECT_EQ(l.LX_DrawRect(h, f4, f4, 1, 0, 1, 0), LX_E_HANDLE);
        EXPECT_EQ(l.LX_DrawCircle(h, f4, 0.1f, 0.1f, f4, 1, 0, 1), LX_E_HANDLE);
        EXPECT_EQ(l.LX_DrawLines(h, f4, 2, 0, f4, 1, 0, 1), LX_E_HANDLE);
        EXPECT_EQ(l.LX_DestroyHandle(h), LX_E_HANDLE);
    }
}

// Set-up refusals of the GDI library and its order of calls.
TEST(RefusalZtRender, FormatsModesPortsAndSizes) {
    XTestDisplay x;
    ASSERT_TRUE(x.ok());
    ZtrLib& z = Ztr();
    void* h = z.ZTR_CreateHandle();
    ASSERT_NE(h, nullptr);
    uint8_t pixel[3] = {};
    EXPECT_EQ(z.ZTR_UpdateFrameData(h, pixel, 1, 1, 0), ZTR_E_STATE) << "before Init";
    EXPECT_EQ(z.ZTR_AddSubPort(h, 0), ZTR_E_STATE) << "before Init";
    for (uint32_t nFormat : {0u, 2u, 5u, 0x2001u, 0x02300033u})
        EXPECT_EQ(z.ZTR_Init(h, nFormat, 2, 1), ZTR_E_FORMAT);
    // Format 1 is accepted further down, so here only the mode or the port count is wrong.
    EXPECT_EQ(z.ZTR_Init(h, 1, 1, 1), ZTR_E_PARAM) << "scale mode";
    EXPECT_EQ(z.ZTR_Init(h, 1, 2, 0), ZTR_E_PARAM) << "no ports";
    EXPECT_EQ(z.ZTR_Init(h, 1, 2, 17), ZTR_E_PARAM) << "too many ports";
    ASSERT_EQ(z.ZTR_Init(h, 1, 2, 1), ZTR_OK);
    EXPECT_EQ(z.ZTR_AddSubPort(h, 1), ZTR_E_PARAM) << "port beyond the count";
    // A port within the count but not yet added is a matter of state, whereas one beyond the count
    // is a bad parameter.
    EXPECT_EQ(z.ZTR_SetCallBack(h, 0, 0, nullptr, nullptr), ZTR_E_STATE) << "port not added";
    ASSERT_EQ(z.ZTR_AddSubPort(h, 0), ZTR_OK);
    // Needs the port added first, otherwise the state refusal above would be the answer.
    EXPECT_EQ(z.ZTR_SetCallBack(h, 0, 1, nullptr, nullptr), ZTR_E_PARAM) << "flags";
    EXPECT_EQ(z.ZTR_UpdateFrameData(h, nullptr, 1, 1, 0), ZTR_E_PARAM);
    EXPECT_EQ(z.ZTR_UpdateFrameData(h, pixel, 0, 1, 0), ZTR_E_PARAM);
    // The buffer has three bytes, so the width must be refused before any pixel is read.
    EXPECT_EQ(z.ZTR_UpdateFrameData(h, pixel, 16385, 1, 0), ZTR_E_SIZE);
    Window w = x.CreateWindow(8, 8);
    ASSERT_EQ(z.ZTR_UpdateFrameData(h, pixel, 1, 1, 0), ZTR_OK);
    EXPECT_EQ(z.ZTR_Display(h, 1, reinterpret_cast<void*>(w)), ZTR_E_PARAM)
        << "port beyond the count";
    ASSERT_EQ(z.ZTR_DelSubPort(h, 0), ZTR_OK);
    EXPECT_EQ(z.ZTR_Display(h, 0, reinterpret_cast<void*>(w)), ZTR_E_STATE) << "port taken away";
    ASSERT_EQ(z.ZTR_AddSubPort(h, 0), ZTR_OK);
    // The frame is not supplied again: it outlives the removal and return of the port.
    EXPECT_EQ(z.ZTR_Display(h, 0, reinterpret_cast<void*>(w)), ZTR_OK);
    EXPECT_EQ(z.ZTR_DestroyHandle(h), ZTR_OK);
    x.DestroyWindow(w);
}

// Set-up refusals of the second library: its format values (RGB16 and BGR16 apart), modes,
// the GL texture limit exactly, the bound window of mode 5.
TEST(RefusalLustrex, FormatsModesResolutionAndBoundWindow) {
    XTestDisplay x;
    ASSERT_TRUE(x.ok());
    LxLib& l = Lx();
    void* h = l.LX_CreateHandle();
    ASSERT_NE(h, nullptr);
    for (uint32_t nFormat : {0u, 1u, 3u, 0x2004u, 0x40001u, 0x02180014u})
        EXPECT_EQ(l.LX_Init(h, nFormat, 1, 0), 0x80050001u) << std::hex << nFormat;
    // The format is valid, so the mode is at fault; 1 and 5 are missing from the list because they
    // are accepted below.
    for (uint32_t nMode : {0u, 2u, 3u, 4u, 6u})
        EXPECT_EQ(l.LX_Init(h, 0x40000, nMode, 0), LX_E_PARAM) << nMode;
    ASSERT_EQ(l.LX_Init(h, 0x40000, 5, 0), LX_OK);
    ASSERT_EQ(l.LX_AddSubPort(h, 0, 0, 0), LX_OK);
    // The limit is asked of the library and not fixed here, since it can differ between machines.
    const uint32_t nMax = l.ZTSIM_LX_GetMaxTextureSize(h);
    ASSERT_GE(nMax, 1024u);
    // One buffer covers both the widest and the tallest frame at one byte a pixel: a limit of 1024
    // needs 1025 bytes.
    std::vector<uint8_t> line(nMax + 1, 0x80);
    EXPECT_EQ(l.LX_UpdateFrameData(h, line.data(), nMax + 1, 1, 0), 0x80050005u);
    EXPECT_EQ(l.LX_UpdateFrameData(h, line.data(), 1, nMax + 1, 0), 0x80050005u);
    EXPECT_EQ(l.LX_UpdateFrameData(h, line.data(), nMax, 1, 0), LX_OK)
        << "the limit itself is taken";
    EXPECT_EQ(l.LX_UpdateFrameData(h, nullptr, 1, 1, 0), LX_E_PARAM);

    Window first = x.CreateWindow(16, 16), second = x.CreateWindow(16, 16);
    // Shows the frame of the limit's width, which the refused null update did not discard, and
    // binds the handle to this window.
    ASSERT_EQ(l.LX_Display(h, 0, reinterpret_cast<void*>(first)), LX_OK);
    EXPECT_EQ(l.LX_Display(h, 0, reinterpret_cast<void*>(second)), LX_E_WINDOW)
        << "mode 5 keeps its window";
    // A second Init on the same handle changes the mode and ends the binding; the port and a frame
    // are then supplied anew.
    ASSERT_EQ(l.LX_Init(h, 0x40000, 1, 0), LX_OK);
    ASSERT_EQ(l.LX_AddSubPort(h, 0, 0, 0), LX_OK);
    ASSERT_EQ(l.LX_UpdateFrameData(h, line.data(), 4, 4, 0), LX_OK);
    EXPECT_EQ(l.LX_Display(h, 0, reinterpret_cast<void*>(first)), LX_OK);
    EXPECT_EQ(l.LX_Display(h, 0, reinterpret_cast<void*>(second)), LX_OK)
        << "mode 1 follows the window";
    EXPECT_EQ(l.LX_DestroyHandle(h), LX_OK);
    x.DestroyWindow(first);
    x.DestroyWindow(second);
}

}  // namespace
