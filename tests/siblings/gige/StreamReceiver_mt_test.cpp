// The receiver against the tests' own GVSP sender: block id wrap, resend, timeouts, limits,
// extended ids, chunk payloads and malformed packets.
#include "GvspPeer.h"

#include <gtest/gtest.h>

#include "proto/StreamReceiver.h"
#include "kit/WatchedThread.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <unistd.h>

using namespace gevproto;
using gige_test::GvspSender;

namespace {

constexpr uint32_t kLo = 0x7F000001;
constexpr size_t kStride = 1000;
constexpr uint32_t kW = 100, kH = 100;  // 10000 bytes: 10 data packets, trailer id 11

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 31 + seed);
    return v;
}

struct StreamFixture : ::testing::Test {
    GvspSender tx;
    StreamReceiver rx;

    void Begin(ResendConfig rc = {}, uint32_t deviceIp = kLo, size_t payload = kW * kH) {
        StreamConfig cfg;
        cfg.localIp = kLo;
        cfg.deviceIp = deviceIp;
        cfg.deviceControlPort = tx.Local().port;  // resend requests come back to the sender
        cfg.packetSize = uint32_t(kStride + kIpUdpOverhead + kGvspHeaderSize);
        cfg.payloadSize = payload;
        cfg.bufferCount = 4;
        ASSERT_EQ(rx.SetResend(rc), kOk);
        ASSERT_EQ(rx.Open(cfg), kOk);
        ASSERT_EQ(rx.SetPacketTimeout(100), kOk);
        ASSERT_EQ(rx.Start(), kOk);
    }
    Endpoint To() const { return rx.LocalEndpoint(); }
};

}  // namespace

TEST_F(StreamFixture, BlockIdWrapKeepsFrameNumberCounting) {
    Begin();
    const uint16_t ids[] = {65534, 65535, 1, 2};
    for (uint16_t id : ids)
        tx.SendFrame(To(), id, kW, kH, Pattern(kW * kH, uint8_t(id)), kStride, {});
    uint64_t expect = 65534;
    for (uint16_t id : ids) {
        FrameBuffer* f = nullptr;
        ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
        EXPECT_EQ(f->info.blockId, id);
        EXPECT_EQ(f->info.frameNumber, expect++);
        EXPECT_EQ(f->info.deviceTimestamp, 0x0102030405060708ull);
        EXPECT_EQ(std::vector<uint8_t>(f->data, f->data + f->info.frameLength),
                  Pattern(kW * kH, uint8_t(id)));
        rx.ReleaseFrame(f->data);
    }
}

TEST_F(StreamFixture, ResendRecoversDroppedPackets) {
    Begin();
    auto data = Pattern(kW * kH, 7);
    tx.SendFrame(To(), 9, kW, kH, data, kStride, {3, 4, 7});
    tx.ServeResends(To(), 300);
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_FALSE(f->info.incomplete);
    EXPECT_EQ(std::vector<uint8_t>(f->data, f->data + f->info.frameLength), data);
    rx.ReleaseFrame(f->data);
    StreamStats s = rx.Stats();
    EXPECT_EQ(s.resentPackets, 3u);
    // An answer slower than the resend interval (a loaded machine) is asked for again: the
    // requests name exactly the dropped packets, in ranges, however often.
    EXPECT_GE(s.resendRequestedPackets, 3u);
    ASSERT_GE(tx.m_requested.size(), 2u);
    EXPECT_EQ(tx.m_requested[0].first, 3u);
    std::set<uint32_t> asked;
    for (const GvspSender::Request& r : tx.m_requested) {
        EXPECT_EQ(r.block, 9u);
        for (uint32_t id = r.first; id <= r.last; ++id)
            asked.insert(id);
    }
    EXPECT_EQ(asked, (std::set<uint32_t>{3, 4, 7}));
}

TEST_F(StreamFixture, LostTrailerIsAskedForOnceTheNextFrameStarts) {
    Begin();
    tx.SendFrame(To(), 20, kW, kH, Pattern(kW * kH, 1), kStride, {10, 11});
    tx.SendFrame(To(), 21, kW, kH, Pattern(kW * kH, 2), kStride, {});
    tx.ServeResends(To(), 300);
    // 21 completes first but waits: frames go out in frame order.
    for (uint64_t n : {20u, 21u}) {
        FrameBuffer* f = nullptr;
        ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
        EXPECT_EQ(f->info.frameNumber, n);
        EXPECT_FALSE(f->info.incomplete);
        rx.ReleaseFrame(f->data);
    }
}

