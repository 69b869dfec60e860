// Pure parts of the engine: block id expansion, chunk walking, packet and header parsing,
// the buffer pool's grab strategies.
#include "proto/BufferPool.h"
#include "proto/ChunkParser.h"
#include "proto/DeviceInfo.h"
#include "proto/GvcpWire.h"
#include "proto/GvspWire.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace gevproto;

// The wire helpers and the buffer pool are tested in memory, with no socket or device. Messages
// are mostly built by the Write functions, read back by the matching Parse functions, and then
// shortened or altered to show that they are refused. The block id expander and the pool carry
// state from call to call, so the order of their steps is part of what is tested.
TEST(BlockIdExpander, WrapsFrom65535ToOneAndToleratesLatePackets) {
    struct Step {
        uint16_t id;
        uint64_t expect;
    };
    // One expander sees all the steps in turn. Ids run from 1 to 65535, so a wrap adds 65535 and
    // not 65536: id 1 after 65535 becomes 65536, and id 3 becomes 65538.
    const Step steps[] = {
        {65533, 65533}, {65535, 65535}, {65534, 65534},  // late packet of the frame before
        {1, 65536},     {2, 65537},     {65535, 65535},  // a straggler from before the wrap
        {3, 65538},     {0, 65538},                      // 0 is not an id: no change
    };
    BlockIdExpander x;
    for (const Step& s : steps)
        EXPECT_EQ(x.Expand(s.id), s.expect) << s.id;
    // Second wrap: 65535 frames later the same ids come round again.
    for (uint32_t n = 65539; n <= 2 * 65535 + 2; ++n)
        x.Expand(uint16_t(((n - 1) % 65535) + 1));
    // The loop went on from id 4 (n = 65539) to id 2 (n = 131072) without a gap, so id 3 is now in
    // its third round: 2 * 65535 + 3 = 131073.
    EXPECT_EQ(x.Expand(3), 2u * 65535 + 3);
}

TEST(ChunkParser, WalksChunksAndRefusesBadLengths) {
    // Each chunk is its data followed by an 8-byte trailer with id and length. The length comes
    // after the data, so a buffer can only be walked from its end to its start.
    auto make = [](std::initializer_list<std::pair<uint32_t, uint32_t>> chunks) {
        std::vector<uint8_t> v;
        for (auto [id, len] : chunks) {
            v.insert(v.end(), len, 0xEE);
            uint8_t t[8];
            Wr32(t, id);
            Wr32(t + 4, len);
            v.insert(v.end(), t, t + 8);
        }
        return v;
    };
    std::vector<ChunkEntry> out;
    auto ok = make({{1, 16}, {2, 0}, {3, 4}});
    ASSERT_TRUE(ParseChunks(ok.data(), ok.size(), &out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].id, 1u);
    // Entries come out in buffer order although the walk runs backwards. Chunk 1 takes 16 + 8
    // bytes, so the empty chunk 2 is at 24, and its trailer alone pushes chunk 3 to 32.
    EXPECT_EQ(out[0].offset, 0u);
    EXPECT_EQ(out[1].offset, 24u);
    EXPECT_EQ(out[2].offset, 32u);
    EXPECT_EQ(out[2].length, 4u);

    struct Bad {
        const char* what;
        std::vector<uint8_t> data;
    } bad[] = {
        {"length beyond the start",
         [] {
             std::vector<uint8_t> v(8);
             // The 8 bytes are all trailer, so even a length of 1 reaches before the buffer.
             Wr32(v.data() + 4, 1);
             return v;
         }()},
        {"huge length",
         [] {
             std::vector<uint8_t> v(16);
             // Adding the 8 trailer bytes to this length in 32 bits gives 0, so a bounds check on
             // such a sum would let it pass.
             Wr32(v.data() + 12, 0xFFFFFFF8u);
             return v;
         }()},
        {"stray bytes before the first chunk",
         [&] {
             auto v = make({{1, 4}});
             // The chunk itself is valid; the 3 bytes left in front of it are too few for another
             // trailer.
             v.insert(v.begin(), 3, 0);
             return v;
         }()},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(ParseChunks(b.data.data(), b.data.size(), &out)) << b.what;
        // The list still holds three entries from the good parse when the first bad case runs, so
        // a failed parse has to clear it.
        EXPECT_TRUE(out.empty()) << b.what;
    }
    // Too many chunks for the limit.
    auto many = make({{1, 0}, {2, 0}, {3, 0}});
    EXPECT_FALSE(ParseChunks(many.data(), many.size(), &out, 2));
}

