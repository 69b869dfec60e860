// The simulated camera's fast GVSP sender against the GigE receiver and a bare socket: whole
// frames at both packet sizes, resend answers, pacing, and the settings it refuses.
#include <gtest/gtest.h>

#include "FastSender.h"
#include "proto/GvcpWire.h"
#include "proto/GvspWire.h"
#include "proto/StreamReceiver.h"
#include "proto/UdpSocket.h"

#include <chrono>
#include <set>
#include <vector>

using namespace gevproto;
using simgige::FastSender;
using simgige::FastSenderConfig;

namespace {

// A fast sender streams one pre-built image over the loopback interface, and the tests check its
// packets from the receiving side. The first test puts the real receiver at the other end and
// compares whole frames; the others use a plain UDP socket to count packets, ask for resends and
// measure time. The receiving end is opened before the sender starts, because the sender needs its
// port and would otherwise send to nobody.
constexpr uint32_t kLo = 0x7F000001;
constexpr uint32_t kW = 640, kH = 480;

// Gives a configuration that Start accepts, for the tests to alter. The source port is left at its
// default.
FastSenderConfig Config(uint16_t port, uint32_t packetSize, uint64_t frames, double fps) {
    FastSenderConfig c;
    c.destPort = port;
    c.packetSize = packetSize;
    c.width = kW;
    c.height = kH;
    c.frameCount = frames;
    c.framesPerSecond = fps;
    return c;
}

}  // namespace

TEST(FastSender, FramesArriveWholeAtBothPacketSizes) {
    for (uint32_t packetSize : {1500u, 8000u}) {
        SCOPED_TRACE(packetSize);
        // A loaded machine may drop a packet on loopback: the receiver asks the sender again.
        UdpSocket probe;
        // Receiver and sender each need the other's port before they start. Opening on port 0 lets
        // the system choose a free one; the number is noted and the socket closed so that the
        // sender can bind to it. The receiver sends its resend requests there.
        ASSERT_EQ(probe.Open(kLo, 0), kOk);
        const uint16_t senderPort = probe.Local().port;
        probe.Close();
        StreamReceiver rx;
        StreamConfig cfg;
        cfg.localIp = kLo;
        cfg.deviceIp = kLo;
        cfg.deviceControlPort = senderPort;
        cfg.packetSize = packetSize;
        cfg.payloadSize = size_t(kW) * kH;
        // A buffer for every frame sent: a consumer slowed down (a sanitizer build) drops none.
        cfg.bufferCount = 24;
        ASSERT_EQ(rx.Open(cfg), kOk);
        ASSERT_EQ(rx.Start(), kOk);
        FastSender tx;
        FastSenderConfig sc = Config(rx.LocalEndpoint().port, packetSize, 20, 200);
        sc.sourcePort = senderPort;
        ASSERT_EQ(tx.Start(sc), ZT_OK);
        std::vector<uint8_t> first;
        for (uint64_t n = 1; n <= 20; ++n) {
            FrameBuffer* f = nullptr;
            // Taken before the wait, so the counters in the failure message, apart from the
            // sender's, show the state before this frame was asked for.
            const StreamStats st = rx.Stats();
            ASSERT_EQ(rx.GetFrame(3000, &f), kOk)
                << "frame " << n << ": packets " << st.receivedPackets << ", lost "
                << st.lostPackets << ", incomplete " << st.incompleteFrames << ", malformed "
                << st.malformedPackets << ", late " << st.latePackets << ", duplicates "
                << st.duplicatePackets << ", no buffer " << st.noBufferFrames << ", sender errors "
                << tx.Stats().sendErrors;
            EXPECT_FALSE(f->info.incomplete);
            EXPECT_EQ(f->info.blockId, n);
            EXPECT_EQ(f->info.width, kW);
            EXPECT_EQ(f->info.height, kH);
            ASSERT_EQ(f->info.frameLength, kW * kH);
            // Copied because the buffer goes back to the receiver at the end of each round, while
            // the first image is needed for later comparisons.
            std::vector<uint8_t> data(f->data, f->data + f->info.frameLength);
            if (first.empty())
                first = data;
            EXPECT_TRUE(data == first) << "every frame is the pre-built one";
            rx.ReleaseFrame(f->data);
        }
        EXPECT_NE(std::set<uint8_t>(first.begin(), first.end()).size(), 1u)
            << "a pattern, not a fill";
        // The last frame can arrive before the sender has marked itself done, so this waits up to
        // a second before the counters are read.
        for (int i = 0; i < 100 && !tx.Done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(tx.Done());
        // 36 bytes of each packet are IP, UDP and GVSP headers, and the division rounds up; the 2
        // are leader and trailer. For 307200 bytes, 1500-byte packets carry 1464 each, giving 210
        // + 2 = 212, and 8000-byte packets carry 7964 each, giving 39 + 2 = 41.
        const uint32_t packets = (kW * kH + packetSize - 36 - 1) / (packetSize - 36) + 2;
        EXPECT_EQ(tx.Stats().frames, 20u);
        EXPECT_EQ(tx.Stats().packets, 20u * packets);
    }
}

TEST(FastSender, ResendRequestsAreAnsweredFromTheFrame) {
    UdpSocket sink;
    ASSERT_EQ(sink.Open(kLo, 0), kOk);
    // The whole frame may arrive before the loop below reads it, so the socket needs room to hold
    // it.
    ASSERT_EQ(sink.SetReceiveBuffer(8 << 20), kOk);
    FastSender tx;
    ASSERT_EQ(tx.Start(Config(sink.Local().port, 1500, 1, 0)), ZT_OK);
    uint8_t buf[9216];
    size_t got = 0;
    Endpoint from;
    uint32_t sent = 0;
    // The end of the stream shows as 300 ms of silence. Draining it fully matters, since leftover
    // packets would be taken for resent ones later.
    while (sink.Receive(buf, sizeof buf, &got, &from, 300) == kOk)
        ++sent;
    ASSERT_EQ(sent, tx.Stats().packets);
    EXPECT_EQ(from.port, tx.Port());
    // With 212 packets the leader is id 0, the data 1 to 210 and the trailer 211. A range up to
    // 5000 gets no answer at all, not even for the ids that exist.
    struct Case {
        uint64_t block;
        uint32_t first, last;
        bool extended;
        std::vector<uint32_t> expect;  // packet ids that come back
    } cases[] = {
        {1, 3, 5, {}, {3, 4, 5}},
        {7, 0, 0, {}, {0}},    // the leader of another block: the frame is the same
        {1, 1, 5000, {}, {}},  // past the trailer
        {1, 3, 5, true, {}},   // extended ids are not served
    };
    uint16_t req = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        uint8_t cmd[32];
        size_t n = BuildPacketResend(cmd, req++, 0, c.block, c.first, c.last, c.extended);
        ASSERT_GT(n, 0u);
        // The request comes from a socket of its own, yet the answers are read from sink: they go
        // to the stream's destination, not to whoever asked.
        UdpSocket ctl;
        ASSERT_EQ(ctl.Open(kLo, 0), kOk);
        ASSERT_EQ(ctl.SendTo({kLo, tx.Port()}, cmd, n), kOk);
        std::vector<uint32_t> ids;
        while (sink.Receive(buf, sizeof buf, &got, &from, 200) == kOk) {
            GvspPacket p;
            ASSERT_TRUE(ParseGvspPacket(buf, got, &p));
            // The status marks a packet as resent, and the block id is the one asked for, even for
            // block 7, which was never sent.
            EXPECT_EQ(p.status, kGvcpPacketResend);
            EXPECT_EQ(p.blockId, c.block);
            ids.push_back(p.packetId);
        }
        EXPECT_EQ(ids, c.expect);
    }
    tx.Stop();
}