TEST_F(StreamFixture, WithoutResendAnIncompleteFrameIsDroppedOrDelivered) {
    ResendConfig off;
    off.enable = false;
    std::atomic<int> incompleteEvents{0};
    std::atomic<uint64_t> lastFrame{0};
    std::atomic<Status> stopInCallback{kOk};
    rx.SetEventCallback([&](StreamEvent e, uint64_t frame) {
        if (e == StreamEvent::FrameIncomplete)
            ++incompleteEvents;
        lastFrame = frame;
        stopInCallback = rx.Stop();  // refused: the thread cannot wait for itself
    });
    Begin(off);
    tx.SendFrame(To(), 5, kW, kH, Pattern(kW * kH, 1), kStride, {2});
    FrameBuffer* f = nullptr;
    EXPECT_EQ(rx.GetFrame(600, &f), kErrNoData);
    EXPECT_EQ(incompleteEvents.load(), 1);
    EXPECT_EQ(lastFrame.load(), 5u);
    EXPECT_EQ(stopInCallback.load(), kErrBadState);
    EXPECT_TRUE(rx.IsRunning());
    StreamStats s = rx.Stats();
    EXPECT_EQ(s.lostFrames, 1u);
    EXPECT_EQ(s.lostPackets, 1u);
    EXPECT_EQ(s.resendRequests, 0u);

    rx.SetDeliverIncomplete(true);
    tx.SendFrame(To(), 6, kW, kH, Pattern(kW * kH, 1), kStride, {2, 5, 6});
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_TRUE(f->info.incomplete);
    EXPECT_EQ(f->info.lostPackets, 3u);
    EXPECT_EQ(f->info.frameNumber, 6u);
    rx.ReleaseFrame(f->data);
}

TEST_F(StreamFixture, ResendRetriesAndPercentAreLimits) {
    ResendConfig rc;
    rc.maxRetries = 2;
    rc.intervalMs = 20;
    rc.maxPercent = 10;  // 12 packets: at most one may be asked for
    Begin(rc);
    tx.SendFrame(To(), 3, kW, kH, Pattern(kW * kH, 1), kStride, {2, 5, 6});
    tx.ServeResends(To(), 400, /*answer=*/false);
    FrameBuffer* f = nullptr;
    EXPECT_EQ(rx.GetFrame(500, &f), kErrNoData);
    StreamStats s = rx.Stats();
    EXPECT_EQ(s.resendRequestedPackets, 2u);  // one packet, twice
    ASSERT_EQ(tx.m_requested.size(), 2u);
    EXPECT_EQ(tx.m_requested[0].first, 2u);
    EXPECT_EQ(tx.m_requested[1].first, 2u);
    EXPECT_EQ(s.lostFrames, 1u);
}

TEST_F(StreamFixture, ResendTimeoutEndsTheRequestsOfAFrame) {
    ResendConfig rc;
    rc.maxRetries = 50;
    rc.intervalMs = 20;
    rc.timeoutMs = 50;  // allows the first request and about two more
    Begin(rc);
    tx.SendFrame(To(), 3, kW, kH, Pattern(kW * kH, 1), kStride, {4});
    tx.ServeResends(To(), 600, /*answer=*/false);
    FrameBuffer* f = nullptr;
    EXPECT_EQ(rx.GetFrame(500, &f), kErrNoData);
    EXPECT_GE(tx.m_requested.size(), 1u);
    EXPECT_LE(tx.m_requested.size(), 4u);
    EXPECT_EQ(rx.Stats().lostFrames, 1u);
}

TEST_F(StreamFixture, ExtendedIdsAndChunkPayload) {
    Begin();
    // Image chunk (id 1) then a 16-byte chunk (id 0x77), each followed by id and length.
    std::vector<uint8_t> data = Pattern(400, 3);
    auto tail = [&](uint32_t id, uint32_t len) {
        uint8_t t[8];
        Wr32(t, id);
        Wr32(t + 4, len);
        data.insert(data.end(), t, t + 8);
    };
    tail(1, 400);
    for (int i = 0; i < 16; ++i)
        data.push_back(uint8_t(0xA0 + i));
    tail(0x77, 16);
    uint64_t block = 0x100000005ull;
    tx.SendFrame(To(), block, 20, 20, data, kStride - 12, {}, /*extended=*/true,
                 kPayloadImage | kPayloadExtendedChunkFlag);
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_EQ(f->info.frameNumber, block);
    ASSERT_EQ(f->chunks.size(), 2u);
    EXPECT_EQ(f->chunks[0].id, 1u);
    EXPECT_EQ(f->chunks[0].offset, 0u);
    EXPECT_EQ(f->chunks[0].length, 400u);
    EXPECT_EQ(f->chunks[1].id, 0x77u);
    EXPECT_EQ(f->chunks[1].offset, 408u);
    EXPECT_EQ(f->data[f->chunks[1].offset], 0xA0);
    rx.ReleaseFrame(f->data);
}

