// Frames delivered as RGB8 or BGR8 by the grabbing engine with the real image library: the
// converting getters and the colour callbacks, compressed frames decoded first, the embedded
// frame information, and the registration rules the colour kinds share with the others.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Modules/Stream/GrabFakes.h"
#include "VkCodec.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kBGR8 = 0x02180015;
constexpr uint32_t kJpeg = 0x80180001;
// Same value as kRGB8 with the top bit set: 0x82180014 against 0x02180014. The coded and the plain
// form are therefore different pixel types, and a delivered record must carry the plain one.
constexpr uint32_t kVKRGB8 = 0x82180014;
constexpr uint32_t kW = 64;
constexpr uint32_t kH = 10;  // the small camera's Height

// gtest builds a new fixture for each test, so every test gets its own rig, stream and camera
// registers and nothing queued in one can show up in another.
class ColourGrab : public ::testing::Test {
  protected:
    // The image library has to be loaded before anything converts or encodes. A failed ASSERT in
    // SetUp makes gtest skip the test body, so the tests never run against missing functions.
    void SetUp() override { ASSERT_EQ(LoadMPAllFunctions(), ZT_OK); }
    CStreamGrab& Grab() { return rig.device.Grab(); }
    QueueStream& Stream() { return rig.device.Stream(); }

    // An image encoded as JPEG by the library itself.
    std::vector<uint8_t> Jpeg(uint32_t nPixelType, const std::vector<uint8_t>& image) {
        CMediaProcess media;
        // Room for twice the raw image plus 4096 bytes, so that even a poorly compressing image
        // fits: 1920 bytes of RGB get 7936, 640 bytes of grey get 5376.
        std::vector<uint8_t> out(image.size() * 2 + 4096);
        ZT_TS_SAVE_IMAGE_PARAM_EX st{};
        st.pData = const_cast<uint8_t*>(image.data());
        st.nDataLen = static_cast<uint32_t>(image.size());
        st.enPixelType = nPixelType;
        st.nWidth = kW;
        st.nHeight = kH;
        st.pImageBuffer = out.data();
        st.nBufferSize = static_cast<uint32_t>(out.size());
        st.enImageType = ZT_IMAGE_JPEG;
        st.nJpgQuality = 95;
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so
        // compiles only in functions returning void.
        EXPECT_EQ(media.SaveImageEx3(&st), ZT_OK);
        // The encoder reports how many bytes it wrote in nImageLen. Cutting the vector to that
        // length keeps the unused tail of the buffer out of the queued frame.
        out.resize(st.nImageLen);
        return out;
    }
    // Fetches one frame in the colour order asked for. Buffer and record are cleared first, so a
    // value left from an earlier frame cannot satisfy a check. The buffer is exactly 64 * 10 * 3 =
    // 1920 bytes, which leaves a converter no spare room.
    uint32_t GetColour(uint32_t nTarget, std::vector<uint8_t>& out, ZT_TS_FRAME_INFO& info) {
        out.assign(kW * kH * 3, 0);
        std::memset(&info, 0, sizeof(info));
        return nTarget == kRGB8 ? Grab().GetImageForRGB(
                                      out.data(), static_cast<uint32_t>(out.size()), &info, 2000)
                                : Grab().GetImageForBGR(
                                      out.data(), static_cast<uint32_t>(out.size()), &info, 2000);
    }

    KeyCamRig rig;
};

TEST_F(ColourGrab, MonoFramesComeOutAsRgbAndBgrWithThreeEqualChannels) {
    ASSERT_EQ(Grab().StartGrabbing(true), ZT_OK);
    for (uint32_t nTarget : {kRGB8, kBGR8}) {
        QueuedFrame q;
        q.width = kW;
        q.height = kH;
        // One grey level for the whole frame, so each pixel must come out as three bytes of 0x5A.
        // Equal channels cannot show a swapped order; here only enPixelType tells the two targets
        // apart.
        q.fill = 0x5A;
        Stream().Queue(q);
        std::vector<uint8_t> out;
        ZT_TS_FRAME_INFO info;
        ASSERT_EQ(GetColour(nTarget, out, info), ZT_OK);
        EXPECT_EQ(info.enPixelType, nTarget);
        EXPECT_EQ(info.nFrameLen, kW * kH * 3);
        EXPECT_EQ(info.nWidthEx, kW);
        EXPECT_EQ(out, std::vector<uint8_t>(kW * kH * 3, 0x5A));
    }
    EXPECT_EQ(Stream().Lent(), 0u) << "every frame went back to the stream";
    // Too small a buffer: the library refuses, the frame still goes back.
    QueuedFrame q;
    q.width = kW;
    q.height = kH;
    Stream().Queue(q);
    // 640 bytes hold the Mono8 frame but only a third of the 1920 bytes its colour form needs. The
    // refusal thus comes from the conversion, at a point where the frame is already taken and has
    // to be given back.
    std::vector<uint8_t> small(kW * kH);
    ZT_TS_FRAME_INFO info{};
    EXPECT_NE(Grab().GetImageForRGB(small.data(), static_cast<uint32_t>(small.size()), &info, 2000),
              ZT_OK);
    EXPECT_EQ(Stream().Lent(), 0u);
    EXPECT_EQ(Grab().GetImageForRGB(nullptr, 10, &info, 10), ZT_E_INVALID_PARAM);
    Grab().StopGrabbing(true);
}

