// Acquisition and the frame generator: pattern bytes per pixel format, modes, triggers, chunks.
#include <SimCam.h>
#include <SimPixel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

using namespace simcam;

namespace {

// These tests drive a simulated camera through its named features and check the frames that come
// back. A test sets features, reads PayloadSize if it needs the size, executes AcquisitionStart
// and then pulls frames with grabFrame, whose bytes it compares with the pattern or with the chunk
// data behind the image. GoogleTest builds a new fixture for each test, so cam starts with default
// settings and no setting leaks between tests. Region and Grab shorten the setup and the pull,
// while Le and Be decode the numbers stored in chunks.
class FrameTest : public ::testing::Test {
  protected:
    Camera cam;

    // Sets size, position and format together; call it before AcquisitionStart. A failed ASSERT
    // leaves this helper but not the test that called it, so the test runs on with whatever was
    // set up to then.
    void Region(uint32_t format, int64_t w, int64_t h, int64_t ox, int64_t oy) {
        ASSERT_EQ(cam.setInt("Width", w), ZT_OK);
        ASSERT_EQ(cam.setInt("Height", h), ZT_OK);
        ASSERT_EQ(cam.setInt("OffsetX", ox), ZT_OK);
        ASSERT_EQ(cam.setInt("OffsetY", oy), ZT_OK);
        ASSERT_EQ(cam.setInt("PixelFormat", format), ZT_OK);
    }
    // Uses EXPECT because the ASSERT macros need a void function. On failure the test goes on with
    // the Frame as grabFrame left it, so callers that index into data should check its size first.
    Frame Grab() {
        Frame f;
        EXPECT_EQ(cam.grabFrame(f, 2000), ZT_OK);
        return f;
    }
};

// One row of the format table. The map is sparse: it names the few offsets that tell channel
// order, byte order and packing apart, and the other bytes go unchecked.
struct PixelCase {
    const char* name;
    uint32_t format;
    std::map<uint32_t, uint8_t> bytes;  // offset -> expected byte of frame 1
};

// Region 16 x 2 at sensor (300, 2), frame 1. Expected bytes worked out by hand from the
// pattern: mono (sx + sy + f), red (sx + f), green (sy + f), blue (sx + sy + f).
TEST_F(FrameTest, EveryPixelFormatPacksThePatternExactly) {
    // Sample (300, 2) has mono value 300 + 2 + 1 = 303 = 0x12F and its neighbour 0x130. Mono8
    // keeps the low byte 0x2F, and Mono12 stores 2F 01, low byte first. Mono10Packed gives 303 >>
    // 2 = 0x4B, then the low bit pairs 3 and 0 as 0x03, then 304 >> 2 = 0x4C. Mono12Packed gives
    // 0x12, the low nibbles F and 0 as 0x0F, then 0x13. For colour, red is 301 = 0x12D and green
    // is 3, so RGB8 starts 2D 03 2F.
    const PixelCase cases[] = {
        {"Mono8", pf::Mono8, {{0, 0x2F}, {1, 0x30}, {16, 0x30}}},
        {"Mono10", pf::Mono10, {{0, 0x2F}, {1, 0x01}, {2, 0x30}, {3, 0x01}}},
        {"Mono12", pf::Mono12, {{0, 0x2F}, {1, 0x01}, {32, 0x30}, {33, 0x01}}},
        {"Mono16", pf::Mono16, {{0, 0x2F}, {1, 0x01}}},
        {"Mono10Packed",
         pf::Mono10Packed,
         {{0, 0x4B}, {1, 0x03}, {2, 0x4C}, {3, 0x4C}, {4, 0x21}, {5, 0x4C}}},
        {"Mono12Packed",
         pf::Mono12Packed,
         {{0, 0x12}, {1, 0x0F}, {2, 0x13}, {3, 0x13}, {4, 0x21}, {5, 0x13}}},
        {"BayerRG8", pf::BayerRG8, {{0, 0x2D}, {1, 0x03}, {16, 0x04}, {17, 0x31}}},
        {"BayerGB8", pf::BayerGB8, {{0, 0x03}, {1, 0x30}, {16, 0x2D}, {17, 0x04}}},
        {"BayerGR8", pf::BayerGR8, {{0, 0x03}, {1, 0x2E}, {16, 0x30}, {17, 0x04}}},
        {"BayerBG8", pf::BayerBG8, {{0, 0x2F}, {1, 0x03}, {16, 0x04}, {17, 0x2E}}},
        {"BayerRG12", pf::BayerRG12, {{0, 0x2D}, {1, 0x01}, {2, 0x03}, {3, 0x00}}},
        {"BayerGB10", pf::BayerGB10, {{0, 0x03}, {1, 0x00}, {2, 0x30}, {3, 0x01}}},
        {"RGB8", pf::RGB8, {{0, 0x2D}, {1, 0x03}, {2, 0x2F}, {3, 0x2E}}},
        {"BGR8", pf::BGR8, {{0, 0x2F}, {1, 0x03}, {2, 0x2D}, {5, 0x2E}}},
        {"YUV422_8", pf::YUV422_8, {{0, 0x15}, {1, 0x8F}, {2, 0x15}, {3, 0x91}}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Camera one;  // frame 1 each time
        ASSERT_EQ(one.setInt("Width", 16), ZT_OK);
        ASSERT_EQ(one.setInt("Height", 2), ZT_OK);
        ASSERT_EQ(one.setInt("OffsetX", 300), ZT_OK);
        ASSERT_EQ(one.setInt("OffsetY", 2), ZT_OK);
        ASSERT_EQ(one.setInt("PixelFormat", c.format), ZT_OK);
        int64_t payload = 0;
        // Read after size and format are set, since both decide the payload, and compared below
        // with the bytes really delivered.
        ASSERT_EQ(one.getInt("PayloadSize", &payload), ZT_OK);
        ASSERT_EQ(one.execute("AcquisitionStart"), ZT_OK);
        Frame f;
        ASSERT_EQ(one.grabFrame(f, 2000), ZT_OK);
        EXPECT_EQ(f.frameId, 1u);
        EXPECT_EQ(f.pixelFormat, c.format);
        // Has to hold before the byte checks: at() throws on an offset past the end, which would
        // end the test without naming the byte.
        ASSERT_EQ(f.data.size(), static_cast<size_t>(payload));
        EXPECT_EQ(f.imageSize, payload);
        for (const auto& [off, val] : c.bytes)
            EXPECT_EQ(f.data.at(off), val) << "byte " << off;
    }
}

TEST_F(FrameTest, PatternMovesOneStepPerFrame) {
    Region(pf::Mono8, 16, 2, 0, 0);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    // The two initialisers run from left to right, so a is the earlier frame.
    Frame a = Grab(), b = Grab();
    EXPECT_EQ(b.frameId, a.frameId + 1);
    EXPECT_GE(b.timestampNs, a.timestampNs);
    // The sum is computed as int, so the cast back to uint8_t is what makes 0xFF + 1 compare equal
    // to 0x00 where the pattern wraps.
    for (size_t i = 0; i < a.data.size(); ++i)
        ASSERT_EQ(uint8_t(a.data[i] + 1), b.data[i]) << i;
}

TEST_F(FrameTest, PackedFormatsPackAcrossLines) {
    // 20 x 2 pixels: one stream of 20 pairs, the second line continuing the first.
    Region(pf::Mono12Packed, 20, 2, 0, 0);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    Frame f = Grab();
    // 40 pixels at 12 bits are 60 bytes. A line takes 30 bytes, which is not a multiple of 4, so
    // padding each line to 4 bytes would show here as 64.
    ASSERT_EQ(f.data.size(), 60u);
    // i counts pixels and moves by pairs, each pair taking three bytes. At i = 20 the pixel is (0,
    // 1) and its bytes start at 20 / 2 * 3 = 30, right behind the first line. With zero offsets,
    // image and sensor coordinates are the same.
    for (uint32_t i = 0; i < 40; i += 2) {
        uint32_t p0 = PatternMono(i % 20, i / 20, f.frameId, 12),
                 p1 = PatternMono((i + 1) % 20, (i + 1) / 20, f.frameId, 12);
        const uint8_t* b = &f.data[i / 2 * 3];
        // The outer bytes hold the upper eight bits of the two pixels. The middle byte holds the
        // low four bits of the first pixel in its low nibble and those of the second in its high
        // nibble.
        ASSERT_EQ(uint32_t(b[0]) << 4 | (b[1] & 0xF), p0) << i;
        ASSERT_EQ(uint32_t(b[2]) << 4 | (b[1] >> 4), p1) << i;
    }
}

TEST_F(FrameTest, GrabOutsideAcquisitionAndTimeout) {
    Frame f;
    // Two different refusals are told apart here: ZT_E_BAD_STATE means that no acquisition runs,
    // ZT_E_NO_DATA that one runs but no frame came within the timeout.
    EXPECT_EQ(cam.grabFrame(f, 10), ZT_E_BAD_STATE);
    ASSERT_EQ(cam.setInt("TriggerMode", 1), ZT_OK);  // FrameStart, software
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 20), ZT_E_NO_DATA);
    ASSERT_EQ(cam.execute("TriggerSoftware"), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 2000), ZT_OK);
    // One software trigger yields one frame, so the second grab has to time out.
    EXPECT_EQ(cam.grabFrame(f, 20), ZT_E_NO_DATA);
    ASSERT_EQ(cam.execute("AcquisitionStop"), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 10), ZT_E_BAD_STATE);
}

