// Streaming channel 0 of aravis's fake camera into the receiver.
#include "FakeCamera.h"

#include "proto/Bootstrap.h"
#include "proto/GevDevice.h"
#include "proto/StreamReceiver.h"

#include <arv.h>

using namespace gevproto;
using gige_test::FakeCamera;
using gige_test::kLoopback;

namespace {

struct Rig {
    FakeCamera cam{"STRM01"};
    GevDevice dev;
    StreamReceiver rx;

    Status Setup(uint32_t width, uint32_t height, uint32_t packetSize, uint32_t periodUs)
    {
        cam.SetReg(ARV_FAKE_CAMERA_REGISTER_WIDTH, width);
        cam.SetReg(ARV_FAKE_CAMERA_REGISTER_HEIGHT, height);
        cam.SetReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, periodUs);
        Status st = dev.Open({kLoopback, 3956, 0}, Access::Control, 0);
        if (st != kOk) return st;
        StreamConfig cfg;
        cfg.localIp = kLoopback;
        cfg.deviceIp = kLoopback;
        cfg.packetSize = packetSize;
        cfg.payloadSize = size_t(width) * height;
        cfg.bufferCount = 8;
        st = rx.Open(cfg);
        if (st != kOk) return st;
        st = dev.ConfigureStreamChannel(0, kLoopback, rx.LocalEndpoint().port, packetSize);
        if (st != kOk) return st;
        st = rx.Start();
        if (st != kOk) return st;
        return dev.Control().WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
    }
    void Teardown()
    {
        dev.Control().WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
        rx.Stop();
        dev.Close();
    }
};

} // namespace

TEST(StreamFakeCamera, ReceivesCompleteMono8Frames)
{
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
        EXPECT_GT(f->info.frameNumber, lastNumber);
        lastNumber = f->info.frameNumber;
        ASSERT_EQ(rig.rx.ReleaseFrame(f->data), kOk);
        EXPECT_EQ(rig.rx.ReleaseFrame(f->data), kErrBufferNotFound);  // only once
    }
    rig.Teardown();
    StreamStats s = rig.rx.Stats();
    EXPECT_GE(s.deliveredFrames, 10u);
    EXPECT_EQ(s.malformedPackets, 0u);
    EXPECT_EQ(s.foreignPackets, 0u);
}

TEST(StreamFakeCamera, CallerRegisteredBuffersCarryUserValue)
{
    Rig rig;
    ASSERT_TRUE(rig.cam.Running());
    std::vector<std::vector<uint8_t>> mem(3, std::vector<uint8_t>(320 * 240));
    for (size_t i = 0; i < mem.size(); ++i)
        ASSERT_EQ(rig.rx.Pool().Register(mem[i].data(), mem[i].size(), 100 + i), kOk);
    EXPECT_EQ(rig.rx.Pool().Register(mem[0].data(), mem[0].size(), 1), kErrBufferRegistered);
    ASSERT_EQ(rig.Setup(320, 240, 1500, 20000), kOk);
    FrameBuffer* f = nullptr;
    ASSERT_EQ(rig.rx.GetFrame(3000, &f), kOk);
    bool ours = false;
    for (size_t i = 0; i < mem.size(); ++i)
        if (f->data == mem[i].data()) ours = f->info.userValue == 100 + i;
    EXPECT_TRUE(ours);
    // Caller buffers cannot change while one is lent out.
    EXPECT_EQ(rig.rx.Pool().Unregister(mem[0].data()), kErrBadState);
    rig.rx.ReleaseFrame(f->data);
    rig.Teardown();
}
