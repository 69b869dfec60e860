// Leader events: the handle's leader callback hears each frame's leader as it arrives, before
// the frame is whole, from a device and GVSP sender of the test's own on 127.0.0.1.
#include "GvspPeer.h"
#include "RegisterDevice.h"
#include "SdkLibrary.h"

#include <atomic>

#include "kit/CallbackRecorder.h"

using gige_test::SdkLibrary;
using namespace gevproto;

namespace {

constexpr uint32_t kWidth = 64, kHeight = 8, kStride = 256;

// A callback runs on the channel's receive thread: it may not stop that channel.
struct LeaderLog : tessaro_test::CallbackRecorder<gevsdk::LeaderEventInfo> {
    SdkLibrary* lib = nullptr;
    void* h = nullptr;
    std::atomic<uint32_t> stopFromCallback{0};

    static void Callback(void* pInfo, void* pUser) {
        auto* self = static_cast<LeaderLog*>(pUser);
        self->stopFromCallback = self->lib->ZT_GEV_StopAcquisitionEx(self->h, 0);
        self->Record(*static_cast<gevsdk::LeaderEventInfo*>(pInfo));
    }
};

std::set<uint32_t> AllButLeader(size_t bytes) {
    std::set<uint32_t> drop;
    for (uint32_t id = 1; id <= bytes / kStride + 1; ++id)
        drop.insert(id);
    return drop;
}

}  // namespace

TEST(SdkLeaderEvent, LeaderArrivesBeforeItsFrameAndACancelStopsIt) {
    SdkLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    gige_test::RegisterDevice dev;
    ASSERT_TRUE(dev.Ok());
    dev.SetWord(reg::kNumStreamChannels, 1);
    dev.Start();

    void* h = nullptr;
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
    LeaderLog log;
    log.lib = &lib;
    log.h = h;
    EXPECT_EQ(lib.ZT_GEV_RegisterLeaderEventCallBack(nullptr, &LeaderLog::Callback, &log),
              ZT_E_HANDLE);
    // Registered before the connection: kept for it.
    ASSERT_EQ(lib.ZT_GEV_RegisterLeaderEventCallBack(h, &LeaderLog::Callback, &log), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(0x7F000001, 0x7F000001, dev.Port());
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetResendEnableEx(h, 0, 0, 0, 0), ZT_OK);  // a held-back frame just ends
    ZT_GEV_STREAM_PARAM p{};
    p.nWidth = kWidth;
    p.nHeight = kHeight;
    p.nPixelFormat = 0x01080001;
    p.nPayloadSize = kWidth * kHeight;
    ASSERT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, 0, &p), ZT_OK);
    const Endpoint rx{dev.Word(reg::StreamReg(0, reg::kScdaOffset)),
                      uint16_t(dev.Word(reg::StreamReg(0, reg::kScpOffset)))};
    ASSERT_EQ(rx.ip, 0x7F000001u);
    ASSERT_NE(rx.port, 0);

    gige_test::GvspSender cam;
    std::vector<uint8_t> image(kWidth * kHeight);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 3);

    // Only the leader of frame 1 goes out: its event comes, its frame never does.
    cam.SendFrame(rx, 1, kWidth, kHeight, image, kStride, AllButLeader(image.size()));
    ASSERT_TRUE(log.WaitFor(1));
    {
        std::lock_guard<std::mutex> lock(log.lock);
        const gevsdk::LeaderEventInfo& e = log.records[0];
        EXPECT_EQ(e.nChannel, 0u);
        EXPECT_EQ(e.nFrameNumber, 1u);
        EXPECT_EQ(e.nWidth, kWidth);
        EXPECT_EQ(e.nHeight, kHeight);
        EXPECT_EQ(e.nPixelFormat, 0x01080001u);
        EXPECT_EQ(e.nPayloadType, uint32_t(kPayloadImage));
        EXPECT_EQ(e.nDevTimeStampHigh, 0x01020304u);
        EXPECT_EQ(e.nDevTimeStampLow, 0x05060708u);
        EXPECT_GT(e.nHostTimeStamp, 0);
    }
    EXPECT_EQ(log.stopFromCallback.load(), ZT_E_BAD_STATE);
    gevsdk::FrameOutHead out{};
    ZT_GEV_FRAME_INFO rec{};
    EXPECT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 0), ZT_E_NO_DATA)
        << "the leader alone is no frame";

    // A whole frame: its leader event, then the frame itself.
    cam.SendFrame(rx, 2, kWidth, kHeight, image, kStride, {});
    ASSERT_TRUE(log.WaitFor(2));
    ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK);
    EXPECT_EQ(rec.nFrameNum, 2u);
    EXPECT_EQ(std::vector<uint8_t>(out.pBufAddr, out.pBufAddr + image.size()), image);
    EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);

    // A leader cut short is dropped unheard, and so is another copy of a leader already
    // seen: the next event is that of frame 3, sent whole after them.
    {
        uint8_t pkt[64];
        size_t n = WriteGvspHeader(pkt, 0, 3, kGvspLeader, 0, false);
        cam.SendRaw(rx, std::vector<uint8_t>(pkt, pkt + n + 4));
        cam.SendFrame(rx, 2, kWidth, kHeight, image, kStride, {});
        cam.SendFrame(rx, 3, kWidth, kHeight, image, kStride, {});
    }
    ASSERT_TRUE(log.WaitFor(3));
    ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK);
    EXPECT_EQ(rec.nFrameNum, 3u);
    EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
    {
        std::lock_guard<std::mutex> lock(log.lock);
        EXPECT_EQ(log.records[2].nFrameNumber, 3u);
    }

    // Cancelled: frames still come, their leaders are no longer reported.
    ASSERT_EQ(lib.ZT_GEV_RegisterLeaderEventCallBack(h, nullptr, nullptr), ZT_OK);
    cam.SendFrame(rx, 4, kWidth, kHeight, image, kStride, {});
    ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK);
    EXPECT_EQ(rec.nFrameNum, 4u);
    EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
    EXPECT_EQ(log.Count(), 3u);

    EXPECT_EQ(lib.ZT_GEV_StopAcquisitionEx(h, 0), ZT_OK);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
}

