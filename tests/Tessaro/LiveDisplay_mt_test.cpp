// The live display of a grabbing channel through the exports: the simulated GigE camera's
// moving pattern shown by the display thread in a window of a real X server, read back with
// XGetImage and compared with the frames the caller grabbed at the same time.
#include "Tessaro/GrabEndToEnd.h"

#include <Tessaro/ZtDisplayApi.h>

#include "kit/PollUntil.h"
#include "siblings/render/Frames.h"

namespace e2e_test {
namespace {

using rendertest::Format;
using rendertest::Rgb;

::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

constexpr uint32_t kFrameW = 64;
constexpr uint32_t kFrameH = 48;
constexpr uint32_t kWinW = 128;  // the frame is shown scaled to the window
constexpr uint32_t kWinH = 96;

// Frames the Ex callback saw, copied out of the receive thread.
struct FrameSink {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::vector<uint8_t>> frames;

    static void Callback(uint8_t* pData, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
        auto* self = static_cast<FrameSink*>(pUser);
        std::lock_guard<std::mutex> guard(self->lock);
        self->frames.emplace_back(pData, pData + pInfo->nFrameLen);
        self->cv.notify_all();
    }
    bool WaitFor(size_t nCount, std::vector<uint8_t>* pLast) {
        std::unique_lock<std::mutex> guard(lock);
        if (!cv.wait_for(guard, std::chrono::milliseconds(kFrameWaitMs),
                         [&] { return frames.size() >= nCount; }))
            return false;
        *pLast = frames[nCount - 1];
        return true;
    }
};

class LiveDisplay : public SimCameraTest {
  protected:
    rendertest::XTestDisplay m_x;
    FrameSink m_sink;
    size_t m_nCallbackFrames = 0;