TEST_F(ColourGrab, JpegFramesAreDecodedAndAGreyOneStillComesOutAsRgb) {
    // A ramp across each row: column 0 is 0, column 30 is 120, column 63 is 252. With 64 columns
    // and a step of 4 the value stays within a byte.
    std::vector<uint8_t> grey(kW * kH);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>(i % kW * 4);
    std::vector<uint8_t> rgb(kW * kH * 3);
    for (size_t i = 0; i < kW * kH; ++i) {
        rgb[i * 3] = 200;
        rgb[i * 3 + 1] = 100;
        rgb[i * 3 + 2] = 30;
    }
    ASSERT_EQ(Grab().StartGrabbing(true), ZT_OK);
    struct Case {
        const char* name;
        std::vector<uint8_t> jpeg;
        uint32_t target;
        uint8_t first, second, third;  // expected channels of a flat image, roughly
    };
    // Both cases encode the same RGB image and differ only in the target, so the BGR case has to
    // see the outer channels exchanged: 200, 100, 30 becomes 30, 100, 200.
    std::vector<Case> cases = {
        {"colour as RGB (straight)", Jpeg(kRGB8, rgb), kRGB8, 200, 100, 30},
        {"colour as BGR (through the decode buffer)", Jpeg(kRGB8, rgb), kBGR8, 30, 100, 200},
    };
    for (const Case& c : cases) {
        QueuedFrame q;
        q.width = kW;
        q.height = kH;
        q.pixelType = kJpeg;
        Stream().QueueBytes(q, c.jpeg);
        std::vector<uint8_t> out;
        ZT_TS_FRAME_INFO info;
        ASSERT_EQ(GetColour(c.target, out, info), ZT_OK) << c.name;
        EXPECT_EQ(info.enPixelType, c.target) << c.name;
        EXPECT_EQ(info.nFrameLen, kW * kH * 3) << c.name;
        // Checks pixel 30 of the first row, bytes 90 to 92. JPEG is lossy, so the channels may be
        // off by up to 6. Red and blue are 170 apart, so a swapped order still fails.
        EXPECT_NEAR(out[3 * 30 + 0], c.first, 6) << c.name;
        EXPECT_NEAR(out[3 * 30 + 1], c.second, 6) << c.name;
        EXPECT_NEAR(out[3 * 30 + 2], c.third, 6) << c.name;
    }
    // A grey JPEG decodes to Mono8; asked for as RGB it is delivered as RGB.
    QueuedFrame q;
    q.width = kW;
    q.height = kH;
    q.pixelType = kJpeg;
    Stream().QueueBytes(q, Jpeg(0x01080001, grey));
    std::vector<uint8_t> out;
    ZT_TS_FRAME_INFO info;
    ASSERT_EQ(GetColour(kRGB8, out, info), ZT_OK);
    EXPECT_EQ(info.enPixelType, kRGB8);
    EXPECT_EQ(info.nFrameLen, kW * kH * 3);
    // A step of 37 shares no factor with the width of 64, so the 18 samples fall in different
    // columns (0, 37, 10, 47 and so on) and cover the ramp instead of one grey level.
    for (size_t i = 0; i < kW * kH; i += 37) {
        // The channels must match exactly although the coding is lossy: one decoded grey value is
        // copied to all three. Only the comparison with the source image needs a tolerance.
        EXPECT_EQ(out[i * 3], out[i * 3 + 1]);
        EXPECT_EQ(out[i * 3], out[i * 3 + 2]);
        EXPECT_NEAR(out[i * 3], grey[i], 8) << i;
    }
    Grab().StopGrabbing(true);
}

