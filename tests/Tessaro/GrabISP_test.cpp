// Image-signal processing through the exports on the simulated GigE Vision camera's handle:
// the switch and the configuration while grabbing, frames through the configured steps.
#include "Tessaro/GrabEndToEnd.h"

namespace e2e_test {
namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr size_t kBytes = size_t(kWidth) * kHeight;

// The Mono8 image of w x h upside down, or each row mirrored.
std::vector<uint8_t> Flipped(const uint8_t* p, uint32_t w, uint32_t ht, bool bVertical) {
    // With rows 1 2 and 3 4, bVertical gives 3 4 and 1 2, otherwise 2 1 and 4 3. The tests compare
    // the library's output with this, so it must not call the library itself.
    std::vector<uint8_t> v(size_t(w) * ht);
    for (uint32_t y = 0; y < ht; ++y)
        for (uint32_t x = 0; x < w; ++x)
            v[size_t(y) * w + x] =
                bVertical ? p[size_t(ht - 1 - y) * w + x] : p[size_t(y) * w + (w - 1 - x)];
    return v;
}

// Describes both sides of a call: an input with its size, type and valid length nLen, an output
// with zeros for these and only the buffer and its capacity nSize. The result points into p, so
// the vector behind it must neither be resized nor die before the call.
ZT_TS_IMAGE Image(uint8_t* p, uint32_t w, uint32_t ht, uint32_t type, uint64_t nLen,
                  uint64_t nSize) {
    ZT_TS_IMAGE im;
    std::memset(&im, 0, sizeof(im));
    im.nWidth = w;
    im.nHeight = ht;
    im.enPixelType = type;
    im.pImageBuf = p;
    im.nImageBufSize = nSize;
    im.nImageLen = nLen;
    return im;
}

class GrabISP : public SimCameraTest {
  protected:
    // Must stay ahead of the two paths: members are initialised in order of declaration, and both
    // initialisers write their file through dir.
    tessaro_test::TempDir dir;
    std::string vertical = dir.Write("vertical.cfg", "version 1\nflip vertical\n");
    std::string horizontal = dir.Write("horizontal.cfg", "version 1\nflip horizontal\n");

