// The transport library's threads: frames through the stream entries, grab strategies,
// registered buffers, events from the message channel, the exception callback when the
// device falls silent, action commands, and a handle destroyed under a waiting call.
#include "FakeCamera.h"
#include "SdkLibrary.h"

#include "proto/Bootstrap.h"
#include "proto/GvcpWire.h"
#include "proto/UdpSocket.h"
#include "kit/PollUntil.h"
#include "kit/WatchedThread.h"

#include <arv.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using gige_test::FakeCamera;
using gige_test::kLoopback;
using gige_test::SdkLibrary;
namespace reg = gevproto::reg;
using namespace std::chrono_literals;

namespace {

// Uses the wall clock, not the steady one, because the result is compared with the host time stamp
// of a frame, which counts from the epoch.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Holds one connected handle to one fake camera per test. TearDown runs before the members are
// destroyed, so the handle goes while the camera and the library still exist; after that the
// camera goes before the library, in reverse order of declaration.
class SdkStreaming : public ::testing::Test {
  protected:
    SdkLibrary lib;
    std::unique_ptr<FakeCamera> cam;
    void* h = nullptr;

    void SetUp() override {
        ASSERT_TRUE(lib.Loaded());
        // The camera has to be running before the connect below, which talks to it over loopback.
        cam = std::make_unique<FakeCamera>("STRM02");
        ASSERT_TRUE(cam->Running());
        ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, "Fake(STRM02)"), ZT_OK);
        ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
        ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    }
    void TearDown() override {
        // A test that destroys the handle itself must set h to null, or this second destroy would
        // fail the test.
        if (h) {
            EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
        }
    }
    void WriteReg(uint32_t address, uint32_t value) {
        uint8_t b[4];
        gevproto::Wr32(b, value);
        // A fatal assertion in a helper leaves only the helper, not the test that called it; the
        // test goes on with a failure recorded.
        ASSERT_EQ(lib.ZT_GEV_WriteReg(h, b, address, 4), ZT_OK);
    }
    // Through the device, not the camera's memory: the camera's own thread writes it.
    uint32_t ReadReg(uint32_t address) {
        // ASSERT cannot be used in a function that returns a value, so a failed read is recorded
        // and the caller goes on with whatever v holds, 0 if it was not written.
        uint32_t v = 0;
        EXPECT_EQ(lib.ZT_GEV_ReadReg(h, &v, address, 4), ZT_OK);
        return v;
    }
    // What the library does at grab start: the size through the description's registers,
    // the payload size query, the stream start, then AcquisitionStart.
    void Start(uint32_t width, uint32_t height, uint32_t periodUs, uint32_t channel = 0) {
        // The geometry is written while acquisition is off, so the first frame already has the
        // requested size.
        WriteReg(ARV_FAKE_CAMERA_REGISTER_WIDTH, width);
        WriteReg(ARV_FAKE_CAMERA_REGISTER_HEIGHT, height);
        WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, periodUs);
        ZT_GEV_STREAM_PARAM p{};
        p.nWidth = width;
        p.nHeight = height;
        p.nPixelFormat = ARV_PIXEL_FORMAT_MONO_8;
        p.nChunkCount = 100;
        uint64_t payload = 0;
        uint32_t align = 0;
        ASSERT_EQ(lib.ZT_GEV_GetPayloadSizeEx(h, channel, &p, &payload, &align), ZT_OK);
        // Mono 8 takes one byte per pixel, so 640 x 480 must give 307200. The same structure then
        // goes into the start with this queried size filled in.
        ASSERT_EQ(payload, uint64_t(width) * height);
        ASSERT_GE(align, 1u);
        p.nPayloadSize = uint32_t(payload);
        ASSERT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, channel, &p), ZT_OK);
        // The camera is switched on last: the stream is open by then, and frames sent earlier
        // would have had no receiver.
        WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
    }
    void Stop(uint32_t channel = 0) {
        // The reverse of Start: the camera stops sending before the receiving side is closed.
        WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
        EXPECT_EQ(lib.ZT_GEV_StopAcquisitionEx(h, channel), ZT_OK);
    }
};

// The tests look only at the leading buffer pointer; the bytes after it reserve room for the rest
// of the record the entry fills in.
struct FrameOut {
    uint8_t* pBufAddr = nullptr;
    uint8_t rest[320] = {};
};

}  // namespace