TEST_F(StreamFixture, MalformedPacketsAreCountedAndDropped) {
    Begin();
    uint8_t h[64];
    auto pkt = [&](uint64_t block, uint8_t fmt, uint32_t id, size_t body) {
        size_t n = WriteGvspHeader(h, 0, block, fmt, id, false);
        std::vector<uint8_t> v(h, h + n);
        v.resize(n + body, 0x55);
        return v;
    };
    std::vector<std::vector<uint8_t>> bad = {
        {1, 2, 3},                              // shorter than a header
        pkt(30, 9, 1, 10),                      // unknown packet format
        pkt(0, kGvspPayload, 1, 10),            // block id 0
        pkt(30, kGvspLeader, 0, 4),             // leader too short
        pkt(30, kGvspLeader, 3, 36),            // leader with a data packet id
        pkt(30, kGvspPayload, 1, kStride + 1),  // more data than a packet can hold
        pkt(30, kGvspPayload, 5000, 10),        // beyond the buffer
        pkt(30, kGvspPayload, 0, 10),           // data in the leader's slot
    };
    for (auto& b : bad)
        tx.SendRaw(To(), b);
    tx.SendFrame(To(), 31, kW, kH, Pattern(kW * kH, 4), kStride, {});
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_EQ(f->info.frameNumber, 31u);
    EXPECT_FALSE(f->info.incomplete);
    rx.ReleaseFrame(f->data);
    StreamStats s = rx.Stats();
    EXPECT_EQ(s.malformedPackets, bad.size());
    // None of them started a frame of block 30 (which would have taken a buffer and been
    // asked for again).
    EXPECT_EQ(s.incompleteFrames, 0u);
    EXPECT_EQ(s.resendRequests, 0u);
}

TEST_F(StreamFixture, PacketsOfAnotherAddressAreIgnored) {
    Begin({}, 0x7F000002);  // the device is said to be elsewhere
    tx.SendFrame(To(), 1, kW, kH, Pattern(kW * kH, 4), kStride, {});
    FrameBuffer* f = nullptr;
    EXPECT_EQ(rx.GetFrame(300, &f), kErrNoData);
    EXPECT_EQ(rx.Stats().foreignPackets, 12u);
}

TEST_F(StreamFixture, StopWakesAWaitingCaller) {
    Begin();
    FrameBuffer* f = nullptr;
    Status got = kOk;
    tessaro_test::WatchedThread caller([&] { got = rx.GetFrame(5000, &f); });
    EXPECT_TRUE(caller.WaitUntilBlocked()) << "the caller waits for a frame";
    rx.Stop();
    caller.Join();
    EXPECT_EQ(got, kErrBadState);
    EXPECT_EQ(rx.Start(), kOk);  // and it can run again
}

TEST_F(StreamFixture, AFrameThatCannotBeRepairedDoesNotHoldBackTheNext) {
    ResendConfig off;
    off.enable = false;
    Begin(off);
    rx.SetDeliverIncomplete(true);
    tx.SendFrame(To(), 40, kW, kH, Pattern(kW * kH, 1), kStride, {5});
    tx.SendFrame(To(), 41, kW, kH, Pattern(kW * kH, 2), kStride, {});
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_EQ(f->info.frameNumber, 40u);
    EXPECT_TRUE(f->info.incomplete);
    rx.ReleaseFrame(f->data);
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_EQ(f->info.frameNumber, 41u);
    EXPECT_FALSE(f->info.incomplete);
    rx.ReleaseFrame(f->data);
}

TEST_F(StreamFixture, FrameTimeoutEndsAFrameThatKeepsTrickling) {
    ResendConfig off;
    off.enable = false;
    Begin(off);
    ASSERT_EQ(rx.SetPacketTimeout(5000), kOk);  // only the frame time-out can end it
    ASSERT_EQ(rx.SetFrameTimeout(300), kOk);
    EXPECT_EQ(rx.SetFrameTimeout(0), kErrInvalidParam);
    tx.SendFrame(To(), 50, kW, kH, Pattern(kW * kH, 1), kStride, {11});  // no trailer
    FrameBuffer* f = nullptr;
    EXPECT_EQ(rx.GetFrame(1500, &f), kErrNoData);
    EXPECT_EQ(rx.Stats().lostFrames, 1u);
}

