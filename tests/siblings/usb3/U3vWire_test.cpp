// What the stream endpoint reads from the camera, checked before use: leaders, trailers and
// the chunk trailers walked back from the end of a frame.
#include <gtest/gtest.h>

#include "U3vStream.h"

#include <cstring>

using namespace ztsim;

namespace {

simcam::Frame SampleFrame() {
    simcam::Frame f;
    f.data.assign(64, 0x11);
    f.frameId = 42;
    f.timestampNs = 0x123456789ull;
    f.width = 8;
    f.height = 8;
    f.pixelFormat = simcam::pf::Mono8;
    f.payloadSize = 64;
    return f;
}

void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i)
        v.push_back(uint8_t(x >> (8 * i)));
}

}  // namespace

TEST(U3vWire, LeaderAndTrailerRoundTrip) {
    WireFrame wire;
    BuildWireFrame(SampleFrame(), 42, false, &wire);
    FrameHeader head;
    ASSERT_TRUE(ParseWireFrame(wire.leader, sizeof(wire.leader), wire.trailer, sizeof(wire.trailer),
                               &head));
    EXPECT_EQ(head.blockId, 42u);
    EXPECT_EQ(head.timestamp, 0x123456789ull);
    EXPECT_EQ(head.width, 8u);
    EXPECT_EQ(head.validPayload, 64u);
    EXPECT_FALSE(head.chunks);
    EXPECT_EQ(head.status, 0);
}

TEST(U3vWire, MalformedLeadersAndTrailersAreRefused) {
    struct Case {
        const char* what;
        bool trailer;
        size_t offset;
        uint8_t value;
        size_t cut;  // bytes given (0: all)
    } cases[] = {
        {"leader magic", false, 0, 0x00, 0},
        {"trailer magic", true, 3, 0x00, 0},
        {"leader size below the minimum", false, 6, 10, 0},
        {"leader size beyond what arrived", false, 7, 0x10, 0},
        {"trailer size beyond what arrived", true, 7, 0x10, 0},
        {"unknown payload type", false, 18, 0x77, 0},
        {"block ids disagree", true, 8, 0x99, 0},
        {"short leader", false, 0, 0x55, 20},
        {"short trailer", true, 0, 0x55, 12},
    };
    for (const Case& c : cases) {
        WireFrame wire;
        BuildWireFrame(SampleFrame(), 42, false, &wire);
        uint8_t* target = c.trailer ? wire.trailer : wire.leader;
        if (c.cut == 0)
            target[c.offset] = c.value;
        size_t leaderSize = !c.trailer && c.cut ? c.cut : sizeof(wire.leader);
        size_t trailerSize = c.trailer && c.cut ? c.cut : sizeof(wire.trailer);
        FrameHeader head;
        EXPECT_FALSE(ParseWireFrame(wire.leader, leaderSize, wire.trailer, trailerSize, &head))
            << c.what;
    }
    FrameHeader head;
    EXPECT_FALSE(ParseWireFrame(nullptr, 52, nullptr, 32, &head));
}

TEST(U3vWire, ChunkWalkStaysInsideTheFrame) {
    // image (8 bytes) + trailer, then a FrameID chunk (4 bytes) + trailer
    std::vector<uint8_t> frame(8, 0xAA);
    PutBe32(frame, simcam::chunk::Image);
    PutBe32(frame, 8);
    frame.insert(frame.end(), {0x2A, 0, 0, 0});
    PutBe32(frame, simcam::chunk::FrameCounter);
    PutBe32(frame, 4);
    ChunkDataInfo table[4];
    U3vFrameInfo info{};
    ASSERT_EQ(ParseChunks(frame.data(), frame.size(), table, 4, &info), 1u);
    EXPECT_EQ(table[0].nChunkID, simcam::chunk::FrameCounter);
    EXPECT_EQ(table[0].pChunkAddr, frame.data() + 16);
    EXPECT_EQ(info.nFrameCounter, 42u);

    // A trailer claiming more than lies before it ends the walk.
    std::vector<uint8_t> lying = frame;
    lying[lying.size() - 1] = 0xFF;
    lying[lying.size() - 2] = 0xFF;
    EXPECT_EQ(ParseChunks(lying.data(), lying.size(), table, 4, &info), 0u);
    // A table smaller than the chunks is never overrun.
    EXPECT_EQ(ParseChunks(frame.data(), frame.size(), table, 0, &info), 0u);
    // Too little data for even a trailer.
    EXPECT_EQ(ParseChunks(frame.data(), 7, table, 4, &info), 0u);
    // A chunk shorter than its field leaves the field alone.
    std::vector<uint8_t> shortChunk = {0x01};
    PutBe32(shortChunk, simcam::chunk::Gain);
    PutBe32(shortChunk, 1);
    U3vFrameInfo untouched{};
    EXPECT_EQ(ParseChunks(shortChunk.data(), shortChunk.size(), table, 4, &untouched), 1u);
    EXPECT_EQ(untouched.fGain, 0.0f);
}