TEST_F(SdkStreaming, FramesThroughTheStreamEntries) {
    // These settings have to come before Start: the same calls are refused with ZT_E_BAD_STATE
    // once the stream runs.
    ASSERT_EQ(lib.ZT_GEV_SetImageNodeNumEx(h, 0, 4), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetResendEnableEx(h, 0, 1, 101, 50), ZT_E_INVALID_PARAM);
    ASSERT_EQ(lib.ZT_GEV_SetResendEnableEx(h, 0, 1, 20, 50), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetGvspTimeoutEx(h, 0, 300), ZT_OK);
    uint32_t v = 0;
    ASSERT_EQ(lib.ZT_GEV_GetGvspTimeoutEx(h, 0, &v), ZT_OK);
    EXPECT_EQ(v, 300u);
    Start(640, 480, 20000);
    // Settings that change the receive path wait for the stop.
    EXPECT_EQ(lib.ZT_GEV_SetResendEnableEx(h, 0, 1, 20, 50), ZT_E_BAD_STATE);
    EXPECT_EQ(lib.ZT_GEV_SetImageNodeNumEx(h, 0, 8), ZT_E_BAD_STATE);
    ZT_GEV_STREAM_PARAM p{};
    p.nPayloadSize = 640 * 480;
    EXPECT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, 0, &p), ZT_E_BAD_STATE);
    EXPECT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, 1, &p), ZT_E_INVALID_PARAM);  // one channel only
    EXPECT_EQ(lib.ZT_GEV_IsDriverWorking(h), 1u);

    // Frame numbers must rise strictly, and starting from 0 also demands that the first one is not
    // 0.
    uint64_t last = 0;
    for (int i = 0; i < 5; ++i) {
        FrameOut out;
        ZT_GEV_FRAME_INFO rec;
        // The record is filled with 0xEE so that a field the entry forgets to write shows up; the
        // reserved bytes checked below can be 0 only if the entry cleared them.
        std::memset(&rec, 0xEE, sizeof rec);
        ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK) << "frame " << i;
        ASSERT_NE(out.pBufAddr, nullptr);
        EXPECT_EQ(rec.nWidth, 640u);
        EXPECT_EQ(rec.nHeight, 480u);
        EXPECT_EQ(rec.nPixelFormat, uint32_t(ARV_PIXEL_FORMAT_MONO_8));
        EXPECT_EQ(rec.nFrameLen, 640u * 480u);
        EXPECT_EQ(rec.nIncomplete, 0u);
        EXPECT_EQ(rec.nLostPacket, 0u);
        EXPECT_GT(rec.nFrameNum, last);
        EXPECT_GT(rec.nHostTimeStamp, 0);
        // A stamp in seconds or microseconds would miss this window of one second by far, so the
        // check settles the unit as well as the clock.
        EXPECT_LT(std::llabs(rec.nHostTimeStamp - NowMs()), 1000) << "milliseconds since the epoch";
        last = rec.nFrameNum;
        for (uint8_t b : rec.nLibReserved2)
            ASSERT_EQ(b, 0u);
        // Returning the buffer in each round lets 4 buffers serve 5 frames and more. The second
        // release of the same pointer must be refused, not put the buffer into the queue twice.
        ASSERT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
        EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_E_BUFFER_NOT_FOUND);
    }
    // The single-frame copy, and a buffer too small for it.
    std::vector<uint8_t> copy(640 * 480);
    ZT_GEV_FRAME_INFO rec{};
    ASSERT_EQ(lib.ZT_GEV_GetOneFrameTimeout(h, copy.data(), uint32_t(copy.size()), &rec, 3000),
              ZT_OK);
    EXPECT_EQ(rec.nFrameLen, 640u * 480u);
    // The frame needs 307200 bytes and the call offers 100; the status has to say so rather than
    // deliver a cut image.
    EXPECT_EQ(lib.ZT_GEV_GetOneFrameTimeout(h, copy.data(), 100, &rec, 3000),
              ZT_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(lib.ZT_GEV_WaitForImageReady(h, 3000), ZT_OK);

    ZT_GEV_TRANSFER_STATISTICS st{};
    ASSERT_EQ(lib.ZT_GEV_GetNetTransInfoEx(h, 0, &st), ZT_OK);
    // Five frames from the loop and one copied frame make 6, hence at least 6 x 307200 = 1843200
    // bytes. They are lower bounds because the camera keeps sending while the test runs.
    EXPECT_GE(st.nDeliveredFrames, 6u);
    EXPECT_GE(st.nReceivedBytes, int64_t(6) * 640 * 480);
    EXPECT_EQ(st.nLostFrames, 0u);
    for (uint8_t b : st.nReserved)
        EXPECT_EQ(b, 0u);
    Stop();
    EXPECT_EQ(lib.ZT_GEV_StopAcquisitionEx(h, 0), ZT_E_BAD_STATE);
    EXPECT_EQ(lib.ZT_GEV_IsDriverWorking(h), 0u);
    // After the stop a get does not wait for frames that cannot come.
    FrameOut out;
    // The clock starts before the clear, so the 3 s limit covers both calls. The get would be
    // allowed 5 s, so finishing sooner shows that it did not wait out its time.
    auto t0 = std::chrono::steady_clock::now();
    lib.ZT_GEV_ClearImageBufferEx(h, 0);
    EXPECT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 5000), ZT_E_BAD_STATE);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST_F(SdkStreaming, EachChannelHasItsOwnStreamAndSettings) {
    // The camera says it has two channels (it streams on the first only).
    WriteReg(reg::kNumStreamChannels, 2);
    // SetUp connected before the register was changed; connecting again lets the library see the
    // new count.
    ASSERT_EQ(lib.ZT_GEV_DisConnectDevice(h), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    uint32_t channels = 0;
    ASSERT_EQ(lib.ZT_GEV_GetStreamChannels(h, &channels), ZT_OK);
    ASSERT_EQ(channels, 2u);
    ASSERT_EQ(lib.ZT_GEV_SetGrabStrategyEx(h, 1, 2), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetGvspTimeoutEx(h, 1, 700), ZT_OK);
    // 9 is not a strategy the library accepts, so a get that returns ZT_OK without writing its
    // output would be noticed.
    uint32_t v = 9;
    ASSERT_EQ(lib.ZT_GEV_GetGrabStrategyEx(h, 0, &v), ZT_OK);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(lib.ZT_GEV_GetGrabStrategyEx(h, 1, &v), ZT_OK);
    EXPECT_EQ(v, 2u);
    ASSERT_EQ(lib.ZT_GEV_GetGvspTimeout(h, &v), ZT_OK);  // the single-channel form is channel 0
    // Channel 0 still has 200, not the 700 given to channel 1, so the settings are not shared.
    EXPECT_EQ(v, 200u);
    EXPECT_EQ(lib.ZT_GEV_SetGrabStrategyEx(h, 2, 0), ZT_E_INVALID_PARAM);

    ZT_GEV_STREAM_PARAM p{};
    p.nPayloadSize = 320 * 240;
    // Channel 1 is started directly because the Start helper would also switch on the camera,
    // which happens below for channel 0.
    ASSERT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, 1, &p), ZT_OK);
    EXPECT_EQ(ReadReg(reg::StreamReg(1, reg::kScdaOffset)), kLoopback);
    // The low 16 bits of this register hold the host port; a nonzero value means the device was
    // told where to send.
    EXPECT_NE(ReadReg(reg::StreamReg(1, reg::kScpOffset)) & 0xFFFF, 0u);
    Start(320, 240, 10000, 0);
    EXPECT_NE(ReadReg(reg::StreamReg(1, reg::kScpOffset)) & 0xFFFF,
              ReadReg(reg::StreamReg(0, reg::kScpOffset)) & 0xFFFF)
        << "each channel its own port";
    FrameOut out;
    ZT_GEV_FRAME_INFO rec{};
    ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK);
    // The frame was lent by channel 0. Channel 1 must refuse it without taking it back, otherwise
    // the proper release that follows would fail.
    EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 1, out.pBufAddr), ZT_E_BUFFER_NOT_FOUND)
        << "not channel 1's frame";
    ASSERT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
    FrameOut none;
    // The stream on channel 1 is open but receives nothing, so the get ends with "no data" after
    // 200 ms, unlike the ZT_E_BAD_STATE of a stopped stream.
    EXPECT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 1, &none, &rec, 200), ZT_E_NO_DATA);
    ZT_GEV_TRANSFER_STATISTICS s0{}, s1{};
    ASSERT_EQ(lib.ZT_GEV_GetNetTransInfoEx(h, 0, &s0), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_GetNetTransInfoEx(h, 1, &s1), ZT_OK);
    EXPECT_GE(s0.nDeliveredFrames, 1u);
    EXPECT_EQ(s1.nDeliveredFrames, 0u);
    EXPECT_EQ(s1.nReceivedBytes, 0);
    EXPECT_EQ(lib.ZT_GEV_StopAcquisitionEx(h, 1), ZT_OK);
    // The stop has to reach the device too: its port register goes back to 0, while channel 0 is
    // still running.
    EXPECT_EQ(ReadReg(reg::StreamReg(1, reg::kScpOffset)) & 0xFFFF, 0u)
        << "channel 1 stopped on the device";
    Stop(0);
}