TEST_F(StreamFixture, ANewAcquisitionStartingAtOneIsFollowed) {
    Begin();
    for (uint16_t id : {500, 501, 1, 2}) {
        tx.SendFrame(To(), id, kW, kH, Pattern(kW * kH, uint8_t(id)), kStride, {});
        FrameBuffer* f = nullptr;
        ASSERT_EQ(rx.GetFrame(2000, &f), kOk) << id;
        EXPECT_EQ(f->info.blockId, id);
        rx.ReleaseFrame(f->data);
    }
    EXPECT_EQ(rx.Stats().latePackets, 0u);
}

// A camera that announces the full height and ends the frame early tells the real line count
// in the trailer only; a trailer claiming more lines than announced changes nothing.
TEST_F(StreamFixture, TheTrailerLineCountShortensTheFrame) {
    Begin();
    struct Case {
        uint32_t sentLines, trailerLines, expectHeight;
    } cases[] = {{kH / 2, kH / 2, kH / 2}, {kH, kH, kH}, {kH, 0, kH}, {kH, kH + 50, kH}};
    uint16_t block = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trailerLines);
        std::vector<uint8_t> data = Pattern(size_t(kW) * c.sentLines, uint8_t(block));
        tx.SendFrame(To(), block, kW, kH, data, kStride, {}, false, kPayloadImage, c.trailerLines);
        FrameBuffer* f = nullptr;
        ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
        EXPECT_EQ(f->info.blockId, block);
        EXPECT_FALSE(f->info.incomplete);
        EXPECT_EQ(f->info.width, kW);
        EXPECT_EQ(f->info.height, c.expectHeight);
        EXPECT_EQ(f->info.frameLength, data.size());
        rx.ReleaseFrame(f->data);
        ++block;
    }
}

namespace {

constexpr uint32_t kLongPackets = 200;  // data packets: longer than one receive batch
constexpr size_t kLongPayload = kLongPackets * kStride;

// Leader 0, data 1..kLongPackets, trailer kLongPackets + 1, in the order a case names.
std::vector<uint32_t> InOrder() {
    std::vector<uint32_t> v(kLongPackets + 2);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

}  // namespace

// However the packets of a long frame come, each payload ends at its own place: the receiver
// reads ahead into predicted places, and a packet that came elsewhere must not overwrite one
// that lies where it goes.
TEST_F(StreamFixture, LongFramesReassembleWhateverThePacketOrder) {
    Begin({}, kLo, kLongPayload);
    struct Case {
        const char* name;
        std::vector<uint32_t> order;
    };
    std::vector<Case> cases;
    cases.push_back({"in order", InOrder()});
    {
        std::vector<uint32_t> v = InOrder();
        std::reverse(v.begin() + 1, v.end() - 1);
        cases.push_back({"data reversed", v});
    }
    {
        std::vector<uint32_t> v = InOrder();
        for (uint32_t id : {1u, 63u, 64u, 65u, 127u, 128u})
            std::swap(v[id], v[id + 1]);
        cases.push_back({"neighbours swapped at batch edges", v});
    }
    {
        std::vector<uint32_t> v;
        for (uint32_t id : InOrder()) {
            v.push_back(id);
            if (id % 7 == 3)
                v.push_back(id);  // duplicates
        }
        cases.push_back({"duplicates", v});
    }
    {
        std::vector<uint32_t> v = InOrder();
        std::rotate(v.begin(), v.begin() + 10,
                    v.begin() + 11);  // the leader after ten data packets
        cases.push_back({"late leader", v});
    }
    {
        std::vector<uint32_t> v = InOrder();
        std::mt19937 rng(29);
        std::shuffle(v.begin(), v.end(), rng);
        cases.push_back({"shuffled", v});
    }
    uint16_t block = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto data = Pattern(kLongPayload, uint8_t(block));
        const std::set<uint32_t> all(c.order.begin(), c.order.end());
        const uint64_t movedBefore = rx.Stats().movedPackets;
        tx.SendFrame(To(), block, kW, kLongPayload / kW, data, kStride, all);  // kept back
        for (uint32_t id : c.order)
            ASSERT_TRUE(tx.SendKept(To(), block, id));
        FrameBuffer* f = nullptr;
        ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
        EXPECT_EQ(f->info.blockId, block);
        EXPECT_FALSE(f->info.incomplete);
        EXPECT_TRUE(std::vector<uint8_t>(f->data, f->data + f->info.frameLength) == data);
        rx.ReleaseFrame(f->data);
        // In order, the payloads are read straight into their places: at most the packet
        // that follows the leader (read before the frame was known) is moved.
        if (&c == &cases.front()) {
            EXPECT_LE(rx.Stats().movedPackets - movedBefore, 1u);
        }
        ++block;
    }
    EXPECT_GT(rx.Stats().duplicatePackets, 0u);
    EXPECT_EQ(rx.Stats().incompleteFrames, 0u);
}