    static void* Win(::Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

    // What the window shows for a Mono8 frame of the camera.
    static std::vector<Rgb> Expected(const std::vector<uint8_t>& frame) {
        return rendertest::Expected(Format::kMono8, kFrameW, kFrameH, kWinW, kWinH,
                                    [&frame](uint32_t x, uint32_t y) {
                                        const uint8_t v = frame[y * kFrameW + x];
                                        return Rgb{v, v, v};
                                    });
    }
    std::vector<Rgb> ReadBack(::Window w) { return m_x.ReadBack(w, kWinW, kWinH); }
    // The display thread shows the frame within the bound; the mismatch otherwise.
    std::string ShowsFrame(::Window w, const std::vector<uint8_t>& frame) {
        const std::vector<Rgb> want = Expected(frame);
        std::string strDiff;
        tessaro_test::PollUntil([&] {
            strDiff = rendertest::Compare(ReadBack(w), want, kWinW);
            return strDiff.empty();
        });
        return strDiff;
    }
    // One software trigger and the frame it gave, by the callback or by polling.
    uint32_t TriggerAndGrab(bool bCallback, std::vector<uint8_t>* pFrame) {
        EXPECT_EQ(ZT_TS_SetCommandValue(h, "TriggerSoftware"), ZT_OK);
        if (bCallback)
            return m_sink.WaitFor(++m_nCallbackFrames, pFrame) ? ZT_OK : ZT_E_NO_DATA;
        pFrame->assign(kFrameW * kFrameH, 0);
        ZT_TS_FRAME_INFO info;
        const uint32_t nStatus = Frame(*pFrame, info);
        if (nStatus == ZT_OK) {
            EXPECT_EQ(info.nFrameLen, kFrameW * kFrameH);
            EXPECT_EQ(info.enPixelType, kPixelMono8);
        }
        return nStatus;
    }
    uint32_t LendStatus(uint32_t nMs) {
        ZT_TS_FRAME_OUT out{};
        const uint32_t nStatus = ZT_TS_GetImageBuffer(h, &out, nMs);
        if (nStatus == ZT_OK) {
            EXPECT_EQ(ZT_TS_FreeImageBuffer(h, &out), ZT_OK);
        }
        return nStatus;
    }
};

// The window set before the grab starts or while it runs, the frames taken by polling or by a
// callback: each grabbed frame of the moving pattern is the one the window shows next.
TEST_F(LiveDisplay, DisplayThreadShowsEachGrabbedFrame) {
    ASSERT_TRUE(m_x.ok());
    struct Case {
        const char* name;
        bool bWindowBeforeStart;
        bool bCallback;
    };
    const Case cases[] = {
        {"window before start, polled", true, false},
        {"window while grabbing, polled", false, false},
        {"window before start, callback", true, true},
        {"window while grabbing, callback", false, true},
    };
    SetTriggerMode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::Window w = m_x.CreateWindow(kWinW, kWinH);
        m_nCallbackFrames = 0;
        m_sink.frames.clear();
        ASSERT_EQ(
            ZT_TS_RegisterImageCallBackEx(h, c.bCallback ? &FrameSink::Callback : nullptr, &m_sink),
            ZT_OK);
        if (c.bWindowBeforeStart) {
            ASSERT_EQ(ZT_TS_Display(h, Win(w)), ZT_OK);
        }
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        if (!c.bWindowBeforeStart) {
            ASSERT_EQ(ZT_TS_Display(h, Win(w)), ZT_OK);
        }
        if (!c.bCallback) {  // the receive thread owns the stream's buffers
            EXPECT_EQ(LendStatus(100), ZT_E_NOT_READY);
        }

        std::vector<uint8_t> first, second;
        ASSERT_EQ(TriggerAndGrab(c.bCallback, &first), ZT_OK);
        EXPECT_EQ(ShowsFrame(w, first), "");
        const std::vector<Rgb> firstShown = ReadBack(w);
        ASSERT_EQ(TriggerAndGrab(c.bCallback, &second), ZT_OK);
        EXPECT_EQ(ShowsFrame(w, second), "");
        EXPECT_NE(first, second) << "the pattern moves";
        EXPECT_NE(firstShown, ReadBack(w));

        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
        ASSERT_EQ(ZT_TS_RegisterImageCallBackEx(h, nullptr, nullptr), ZT_OK);
        m_x.DestroyWindow(w);
    }
}

// A null window is refused and the display goes on; closing the device clears the window, so
// that after a reopen frames are lent again.
TEST_F(LiveDisplay, NullWindowIsRefusedAndCloseClearsTheWindow) {
    ASSERT_TRUE(m_x.ok());
    SetTriggerMode(true);
    ::Window w = m_x.CreateWindow(kWinW, kWinH);
    EXPECT_EQ(ZT_TS_Display(nullptr, Win(w)), ZT_E_HANDLE);
    ASSERT_EQ(ZT_TS_Display(h, Win(w)), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    EXPECT_EQ(ZT_TS_Display(h, nullptr), ZT_E_INVALID_PARAM);
    std::vector<uint8_t> frame;
    ASSERT_EQ(TriggerAndGrab(false, &frame), ZT_OK);
    EXPECT_EQ(ShowsFrame(w, frame), "");

    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    EXPECT_EQ(ZT_TS_Display(h, Win(w)), ZT_E_BAD_STATE) << "not open";
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    SetTriggerMode(true);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    EXPECT_EQ(LendStatus(100), ZT_E_NO_DATA) << "no trigger yet, and no window";
    ASSERT_EQ(ZT_TS_SetCommandValue(h, "TriggerSoftware"), ZT_OK);
    EXPECT_EQ(LendStatus(kFrameWaitMs), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    m_x.DestroyWindow(w);
}

// The caller destroys the window while it is shown: that display ends with a log line, the
// grab goes on (frames are lent again), and a new window shows the stream again.
TEST_F(LiveDisplay, DestroyedWindowEndsTheDisplayAndTheGrabGoesOn) {
    ASSERT_TRUE(m_x.ok());
    SetTriggerMode(true);
    ::Window w = m_x.CreateWindow(kWinW, kWinH);
    ASSERT_EQ(ZT_TS_Display(h, Win(w)), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<uint8_t> frame;
    ASSERT_EQ(TriggerAndGrab(false, &frame), ZT_OK);
    EXPECT_EQ(ShowsFrame(w, frame), "");

    m_x.DestroyWindow(w);
    ASSERT_EQ(TriggerAndGrab(false, &frame), ZT_OK) << "the copy is still made";
    // Once the display thread found the window gone, the stream's frames are lent again.
    // The receive thread may still be in the wait it began with the window set, and take one
    // more frame: a few triggers.
    EXPECT_TRUE(tessaro_test::PollUntil([&] { return LendStatus(10) != ZT_E_NOT_READY; }));
    uint32_t nLent = ZT_E_NO_DATA;
    for (int i = 0; i < 3 && nLent == ZT_E_NO_DATA; ++i) {
        ASSERT_EQ(ZT_TS_SetCommandValue(h, "TriggerSoftware"), ZT_OK);
        nLent = LendStatus(1000);
    }
    EXPECT_EQ(nLent, ZT_OK);

    ::Window w2 = m_x.CreateWindow(kWinW, kWinH);
    ASSERT_EQ(ZT_TS_Display(h, Win(w2)), ZT_OK);
    ASSERT_EQ(TriggerAndGrab(false, &frame), ZT_OK);
    EXPECT_EQ(ShowsFrame(w2, frame), "");
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    m_x.DestroyWindow(w2);

    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    ASSERT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    h = nullptr;
    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);  // the log is complete now
    EXPECT_GE(CountOf(ReadLogs(), "cannot be drawn, display stopped!"), 1u);
    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);  // for the fixture's shut-down
}

}  // namespace
}  // namespace e2e_test