TEST_F(FrameTest, SingleAndMultiFrameModesStopByThemselves) {
    Region(pf::Mono8, 16, 2, 0, 0);
    ASSERT_EQ(cam.setInt("AcquisitionMode", 1), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    Frame f = Grab();
    // Checked straight after the grab, without waiting: acquisition must already count as ended
    // when the last frame reaches the caller. That is also why the next mode can be set and
    // started without an AcquisitionStop.
    EXPECT_FALSE(cam.isAcquiring());
    EXPECT_EQ(cam.grabFrame(f, 10), ZT_E_BAD_STATE);

    ASSERT_EQ(cam.setInt("AcquisitionMode", 2), ZT_OK);
    ASSERT_EQ(cam.setInt("AcquisitionFrameCount", 3), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    for (int i = 0; i < 3; ++i)
        Grab();
    EXPECT_FALSE(cam.isAcquiring());
    EXPECT_EQ(cam.grabFrame(f, 10), ZT_E_BAD_STATE);
}

TEST_F(FrameTest, BurstAndAcquisitionStartTriggers) {
    Region(pf::Mono8, 16, 2, 0, 0);
    // The selector comes first because TriggerMode and TriggerSource act on the trigger it
    // selects.
    ASSERT_EQ(cam.setInt("TriggerSelector", 2), ZT_OK);  // FrameBurstStart
    ASSERT_EQ(cam.setInt("TriggerMode", 1), ZT_OK);
    ASSERT_EQ(cam.setInt("AcquisitionBurstFrameCount", 3), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    Frame f;
    EXPECT_EQ(cam.grabFrame(f, 20), ZT_E_NO_DATA);
    ASSERT_EQ(cam.execute("TriggerSoftware"), ZT_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cam.grabFrame(f, 2000), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 20), ZT_E_NO_DATA);
    ASSERT_EQ(cam.execute("AcquisitionStop"), ZT_OK);

    // A trigger whose source is not software does not fire from the command.
    ASSERT_EQ(cam.setInt("TriggerSource", 1), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    // The command itself still succeeds; the ignored trigger shows only in the grab that times
    // out.
    ASSERT_EQ(cam.execute("TriggerSoftware"), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 20), ZT_E_NO_DATA);
    ASSERT_EQ(cam.execute("AcquisitionStop"), ZT_OK);

    // Switched off while the burst trigger is still selected. Moving the selector first would
    // leave that trigger on, and the free-running check at the end would wait for it. The source
    // set to 1 above was also given to the burst trigger, and the last part relies on
    // AcquisitionStart still having a software source.
    ASSERT_EQ(cam.setInt("TriggerMode", 0), ZT_OK);
    ASSERT_EQ(cam.setInt("TriggerSelector", 1), ZT_OK);  // AcquisitionStart
    ASSERT_EQ(cam.setInt("TriggerMode", 1), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 20), ZT_E_NO_DATA);
    ASSERT_EQ(cam.execute("TriggerSoftware"), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 2000), ZT_OK);
    EXPECT_EQ(cam.grabFrame(f, 2000), ZT_OK);  // free-running once started
}