TEST_F(SdkStreaming, OneByOneLatestImagesAndUpcomingImage) {
    // The last field is the most frames that may be waiting after the pause, whether limited by
    // the queue size or by the number of buffers.
    struct Case {
        uint32_t strategy;
        uint32_t queue;
        uint32_t maxWaiting;
    };
    // 6 buffers; frames every 10 ms, 300 ms without taking any. An upcoming-image get waits
    // for a frame newer than the call, whatever waits.
    for (const Case& c : {Case{0, 1, 6}, Case{2, 3, 3}, Case{3, 1, 6}}) {
        SCOPED_TRACE(c.strategy);
        // Each round ends with a stop, which is what allows the next one to change these settings
        // again.
        ASSERT_EQ(lib.ZT_GEV_SetImageNodeNumEx(h, 0, 6), ZT_OK);
        ASSERT_EQ(lib.ZT_GEV_SetGrabStrategyEx(h, 0, c.strategy), ZT_OK);
        ASSERT_EQ(lib.ZT_GEV_SetOutputQueueSizeEx(h, 0, c.queue), ZT_OK);
        Start(320, 240, 10000);
        // About 30 frames are sent in this time, far more than the 6 buffers. Strategy 2 must be
        // down to its queue size of 3; the other two are limited only by the buffers.
        std::this_thread::sleep_for(300ms);
        uint32_t waiting = 0;
        ASSERT_EQ(lib.ZT_GEV_GetValidImageNumEx(h, 0, &waiting), ZT_OK);
        EXPECT_LE(waiting, c.maxWaiting);
        EXPECT_GE(waiting, 1u);
        FrameOut first, second;
        ZT_GEV_FRAME_INFO r1{}, r2{};
        ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &first, &r1, 3000), ZT_OK);
        ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &second, &r2, 3000), ZT_OK);
        EXPECT_GT(r2.nFrameNum, r1.nFrameNum);
        if (c.strategy == 0) {
            // Oldest first: the next frame queued, not the newest (30 periods later).
            EXPECT_LT(r2.nFrameNum - r1.nFrameNum, 3u) << "one by one, oldest first";
        }
        EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, first.pBufAddr), ZT_OK);
        EXPECT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, second.pBufAddr), ZT_OK);
        Stop();
    }
}