TEST(FastSender, FramesAreSpreadOverTheirPeriod) {
    UdpSocket sink;
    ASSERT_EQ(sink.Open(kLo, 0), kOk);
    FastSender tx;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(tx.Start(Config(sink.Local().port, 8000, 10, 100)), ZT_OK);
    while (!tx.Done() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Ten frames at 100 per second end no sooner than the tenth frame's period does.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));
    EXPECT_EQ(tx.Stats().frames, 10u);
}

TEST(FastSender, RefusesWhatDoesNotMakeAStream) {
    struct Case {
        const char* name;
        FastSenderConfig cfg;
    };
    std::vector<Case> cases;
    // Each case starts from a valid configuration and changes what its name says, so a refusal can
    // be put down to that change. The Start that succeeds at the end of the test shows that the
    // base is valid.
    auto add = [&](const char* name, auto change) {
        FastSenderConfig c = Config(5000, 1500, 1, 0);
        change(c);
        cases.push_back({name, c});
    };
    add("no destination port", [](FastSenderConfig& c) { c.destPort = 0; });
    add("empty frame", [](FastSenderConfig& c) { c.width = 0; });
    add("packet without room for data", [](FastSenderConfig& c) { c.packetSize = 36; });
    add("packet larger than a jumbo datagram", [](FastSenderConfig& c) { c.packetSize = 9300; });
    add("negative rate", [](FastSenderConfig& c) { c.framesPerSecond = -1; });
    // One byte of data per packet and 2^15 x 2^15 = 2^30 bytes need about 2^30 packets, while 24
    // bits count to 2^24.
    add("more packets than 24-bit ids", [](FastSenderConfig& c) {
        c.width = 1 << 15;
        c.height = 1 << 15;
        c.packetSize = 37;
    });
    add("a source address not on this host", [](FastSenderConfig& c) { c.sourceIp = 0x0A0A0A0A; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FastSender tx;
        EXPECT_NE(tx.Start(c.cfg), ZT_OK);
    }
    FastSender tx;
    ASSERT_EQ(tx.Start(Config(5000, 1500, 1, 0)), ZT_OK);
    // A second Start without a Stop between is refused, even if the single frame has already gone
    // out.
    EXPECT_EQ(tx.Start(Config(5000, 1500, 1, 0)), ZT_E_BAD_STATE);
}