TEST_F(FrameTest, FrameRateEnablePacesFrames) {
    Region(pf::Mono8, 16, 2, 0, 0);
    ASSERT_EQ(cam.setInt("AcquisitionFrameRateEnable", 1), ZT_OK);
    ASSERT_EQ(cam.setFloat("AcquisitionFrameRate", 20.0), ZT_OK);
    double resulting = 0;
    ASSERT_EQ(cam.getFloat("ResultingFrameRate", &resulting), ZT_OK);
    EXPECT_DOUBLE_EQ(resulting, 20.0);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        Grab();
    // At 20 per second frames are 50 ms apart, so three frames span at least two gaps, 100 ms,
    // even if the first comes at once. The bound of 95 ms allows for a first frame made just
    // before t0. There is no upper bound, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));
}

// Reads n bytes, lowest first, by going from the last byte down: 20 00 with n = 2 gives 32. The
// result has 32 bits, so n must not exceed 4; longer values are joined from two calls.
uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The first byte is widened to unsigned before the shift, because as an int a value of 0x80 or
// more would be shifted into the sign bit. The other three fit in an int.
uint32_t Be(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

TEST_F(FrameTest, ChunksFollowTheImageWithTrailers) {
    Region(pf::Mono8, 32, 4, 8, 6);
    ASSERT_EQ(cam.setInt("ChunkModeActive", 1), ZT_OK);
    ASSERT_EQ(cam.setFloat("Gain", 1.5), ZT_OK);
    ASSERT_EQ(cam.setFloat("ExposureTime", 2500), ZT_OK);
    ASSERT_EQ(cam.setInt("ChunkSelector", 0x04), ZT_OK);  // AverageBrightness off
    ASSERT_EQ(cam.setInt("ChunkEnable", 0), ZT_OK);
    int64_t payload = 0;
    // Read once the chunk switches are set, because the payload covers chunks and trailers as well
    // as the image.
    ASSERT_EQ(cam.getInt("PayloadSize", &payload), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    Frame f = Grab();
    ASSERT_TRUE(f.hasChunks);
    ASSERT_EQ(f.data.size(), static_cast<size_t>(payload));

    // Walk back from the end as a GigE Vision receiver does.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> found;  // id -> offset, length
    size_t end = f.data.size();
    // Each block is its data followed by an 8-byte trailer, id then length, both big-endian. Only
    // the end of the buffer is known, so the walk reads a trailer, steps over it and its data, and
    // lands on the end of the block before. If the lengths add up, it stops at exactly 0.
    while (end >= 8) {
        uint32_t id = Be(&f.data[end - 8]), len = Be(&f.data[end - 4]);
        ASSERT_LE(len + 8, end);
        found[id] = {static_cast<uint32_t>(end - 8 - len), len};
        end -= 8 + len;
    }
    EXPECT_EQ(end, 0u);
    ASSERT_EQ(found.count(chunk::Image), 1u);
    EXPECT_EQ(found[chunk::Image], std::make_pair(0u, 128u));
    EXPECT_EQ(found.count(chunk::AverageBrightness), 0u);
    // The walk also finds the image, 32 x 4 = 128 bytes at offset 0, as a block of its own, while
    // f.chunks leaves it out. Hence 12 against 11.
    EXPECT_EQ(found.size(), 12u);
    EXPECT_EQ(f.chunks.size(), 11u);
    for (const ChunkInfo& c : f.chunks)
        EXPECT_EQ(found[c.id], std::make_pair(c.offset, c.length));

    auto at = [&](uint32_t id) { return &f.data[found.at(id).first]; };
    EXPECT_EQ(Le(at(chunk::Width), 2), 32u);
    EXPECT_EQ(Le(at(chunk::Height), 2), 4u);
    EXPECT_EQ(Le(at(chunk::OffsetX), 2), 8u);
    EXPECT_EQ(Le(at(chunk::OffsetY), 2), 6u);
    EXPECT_EQ(Le(at(chunk::PixelFormat), 4), pf::Mono8);
    EXPECT_EQ(Le(at(chunk::FrameCounter), 4), f.frameId);
    // Gain is stored in thousandths, so 1.5 becomes 1500; the exposure time is stored as it was
    // set.
    EXPECT_EQ(Le(at(chunk::Gain), 4), 1500u);
    EXPECT_EQ(Le(at(chunk::ExposureTime), 4), 2500u);
    const uint8_t* ts = at(chunk::Timestamp);
    // The full nanosecond count is a 64-bit little-endian number at byte 8, read here as two
    // halves because Le returns 32 bits.
    uint64_t ns = uint64_t(Le(ts + 12, 4)) << 32 | Le(ts + 8, 4);
    EXPECT_EQ(ns, f.timestampNs);
    uint32_t word = Le(ts, 4);
    // The first word packs the same time more coarsely: the top 5 bits hold seconds modulo 32, the
    // next 13 bits the number of 125 microsecond steps within the second. At 33.25 s they hold 1
    // and 2000.
    EXPECT_EQ(word >> 27, (ns / 1000000000) & 0x1F);
    EXPECT_EQ((word >> 14) & 0x1FFF, (ns % 1000000000) / 125000);
}

// Each chunk feature of the description, read the way a GenICam engine reads it (its port's
// chunk id, its offset, length and byte order), gives the value of the frame it came with.
TEST_F(FrameTest, EveryChunkFeatureReadsFromItsChunk) {
    Region(pf::Mono8, 32, 4, 8, 6);
    ASSERT_EQ(cam.setInt("ChunkModeActive", 1), ZT_OK);
    ASSERT_EQ(cam.setFloat("Gain", 2.25), ZT_OK);
    ASSERT_EQ(cam.setFloat("ExposureTime", 1234), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    Frame f = Grab();
    uint64_t sum = 0;
    // Stops at imageSize because the chunks follow in the same buffer and would distort the mean.
    // The division below is an integer one, so the expected brightness is rounded down.
    for (uint32_t i = 0; i < f.imageSize; ++i)
        sum += f.data[i];
    const std::map<std::string, double> expected = {
        {"ChunkTimestamp", double(f.timestampNs)},
        {"ChunkGain", 2.25},
        {"ChunkExposureTime", 1234},
        {"ChunkAverageBrightness", double(sum / f.imageSize)},
        {"ChunkFrameID", double(f.frameId)},
        {"ChunkTriggerIndex", 0},
        {"ChunkLineStatusAll", 0},
        {"ChunkWidth", 32},
        {"ChunkHeight", 4},
        {"ChunkOffsetX", 8},
        {"ChunkOffsetY", 6},
        {"ChunkPixelFormat", pf::Mono8},
    };
    int seen = 0;
    for (const FeatureDef& d : features()) {
        // Takes features whose name begins with Chunk and which are read through a port; rfind
        // with position 0 is a prefix test.
        if (!d.port || std::string(d.name).rfind("Chunk", 0) != 0)
            continue;
        SCOPED_TRACE(d.name);
        const PortDef* port = nullptr;
        for (const PortDef& p : ports())
            if (std::string(p.name) == d.port)
                port = &p;
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(port->chunk);
        const ChunkInfo* c = nullptr;
        for (const ChunkInfo& ci : f.chunks)
            if (ci.id == port->id)
                c = &ci;
        ASSERT_NE(c, nullptr);
        // A feature may cover just part of its chunk, so its address counts from the start of the
        // chunk and its end must stay inside.
        ASSERT_LE(d.address + d.length, c->length);
        ASSERT_TRUE(d.littleEndian);
        uint64_t raw = 0;
        // Counts down from the last byte so that the lowest one lands in the low bits. The test
        // and decrement in one step keep the unsigned index from passing below 0.
        for (uint32_t i = d.length; i-- > 0;)
            raw = raw << 8 | f.data[c->offset + d.address + i];
        // Scaled features are stored as integers: a gain of 2.25 is held as 2250 and divided back.
        // Both sides of the timestamp comparison go through double, so they round alike.
        double value = d.kind == Kind::Scaled ? double(raw) / d.scale : double(raw);
        ASSERT_TRUE(expected.count(d.name));
        EXPECT_DOUBLE_EQ(value, expected.at(d.name));
        ++seen;
    }
    // Without this count the loop would pass if the filter matched nothing. It equals the number
    // of entries in expected.
    EXPECT_EQ(seen, 12);
}

}  // namespace