TEST(GvspWire, HeadersRoundTripAndShortPacketsFail) {
    uint8_t b[64];
    size_t n = WriteGvspHeader(b, 0x0100, 0xFFFF, kGvspPayload, 0x123456, false);
    GvspPacket p;
    ASSERT_TRUE(ParseGvspPacket(b, n + 3, &p));
    EXPECT_EQ(p.status, 0x0100);
    EXPECT_EQ(p.blockId, 0xFFFFu);
    EXPECT_EQ(p.packetId, 0x123456u);
    EXPECT_EQ(p.size, 3u);
    // Neither number fits the short header: the block id needs more than 16 bits and the packet id
    // more than 24.
    n = WriteGvspHeader(b, 0, 0x123456789Aull, kGvspTrailer, 0x01000000, true);
    ASSERT_TRUE(ParseGvspPacket(b, n, &p));
    EXPECT_TRUE(p.extendedId);
    EXPECT_EQ(p.blockId, 0x123456789Aull);
    EXPECT_EQ(p.packetId, 0x01000000u);
    EXPECT_FALSE(ParseGvspPacket(b, n - 1, &p));  // extended header cut short
    EXPECT_FALSE(ParseGvspPacket(b, 7, &p));

    GvspLeader l;
    l.payloadType = kPayloadImage;
    l.width = 1920;
    l.height = 1080;
    l.pixelFormat = 0x01080001;
    n = WriteImageLeader(b, l);
    GvspLeader back;
    ASSERT_TRUE(ParseLeader(b, n, &back));
    EXPECT_EQ(back.width, 1920u);
    EXPECT_FALSE(ParseLeader(b, n - 1, &back));  // an image leader needs all its fields
    // The payload type is at offset 2 of the leader. Changing it there turns the same bytes into a
    // chunk leader, for which 12 bytes are enough.
    Wr16(b + 2, kPayloadChunk);
    EXPECT_TRUE(ParseLeader(b, 12, &back));  // a chunk leader is shorter
}

TEST(GvcpWire, AckHeaderLengthMustFitTheDatagram) {
    uint8_t b[16] = {};
    // The length field counts what follows the 8-byte header, so 8 here means a datagram of 16
    // bytes, and 4 in the command below means 12.
    WriteAckHeader(b, {0, kReadRegAck, 8, 7});
    GvcpAckHeader h;
    EXPECT_TRUE(ParseAckHeader(b, 16, &h));
    EXPECT_FALSE(ParseAckHeader(b, 15, &h));  // claims more than arrived
    GvcpCmdHeader c;
    WriteCmdHeader(b, {kFlagAckRequired, kEventCmd, 4, 9});
    EXPECT_TRUE(ParseCmdHeader(b, 12, &c));
    b[0] = 0x43;  // wrong key
    EXPECT_FALSE(ParseCmdHeader(b, 12, &c));

    uint8_t out[32];
    // A result of 0 means nothing was built; otherwise it is the number of bytes to send. Block id
    // 0x10000 is one more than 16 bits can hold.
    EXPECT_EQ(BuildPacketResend(out, 1, 0, 0x10000, 1, 2, false), 0u);  // needs the long form
    EXPECT_EQ(BuildPacketResend(out, 1, 0, 5, 3, 2, false), 0u);        // reversed range
    EXPECT_EQ(BuildPacketResend(out, 1, 0, 0x10000, 1, 2, true), 28u);
}