TEST_F(StreamFixture, LossesAtBatchEdgesOfALongFrameAreRepaired) {
    Begin({}, kLo, kLongPayload);
    const auto data = Pattern(kLongPayload, 9);
    const std::set<uint32_t> drop = {1, 2, 63, 64, 65, 66, 127, kLongPackets - 1, kLongPackets};
    tx.SendFrame(To(), 7, kW, kLongPayload / kW, data, kStride, drop);
    tx.ServeResends(To(), 300);
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_FALSE(f->info.incomplete);
    EXPECT_TRUE(std::vector<uint8_t>(f->data, f->data + f->info.frameLength) == data);
    rx.ReleaseFrame(f->data);
    EXPECT_EQ(rx.Stats().resentPackets, drop.size());
}

// The extended header takes twelve bytes of the packet size the device was given: data
// packets carry that much less, and must still land back to back.
TEST_F(StreamFixture, ExtendedIdFramesFillAtTheConfiguredPacketSize) {
    Begin({}, kLo, 30 * (kStride - 12));
    const auto data = Pattern(30 * (kStride - 12), 5);
    tx.SendFrame(To(), 0x200000001ull, kW, uint32_t(data.size() / kW), data, kStride - 12, {},
                 /*extended=*/true);
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rx.GetFrame(2000, &f), kOk);
    EXPECT_FALSE(f->info.incomplete);
    EXPECT_TRUE(std::vector<uint8_t>(f->data, f->data + f->info.frameLength) == data);
    rx.ReleaseFrame(f->data);
}

TEST_F(StreamFixture, TheSocketBufferHoldsTwoFrames) {
    if (geteuid() != 0)
        GTEST_SKIP() << "without privilege net.core.rmem_max caps the buffer";
    constexpr size_t kBig = 16u << 20;
    Begin({}, kLo, kBig);
    // 1036-byte datagrams, each counted by the kernel as a 2 KiB buffer and its bookkeeping.
    EXPECT_GE(size_t(rx.SocketBufferBytes()), 2 * (kBig / kStride) * 2048);
}

// Feed takes the receive thread's path, scatter included: in order, payloads are placed
// where they were aimed, out of order they are moved, and the frames are the same.
TEST(StreamFeed, FedDatagramsTakeTheScatterPath) {
    GvspSender tx;  // only builds the datagrams
    StreamReceiver rx;
    StreamConfig cfg;
    cfg.localIp = kLo;
    cfg.deviceIp = kLo;
    cfg.packetSize = uint32_t(kStride + kIpUdpOverhead + kGvspHeaderSize);
    cfg.payloadSize = kLongPayload;
    cfg.bufferCount = 2;
    ASSERT_EQ(rx.Open(cfg), kOk);
    // The frames go to a port nobody reads; Feed hands the kept copies over.
    const Endpoint nowhere{kLo, 9};
    for (bool shuffled : {false, true}) {
        SCOPED_TRACE(shuffled);
        const uint16_t block = shuffled ? 2 : 1;
        const auto data = Pattern(kLongPayload, uint8_t(block));
        tx.SendFrame(nowhere, block, kW, kLongPayload / kW, data, kStride, {});
        std::vector<uint32_t> order = InOrder();
        if (shuffled)
            std::shuffle(order.begin() + 1, order.end(), std::mt19937(3));
        const uint64_t movedBefore = rx.Stats().movedPackets;
        for (uint32_t id : order)
            ASSERT_EQ(rx.Feed(tx.Kept(block, id).data(), tx.Kept(block, id).size(), kLo), kOk);
        ASSERT_EQ(rx.Age(0), kOk);  // publishes the counters
        FrameBuffer* f = nullptr;
        ASSERT_EQ(rx.GetFrame(0, &f), kOk);
        EXPECT_FALSE(f->info.incomplete);
        EXPECT_TRUE(std::vector<uint8_t>(f->data, f->data + f->info.frameLength) == data);
        rx.ReleaseFrame(f->data);
        const uint64_t moved = rx.Stats().movedPackets - movedBefore;
        if (shuffled) {
            EXPECT_GT(moved, 0u);
        } else {
            EXPECT_LE(moved, 1u);
        }
    }
}
