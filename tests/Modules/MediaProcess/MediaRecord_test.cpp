// Recording through the image-processing front over the real image library, checked with
// ffprobe and ffmpeg: codec, size, frame count, frame rate, the first frame's pixels; a
// recording left running at Close is still a complete file; the start checks and the state
// rules; frames of the wrong size refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "kit/LogCapture.h"
#include "kit/MediaProbe.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// The tests pair these types with a byte count per pixel for Frame: one for kMono8 and kBayerRG8,
// three for kRGB8 and kBGR8. A wrong pairing makes a frame of the wrong size, which InputOneFrame
// refuses.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kBGR8 = 0x02180015;
constexpr uint32_t kBayerRG8 = 0x01080009;

// A frame of smooth gradients that moves with its number (JPEG keeps such images closely).
std::vector<uint8_t> Frame(uint32_t w, uint32_t h, uint32_t bytes, int n) {
    std::vector<uint8_t> f(size_t(w) * h * bytes);
    // Channel 1 runs top to bottom and ignores n; the other channels run left to right and gain 5
    // per frame. At w = 160 the last column is 159 * 200 / 160 = 198, and frame 9 adds 45 to give
    // 243. Up to n = 11 nothing passes 255; beyond that the cast could wrap and put a hard edge in
    // the picture, which JPEG keeps badly.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (uint32_t k = 0; k < bytes; ++k)
                f[(size_t(y) * w + x) * bytes + k] =
                    uint8_t((x * 200 / w + n * 5) * (k != 1) + (y * 255 / h) * (k == 1));
    return f;
}

// Googletest builds a new fixture for each test, so each starts with a CMediaProcess that has
// recorded nothing. A fatal failure in SetUp skips the test body, so no recording is tried when
// the library's functions did not load.
class MediaRecordTest : public TempDirTest {
  protected:
    void SetUp() override { ASSERT_EQ(LoadMPAllFunctions(), ZT_OK); }

    ZT_TS_RECORD_PARAM Param(uint32_t type, uint16_t w, uint16_t h, float fps, uint32_t rate,
                             const std::string& path) {
        // The struct holds only a pointer to the path, and callers pass temporaries such as
        // tmp.File(...), so the text is kept in the fixture. The next Param call overwrites it:
        // use a param before making another.
        m_path = path;
        ZT_TS_RECORD_PARAM p{};
        p.enPixelType = type, p.nWidth = w, p.nHeight = h, p.fFrameRate = fps, p.nBitRate = rate;
        p.enRecordFmtType = ZT_RECORD_AVI, p.strFilePath = m_path.c_str();
        return p;
    }
    // The vector is taken by value, so the pixels live just until this call returns; pData must
    // not be read after that. The length sent is the vector's true size, which lets a test send a
    // wrong-sized frame simply by building one.
    uint32_t Feed(std::vector<uint8_t> frame) {
        ZT_TS_INPUT_FRAME_INFO in{};
        in.pData = frame.data(), in.nDataLen = uint32_t(frame.size());
        return media.InputOneFrame(&in);
    }

    // Backs strFilePath of the param made last.
    std::string m_path;
    CMediaProcess media;
};

TEST_F(MediaRecordTest, RecordingIsAPlayableMotionJpegFile) {
    const uint32_t w = 160, h = 120;
    const std::string file = tmp.File("rec.avi");
    ZT_TS_RECORD_PARAM p = Param(kRGB8, w, h, 25.0f, 16384, file);
    // Declared before the start, because the start message is one of the two looked for below.
    LogCapture log;
    ASSERT_EQ(media.StartRecord(&p), ZT_OK);
    EXPECT_TRUE(media.IsRecording());
    for (int n = 0; n < 10; ++n)
        ASSERT_EQ(Feed(Frame(w, h, 3, n)), ZT_OK) << n;
    ASSERT_EQ(media.StopRecord(), ZT_OK);
    EXPECT_TRUE(log.Contains("Start Record success!"));
    EXPECT_TRUE(log.Contains("Stop Record success!"));
    const auto info = ProbeVideo(file);
    // Each key is looked up with count first, so a value ffprobe did not report fails as a
    // mismatch with "" rather than as an exception from at().
    EXPECT_EQ(info.count("codec_name") ? info.at("codec_name") : "", "mjpeg");
    EXPECT_EQ(info.count("width") ? info.at("width") : "", "160");
    EXPECT_EQ(info.count("height") ? info.at("height") : "", "120");
    EXPECT_EQ(info.count("nb_read_frames") ? info.at("nb_read_frames") : "", "10");
    EXPECT_EQ(info.count("r_frame_rate") ? info.at("r_frame_rate") : "", "25/1");
    // The frames decode to what was fed (JPEG is close, not exact).
    for (int n : {0, 9}) {
        // Frames count from 0, so these are the first and the last of the ten.
        const std::vector<uint8_t> want = Frame(w, h, 3, n), got = DecodeFrameRgb(file, n);
        ASSERT_EQ(got.size(), want.size()) << n;
        // Mean difference per byte over 160 * 120 * 3 = 57600 bytes, so the sum must stay below
        // 230400. Frames 0 and 9 differ by 45 in two of three channels, a mean of 30, so one taken
        // for the other would fail.
        double diff = 0;
        for (size_t i = 0; i < want.size(); ++i)
            diff += std::abs(int(got[i]) - int(want[i]));
        EXPECT_LT(diff / double(want.size()), 4.0) << n;
    }
    // The handle is kept: a second recording on the same object.
    const std::string second = tmp.File("second.avi");
    // 0.0625 is exactly 1/16 in binary, so the file can carry the rate as the fraction 1/16
    // without rounding. It and 128 are the lowest values that StartChecksInTheirOrder shows
    // accepted.
    p = Param(kMono8, 64, 48, 0.0625f, 128, second);
    ASSERT_EQ(media.StartRecord(&p), ZT_OK);
    ASSERT_EQ(Feed(Frame(64, 48, 1, 0)), ZT_OK);
    ASSERT_EQ(media.StopRecord(), ZT_OK);
    const auto slow = ProbeVideo(second);
    EXPECT_EQ(slow.count("r_frame_rate") ? slow.at("r_frame_rate") : "", "1/16");
    EXPECT_EQ(slow.count("nb_read_frames") ? slow.at("nb_read_frames") : "", "1");
}