TEST_F(ColourGrab, VkFramesDecodeByteExact) {
    // A pattern with differing neighbours: bytes 0, 1 and 2 are 0, 7 and 14. The shifted term
    // changes the sequence every 32 bytes, so a shifted or repeated block would not compare equal.
    std::vector<uint8_t> rgb(kW * kH * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
    std::vector<uint8_t> coded;
    ASSERT_TRUE(
        vkcodec::Encode(kVKRGB8, kW, kH, rgb.data(), static_cast<uint32_t>(rgb.size()), coded));
    ASSERT_EQ(Grab().StartGrabbing(true), ZT_OK);
    QueuedFrame q;
    q.width = kW;
    q.height = kH;
    q.pixelType = kVKRGB8;
    // Queued twice, because the test takes the frame once as RGB and once as BGR and each call
    // uses up one.
    Stream().QueueBytes(q, coded, 2);
    std::vector<uint8_t> out;
    ZT_TS_FRAME_INFO info;
    ASSERT_EQ(GetColour(kRGB8, out, info), ZT_OK);
    EXPECT_EQ(info.enPixelType, kRGB8);
    EXPECT_EQ(out, rgb);
    ASSERT_EQ(GetColour(kBGR8, out, info), ZT_OK);
    EXPECT_EQ(info.enPixelType, kBGR8);
    // The first pixel is enough to prove the swap: rgb[2] is 14 and must lead, rgb[0] is 0 and
    // must come third.
    EXPECT_EQ(out[0], rgb[2]);
    EXPECT_EQ(out[2], rgb[0]);
    Grab().StopGrabbing(true);
}

TEST_F(ColourGrab, EmbeddedValuesFillTheRecordAndAShortImageIsReadOnlyWithinItsLength) {
    // Set before the start, since the start is when the engine reads the camera's key parameters,
    // this mask among them.
    rig.port.Set(KeyCamRegs::FrameSpec, 0x1FF);  // every field: a 44-byte block
    ASSERT_EQ(Grab().StartGrabbing(true), ZT_OK);
    QueuedFrame full;
    full.width = kW;
    full.height = kH;
    std::vector<uint8_t> image(kW * kH, 0);
    // Built as 31 << 27, plus 1 << 14, plus 1. The memcpy stores it in the host's byte order; the
    // second frame below spells the same value out byte by byte, lowest byte first.
    const uint32_t nTime = 0xF8004001;  // 31 s, cycle 1, offset 1
    std::memcpy(image.data(), &nTime, 4);
    const uint32_t nCounter = 4242;
    std::memcpy(image.data() + 24, &nCounter, 4);  // after time, gain, exposure, brightness, colour
    Stream().QueueBytes(full, image);
    std::vector<uint8_t> out(kW * kH);
    ZT_TS_FRAME_INFO info{};
    ASSERT_EQ(Grab().GetOneFrameTimeout(out.data(), static_cast<uint32_t>(out.size()), &info, 2000),
              ZT_OK);
    EXPECT_EQ(info.nTimeSeconds, 31u);
    EXPECT_EQ(info.nTimeCycles, 1u);
    EXPECT_EQ(info.nTimeCycleOffset, 1u);
    EXPECT_EQ(info.nFrameCounter, nCounter);

    // Eight bytes where the mask announces 44: the time and gain only, nothing past the frame.
    QueuedFrame tiny;
    tiny.width = 8;
    tiny.height = 1;
    // The first four bytes are the time used above. The next four are 0xFFFFFA24, which is -1500
    // as a signed number, so the gain must be read as signed to give -1.5.
    Stream().QueueBytes(tiny,
                        {0x01, 0x40, 0x00, 0xF8, 0x24, 0xFA, 0xFF, 0xFF});  // gain -1500 / 1000
    ZT_TS_FRAME_OUT frame{};
    ASSERT_EQ(Grab().GetImageBuffer(&frame, 2000), ZT_OK);
    EXPECT_EQ(frame.stFrameInfo.nTimeSeconds, 31u);
    EXPECT_FLOAT_EQ(frame.stFrameInfo.fGain, -1.5f);
    // Exposure is the third field and would begin at byte 8, just past this 8-byte frame. It has
    // to stay zero instead of being read from whatever follows the image in the buffer.
    EXPECT_EQ(frame.stFrameInfo.fExposureTime, 0.0f);
    EXPECT_EQ(Grab().FreeImageBuffer(&frame), ZT_OK);
    Grab().StopGrabbing(true);
}

// Shared by two threads: the receive thread appends through OnFrame while the test thread polls
// Count, so both take the lock.
struct ColourSink {
    std::mutex lock;
    std::vector<ZT_TS_FRAME_INFO> infos;
    std::vector<uint8_t> first;
    // Static, so it can be registered as a plain function pointer; the sink comes back through
    // pUser. The pixels of the first frame are copied because the frame returns to the stream
    // after the callback, while the test looks at them later.
    static void OnFrame(uint8_t* pData, ZT_TS_FRAME_INFO* pInfo, void* pUser) {
        auto* self = static_cast<ColourSink*>(pUser);
        std::lock_guard<std::mutex> guard(self->lock);
        if (self->infos.empty())
            self->first.assign(pData, pData + pInfo->nFrameLen);
        self->infos.push_back(*pInfo);
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return infos.size();
    }
};

// Polls up to 500 times, 10 ms apart, so it gives up after about 5 seconds. The condition is
// evaluated once more at the end, and that last answer is the result.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST_F(ColourGrab, ColourCallbacksReceiveConvertedFramesAndExcludeTheOtherKinds) {
    for (uint32_t nTarget : {kRGB8, kBGR8}) {
        ColourSink sink;
        if (nTarget == kRGB8) {
            ASSERT_EQ(Grab().RegisterImageCallBackForRGB(&ColourSink::OnFrame, &sink), ZT_OK);
        } else {
            ASSERT_EQ(Grab().RegisterImageCallBackForBGR(&ColourSink::OnFrame, &sink), ZT_OK);
        }
        // A second kind is refused while one is registered. The lambda captures nothing, which is
        // what lets it convert to the function pointer the registration takes.
        EXPECT_EQ(
            Grab().RegisterImageCallBackEx([](uint8_t*, ZT_TS_FRAME_INFO*, void*) {}, nullptr),
            ZT_E_BAD_STATE);
        std::vector<uint8_t> probe(16);
        ZT_TS_FRAME_INFO probeInfo{};
        EXPECT_EQ(Grab().GetImageForRGB(probe.data(), 16, &probeInfo, 10), ZT_E_BAD_STATE);
        ASSERT_EQ(Grab().StartGrabbing(true), ZT_OK);
        QueuedFrame q;
        q.width = kW;
        q.height = kH;
        q.fill = 0x33;
        Stream().Queue(q, 3);
        ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 3; }));
        // The count rises inside the callback, but the frame goes back only after the callback has
        // returned. Without this second wait, the stop could come while the third frame is still
        // lent.
        ASSERT_TRUE(WaitUntil([&] { return Stream().Lent() == 0; }));
        Grab().StopGrabbing(true);
        EXPECT_EQ(sink.infos[0].enPixelType, nTarget);
        EXPECT_EQ(sink.infos[0].nFrameLen, kW * kH * 3);
        EXPECT_EQ(sink.first, std::vector<uint8_t>(kW * kH * 3, 0x33));
        // Cancels before the sink goes out of scope at the end of the loop body, and frees the
        // place for the other colour kind in the next round. The engine belongs to the fixture and
        // lives longer than the sink.
        ASSERT_EQ(nTarget == kRGB8 ? Grab().RegisterImageCallBackForRGB(nullptr, nullptr)
                                   : Grab().RegisterImageCallBackForBGR(nullptr, nullptr),
                  ZT_OK);
    }
}