TEST_F(SdkStreaming, LatestImageOnlyAndCallerBuffers) {
    // The library writes straight into this memory while it is registered, so the vectors must not
    // be resized before the buffers are unregistered.
    std::vector<std::vector<uint8_t>> mem(3, std::vector<uint8_t>(320 * 240));
    // The user values become 100, 101 and 102, one per buffer, so a frame can later be matched to
    // the memory it landed in.
    for (size_t i = 0; i < mem.size(); ++i)
        ASSERT_EQ(lib.ZT_GEV_RegisterBufferEx2(h, 0, mem[i].data(), mem[i].size(), 100 + i), ZT_OK);
    // The same memory with a different user value is still refused: the address decides what
    // counts as registered.
    EXPECT_EQ(lib.ZT_GEV_RegisterBufferEx2(h, 0, mem[0].data(), mem[0].size(), 1),
              ZT_E_BUFFER_REGISTERED);
    EXPECT_EQ(lib.ZT_GEV_SetGrabStrategyEx(h, 0, 4), ZT_E_INVALID_PARAM);
    ASSERT_EQ(lib.ZT_GEV_SetGrabStrategyEx(h, 0, 1), ZT_OK);
    uint32_t strategy = 9;
    ASSERT_EQ(lib.ZT_GEV_GetGrabStrategy(h, &strategy), ZT_OK);
    EXPECT_EQ(strategy, 1u);
    Start(320, 240, 10000);
    // With strategy 1 each new frame takes the place of the one waiting, so at most one is left
    // after the pause, although there are three buffers.
    std::this_thread::sleep_for(300ms);  // many frames arrive meanwhile
    uint32_t waiting = 99;
    ASSERT_EQ(lib.ZT_GEV_GetValidImageNumEx(h, 0, &waiting), ZT_OK);
    EXPECT_LE(waiting, 1u);
    FrameOut a, b;
    ZT_GEV_FRAME_INFO ra{}, rb{};
    ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &a, &ra, 3000), ZT_OK);
    // Stays false when the frame lies in none of the three buffers, and also when the address
    // matches but the user value belongs to another one.
    bool ours = false;
    for (size_t i = 0; i < mem.size(); ++i)
        if (a.pBufAddr == mem[i].data())
            ours = ra.nUserValue == 100 + i;
    EXPECT_TRUE(ours) << "frames land in the caller's buffers with their user values";
    EXPECT_EQ(lib.ZT_GEV_UnRegisterBufferEx(h, 0, mem[0].data()), ZT_E_BAD_STATE);  // while running
    ASSERT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, a.pBufAddr), ZT_OK);
    std::this_thread::sleep_for(300ms);  // some 30 frame periods
    ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &b, &rb, 3000), ZT_OK);
    // Frame a was taken before the pause, so under a plain queue its successor would come next. A
    // gap of more than 1 shows that the waiting frame was replaced meanwhile.
    EXPECT_GT(rb.nFrameNum, ra.nFrameNum + 1) << "older frames were replaced";
    ASSERT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, b.pBufAddr), ZT_OK);
    Stop();
    // The buffers can be withdrawn now that the stream has stopped; the refusal above showed that
    // a running one keeps them.
    for (auto& m : mem)
        EXPECT_EQ(lib.ZT_GEV_UnRegisterBufferEx(h, 0, m.data()), ZT_OK);
}

