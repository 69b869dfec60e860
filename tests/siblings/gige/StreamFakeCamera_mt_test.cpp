// Streaming channel 0 of aravis's fake camera into the receiver.
#include "FakeCamera.h"
#include "GvspPeer.h"

#include "proto/Bootstrap.h"
#include "proto/GevDevice.h"
#include "proto/StreamReceiver.h"

#include <arv.h>

#include <memory>
#include <thread>

using namespace gevproto;
using gige_test::FakeCamera;
using gige_test::kLoopback;

namespace {

// Joins a fake camera, a control client and a stream receiver into one running stream. Setup works
// through camera registers, control connection, receiver, channel destination, receive thread and
// finally acquisition; it returns the first status that is not kOk and undoes nothing. A test then
// takes frames from rx with GetFrame, gives them back with ReleaseFrame, and ends with Teardown,
// after which the receiver's counters can still be read.
struct Rig {
    FakeCamera cam{"STRM01"};
    GevDevice dev;
    StreamReceiver rx;

    // With a relay, the camera sends to the relay and resend requests go to the relay too.
    Status Setup(uint32_t width, uint32_t height, uint32_t packetSize, uint32_t periodUs,
                 std::unique_ptr<gige_test::LossyRelay>* relay = nullptr,
                 gige_test::LossyRelay::DropRule drop = nullptr) {
        // These writes go straight to the fake camera, not through the control channel, so size
        // and frame period are set before the device is opened.
        cam.SetReg(ARV_FAKE_CAMERA_REGISTER_WIDTH, width);
        cam.SetReg(ARV_FAKE_CAMERA_REGISTER_HEIGHT, height);
        cam.SetReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, periodUs);
        Status st = dev.Open({kLoopback, 3956, 0}, Access::Control, 0);
        if (st != kOk)
            return st;
        StreamConfig cfg;
        cfg.localIp = kLoopback;
        cfg.deviceIp = kLoopback;
        cfg.packetSize = packetSize;
        // One byte per pixel, which holds for an 8-bit format only: 640 x 480 gives 307200 bytes.
        cfg.payloadSize = size_t(width) * height;
        cfg.bufferCount = 8;
        if (relay) {
            *relay = std::make_unique<gige_test::LossyRelay>(drop);
            // The relay has to exist before rx.Open, since the receiver learns from this
            // configuration where its resend requests go.
            cfg.deviceControlPort = (*relay)->ControlPort().port;
        }
        st = rx.Open(cfg);
        if (st != kOk)
            return st;
        // The receiver's port is read only after Open has succeeded. The relay therefore gets its
        // target here, and the camera is pointed at the relay's port instead of the receiver's.
        uint16_t target = rx.LocalEndpoint().port;
        if (relay) {
            (*relay)->SetTarget(rx.LocalEndpoint());
            target = (*relay)->StreamPort().port;
        }
        st = dev.ConfigureStreamChannel(0, kLoopback, target, packetSize);
        if (st != kOk)
            return st;
        // The receiver runs before acquisition is switched on, so the first frame's leader already
        // finds a reader.
        st = rx.Start();
        if (st != kOk)
            return st;
        return dev.Control().WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
    }
    void Teardown() {
        // Acquisition is switched off first, because the write needs the control connection that
        // Close ends.
        dev.Control().WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
        rx.Stop();
        dev.Close();
    }
};

}  // namespace

TEST(StreamFakeCamera, ReceivesCompleteMono8Frames) {
    Rig rig;
    ASSERT_TRUE(rig.cam.Running());
    ASSERT_EQ(rig.Setup(640, 480, 1500, 20000), kOk);
    uint64_t lastNumber = 0;
    for (int i = 0; i < 10; ++i) {
        FrameBuffer* f = nullptr;
        ASSERT_EQ(rig.rx.GetFrame(3000, &f), kOk) << "frame " << i;
        EXPECT_FALSE(f->info.incomplete);
        EXPECT_EQ(f->info.width, 640u);
        EXPECT_EQ(f->info.height, 480u);
        EXPECT_EQ(f->info.pixelFormat, uint32_t(ARV_PIXEL_FORMAT_MONO_8));
        EXPECT_EQ(f->info.frameLength, 640u * 480u);
        EXPECT_EQ(f->info.payloadType, kPayloadImage);
        // Numbers must rise strictly but may skip, so a missed frame does not fail here. As
        // lastNumber starts at 0, the first frame needs at least number 1.
        EXPECT_GT(f->info.frameNumber, lastNumber);
        lastNumber = f->info.frameNumber;
        ASSERT_EQ(rig.rx.ReleaseFrame(f->data), kOk);
        EXPECT_EQ(rig.rx.ReleaseFrame(f->data), kErrBufferNotFound);  // only once
    }
    rig.Teardown();
    StreamStats s = rig.rx.Stats();
    // A lower bound, since the camera runs on until Teardown and more frames may complete than the
    // ten taken.
    EXPECT_GE(s.deliveredFrames, 10u);
    EXPECT_EQ(s.malformedPackets, 0u);
    EXPECT_EQ(s.foreignPackets, 0u);
}