    // One Mono8 frame of the camera.
    std::vector<uint8_t> Grabbed() {
        std::vector<uint8_t> data(kBytes);
        ZT_TS_FRAME_INFO info;
        EXPECT_EQ(Frame(data, info), ZT_OK);
        EXPECT_EQ(info.enPixelType, kPixelMono8);
        return data;
    }
    // Runs in through ZT_TS_ISPProcess and leaves the picture in out and its description in *pOut.
    // out is filled with 0xEE first so that bytes the call does not write show up in a comparison,
    // and the description starts with zero size and type, so other values found there afterwards
    // were set by the call. *pOut points into out.
    uint32_t Process(std::vector<uint8_t>& in, uint32_t w, uint32_t ht, std::vector<uint8_t>& out,
                     ZT_TS_IMAGE* pOut) {
        ZT_TS_IMAGE stIn = Image(in.data(), w, ht, kPixelMono8, size_t(w) * ht, in.size());
        out.assign(size_t(w) * ht, 0xEE);
        *pOut = Image(out.data(), 0, 0, 0, 0, out.size());
        return ZT_TS_ISPProcess(h, &stIn, pOut);
    }
};

TEST_F(GrabISP, RefusesBadArgumentsAndAMissingConfiguration) {
    std::vector<uint8_t> in(kBytes, 1), out;
    ZT_TS_IMAGE stOut;
    EXPECT_EQ(Process(in, kWidth, kHeight, out, &stOut), ZT_E_BAD_STATE);  // no configuration yet
    ZT_TS_IMAGE stIn = Image(nullptr, kWidth, kHeight, kPixelMono8, kBytes, kBytes);
    EXPECT_EQ(ZT_TS_ISPProcess(h, &stIn, &stOut), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_ISPProcess(h, nullptr, &stOut), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_ISPProcess(h, &stIn, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SetISPConfig(h, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SetISPConfig(h, ""), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SetISPConfig(nullptr, vertical.c_str()), ZT_E_HANDLE);
    EXPECT_EQ(ZT_TS_SetISPEnable(nullptr, 1), ZT_E_HANDLE);
    ASSERT_EQ(ZT_TS_SetISPConfig(h, vertical.c_str()), ZT_OK);
    // The length is 4294967296, one more than 32 bits can hold; cut to 32 bits it would read as
    // zero, so a refusal of its own is expected.
    stIn = Image(in.data(), kWidth, kHeight, kPixelMono8, 0x100000000ull, kBytes);
    EXPECT_EQ(ZT_TS_ISPProcess(h, &stIn, &stOut), ZT_E_SIZE_LIMIT);
    // Too small an output: its length tells the size needed.
    stIn = Image(in.data(), kWidth, kHeight, kPixelMono8, kBytes, kBytes);
    // Ten bytes where 64 * 48 = 3072 are needed: the call fails, yet nImageLen must read 3072, so
    // a caller can allocate and try again.
    out.assign(10, 0);
    stOut = Image(out.data(), 0, 0, 0, 0, out.size());
    EXPECT_EQ(ZT_TS_ISPProcess(h, &stIn, &stOut), ZT_E_OVERFLOW);
    EXPECT_EQ(stOut.nImageLen, kBytes);
}

TEST_F(GrabISP, EnabledWhileGrabbingFramesFollowTheConfiguration) {
    ASSERT_EQ(ZT_TS_SetEnumValueByString(h, "PixelFormat", "Mono8"), ZT_OK);
    ASSERT_EQ(ZT_TS_SetISPEnable(h, 1), ZT_OK);
    ASSERT_EQ(ZT_TS_SetISPConfig(h, vertical.c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);

    std::vector<uint8_t> frame = Grabbed(), out;
    ZT_TS_IMAGE stOut;
    ASSERT_EQ(Process(frame, kWidth, kHeight, out, &stOut), ZT_OK);
    EXPECT_EQ(out, Flipped(frame.data(), kWidth, kHeight, true));
    EXPECT_EQ(stOut.nWidth, kWidth);
    EXPECT_EQ(stOut.nHeight, kHeight);
    EXPECT_EQ(stOut.enPixelType, kPixelMono8);
    EXPECT_EQ(stOut.nImageLen, kBytes);

    // A smaller image on the same handle.
    std::vector<uint8_t> part(frame.begin(), frame.begin() + 32 * 24);
    // The first 768 bytes of the frame, read as 24 rows of 32: each is half a camera row, not a
    // corner of the picture. The size must be taken from the image, not from the camera's 64 x 48.
    ASSERT_EQ(Process(part, 32, 24, out, &stOut), ZT_OK);
    EXPECT_EQ(out, Flipped(part.data(), 32, 24, true));

    // A new configuration while grabbing takes effect at the next image.
    ASSERT_EQ(ZT_TS_SetISPConfig(h, horizontal.c_str()), ZT_OK);
    frame = Grabbed();
    ASSERT_EQ(Process(frame, kWidth, kHeight, out, &stOut), ZT_OK);
    EXPECT_EQ(out, Flipped(frame.data(), kWidth, kHeight, false));

    // A refused file fails each image until a good one is set.
    ASSERT_EQ(ZT_TS_SetISPConfig(h, dir.Write("bad.cfg", "version 1\nblur 2\n").c_str()), ZT_OK);
    // Setting the file succeeded although its content is refused; the error shows only when an
    // image is processed. The second call makes sure that it stays and is not reported just once.
    EXPECT_EQ(Process(frame, kWidth, kHeight, out, &stOut), ZT_E_INVALID_PARAM);
    EXPECT_EQ(Process(frame, kWidth, kHeight, out, &stOut), ZT_E_INVALID_PARAM);
    ASSERT_EQ(ZT_TS_SetISPConfig(h, vertical.c_str()), ZT_OK);
    ASSERT_EQ(Process(frame, kWidth, kHeight, out, &stOut), ZT_OK);
    EXPECT_EQ(out, Flipped(frame.data(), kWidth, kHeight, true));
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);

    // A grab start with a refused configuration still grabs.
    ASSERT_EQ(ZT_TS_SetISPConfig(h, (dir.Path() + "/missing.cfg").c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    frame = Grabbed();
    // The absent file gives a code of its own, unlike the refused step above, and only the
    // processing fails.
    EXPECT_EQ(Process(frame, kWidth, kHeight, out, &stOut), ZT_E_FILE);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

TEST_F(GrabISP, CompressedFramesAreDecodedFirst) {
    ASSERT_EQ(ZT_TS_SetEnumValueByString(h, "PixelFormat", "VKMono8"), ZT_OK);
    ASSERT_EQ(ZT_TS_SetISPConfig(h, horizontal.c_str()), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<uint8_t> raw(kBytes * 2);
    ZT_TS_FRAME_INFO info;
    ASSERT_EQ(Frame(raw, info), ZT_OK);
    // The top bit on the Mono8 value marks the compressed form; the output below must come back
    // without it.
    ASSERT_EQ(info.enPixelType, kPixelMono8 | 0x80000000u);
    ZT_TS_IMAGE stIn = Image(raw.data(), info.nWidthEx, info.nHeightEx, info.enPixelType,
                             info.nFrameLenEx, raw.size());
    std::vector<uint8_t> out(kBytes, 0xEE);
    ZT_TS_IMAGE stOut = Image(out.data(), 0, 0, 0, 0, out.size());
    ASSERT_EQ(ZT_TS_ISPProcess(h, &stIn, &stOut), ZT_OK);
    // The reference is the simulator's uncompressed pattern, not the grabbed bytes, so a match
    // needs the decoding as well as the flip.
    std::vector<uint8_t> still(kBytes);
    ASSERT_EQ(ZTSIM_FillGigEStillPattern(kPixelMono8, kWidth, kHeight, still.data(),
                                         static_cast<uint32_t>(still.size())),
              ZT_OK);
    EXPECT_EQ(out, Flipped(still.data(), kWidth, kHeight, false));
    EXPECT_EQ(stOut.enPixelType, kPixelMono8);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

}  // namespace
}  // namespace e2e_test