TEST_F(SdkStreaming, StreamExceptionWhenNoBufferIsFree) {
    // Filled by the callback and read by the test, so access to the records goes through the
    // mutex.
    struct Seen {
        std::mutex m;
        std::condition_variable cv;
        std::vector<gevsdk::StreamExceptionRecord> records;
    } seen;
    // The lambda captures nothing, so it converts to the plain function pointer the entry wants,
    // and the state comes in through the user pointer. The record is copied, so nothing relies on
    // its address after the callback returns.
    auto cb = [](uint32_t* record, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> lock(s->m);
        s->records.push_back(*reinterpret_cast<gevsdk::StreamExceptionRecord*>(record));
        s->cv.notify_all();
    };
    EXPECT_EQ(lib.ZT_GEV_RegisterStreamExceptionCallBack(h, 1, cb, &seen), ZT_E_INVALID_PARAM);
    ASSERT_EQ(lib.ZT_GEV_RegisterStreamExceptionCallBack(h, 0, cb, &seen), ZT_OK);
    // With a single buffer, one frame held by the test is enough to starve the stream.
    ASSERT_EQ(lib.ZT_GEV_SetImageNodeNumEx(h, 0, 1), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetGrabStrategyEx(h, 0, 0), ZT_OK);
    Start(320, 240, 10000);
    // The one buffer stays lent: the frames after it find none.
    FrameOut out;
    ZT_GEV_FRAME_INFO rec{};
    ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK);
    {
        // The block ends before the cancel below. A callback waiting for this mutex while the
        // cancel waits for the callback would otherwise lock up the test.
        std::unique_lock<std::mutex> lock(seen.m);
        ASSERT_TRUE(seen.cv.wait_for(lock, 3s, [&] { return !seen.records.empty(); }));
        EXPECT_EQ(seen.records[0].nCode, gevsdk::kStreamExceptionNoBuffer);
        EXPECT_EQ(seen.records[0].nChannel, 0u);
        // The record names the frame that found no buffer, which must be later than the one still
        // being held.
        EXPECT_GT(seen.records[0].nFrameNumber, rec.nFrameNum);
    }
    // Cancelled: once the cancel is back, the callback is not running and will not run.
    ASSERT_EQ(lib.ZT_GEV_RegisterStreamExceptionCallBack(h, 0, nullptr, nullptr), ZT_OK);
    size_t n = 0;
    {
        std::lock_guard<std::mutex> lock(seen.m);
        n = seen.records.size();
    }
    // Some 10 frames arrive in this time and the buffer is still lent, so the cause of the
    // exception persists; only the cancel can keep the count still.
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard<std::mutex> lock(seen.m);
        EXPECT_EQ(seen.records.size(), n);
    }
    ASSERT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
    ZT_GEV_TRANSFER_STATISTICS st{};
    ASSERT_EQ(lib.ZT_GEV_GetNetTransInfoEx(h, 0, &st), ZT_OK);
    EXPECT_GE(st.nLostFrames, 1u);
    Stop();
}

TEST_F(SdkStreaming, ExceptionCallbackReportsALostDevice) {
    struct Seen {
        std::mutex m;
        std::condition_variable cv;
        std::vector<uint32_t> codes;
    } seen;
    auto cb = [](uint32_t code, void* user) {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> lock(s->m);
        s->codes.push_back(code);
        s->cv.notify_all();
    };
    // Patient enough for a loaded machine (a slow answer is not a lost device), quick enough
    // to notice a silent one within the wait below.
    ASSERT_EQ(lib.ZT_GEV_SetGvcpTimeout(h, 500), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetRetryGvcpTimes(h, 2), ZT_OK);
    // A time-out with room for a loaded machine: the heartbeat runs every third of it.
    WriteReg(reg::kHeartbeatTimeout, 3000);
    ASSERT_EQ(lib.ZT_GEV_RegisterExceptionCallBack(h, cb, &seen), ZT_OK);
    // A third of 3000 ms is one beat a second, so the pause spans about three of them. Without
    // them the device would have dropped the control privilege.
    std::this_thread::sleep_for(3500ms);  // past the device's time-out: the heartbeat holds
    EXPECT_TRUE(lib.ZT_GEV_IsDeviceConnected(h));
    // Either bit will do, as both mean that the device still has a controlling application.
    EXPECT_NE(ReadReg(reg::kCcp) & (reg::kCcpControl | reg::kCcpExclusive), 0u) << "privilege kept";
    {
        std::lock_guard<std::mutex> lock(seen.m);
        EXPECT_TRUE(seen.codes.empty());
    }
    cam->Silence();  // the device goes away (its port stays ours)
    {
        std::unique_lock<std::mutex> lock(seen.m);
        // The predicate is tested under the lock before waiting, so a report that comes before
        // this line is not missed.
        ASSERT_TRUE(seen.cv.wait_for(lock, 20s, [&] { return !seen.codes.empty(); }));
        EXPECT_EQ(seen.codes[0], gevsdk::kExceptionConnectionLost);
    }
    EXPECT_FALSE(lib.ZT_GEV_IsDeviceConnected(h));
    // The handle outlives this function until TearDown, but seen does not, so the callback is
    // withdrawn first.
    ASSERT_EQ(lib.ZT_GEV_RegisterExceptionCallBack(h, nullptr, nullptr), ZT_OK);
}