TEST_F(ColourGrab,
       CancellingAnEx2RegistrationWithoutAutoFreeLeavesLaterCallbacksFreeingTheirFrames) {
    auto noop2 = [](ZT_TS_FRAME_OUT*, void*, bool) {};
    // The false asks the engine not to hand frames back itself. The registration is cancelled
    // without a grab, so the only thing it could leave behind is that flag.
    ASSERT_EQ(Grab().RegisterImageCallBackEx2(noop2, nullptr, false), ZT_OK);
    ASSERT_EQ(Grab().RegisterImageCallBackEx2(nullptr, nullptr, false), ZT_OK);
    ColourSink sink;
    ASSERT_EQ(Grab().RegisterImageCallBackForRGB(&ColourSink::OnFrame, &sink), ZT_OK);
    ASSERT_EQ(Grab().StartGrabbing(true), ZT_OK);
    QueuedFrame q;
    q.width = kW;
    q.height = kH;
    Stream().Queue(q, 4);
    ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 4; }));
    // Waits on the stream's own count of returned frames. The callbacks alone would arrive even if
    // the frames were never handed back, so counting calls would not notice a flag left over from
    // the Ex2 registration.
    EXPECT_TRUE(WaitUntil([&] { return Stream().freed.load() >= 4; })) << "frames stayed lent";
    Grab().StopGrabbing(true);
    Grab().RegisterImageCallBackForRGB(nullptr, nullptr);
}

}  // namespace
