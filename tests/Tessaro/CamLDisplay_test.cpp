// A Camera Link handle shows frames through its own display object, in a window of a real X
// server, read back with XGetImage. No line is needed: the handle of a record is enough.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Tessaro/Tessaro.h"
#include "siblings/render/Frames.h"

namespace {

// The window is exactly twice the frame in both directions, 40x30 against 80x60, so both have the
// ratio 4:3 and filling the window does not distort the picture.
constexpr uint32_t kFrameW = 40;
constexpr uint32_t kFrameH = 30;
constexpr uint32_t kWinW = 80;
constexpr uint32_t kWinH = 60;
constexpr uint32_t kRGB8 = 0x02180014;

TEST(CamLDisplay, FrameShowsThroughTheHandlesOwnDisplay) {
    rendertest::XTestDisplay x;
    ASSERT_TRUE(x.ok());
    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    ZT_TS_DEVICE_INFO record;
    std::memset(&record, 0, sizeof(record));
    // Just the transport type, model and serial number are filled in. The handle is created from
    // them and never opened.
    record.nTLayerType = ZT_TLAYER_CAML;
    std::strcpy(record.SpecialInfo.stCamLInfo.chModelName, "CL-DISPLAY");
    std::strcpy(record.SpecialInfo.stCamLInfo.chSerialNumber, "D001");
    void* hDevice = nullptr;
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, &record), ZT_OK);

    ::Window w = x.CreateWindow(kWinW, kWinH);
    std::vector<uint8_t> frame =
        rendertest::MakeFrame(rendertest::Format::kRGB8, kFrameW, kFrameH, rendertest::Gradient);
    ZT_TS_DISPLAY_FRAME_INFO_EX info{};
    info.nWidth = kFrameW;
    info.nHeight = kFrameH;
    info.enPixelType = kRGB8;
    // The info holds a bare pointer into the vector, so the vector must outlive the display call.
    info.pData = frame.data();
    info.nDataLen = static_cast<uint32_t>(frame.size());
    info.enRenderMode = 0;
    EXPECT_EQ(ZT_TS_DisplayOneFrameEx(hDevice, reinterpret_cast<void*>(uintptr_t(w)), &info),
              ZT_OK);
    // Waits until the server has worked off this connection's requests before the window is read
    // back.
    XSync(x.Get(), False);
    // The expected picture comes from the same gradient and sizes, drawn by the test kit instead
    // of the library.
    EXPECT_EQ(rendertest::Compare(x.ReadBack(w, kWinW, kWinH),
                                  rendertest::Expected(rendertest::Format::kRGB8, kFrameW, kFrameH,
                                                       kWinW, kWinH, rendertest::Gradient),
                                  kWinW),
              "");
    x.DestroyWindow(w);
    EXPECT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
    ZT_TS_Finalize();
}

}  // namespace
