// Camera events under threads: a camera unplugged mid-grab, and events arriving while other
// threads and the callbacks themselves register and cancel.
#include "CameraEvents.h"

#include <thread>

using namespace events_test;

namespace {

// The initializer runs before main, so the environment is registered before any test starts.
// GoogleTest takes ownership of the object, and the pointer exists only to carry the initializer.
[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new e2e_test::ProcessDirs);

// Carries the results of the exception callback to the test. The fields are atomic because the
// callback may run on another thread than the one that polls them.
struct LossSink {
    void* hHandle = nullptr;
    std::atomic<int> nCalls{0};
    std::atomic<uint32_t> nCode{0};
    // The start value marks a result not stored yet, so it cannot pass for ZT_OK.
    std::atomic<uint32_t> nCancel{0xFFFFFFFF};
    static void OnException(uint32_t nCode, void* pUser) {
        auto* self = static_cast<LossSink*>(pUser);
        self->nCode.store(nCode);
        // Cancelling its own registration from inside it neither waits for itself nor hangs.
        self->nCancel.store(ZT_TS_RegisterExceptionCallBack(self->hHandle, nullptr, nullptr));
        // Counted last: a test that sees nCalls above 0 also finds nCode and nCancel stored.
        self->nCalls.fetch_add(1);
    }
};

}  // namespace

TEST_F(CameraEventsTest, CameraUnpluggedMidGrabReachesTheExceptionCallbackOnce) {
    // A heartbeat of 1000 ms instead of the fixture's default of 3000.
    ASSERT_NO_FATAL_FAILURE(Open(simcam::Config(), 1000));
    LossSink sink;
    sink.hHandle = h;
    ASSERT_EQ(ZT_TS_RegisterExceptionCallBack(h, &LossSink::OnException, &sink), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::atomic<uint32_t> nWait{0xFFFFFFFF};
    std::thread waiter([&] {
        ZT_TS_FRAME_OUT out{};
        // The limit of 60 s is longer than both 20 s polls below together, so a wait that merely
        // timed out cannot pass for one ended by the unplugging.
        nWait.store(ZT_TS_GetImageBuffer(h, &out, 60000));
    });
    // Gives the waiter time to be inside the frame wait when the camera goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_pCam->Unplug();
    EXPECT_TRUE(
        WaitUntil([&] { return sink.nCalls.load() > 0; }, std::chrono::milliseconds(20000)));
    EXPECT_TRUE(
        WaitUntil([&] { return nWait.load() != 0xFFFFFFFF; }, std::chrono::milliseconds(20000)))
        << "the frame wait ends";
    waiter.join();
    EXPECT_NE(nWait.load(), ZT_OK);
    EXPECT_EQ(sink.nCode.load(), ZT_DEVICE_EXCEPTION_CONNECTION_LOST);
    EXPECT_EQ(sink.nCancel.load(), ZT_OK);
    // Leaves time for a second report. The callback has cancelled itself, so the count must stay
    // at 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sink.nCalls.load(), 1) << "once";
    ZT_TS_StopGrabbing(h);
}

namespace {
void Ignore(uint32_t, void*) {}

// A callback that cancels and registers again for its own event while it runs.
struct Churn {
    void* hHandle = nullptr;
    std::atomic<uint64_t> nCalls{0};
    static void OnEvent(ZT_TS_EVENT_INFO* pInfo, void* pUser) {
        auto* self = static_cast<Churn*>(pUser);
        // fetch_add returns the old count, so calls 0, 2, 4 and so on cancel and register again,
        // while the odd ones only count.
        if (self->nCalls.fetch_add(1) % 2 == 0) {
            ZT_TS_RegisterEventCallBackEx(self->hHandle, pInfo->EventName, nullptr, nullptr);
            ZT_TS_RegisterEventCallBackEx(self->hHandle, pInfo->EventName, &Churn::OnEvent, pUser);
        }
    }
    static void OnEventJava(ZT_TS_EVENT_INFO* pInfo, void*, void* pUser) { OnEvent(pInfo, pUser); }
};
}  // namespace

TEST_F(CameraEventsTest, EventsArriveWhileCallbacksRegisterAndCancel) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Churn churn;
    churn.hHandle = h;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(h, &Churn::OnEvent, &churn), ZT_OK);
    ASSERT_TRUE(WaitChannel());
    std::atomic<bool> bStop{false};
    std::thread sender([&] {
        const uint16_t ids[] = {simcam::ev::Test, simcam::ev::FrameTrigger, simcam::ev::FrameStart,
                                simcam::ev::SerialPortReceive};
        for (uint64_t i = 0; !bStop.load(); ++i) {
            // The ids repeat every 4 events and the data every 3, so within 12 events each id is
            // sent both with two bytes and with none.
            m_pCam->SendEvent(ids[i % 4], i,
                              i % 3 == 0 ? std::vector<uint8_t>{1, 2} : std::vector<uint8_t>{});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto churner = [&](bool bJava) {
        const char* names[] = {"Test", "FrameTrigger", "FrameStart"};
        for (int i = 0; !bStop.load(); ++i) {
            const char* pName = names[i % 3];
            if (bJava) {
                // Odd rounds register and even rounds cancel. The names repeat every 3 rounds, so
                // 6 rounds do both for each name.
                ZT_TS_RegisterEventCallBackExJava(h, pName, i % 2 ? &Churn::OnEventJava : nullptr,
                                                  &churn);
            } else {
                ZT_TS_RegisterEventCallBackEx(h, pName, i % 2 ? &Churn::OnEvent : nullptr, &churn);
            }
            // Multiples of 7 alternate too: round 0 cancels all events, round 7 registers them
            // again.
            if (i % 7 == 0)
                ZT_TS_RegisterAllEventCallBack(h, i % 2 ? &Churn::OnEvent : nullptr, &churn);
            if (i % 11 == 0)
                ZT_TS_RegisterExceptionCallBack(h, i % 2 ? &Ignore : nullptr, nullptr);
        }
    };
    std::thread c1(churner, false), c2(churner, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    bStop.store(true);
    c1.join();
    c2.join();
    sender.join();
    // Both churners have been joined by now, so neither can register again behind this final
    // cancel.
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(h, nullptr, nullptr), ZT_OK);
    EXPECT_GT(churn.nCalls.load(), 0u);
    // Everything cancelled: nothing more arrives.
    const uint64_t nBefore = churn.nCalls.load();
    // nBefore was read before this pause, so a late call during it fails the comparison just as
    // one caused by the 20 new events does.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 20; ++i)
        m_pCam->SendEvent(simcam::ev::Test, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(churn.nCalls.load(), nBefore);
}