TEST_F(SdkStreaming, EventsFromTheMessageChannel) {
    // The vectors are guarded by m; the two counters are atomic because the attach and detach
    // functions change them without taking the lock.
    struct Seen {
        std::mutex m;
        std::condition_variable cv;
        std::vector<gevsdk::EventInfo> all, named, java;
        std::vector<void*> envs;
        std::atomic<int> attached{0}, detached{0};
    } seen;
    // The callbacks are plain functions without captures, so they reach push, and push reaches
    // seen, through static pointers. Those point at locals and are good only during this test.
    static Seen* s_seen = nullptr;
    s_seen = &seen;
    auto push = [](std::vector<gevsdk::EventInfo>& to, void* info) {
        std::lock_guard<std::mutex> lock(s_seen->m);
        to.push_back(*static_cast<gevsdk::EventInfo*>(info));
        s_seen->cv.notify_all();
    };
    static decltype(push)* s_push = nullptr;
    s_push = &push;
    ZT_SIB_EVENT_CB all = [](void* info, void* user) {
        (*s_push)(static_cast<Seen*>(user)->all, info);
    };
    ZT_SIB_EVENT_CB named = [](void* info, void* user) {
        (*s_push)(static_cast<Seen*>(user)->named, info);
    };
    ZT_SIB_EVENT_JAVA_CB java = [](void* info, void* env, void* user) {
        {
            // The lock is released before push takes the same mutex, which is not recursive.
            // Storing the environment first also means that a recorded Java event has its
            // environment in envs already.
            std::lock_guard<std::mutex> lock(s_seen->m);
            s_seen->envs.push_back(env);
        }
        (*s_push)(static_cast<Seen*>(user)->java, info);
    };
    gevsdk::JavaAttachFn attach = [](void* ctx) -> void* {
        ++static_cast<Seen*>(ctx)->attached;
        // A made-up token that is compared later and never dereferenced; it shows that the
        // callback receives what the attach function returned.
        return reinterpret_cast<void*>(0xE17);
    };
    gevsdk::JavaDetachFn detach = [](void* ctx) { ++static_cast<Seen*>(ctx)->detached; };
    ASSERT_EQ(lib.ZT_GEV_JavaAttachDetach(reinterpret_cast<void*>(attach),
                                          reinterpret_cast<void*>(detach), &seen),
              ZT_OK);

    auto list = std::make_unique<gevsdk::EventSelectorList>();
    // Zeroing leaves the remaining entries with empty names and event number 0, so only the two
    // filled in below describe an event.
    std::memset(list.get(), 0, sizeof *list);
    std::strcpy(list->entries[0].chName, "ExposureEnd");
    list->entries[0].nEventID = 0x9001;
    std::strcpy(list->entries[1].chName, "FrameStart");
    list->entries[1].nEventID = 0x9002;
    list->nCount = 100000;  // more than the list holds: only its 256 entries are read
    EXPECT_EQ(lib.ZT_GEV_RegisterEventCallBack(h, "ExposureEnd", named, &seen),
              ZT_E_INVALID_PARAM);  // no list yet
    ASSERT_EQ(lib.ZT_GEV_RegisterAllEventCallBack(h, all, &seen, list.get()), ZT_OK);
    // The name is looked up in the list just registered, which ties it to 0x9001; that is why the
    // same call was refused before and why an unlisted name is refused after.
    ASSERT_EQ(lib.ZT_GEV_RegisterEventCallBack(h, "ExposureEnd", named, &seen), ZT_OK);
    EXPECT_EQ(lib.ZT_GEV_RegisterEventCallBack(h, "NoSuchEvent", named, &seen), ZT_E_INVALID_PARAM);
    ASSERT_EQ(lib.ZT_GEV_RegisterAllEventCallBackJava(h, java, &seen, list.get()), ZT_OK);

    // The device was pointed at the library's message channel: send what a device sends.
    gevproto::Endpoint to{ReadReg(reg::kMcda), uint16_t(ReadReg(reg::kMcp))};
    ASSERT_EQ(to.ip, kLoopback);
    ASSERT_NE(to.port, 0);
    gevproto::UdpSocket sender;
    ASSERT_EQ(sender.Open(kLoopback, 0), gevproto::kOk);
    // Builds an event command with an 8-byte header and a 16-byte body: the event number sits at
    // offset 2 of the body and the time stamp at offset 8. The destination is captured by
    // reference, so a later change to it redirects this sender.
    auto send = [&](uint16_t reqId, uint16_t eventId, uint64_t timestamp) {
        std::vector<uint8_t> pkt(8 + 16, 0);
        gevproto::WriteCmdHeader(pkt.data(),
                                 {gevproto::kFlagAckRequired, gevproto::kEventCmd, 16, reqId});
        gevproto::Wr16(pkt.data() + 8 + 2, eventId);
        gevproto::Wr64(pkt.data() + 8 + 8, timestamp);
        sender.SendTo(to, pkt.data(), pkt.size());
    };
    // The two halves of the time stamp differ so that a swap would be seen: the record must show 5
    // as the high word and 7 as the low word.
    send(1, 0x9001, 0x0000000500000007ull);
    send(2, 0x9002, 9);
    // Event data longer than the record holds is cut at the record's end.
    std::vector<uint8_t> withData(8 + 16 + 120, 0);
    gevproto::WriteCmdHeader(withData.data(),
                             {gevproto::kFlagAckRequired, gevproto::kEventDataCmd, 16 + 120, 4});
    gevproto::Wr16(withData.data() + 8 + 2, 0x9002);
    // Byte i carries i + 1, so the last byte that fits, at index 79, must be 80; the other 40 of
    // the 120 are dropped.
    for (size_t i = 0; i < 120; ++i)
        withData[8 + 16 + i] = uint8_t(i + 1);
    sender.SendTo(to, withData.data(), withData.size());
    {
        std::unique_lock<std::mutex> lock(seen.m);
        // Deliveries may still be under way, so the wait covers the three lists together before
        // any of them is inspected.
        ASSERT_TRUE(seen.cv.wait_for(lock, 3s, [&] {
            return seen.all.size() >= 3 && seen.java.size() >= 3 && !seen.named.empty();
        }));
        EXPECT_EQ(seen.all[2].nDataLen, sizeof seen.all[2].nData);
        EXPECT_EQ(seen.all[2].nData[0], 1);
        EXPECT_EQ(seen.all[2].nData[79], 80);
        EXPECT_STREQ(seen.all[0].chEventName, "ExposureEnd");
        EXPECT_EQ(seen.all[0].nEventID, 0x9001);
        EXPECT_EQ(seen.all[0].nTimestampHigh, 5u);
        EXPECT_EQ(seen.all[0].nTimestampLow, 7u);
        EXPECT_STREQ(seen.all[1].chEventName, "FrameStart");
        ASSERT_EQ(seen.named.size(), 1u);  // by name: only its own event
        EXPECT_EQ(seen.named[0].nEventID, 0x9001);
        EXPECT_EQ(seen.envs[0], reinterpret_cast<void*>(0xE17));
        EXPECT_GE(seen.attached.load(), 1);
    }
    // Registrations outlive a reconnection: the new connection's message channel serves them.
    ASSERT_EQ(lib.ZT_GEV_DisConnectDevice(h), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    // The new connection may use another port, so the registers are read again; the sender picks
    // the change up through its reference.
    to = gevproto::Endpoint{ReadReg(reg::kMcda), uint16_t(ReadReg(reg::kMcp))};
    ASSERT_NE(to.port, 0);
    // No callback was registered since the reconnection, so a fourth entry can come only from the
    // earlier registration.
    send(5, 0x9002, 11);
    {
        std::unique_lock<std::mutex> lock(seen.m);
        ASSERT_TRUE(seen.cv.wait_for(lock, 3s, [&] { return seen.all.size() >= 4; }));
        EXPECT_EQ(seen.all[3].nTimestampLow, 11u);
    }
    // Cancelled: nothing more arrives once the cancel is back.
    ASSERT_EQ(lib.ZT_GEV_RegisterAllEventCallBack(h, nullptr, nullptr, list.get()), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_RegisterAllEventCallBackJava(h, nullptr, nullptr, list.get()), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_RegisterEventCallBack(h, "ExposureEnd", nullptr, nullptr), ZT_OK);
    size_t before = 0;
    {
        std::lock_guard<std::mutex> lock(seen.m);
        before = seen.all.size() + seen.named.size() + seen.java.size();
    }
    send(3, 0x9001, 1);
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard<std::mutex> lock(seen.m);
        EXPECT_EQ(seen.all.size() + seen.named.size() + seen.java.size(), before);
    }
    EXPECT_EQ(seen.attached.load(), seen.detached.load()) << "every attached delivery detached";
    // This entry takes no handle, so destroying h is not relied on to undo it; the functions are
    // removed here, before seen goes out of scope.
    EXPECT_EQ(lib.ZT_GEV_JavaAttachDetach(nullptr, nullptr, nullptr), ZT_OK);
}