TEST(DeviceInfo, DiscoveryPayloadRoundTripAndUnterminatedTexts) {
    DeviceInfo d;
    d.macHigh = 0x1234;
    d.macLow = 0x56789ABC;
    d.ip = 0xC0A80102;
    std::memset(d.serialNumber, 'S', 16);  // exactly 16 characters, no terminator on the wire
    std::strcpy(d.model, "M");
    uint8_t raw[kDiscoveryAckSize];
    WriteDiscoveryPayload(d, raw);
    DeviceInfo back;
    EXPECT_FALSE(ParseDiscoveryPayload(raw, kDiscoveryAckSize - 1, &back));
    ASSERT_TRUE(ParseDiscoveryPayload(raw, kDiscoveryAckSize, &back));
    EXPECT_EQ(back.macHigh, 0x1234);
    EXPECT_EQ(back.ip, 0xC0A80102u);
    // Building a string from the field reads up to a terminator, which the parser has to supply
    // since the 16 wire bytes hold none.
    EXPECT_EQ(std::string(back.serialNumber), std::string(16, 'S'));
    EXPECT_STREQ(back.model, "M");
}

namespace {
struct PoolCase {
    GrabStrategy strategy;
    uint32_t queueSize;
    std::vector<uint64_t> expect;  // frame numbers a caller gets after 4 deliveries
};

// A timeout of 0 makes Get fail at once when no frame waits, which ends the loop. The frame number
// is read before Release, which takes the data pointer and gives the buffer back to the pool.
std::vector<uint64_t> Drain(BufferPool& pool) {
    std::vector<uint64_t> got;
    FrameBuffer* f = nullptr;
    while (pool.Get(0, &f) == kOk) {
        got.push_back(f->info.frameNumber);
        pool.Release(f->data);
    }
    return got;
}
}  // namespace

TEST(BufferPool, GrabStrategiesDecideWhatWaits) {
    const PoolCase cases[] = {
        {GrabStrategy::OneByOne, 1, {1, 2, 3}},  // three buffers: the fourth frame is dropped
        {GrabStrategy::LatestImagesOnly, 1, {4}},
        {GrabStrategy::LatestImages, 2, {3, 4}},
    };
    for (const PoolCase& c : cases) {
        BufferPool pool;
        ASSERT_EQ(pool.Allocate(3, 64), kOk);
        ASSERT_EQ(pool.SetStrategy(c.strategy), kOk);
        ASSERT_EQ(pool.SetOutputQueueSize(c.queueSize), kOk);
        for (uint64_t n = 1; n <= 4; ++n) {
            // Nothing is released during the deliveries. With OneByOne, frames 1 to 3 hold all
            // three buffers and Take returns null for the fourth; the latest-image strategies give
            // up older waiting frames, so frame 4 still finds a buffer.
            FrameBuffer* b = pool.Take(64);
            if (!b)
                continue;
            b->info.frameNumber = n;
            pool.Deliver(b);
        }
        EXPECT_EQ(Drain(pool), c.expect) << uint32_t(c.strategy);
    }
    BufferPool pool;
    ASSERT_EQ(pool.Allocate(2, 64), kOk);
    ASSERT_EQ(pool.SetStrategy(GrabStrategy::UpcomingImage), kOk);
    FrameBuffer* b = pool.Take(64);
    pool.Deliver(b);
    FrameBuffer* f = nullptr;
    EXPECT_EQ(pool.Get(10, &f), kErrNoData);  // the frame was there before the call
    EXPECT_EQ(pool.SetStrategy(GrabStrategy(9)), kErrInvalidParam);
    EXPECT_EQ(pool.SetOutputQueueSize(0), kErrInvalidParam);
    EXPECT_EQ(pool.Take(65), nullptr);  // no buffer is large enough
    EXPECT_EQ(pool.Release(f), kErrBufferNotFound);
}
