// Compressed frames of the simulated GigE Vision camera through the exports: VK frames decoded
// byte-exact as RGB8 and BGR8, JPEG frames through the RGB getter and the RGB callback.
#include "Tessaro/GrabEndToEnd.h"

#include <cmath>
#include <thread>

namespace e2e_test {
namespace {

// Checks that compressed frames reach the caller unpacked. The reference is the simulator's own
// still pattern: VK output must equal it after conversion, while JPEG output, being lossy, has to
// exceed a minimum signal-to-noise ratio. Each test selects the format, starts grabbing, fetches
// frames or waits for callbacks, and stops. The comparison depends on the camera sending this same
// picture in its frames.
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kBGR8 = 0x02180015;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr size_t kColourBytes = size_t(kWidth) * kHeight * 3;
// Quality 95 on the camera's smooth still pattern stays far above this.
constexpr double kMinJpegPsnr = 35.0;

std::vector<uint8_t> StillPattern(uint32_t nPlain) {
    // Bits 16 to 23 of a pixel code give the bits per pixel: 0x01100007 has 0x10, so 16 bits or 2
    // bytes and a 6144-byte image. The division suits only formats of whole bytes.
    const uint32_t nBytes = ((nPlain >> 16) & 0xFF) / 8;
    std::vector<uint8_t> v(size_t(kWidth) * kHeight * nBytes);
    EXPECT_EQ(ZTSIM_FillGigEStillPattern(nPlain, kWidth, kHeight, v.data(),
                                         static_cast<uint32_t>(v.size())),
              ZT_OK);
    return v;
}

double Psnr(const std::vector<uint8_t>& a, const uint8_t* b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Identical images would divide by zero, so they score a fixed 99. Otherwise this is 255
    // squared over the mean squared error, in decibels: if each byte is off by 1, the result is
    // about 48.1. The limit of 35 corresponds to a typical error of about 4.5 per byte.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

class GrabCompressed : public SimCameraTest {
  protected:
    // The uncompressed image converted through the same handle, as the frames should come.
    std::vector<uint8_t> Converted(uint32_t nPlain, uint32_t nTarget) {
        // The pattern goes through the library's own converter, so a mismatch with a grabbed frame
        // points to the decoding and not to a different colour conversion. RGB8 as RGB8 needs no
        // conversion and is returned as it is.
        std::vector<uint8_t> src = StillPattern(nPlain);
        std::vector<uint8_t> out(kColourBytes);
        if (nPlain == nTarget)
            return src;
        ZT_TS_PIXEL_CONVERT_PARAM_EX cvt{};
        cvt.nWidth = kWidth;
        cvt.nHeight = kHeight;
        cvt.enSrcPixelType = nPlain;
        cvt.pSrcData = src.data();
        cvt.nSrcDataLen = static_cast<uint32_t>(src.size());
        cvt.enDstPixelType = nTarget;
        cvt.pDstBuffer = out.data();
        cvt.nDstBufferSize = static_cast<uint32_t>(out.size());
        EXPECT_EQ(ZT_TS_ConvertPixelTypeEx(h, &cvt), ZT_OK);
        return out;
    }
    uint32_t Colour(uint32_t nTarget, std::vector<uint8_t>& out, ZT_TS_FRAME_INFO& info) {
        // The filler byte makes parts of the image that were not written show up in the
        // comparison, and clearing info keeps values of an earlier frame from passing the checks.
        out.assign(kColourBytes, 0xA5);
        std::memset(&info, 0, sizeof(info));
        const uint32_t nSize = static_cast<uint32_t>(out.size());
        return nTarget == kRGB8 ? ZT_TS_GetImageForRGB(h, out.data(), nSize, &info, kFrameWaitMs)
                                : ZT_TS_GetImageForBGR(h, out.data(), nSize, &info, kFrameWaitMs);
    }
};

TEST_F(GrabCompressed, VkFramesDecodeByteExactAsRgbAndBgr) {
    struct Case {
        const char* szFeature;
        uint32_t nPlain;
    };
    const Case cases[] = {
        {"VKMono8", 0x01080001},    {"VKMono16", 0x01100007},   {"VKBayerGR8", 0x01080008},
        {"VKBayerRG8", 0x01080009}, {"VKBayerGB8", 0x0108000A}, {"VKBayerBG8", 0x0108000B},
        {"VKRGB8", kRGB8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szFeature);
        // Chosen by the feature, as a user would.
        ASSERT_EQ(ZT_TS_SetEnumValueByString(h, "PixelFormat", c.szFeature), ZT_OK);
        // A compressed format has the code of its plain format with the top bit set: VKBayerRG8
        // reads as 0x81080009, from 0x01080009.
        EXPECT_EQ(Enum("PixelFormat"), c.nPlain | 0x80000000u);
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        for (uint32_t nTarget : {kRGB8, kBGR8}) {
            std::vector<uint8_t> out;
            ZT_TS_FRAME_INFO info;
            ASSERT_EQ(Colour(nTarget, out, info), ZT_OK) << std::hex << nTarget;
            EXPECT_EQ(info.enPixelType, nTarget);
            EXPECT_EQ(info.nWidthEx, kWidth);
            EXPECT_EQ(info.nHeightEx, kHeight);
            EXPECT_EQ(info.nFrameLenEx, kColourBytes);
            EXPECT_TRUE(out == Converted(c.nPlain, nTarget)) << std::hex << nTarget;
        }
        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    }
}

TEST_F(GrabCompressed, JpegFramesComeOutAsRgbCloseToThePattern) {
    ASSERT_EQ(ZTSIM_SetGigEPixelFormat(m_hSim, ZTSIM_GEV_PIXEL_JPEG), ZT_OK);
    const std::vector<uint8_t> expected = StillPattern(kRGB8);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    for (int i = 0; i < 2; ++i) {
        std::vector<uint8_t> out;
        ZT_TS_FRAME_INFO info;
        ASSERT_EQ(Colour(kRGB8, out, info), ZT_OK);
        EXPECT_EQ(info.enPixelType, kRGB8);
        EXPECT_EQ(info.nWidthEx, kWidth);
        EXPECT_EQ(info.nHeightEx, kHeight);
        EXPECT_EQ(info.nFrameLenEx, kColourBytes);
        EXPECT_GT(Psnr(expected, out.data()), kMinJpegPsnr);
    }
    // The compressed frame as it came: smaller than the payload, a JPEG from its first bytes.
    std::vector<uint8_t> raw(kColourBytes);
    ZT_TS_FRAME_INFO info;
    ASSERT_EQ(Frame(raw, info), ZT_OK);
    EXPECT_EQ(info.enPixelType, ZTSIM_GEV_PIXEL_JPEG);
    // FF D8 is the marker that opens a JPEG stream, so this frame was handed over without being
    // decoded.
    EXPECT_EQ(raw[0], 0xFF);
    EXPECT_EQ(raw[1], 0xD8);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

// Keeps the information of each callback but the pixels of one frame only. The lock covers both,
// because the test polls Count while frames arrive.
struct RgbSink {
    std::mutex lock;
    std::vector<ZT_TS_FRAME_INFO> infos;
    std::vector<uint8_t> first;
    static void On(uint8_t* pData, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
        auto* self = static_cast<RgbSink*>(pUser);
        std::lock_guard<std::mutex> guard(self->lock);
        // Only a frame of the full 9216 bytes is copied, so the copy cannot run past a shorter
        // one. If none qualifies, first stays empty.
        if (self->first.empty() && pData != nullptr && pInfo->nFrameLen == kColourBytes)
            self->first.assign(pData, pData + kColourBytes);
        self->infos.push_back(*pInfo);
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return infos.size();
    }
};

TEST_F(GrabCompressed, RgbCallbackGetsDecodedJpegFrames) {
    ASSERT_EQ(ZTSIM_SetGigEPixelFormat(m_hSim, ZTSIM_GEV_PIXEL_JPEG), ZT_OK);
    RgbSink sink;
    ASSERT_EQ(ZT_TS_RegisterImageCallBackForRGB(h, &RgbSink::On, &sink), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    for (int i = 0; i < 500 && sink.Count() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterImageCallBackForRGB(h, nullptr, nullptr), ZT_OK);
    ASSERT_GE(sink.Count(), 3u);
    for (const ZT_TS_FRAME_INFO& info : sink.infos) {
        EXPECT_EQ(info.enPixelType, kRGB8);
        EXPECT_EQ(info.nWidthEx, kWidth);
        EXPECT_EQ(info.nFrameLen, kColourBytes);
    }
    // Stops the test if no full frame was stored, because Psnr reads as many bytes from its second
    // argument as the first one holds.
    ASSERT_EQ(sink.first.size(), kColourBytes);
    EXPECT_GT(Psnr(StillPattern(kRGB8), sink.first.data()), kMinJpegPsnr);
}

}  // namespace
}  // namespace e2e_test