TEST_F(SdkStreaming, DestroyWhileAGetWaitsAndFromACallback) {
    ZT_GEV_STREAM_PARAM p{};
    p.nPayloadSize = 320 * 240;
    ASSERT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, 0, &p), ZT_OK);  // the camera sends nothing
    std::atomic<uint32_t> got{0};
    std::atomic<bool> back{false};
    // The thread reads h through a reference, so the test must not change h before the join.
    tessaro_test::WatchedThread waiter([&] {
        FrameOut out;
        ZT_GEV_FRAME_INFO rec{};
        got = lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 60000);
        back = true;
    });
    // Without this the destroy might run before the get has begun, and the release of a waiting
    // call would not be exercised.
    EXPECT_TRUE(waiter.WaitUntilBlocked()) << "the get waits for a frame";
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
    waiter.Join();
    EXPECT_TRUE(back.load());
    // Which error the released get reports is left open; it just must not claim a frame.
    EXPECT_NE(got.load(), ZT_OK);
    // Far below the get's own time-out, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s) << "the waiting get was released";
    // The structure merely serves as 4 bytes of output space here; the point is that the destroyed
    // handle is refused.
    EXPECT_EQ(lib.ZT_GEV_ReadReg(h, &p, 0x1f0, 4), ZT_E_HANDLE);
    // Cleared at once, so that TearDown does not destroy the old handle again if the next create
    // fails.
    h = nullptr;

    // A callback may not destroy its own handle (its thread would have to join itself).
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(kLoopback, kLoopback);
    // A short time-out, a single retry and a heartbeat time-out of one second let the silent
    // camera be noticed well within the 30 s allowed below.
    ASSERT_EQ(lib.ZT_GEV_SetGvcpTimeout(h, 200), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_SetRetryGvcpTimes(h, 1), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    WriteReg(reg::kHeartbeatTimeout, 1000);
    struct Ctx {
        SdkLibrary* lib;
        void* h;
        std::atomic<uint32_t> status{0};
        std::atomic<bool> called{false};
        std::atomic<bool> answered{false};  // status holds the destroy's answer
    } ctx{&lib, h};
    ASSERT_EQ(lib.ZT_GEV_RegisterExceptionCallBack(
                  h,
                  [](uint32_t, void* user) {
                      auto* c = static_cast<Ctx*>(user);
                      // Only the first report tries the destroy; a later one returns without
                      // touching the status.
                      if (c->called.exchange(true))
                          return;
                      // The status is stored before the flag is set, so the test, which waits for
                      // the flag, cannot read the initial 0.
                      c->status = c->lib->ZT_GEV_DestroyHandle(c->h);
                      c->answered = true;
                  },
                  &ctx),
              ZT_OK);
    cam->Silence();
    // The result of the wait is not used; the two assertions after it tell a callback that never
    // came from a destroy that never returned.
    tessaro_test::PollUntil([&] { return ctx.answered.load(); }, std::chrono::seconds(30));
    ASSERT_TRUE(ctx.called.load());
    ASSERT_TRUE(ctx.answered.load());
    // The refusal leaves the handle alive, so h stays set and TearDown destroys it from the test's
    // own thread.
    EXPECT_EQ(ctx.status.load(), ZT_E_BAD_STATE);
}