TEST(StreamFakeCamera, LostPacketsAreResentThroughARelay) {
    Rig rig;
    ASSERT_TRUE(rig.cam.Running());
    std::unique_ptr<gige_test::LossyRelay> relay;
    // Drop the leader of one frame, and data packets 3, 4 and 90 of every frame (the first
    // time each is sent).
    auto drop = [](uint16_t block, uint32_t id) {
        // Id 0 is the leader. At 1500 bytes a packet, a 640 x 480 frame has about 210 data
        // packets, so 3 and 4 make a gap of two neighbours and 90 a single gap well inside the
        // frame.
        return (block == 3 && id == 0) || id == 3 || id == 4 || id == 90;
    };
    ASSERT_EQ(rig.Setup(640, 480, 1500, 20000, &relay, drop), kOk);
    for (int i = 0; i < 6; ++i) {
        FrameBuffer* f = nullptr;
        Status st = rig.rx.GetFrame(3000, &f);
        // The counters are taken right after GetFrame, so a failure message shows whether packets
        // went missing at the relay or were rejected by the receiver.
        StreamStats d = rig.rx.Stats();
        ASSERT_EQ(st, kOk) << "frame " << i << " del " << d.deliveredFrames << " lostF "
                           << d.lostFrames << " lostP " << d.lostPackets << " req "
                           << d.resendRequestedPackets << " resent " << d.resentPackets << " mal "
                           << d.malformedPackets << " late " << d.latePackets << " dup "
                           << d.duplicatePackets << " nobuf " << d.noBufferFrames << " inc "
                           << d.incompleteFrames << " relay " << relay->Dropped() << "/"
                           << relay->Resent();
        EXPECT_FALSE(f->info.incomplete);
        EXPECT_EQ(f->info.frameLength, 640u * 480u);
        EXPECT_EQ(f->info.width, 640u);
        rig.rx.ReleaseFrame(f->data);
    }
    rig.Teardown();
    StreamStats s = rig.rx.Stats();
    // Six complete frames with three dropped data packets each make 18. The leader of block 3 and
    // frames still under way can only add to that.
    EXPECT_GE(relay->Dropped(), 18);
    EXPECT_GE(s.resentPackets, 18u);
    EXPECT_EQ(s.lostFrames, 0u);
    EXPECT_EQ(s.malformedPackets, 0u);
}

TEST(StreamFakeCamera, CallerRegisteredBuffersCarryUserValue) {
    Rig rig;
    ASSERT_TRUE(rig.cam.Running());
    // Each buffer holds exactly one 320 x 240 frame of 76800 bytes, the payload size Setup
    // configures. They are registered before Setup opens the receiver, with user values 100, 101
    // and 102.
    std::vector<std::vector<uint8_t>> mem(3, std::vector<uint8_t>(320 * 240));
    for (size_t i = 0; i < mem.size(); ++i)
        ASSERT_EQ(rig.rx.Pool().Register(mem[i].data(), mem[i].size(), 100 + i), kOk);
    // The address alone decides: a second registration is refused even with another user value.
    EXPECT_EQ(rig.rx.Pool().Register(mem[0].data(), mem[0].size(), 1), kErrBufferRegistered);
    ASSERT_EQ(rig.Setup(320, 240, 1500, 20000), kOk);
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rig.rx.GetFrame(3000, &f), kOk);
    bool ours = false;
    // Finds the buffer by its address and then checks its value, so mem[1] must come back with
    // 101. If the frame lay in memory other than the caller's, ours would stay false.
    for (size_t i = 0; i < mem.size(); ++i)
        if (f->data == mem[i].data())
            ours = f->info.userValue == 100 + i;
    EXPECT_TRUE(ours);
    // Caller buffers cannot change while one is lent out.
    EXPECT_EQ(rig.rx.Pool().Unregister(mem[0].data()), kErrBadState);
    rig.rx.ReleaseFrame(f->data);
    // mem is declared after rig and so destroyed before it; the receiver has to be stopped by
    // then, as it writes into that memory.
    rig.Teardown();
}