// One callback for the handle: each channel's leaders reach it with that channel's number.
TEST(SdkLeaderEvent, EveryChannelReportsItsOwnLeaders) {
    SdkLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    gige_test::RegisterDevice dev;
    ASSERT_TRUE(dev.Ok());
    dev.SetWord(reg::kNumStreamChannels, 2);
    dev.Start();
    void* h = nullptr;
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(0x7F000001, 0x7F000001, dev.Port());
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    LeaderLog log;
    log.lib = &lib;
    log.h = h;
    ASSERT_EQ(lib.ZT_GEV_RegisterLeaderEventCallBack(h, &LeaderLog::Callback, &log), ZT_OK);
    ZT_GEV_STREAM_PARAM p{};
    p.nWidth = kWidth;
    p.nHeight = kHeight;
    p.nPixelFormat = 0x01080001;
    p.nPayloadSize = kWidth * kHeight;
    Endpoint rx[2];
    for (uint32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, c, &p), ZT_OK);
        rx[c] = {dev.Word(reg::StreamReg(c, reg::kScdaOffset)),
                 uint16_t(dev.Word(reg::StreamReg(c, reg::kScpOffset)))};
        ASSERT_NE(rx[c].port, 0);
    }
    ASSERT_NE(rx[0].port, rx[1].port);
    gige_test::GvspSender cam;
    std::vector<uint8_t> image(kWidth * kHeight, 0x5A);
    cam.SendFrame(rx[1], 7, kWidth, kHeight, image, kStride, {});
    ASSERT_TRUE(log.WaitFor(1));
    cam.SendFrame(rx[0], 8, kWidth, kHeight, image, kStride, {});
    ASSERT_TRUE(log.WaitFor(2));
    {
        std::lock_guard<std::mutex> lock(log.lock);
        EXPECT_EQ(log.records[0].nChannel, 1u);
        EXPECT_EQ(log.records[0].nFrameNumber, 7u);
        EXPECT_EQ(log.records[1].nChannel, 0u);
        EXPECT_EQ(log.records[1].nFrameNumber, 8u);
    }
    // Destroyed while both channels run: the callback is not called after the destroy.
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
    cam.SendFrame(rx[0], 9, kWidth, kHeight, image, kStride, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.Count(), 2u);
}