TEST(SdkActionCommand, AcknowledgesAreListed) {
    SdkLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    // Declared before the peer and therefore destroyed after it: the port is closed by the time
    // another holder can get the lock.
    gige_test::GvcpPortLock lock;  // the command goes to the fixed GVCP port
    gige_test::GvcpPeer peer(3956, [](uint16_t cmd, const std::vector<uint8_t>& p) {
        // The length is checked first because the keys are read from the payload; 12 bytes are
        // three 32-bit words, of which the first two are compared.
        if (cmd != gevproto::kActionCmd || p.size() < 12)
            return -1;
        return gevproto::Rd32(p.data()) == 0x11 && gevproto::Rd32(p.data() + 4) == 0x22 ? 0 : -1;
    });
    ASSERT_TRUE(peer.Ok());
    void* net = lib.ZT_GEV_CreateNetObject();
    gevsdk::ActionCommandInfo info{};
    info.nDeviceKey = 0x11;
    info.nGroupKey = 0x22;
    info.nGroupMask = 0x1;
    info.pBroadcastAddress = "127.0.0.1";
    info.nTimeoutMs = 200;
    info.bAckRequired = 1;
    // Filled with 0xCC so that the address text and the status read below must come from the
    // entry, including the terminating zero.
    std::vector<uint8_t> buffer(gevsdk::kActionResultBytes, 0xCC);
    gevsdk::ActionResultRecord result{};
    result.pResults = reinterpret_cast<gevsdk::ActionResultEntry*>(buffer.data());
    ASSERT_EQ(lib.ZT_GEV_IssueActionCommand(net, &info, &result), ZT_OK);
    ASSERT_EQ(result.nCount, 1u);
    EXPECT_STREQ(result.pResults[0].chDeviceAddress, "127.0.0.1");
    EXPECT_EQ(result.pResults[0].nStatus, ZT_OK);
    info.nGroupKey = 0x99;  // another group: no acknowledge
    // Silence is not an error here: the call still succeeds, and the count must fall from the 1 of
    // the previous call to 0.
    ASSERT_EQ(lib.ZT_GEV_IssueActionCommand(net, &info, &result), ZT_OK);
    EXPECT_EQ(result.nCount, 0u);
    EXPECT_EQ(lib.ZT_GEV_DestroyNetObject(net), ZT_OK);
}