TEST_F(MediaRecordTest, EveryFrameTypeTheLibraryConvertsIsRecorded) {
    const struct { uint32_t type, bytes; } cases[] = {{kMono8, 1}, {kBGR8, 3}, {kBayerRG8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The type number in the name gives each case a file of its own, so a probe cannot read
        // the result of an earlier case.
        const std::string file = tmp.File("type" + std::to_string(c.type) + ".avi");
        ZT_TS_RECORD_PARAM p = Param(c.type, 96, 64, 10.0f, 4096, file);
        ASSERT_EQ(media.StartRecord(&p), ZT_OK);
        for (int n = 0; n < 3; ++n)
            ASSERT_EQ(Feed(Frame(96, 64, c.bytes, n)), ZT_OK);
        ASSERT_EQ(media.StopRecord(), ZT_OK);
        const auto info = ProbeVideo(file);
        EXPECT_EQ(info.count("nb_read_frames") ? info.at("nb_read_frames") : "", "3");
        EXPECT_EQ(info.count("width") ? info.at("width") : "", "96");
    }
}

TEST_F(MediaRecordTest, CloseWithoutStopLeavesACompleteFile) {
    const std::string file = tmp.File("open.avi");
    ZT_TS_RECORD_PARAM p = Param(kRGB8, 80, 60, 30.0f, 2048, file);
    ASSERT_EQ(media.StartRecord(&p), ZT_OK);
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(Feed(Frame(80, 60, 3, n)), ZT_OK);
    // Close has to finish the file itself: the frame count and the rate are probed below with no
    // StopRecord before them.
    media.Close();
    EXPECT_FALSE(media.IsRecording());
    const auto info = ProbeVideo(file);
    EXPECT_EQ(info.count("nb_read_frames") ? info.at("nb_read_frames") : "", "4");
    EXPECT_EQ(info.count("r_frame_rate") ? info.at("r_frame_rate") : "", "30/1");
    // Close has already ended the recording, so a later stop is a state error, the same as with no
    // start at all.
    EXPECT_EQ(media.StopRecord(), ZT_E_BAD_STATE);
    // The object records again after Close, on a new recording handle.
    const std::string again = tmp.File("again.avi");
    p = Param(kRGB8, 80, 60, 30.0f, 2048, again);
    ASSERT_EQ(media.StartRecord(&p), ZT_OK);
    ASSERT_EQ(Feed(Frame(80, 60, 3, 0)), ZT_OK);
    ASSERT_EQ(media.StopRecord(), ZT_OK);
    EXPECT_EQ(ProbeVideo(again).count("codec_name"), 1u);
}

TEST_F(MediaRecordTest, StartChecksInTheirOrder) {
    const std::string file = tmp.File("c.avi");
    // The order shows in the row with two faults: rate 127 with format 2 gives the rate's status,
    // while format 2 alone gives ZT_E_NOT_SUPPORTED, so the rate is checked first. The limits are
    // tried from both sides: 127 and 128, 16384 and 16385, 0.06 and 0.0625. NaN has its own row
    // because it compares false with both limits, so a plain "below or above" test would let it
    // through.
    const struct {
        uint32_t type;
        float fps;
        uint32_t rate, format;
        uint32_t status;
    } cases[] = {
        {kMono8, 0.06f, 1024, 1, ZT_E_INVALID_PARAM},
        {kMono8, 25.0f, 127, 1, ZT_E_INVALID_PARAM},
        {kMono8, 25.0f, 16385, 1, ZT_E_INVALID_PARAM},
        {kMono8, 25.0f, 1024, 2, ZT_E_NOT_SUPPORTED},
        {kMono8, 25.0f, 127, 2, ZT_E_INVALID_PARAM},
        {0x02180020, 25.0f, 1024, 1, ZT_E_INVALID_PARAM},
        {kMono8, std::nanf(""), 1024, 1, ZT_E_INVALID_PARAM},
        {kMono8, 0.0625f, 128, 1, ZT_OK},
        {kMono8, 25.0f, 16384, 1, ZT_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.type << " fps " << c.fps << " rate " << c.rate << " format " << c.format);
        ZT_TS_RECORD_PARAM p = Param(c.type, 32, 16, c.fps, c.rate, file);
        // Param sets AVI, so the row's format has to replace it afterwards.
        p.enRecordFmtType = c.format;
        EXPECT_EQ(media.StartRecord(&p), c.status);
        EXPECT_EQ(media.IsRecording(), c.status == ZT_OK);
        // A started recording must be stopped here, or the next row would get the state error
        // instead of its own status.
        if (c.status == ZT_OK) {
            ASSERT_EQ(media.StopRecord(), ZT_OK);
        }
    }
    LogCapture log;
    ZT_TS_RECORD_PARAM p = Param(0x02180020, 32, 16, 25.0f, 1024, file);
    EXPECT_EQ(media.StartRecord(&p), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(log.Contains("Input param is invalid"));
    p = Param(kMono8, 32, 16, 25.0f, 1024, "");
    EXPECT_EQ(media.StartRecord(&p), ZT_E_INVALID_PARAM);
    // Set by hand, since Param goes through a std::string and c_str() is never null.
    p.strFilePath = nullptr;
    EXPECT_EQ(media.StartRecord(&p), ZT_E_INVALID_PARAM);
    EXPECT_EQ(media.StartRecord(nullptr), ZT_E_INVALID_PARAM);
    // A file that cannot be made: the library's status, no recording.
    p = Param(kMono8, 32, 16, 25.0f, 1024, tmp.File("no/such/dir.avi"));
    EXPECT_EQ(media.StartRecord(&p), ZT_E_FILE);
    EXPECT_FALSE(media.IsRecording());
    EXPECT_TRUE(log.Contains("Start Record failed, Ret[0x8000000f]"));
}

TEST_F(MediaRecordTest, StateRulesAndFrameSizes) {
    EXPECT_EQ(Feed(Frame(32, 16, 1, 0)), ZT_E_BAD_STATE);
    EXPECT_EQ(media.StopRecord(), ZT_E_BAD_STATE);
    const std::string file = tmp.File("s.avi");
    ZT_TS_RECORD_PARAM p = Param(kMono8, 32, 16, 5.0f, 1024, file);
    ASSERT_EQ(media.StartRecord(&p), ZT_OK);
    ASSERT_EQ(Feed(Frame(32, 16, 1, 0)), ZT_OK);
    // A second start leaves the running recording as it was.
    ZT_TS_RECORD_PARAM other = Param(kRGB8, 64, 64, 5.0f, 1024, tmp.File("other.avi"));
    EXPECT_EQ(media.StartRecord(&other), ZT_E_BAD_STATE);
    // The state is checked before the file is made: a refused start leaves nothing on disk.
    EXPECT_FALSE(TempDir::Exists(tmp.File("other.avi")));
    // Frames of another size are refused and the recording goes on.
    LogCapture log;
    // Three bytes per pixel make 1536 bytes where the Mono8 recording takes 32 * 16 = 512; the
    // next call is one byte short, at 511.
    EXPECT_EQ(Feed(Frame(32, 16, 3, 1)), ZT_E_INVALID_PARAM);
    EXPECT_EQ(Feed(std::vector<uint8_t>(32 * 16 - 1)), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(log.Contains("Input one frame failed, Ret[0x80000004]"));
    ZT_TS_INPUT_FRAME_INFO in{};
    // The zeroed struct has a null data pointer and length 0.
    EXPECT_EQ(media.InputOneFrame(&in), ZT_E_INVALID_PARAM);
    EXPECT_EQ(media.InputOneFrame(nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(Feed(Frame(32, 16, 1, 2)), ZT_OK);
    ASSERT_EQ(media.StopRecord(), ZT_OK);
    const auto info = ProbeVideo(file);
    // Just frames 0 and 2 were accepted; the four refused calls between them added nothing to the
    // file.
    EXPECT_EQ(info.count("nb_read_frames") ? info.at("nb_read_frames") : "", "2");
    EXPECT_EQ(Feed(Frame(32, 16, 1, 0)), ZT_E_BAD_STATE);
}

}  // namespace