TEST(StreamFakeCamera, HeartbeatKeepsPrivilegeAndMulticastStatus) {
    FakeCamera cam("HB0001");
    ASSERT_TRUE(cam.Running());
    GevDevice dev;
    ASSERT_EQ(dev.Open({kLoopback, 3956, 0}, Access::Control, 0), kOk);
    ASSERT_EQ(dev.SetHeartbeatTimeout(1000), kOk);
    // The refused value must leave the earlier one in force, which the read below confirms with
    // 1000.
    EXPECT_EQ(dev.SetHeartbeatTimeout(100), kErrInvalidParam);
    uint32_t hb = 0;
    ASSERT_EQ(dev.GetHeartbeatTimeout(&hb), kOk);
    EXPECT_EQ(hb, 1000u);
    // A third of the timeout, rounded down: 1000 / 3 = 333, so two heartbeats can be lost before
    // the device gives up the privilege.
    EXPECT_EQ(dev.HeartbeatPeriodMs(), 333u);
    // Well past the device's timeout, the privilege is still ours.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(dev.IsConnected());
    // Asks the camera itself, as IsConnected gives only the client's view.
    EXPECT_NE(arv_fake_camera_get_control_channel_privilege(cam.Inner()), 0u);
    GevDevice other;
    // A short time-out without retries keeps the expected failure quick.
    other.Control().SetTimeout(100);
    other.Control().SetRetries(0);
    EXPECT_NE(other.Open({kLoopback, 3956, 0}, Access::Exclusive, 0), kOk);

    // Starting values that the expected answer contradicts, so mc turns false only if the call
    // writes it.
    uint32_t mcIp = 1, mcPort = 1;
    bool mc = true;
    ASSERT_EQ(GetMulticastStatus({kLoopback, 3956, 0}, &mcIp, &mcPort, &mc), kOk);
    EXPECT_FALSE(mc);
    ASSERT_EQ(dev.ConfigureStreamChannel(0, 0xEF010203, 5000, 0), kOk);
    ASSERT_EQ(GetMulticastStatus({kLoopback, 3956, 0}, &mcIp, &mcPort, &mc), kOk);
    EXPECT_TRUE(mc);
    EXPECT_EQ(mcIp, 0xEF010203u);
    EXPECT_EQ(mcPort, 5000u);
    dev.StopStreamChannel(0);
    dev.Close();
}

TEST(StreamFakeCamera, ControlChannelIsSharedByThreadsAndHeartbeat) {
    FakeCamera cam("MT0001");
    ASSERT_TRUE(cam.Running());
    GevDevice dev;
    ASSERT_EQ(dev.Open({kLoopback, 3956, 0}, Access::Control, 0), kOk);
    // Heartbeats run among the requests; the time-out leaves a loaded machine room to answer.
    ASSERT_EQ(dev.SetHeartbeatTimeout(1500), kOk);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Long enough for a few heartbeats (period 500 ms) to fall among the requests.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1700);
    for (uint32_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
                uint32_t v = 0;
                // Each thread has a register of its own, 0x3000 to 0x3300, so no other thread can
                // change the value between write and read.
                uint32_t addr = 0x3000 + 0x100 * t;
                // The values differ between threads too: thread 2 writes 22 in round 5, and the
                // remainder by 4 is always the thread's number. An answer delivered to the wrong
                // thread therefore shows up as a mismatch.
                if (dev.Control().WriteReg(addr, i * 4 + t) != kOk ||
                    dev.Control().ReadReg(addr, &v) != kOk || v != i * 4 + t)
                    ++failures;
            }
        });
    }
    // The threads use dev, end and failures by reference, so they must finish before the count is
    // read and the device closed.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(dev.IsConnected());
    // A loaded machine may make a request wait past its time-out and be sent again (the late
    // answer then counts as stale): what matters is that every transaction ended with the
    // answer to its own request.
    EXPECT_EQ(dev.Control().Counters().timeouts, 0u);
    dev.Close();
}
