// A consumer thread pulls frames while another thread rewrites the region and format.
#include <SimCam.h>
#include <SimPixel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kit/WatchedThread.h"

using namespace simcam;

namespace {

// Runs a camera against other threads in three ways: size and format changes under a running
// stream, blocked grabFrame and popEvent calls that must wake, and software triggers that must not
// get lost. Register writes come from the test thread while frames are taken on another. Counters
// shared between running threads are atomic; the plain Status variables are read only after the
// thread that writes them has been joined.
TEST(SimCameraMt, FramesStayConsistentWhileRegistersChange) {
    Camera cam;
    ASSERT_EQ(cam.setInt("Width", 64), ZT_OK);
    ASSERT_EQ(cam.setInt("Height", 8), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0}, bad{0};
    std::thread consumer([&] {
        uint64_t last = 0;
        while (!stop) {
            Frame f;
            // The timeout bounds the wait, so the loop gets back to the stop flag even when no
            // frame comes.
            Status s = cam.grabFrame(f, 1000);
            if (s != ZT_OK)
                continue;
            // Every frame matches its own description, whatever changed meanwhile.
            bool ok =
                f.frameId > last && f.data.size() == ImageSize(f.pixelFormat, f.width, f.height);
            // In Mono8 one byte is one pixel, so index 1 is the second pixel of the first row. The
            // frame id feeds the pattern, so bytes of another frame would differ. Testing ok first
            // keeps the index within data whose size was wrong.
            if (f.pixelFormat == pf::Mono8)
                ok = ok && f.data[1] == static_cast<uint8_t>(
                                            PatternMono(f.offsetX + 1, f.offsetY, f.frameId, 8));
            if (!ok)
                ++bad;
            last = f.frameId;
            ++frames;
        }
    });
    const uint32_t formats[] = {pf::Mono8, pf::RGB8, pf::Mono12Packed};
    // The periods 3 and 10 share no factor, so 30 combinations come round. Widths run from 16 to
    // 52 in steps of 4: i = 13 gives RGB8 at width 28.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(cam.setInt("PixelFormat", formats[i % 3]), ZT_OK);
        EXPECT_EQ(cam.setInt("Width", 16 + 4 * (i % 10)), ZT_OK);
        int64_t v = 0;
        EXPECT_EQ(cam.getInt("PayloadSize", &v), ZT_OK);
    }
    // The writes may end before 50 frames have arrived. The deadline turns a stalled stream into a
    // failed check instead of a hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (frames < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stop = true;
    consumer.join();
    EXPECT_GE(frames, 50);
    EXPECT_EQ(bad, 0);
}

TEST(SimCameraMt, StopAndDisconnectWakeABlockedConsumer) {
    Camera cam;
    ASSERT_EQ(cam.setInt("TriggerMode", 1), ZT_OK);  // no frame without a trigger
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    Status got = ZT_OK;
    tessaro_test::WatchedThread t([&] {
        Frame f;
        got = cam.grabFrame(f, 60000);
    });
    // Stopping before the consumer waits would test a grab on a stopped camera, not the wake-up.
    EXPECT_TRUE(t.WaitUntilBlocked()) << "the consumer waits for a frame";
    ASSERT_EQ(cam.execute("AcquisitionStop"), ZT_OK);
    t.Join();
    EXPECT_EQ(got, ZT_E_BAD_STATE);

    // The stream has to run again, or the next grab would have nothing to wait for.
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    Status evGot = ZT_OK;
    tessaro_test::WatchedThread t2([&] {
        Frame f;
        got = cam.grabFrame(f, 60000);
    });
    tessaro_test::WatchedThread t3([&] {
        Event e;
        evGot = cam.popEvent(e, 60000);
    });
    EXPECT_TRUE(t2.WaitUntilBlocked()) << "the consumer waits for a frame";
    EXPECT_TRUE(t3.WaitUntilBlocked()) << "the consumer waits for an event";
    // One call must wake both waiters, and each returns the status given here.
    cam.disconnect(ZT_E_COMM);
    t2.Join();
    t3.Join();
    EXPECT_EQ(got, ZT_E_COMM);
    EXPECT_EQ(evGot, ZT_E_COMM);
}

TEST(SimCameraMt, TriggersFromAnotherThreadEachYieldAFrame) {
    Camera cam;
    ASSERT_EQ(cam.setInt("Width", 16), ZT_OK);
    ASSERT_EQ(cam.setInt("Height", 2), ZT_OK);
    ASSERT_EQ(cam.setInt("TriggerMode", 1), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    std::atomic<int> received{0};
    std::thread consumer([&] {
        for (int i = 0; i < 100; ++i) {
            Frame f;
            if (cam.grabFrame(f, 5000) == ZT_OK)
                ++received;
        }
    });
    // Triggers may come faster than the consumer grabs. A merged or dropped one leaves a grab to
    // time out, and the count ends below 100.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(cam.execute("TriggerSoftware"), ZT_OK);
    consumer.join();
    EXPECT_EQ(received, 100);
}

}  // namespace
