// The simulated GigE Vision camera's frames as RGB8 and BGR8 through the exports, Bayer and
// mono alike, and the image exports on a device and a stream handle with the real image
// library beside the library.
#include "Tessaro/GrabEndToEnd.h"

#include <cstdlib>
#include <thread>

#include "kit/MediaProbe.h"

namespace e2e_test {
namespace {

// Follows colour images from the simulated camera to the caller, who polls for them or gets them
// in a callback, and on into a video file. The base fixture supplies h, the library's handle for
// the camera, and m_hSim, through which the camera's pixel format is switched. The format is set
// before grabbing starts; a callback is registered before the start and removed after the stop.
// Frames are 64 by 48 pixels, so an image with three bytes per pixel takes 9216 bytes.
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kBGR8 = 0x02180015;
constexpr uint32_t kBayerRG8 = 0x01080009;

class GrabColour : public SimCameraTest {};

TEST_F(GrabColour, MonoAndBayerFramesComeOutAsRgbAndBgr) {
    for (uint32_t nFormat : {kPixelMono8, kBayerRG8}) {
        // Each pass ends with StopGrabbing, so the camera's format changes only while no frames
        // are being grabbed.
        ASSERT_EQ(ZTSIM_SetGigEPixelFormat(m_hSim, nFormat), ZT_OK);
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        for (uint32_t nTarget : {kRGB8, kBGR8}) {
            std::vector<uint8_t> out(64 * 48 * 3);
            ZT_TS_FRAME_INFO info{};
            const uint32_t nStatus =
                nTarget == kRGB8
                    ? ZT_TS_GetImageForRGB(h, out.data(), static_cast<uint32_t>(out.size()), &info,
                                           kFrameWaitMs)
                    : ZT_TS_GetImageForBGR(h, out.data(), static_cast<uint32_t>(out.size()), &info,
                                           kFrameWaitMs);
            ASSERT_EQ(nStatus, ZT_OK) << std::hex << nFormat << " " << nTarget;
            // The frame information describes the converted image, not what the camera sent: the
            // type is the target's and the length is 9216 bytes, although a Mono8 or Bayer frame
            // has 3072.
            EXPECT_EQ(info.enPixelType, nTarget);
            EXPECT_EQ(info.nWidthEx, 64u);
            EXPECT_EQ(info.nHeightEx, 48u);
            EXPECT_EQ(info.nFrameLen, 64u * 48u * 3u);
            if (nFormat == kPixelMono8) {
                // Grey pixels must have three equal channels. The step of 97 is no multiple of the
                // width, so the 32 samples fall in different columns. Bayer frames carry colour
                // and are left out.
                for (size_t i = 0; i < 64 * 48; i += 97) {
                    EXPECT_EQ(out[i * 3], out[i * 3 + 1]);
                    EXPECT_EQ(out[i * 3], out[i * 3 + 2]);
                }
            }
        }
        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    }
}

// The camera's frames recorded through its device handle: a file ffprobe reads with every
// frame, whose first frame decodes to the first frame grabbed.
TEST_F(GrabColour, CameraFramesRecordToAPlayableFile) {
    ASSERT_EQ(ZTSIM_SetGigEPixelFormat(m_hSim, kBayerRG8), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 5; ++n) {
        std::vector<uint8_t> out(64 * 48 * 3);
        ZT_TS_FRAME_INFO info{};
        ASSERT_EQ(ZT_TS_GetImageForRGB(h, out.data(), static_cast<uint32_t>(out.size()), &info,
                                       kFrameWaitMs),
                  ZT_OK);
        frames.push_back(out);
    }
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    tessaro_test::TempDir dir;
    const std::string file = dir.File("camera.avi");
    ZT_TS_RECORD_PARAM rec{};
    rec.enPixelType = kRGB8, rec.nWidth = 64, rec.nHeight = 48, rec.fFrameRate = 50.0f;
    // The parameter block holds just a pointer to the path, so the string it points into stays
    // alive until the recording has stopped.
    rec.nBitRate = 16384, rec.enRecordFmtType = ZT_RECORD_AVI, rec.strFilePath = file.c_str();
    ASSERT_EQ(ZT_TS_StartRecord(h, &rec), ZT_OK);
    for (auto& f : frames) {
        ZT_TS_INPUT_FRAME_INFO in{};
        in.pData = f.data(), in.nDataLen = static_cast<uint32_t>(f.size());
        ASSERT_EQ(ZT_TS_InputOneFrame(h, &in), ZT_OK);
    }
    ASSERT_EQ(ZT_TS_StopRecord(h), ZT_OK);
    auto info = tessaro_test::ProbeVideo(file);
    EXPECT_EQ(info["codec_name"], "mjpeg");
    EXPECT_EQ(info["width"], "64");
    EXPECT_EQ(info["height"], "48");
    EXPECT_EQ(info["nb_read_frames"], "5");
    EXPECT_EQ(info["r_frame_rate"], "50/1");
    const std::vector<uint8_t> first = tessaro_test::DecodeFrameRgb(file, 0);
    ASSERT_EQ(first.size(), frames[0].size());
    double diff = 0;
    for (size_t i = 0; i < first.size(); ++i)
        diff += std::abs(int(first[i]) - int(frames[0][i]));
    // MJPEG is lossy, so the images cannot match exactly. The mean difference per byte must stay
    // below 6 of 255, which allows a sum of just under 55296 over 9216 bytes.
    EXPECT_LT(diff / double(first.size()), 6.0);
}

// Collects frame information from the image callback. On is static because the library takes a
// plain function pointer, and the Sink itself travels in pUser. The lock lets the test poll Count
// while callbacks are still adding entries.
struct Sink {
    std::mutex lock;
    std::vector<ZT_TS_FRAME_INFO> infos;
    static void On(uint8_t*, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
        auto* self = static_cast<Sink*>(pUser);
        std::lock_guard<std::mutex> guard(self->lock);
        self->infos.push_back(*pInfo);
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return infos.size();
    }
};

TEST_F(GrabColour, ColourCallbacksGetConvertedBayerFrames) {
    ASSERT_EQ(ZTSIM_SetGigEPixelFormat(m_hSim, kBayerRG8), ZT_OK);
    for (uint32_t nTarget : {kRGB8, kBGR8}) {
        Sink sink;
        ASSERT_EQ(nTarget == kRGB8 ? ZT_TS_RegisterImageCallBackForRGB(h, &Sink::On, &sink)
                                   : ZT_TS_RegisterImageCallBackForBGR(h, &Sink::On, &sink),
                  ZT_OK);
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        // Gives up after 500 waits of 10 ms, about 5 seconds, so a missing callback fails the
        // count check instead of hanging the test.
        for (int i = 0; i < 500 && sink.Count() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
        ASSERT_GE(sink.Count(), 3u);
        // Read without the lock, which relies on no callback running once StopGrabbing has
        // returned.
        EXPECT_EQ(sink.infos[0].enPixelType, nTarget);
        EXPECT_EQ(sink.infos[0].nFrameLen, 64u * 48u * 3u);
        // The callback is removed before sink goes out of scope, since the library would otherwise
        // keep a pointer to a dead object.
        ASSERT_EQ(nTarget == kRGB8 ? ZT_TS_RegisterImageCallBackForRGB(h, nullptr, nullptr)
                                   : ZT_TS_RegisterImageCallBackForBGR(h, nullptr, nullptr),
                  ZT_OK);
    }
}

TEST_F(GrabColour, ImageExportsRunOnDeviceAndStreamHandles) {
    std::vector<uint8_t> mono(64 * 48);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> rgb(mono.size() * 3);
    ZT_TS_PIXEL_CONVERT_PARAM_EX cvt{};
    cvt.nWidth = 64;
    cvt.nHeight = 48;
    cvt.enSrcPixelType = kPixelMono8;
    cvt.pSrcData = mono.data();
    cvt.nSrcDataLen = static_cast<uint32_t>(mono.size());
    cvt.enDstPixelType = kRGB8;
    cvt.pDstBuffer = rgb.data();
    cvt.nDstBufferSize = static_cast<uint32_t>(rgb.size());
    ASSERT_EQ(ZT_TS_ConvertPixelTypeEx(h, &cvt), ZT_OK);
    EXPECT_EQ(cvt.nDstLen, rgb.size());
    // The source bytes count up from 0, so grey pixel 77 holds 77 and its first colour byte, at
    // offset 231, must hold the same.
    EXPECT_EQ(rgb[3 * 77], 77);
    void* hStream = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(h, 0, &hStream), ZT_OK);
    EXPECT_EQ(ZT_TS_ConvertPixelTypeEx(hStream, &cvt), ZT_OK);
    ZT_TS_PIXEL_CONVERT_PARAM old{};
    // The zeroed parameters would be unusable as well, yet the wrong kind of handle is what gets
    // reported.
    EXPECT_EQ(ZT_TS_ConvertPixelType(hStream, &old), ZT_E_HANDLE) << "device handles only";
    EXPECT_EQ(ZT_TS_SetBayerCvtQuality(h, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SetBayerCvtQuality(hStream, 3), ZT_OK);

    tessaro_test::TempDir dir;
    ZT_TS_IMAGE image{};
    image.nWidth = 64;
    image.nHeight = 48;
    image.enPixelType = kPixelMono8;
    image.pImageBuf = mono.data();
    image.nImageLen = mono.size();
    ZT_TS_SAVE_IMAGE_FORMAT format{};
    format.enImageType = ZT_IMAGE_PNG;
    const std::string png = dir.File("frame.png");
    ASSERT_EQ(ZT_TS_SaveImageToFileEx2(h, &image, &format, png.c_str()), ZT_OK);
    // A PNG file starts with the byte 0x89, so the letters are at positions 1 to 3.
    EXPECT_EQ(tessaro_test::TempDir::Read(png).substr(1, 3), "PNG");
    EXPECT_EQ(ZT_TS_SaveImageToFileEx2(h, &image, &format, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SaveImageToFileEx2(nullptr, &image, &format, png.c_str()), ZT_E_HANDLE);

    // The spare 2048 bytes are for what precedes the pixels: in an 8-bit BMP with 256 palette
    // entries that is 14 + 40 + 1024 = 1078 bytes.
    std::vector<uint8_t> bmp(mono.size() + 2048);
    ZT_TS_SAVE_IMAGE_PARAM save{};
    save.pData = mono.data();
    save.nDataLen = static_cast<uint32_t>(mono.size());
    save.enPixelType = kPixelMono8;
    save.nWidth = 64;
    save.nHeight = 48;
    save.pImageBuffer = bmp.data();
    save.nBufferSize = 10;  // too small: the library's refusal passes through
    save.enImageType = ZT_IMAGE_BMP;
    EXPECT_NE(ZT_TS_SaveImageEx2(h, &save), ZT_OK);
    save.nBufferSize = static_cast<uint32_t>(bmp.size());
    ASSERT_EQ(ZT_TS_SaveImageEx2(h, &save), ZT_OK);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_GT(save.nImageLen, mono.size());
    // Works on a copy, so that save keeps its buffer for the last call. These two exports take no
    // handle.
    ZT_TS_SAVE_IMAGE_PARAM noBuffer = save;
    noBuffer.pImageBuffer = nullptr;
    EXPECT_EQ(ZT_TS_SaveImage(&noBuffer), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_SaveImageEx(&save), ZT_OK);
}

}  // namespace
}  // namespace e2e_test
