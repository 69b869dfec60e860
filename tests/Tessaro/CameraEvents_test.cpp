// Camera events through the exports: each callback kind with its record, precedence and
// cancellation, notification switching seen on the camera, a callback that destroys its
// handle, and the serial-port tunnel against the camera's queues.
#include "CameraEvents.h"

#include <thread>

using namespace events_test;

namespace {

// Registered during static initialization, so its set-up runs ahead of the first test's.
// GoogleTest deletes the object.
[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new e2e_test::ProcessDirs);

// Only the address matters: it is the context handed to Attach, and it must come back as the
// environment of the Java-style callback.
int g_nEnv = 0;
void* Attach(void* pContext) {
    return pContext;
}
void Detach(void*) {}

}  // namespace

TEST_F(CameraEventsTest, EachCallbackKindReceivesItsEventWithTheRecordFilled) {
    // Registered before Open, so the attach function is in place before the library is initialized
    // and any handle exists.
    ASSERT_EQ(ZT_TS_RegisterJavaAttachDetach(&Attach, &Detach, &g_nEnv), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Open());
    EventSink byName, byNameJava, all;
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(h, "Test", &EventSink::OnEvent, &byName), ZT_OK);
    ASSERT_EQ(
        ZT_TS_RegisterEventCallBackExJava(h, "FrameTrigger", &EventSink::OnEventJava, &byNameJava),
        ZT_OK);
    // The message channel must be ready before the camera sends, or the waits below could miss the
    // events.
    ASSERT_TRUE(WaitChannel());
    // Emit switches the notification on first, since the camera refuses to send an event that is
    // off.
    Emit("Test", simcam::ev::Test, {0xA1, 0xA2, 0xA3});
    Emit("FrameTrigger", simcam::ev::FrameTrigger);
    ASSERT_TRUE(byName.WaitFor(1));
    ASSERT_TRUE(byNameJava.WaitFor(1));
    {
        const ZT_TS_EVENT_INFO& r = byName.records[0];
        EXPECT_STREQ(r.EventName, "Test");
        EXPECT_EQ(r.nEventID, simcam::ev::Test);
        // The time stamp comes in two 32-bit halves. The high one is widened before the shift,
        // because shifting a 32-bit value by 32 is undefined.
        EXPECT_NE(uint64_t(r.nTimestampHigh) << 32 | r.nTimestampLow, 0u)
            << "the camera's time stamp";
        uint32_t nLen = 0;
        // The first four bytes of the data hold the length and the payload follows. The three
        // bytes sent therefore lie at indexes 4 to 6, with 0xA1 at 4 and 0xA3 at 6.
        std::memcpy(&nLen, r.nEventData, 4);
        ASSERT_EQ(nLen, 3u);
        EXPECT_EQ(r.nEventData[4], 0xA1);
        EXPECT_EQ(r.nEventData[6], 0xA3);
    }
    EXPECT_STREQ(byNameJava.records[0].EventName, "FrameTrigger");
    EXPECT_EQ(byNameJava.envs[0], &g_nEnv)
        << "the attach function's value on the delivering thread";
    // All events, C-style: both ids now reach it, the Java-style one replaced.
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(h, &EventSink::OnEvent, &all), ZT_OK);
    Emit("Test", simcam::ev::Test);
    Emit("FrameTrigger", simcam::ev::FrameTrigger);
    ASSERT_TRUE(all.WaitFor(2));
    // Time for an event that wrongly still went to an old callback. Both counts must stay at 1
    // from the first round, as the new registration took over both ids.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(byName.Count(), 1u);
    EXPECT_EQ(byNameJava.Count(), 1u);
}

TEST_F(CameraEventsTest, PrecedenceAndCancellation) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EventSink all, java;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(h, &EventSink::OnEvent, &all), ZT_OK);
    // Cancelling one name after all events: that one stops, the others go on.
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(h, "Test", nullptr, nullptr), ZT_OK);
    ASSERT_TRUE(WaitChannel());
    Emit("Test", simcam::ev::Test);
    Emit("FrameTrigger", simcam::ev::FrameTrigger);
    ASSERT_TRUE(all.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Both events were sent, so a list with FrameTrigger alone shows that Test was held back by
    // its cancellation.
    EXPECT_EQ(all.Ids(), std::vector<uint16_t>{simcam::ev::FrameTrigger});
    // Java-style on an id that had a C-style record: only the Java-style one is called.
    ASSERT_EQ(ZT_TS_RegisterEventCallBackExJava(h, "FrameTrigger", &EventSink::OnEventJava, &java),
              ZT_OK);
    Emit("FrameTrigger", simcam::ev::FrameTrigger);
    ASSERT_TRUE(java.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The one call is the FrameTrigger from before. The second went to the Java-style callback
    // alone.
    EXPECT_EQ(all.Count(), 1u);
    // Cancelling all events erases every record, the Java-style one too.
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(h, nullptr, nullptr), ZT_OK);
    Emit("FrameTrigger", simcam::ev::FrameTrigger);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(java.Count(), 1u);
    EXPECT_EQ(all.Count(), 1u);
    // Names the camera does not list, and the null checks before the lookup.
    EXPECT_EQ(ZT_TS_RegisterEventCallBackEx(h, "NoSuchEvent", &EventSink::OnEvent, &all),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_RegisterEventCallBackEx(h, nullptr, &EventSink::OnEvent, &all),
              ZT_E_INVALID_PARAM);
    // A null handle is reported as a bad handle, not as a bad parameter.
    EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(nullptr, &EventSink::OnEvent, &all), ZT_E_HANDLE);
}

// No callback is registered here. The result of emitEvent is the probe: it tells whether the
// camera itself has the event switched on.
TEST_F(CameraEventsTest, NotificationSwitchedByNameOnTheCamera) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint8_t b = 0;
    // Off by default: the camera refuses to send it.
    EXPECT_EQ(m_pCam->Sim().emitEvent(simcam::ev::ExposureEnd, &b, 1), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_EventNotificationOn(h, "ExposureEnd"), ZT_OK);
    EXPECT_EQ(m_pCam->Sim().emitEvent(simcam::ev::ExposureEnd, &b, 1), ZT_OK);
    EXPECT_EQ(m_pCam->Sim().emitEvent(simcam::ev::ExposureStart, &b, 1), ZT_E_BAD_STATE)
        << "only that one";
    ASSERT_EQ(ZT_TS_EventNotificationOff(h, "ExposureEnd"), ZT_OK);
    EXPECT_EQ(m_pCam->Sim().emitEvent(simcam::ev::ExposureEnd, &b, 1), ZT_E_BAD_STATE);
    const struct {
        const char* pName;
        uint32_t nExpect;
    } cases[] = {{nullptr, ZT_E_INVALID_PARAM}, {"", ZT_E_INVALID_PARAM}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZT_TS_EventNotificationOn(h, c.pName), c.nExpect);
        EXPECT_EQ(ZT_TS_EventNotificationOff(h, c.pName), c.nExpect);
    }
    // Just the failure is required, not a particular code, unlike the names refused above.
    EXPECT_NE(ZT_TS_EventNotificationOn(h, "NoSuchEvent"), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    // The handle still exists after the close, so the answer is a wrong state and not a bad
    // handle.
    EXPECT_EQ(ZT_TS_EventNotificationOn(h, "ExposureEnd"), ZT_E_BAD_STATE);
    EventSink sink;
    EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(h, &EventSink::OnEvent, &sink), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_RegisterExceptionCallBack(h, nullptr, nullptr), ZT_E_BAD_STATE);
}

namespace {
// Destroys the handle from inside one of its own callbacks. nDestroy is stored before bDone, so
// whoever sees bDone set can read the result, and an event delivered after that returns without a
// second destroy.
struct DestroyInside {
    void* hHandle = nullptr;
    std::atomic<bool> bDone{false};
    std::atomic<uint32_t> nDestroy{0xFFFFFFFF};
    static void OnEvent(ZT_TS_EVENT_INFO*, void* pUser) {
        auto* self = static_cast<DestroyInside*>(pUser);
        if (self->bDone.load())
            return;
        self->nDestroy.store(ZT_TS_DestroyHandle(self->hHandle));
        self->bDone.store(true);
    }
};
}  // namespace

TEST_F(CameraEventsTest, ACallbackThatDestroysItsHandle) {
    ASSERT_NO_FATAL_FAILURE(Open());
    DestroyInside inside;
    inside.hHandle = h;
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(h, "Test", &DestroyInside::OnEvent, &inside), ZT_OK);
    ASSERT_TRUE(WaitChannel());
    ASSERT_EQ(ZT_TS_EventNotificationOn(h, "Test"), ZT_OK);
    // Three events, so that more may be waiting when the first callback destroys the handle.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_pCam->Sim().emitEvent(simcam::ev::Test), ZT_OK);
    ASSERT_TRUE(WaitUntil([&] { return inside.bDone.load(); }, std::chrono::milliseconds(10000)));
    EXPECT_EQ(inside.nDestroy.load(), ZT_OK);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_E_HANDLE) << "gone";
    // Cleared so that TearDown does not get the destroyed handle if the creation below fails.
    h = nullptr;
    // The camera is free again for a new handle.
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
    // Opening is tried again for up to 10 s, because the camera may not be free at the first
    // attempt.
    EXPECT_TRUE(WaitUntil([&] { return ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0) == ZT_OK; },
                          std::chrono::milliseconds(10000)));
}

namespace {
simcam::Config SerialConfig() {
    simcam::Config config;
    config.serialCapacity = 256;
    return config;
}
}  // namespace

TEST_F(CameraEventsTest, SerialTunnelRoundTripTimeOutAndLengths) {
    ASSERT_NO_FATAL_FAILURE(Open(SerialConfig()));
    uint32_t n = 0;
    uint8_t buf[300] = {};
    EXPECT_EQ(ZT_TS_SerialPort_Write(h, buf, 5, &n), ZT_E_BAD_STATE) << "never opened";
    EXPECT_EQ(ZT_TS_SerialPort_Read(h, buf, sizeof buf, &n, 0), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_SerialPort_Open(h), ZT_OK);
    // A second open is refused and leaves the port open, as the write below shows.
    EXPECT_EQ(ZT_TS_SerialPort_Open(h), ZT_E_BAD_STATE);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(ZT_TS_SerialPort_Write(h, data, 5, &n), ZT_OK);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(m_pCam->Sim().serialTakeTransmitted(), std::vector<uint8_t>(data, data + 5));
    // Nothing received: a read with a time-out ends without data.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ZT_TS_SerialPort_Read(h, buf, sizeof buf, &n, 150), ZT_E_NO_DATA);
    // The bound is 10 ms under the time-out of 150 ms, to allow for clock and timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
    // Characters the camera receives wake a read without a limit.
    std::thread inject([&] {
        // The delay lets the read below start waiting first, so the characters have to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_pCam->Sim().serialInject("hello", 5);
    });
    // Reset so that the count checked below can only come from this read.
    n = 0;
    EXPECT_EQ(ZT_TS_SerialPort_Read(h, buf, sizeof buf, &n, 0xFFFFFFFF), ZT_OK);
    inject.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "hello");
    // Lengths against the transmit queue of 256: the frame is the data rounded up to 4, plus 4.
    const struct {
        // 252 bytes are a multiple of 4, and 252 + 4 = 256 just fills the queue. 253 is rounded up
        // to 256, and 256 + 4 = 260 no longer fits. A length of 0 is refused as well.
        uint32_t nLength;
        uint32_t nExpect;
    } lengths[] = {{0, ZT_E_INVALID_PARAM},   {252, ZT_OK},
                   {253, ZT_E_INVALID_PARAM}, {256, ZT_E_INVALID_PARAM},
                   {257, ZT_E_INVALID_PARAM}, {513, ZT_E_INVALID_PARAM}};
    // Larger than the longest length tried, 513, so each length stays inside the buffer.
    std::vector<uint8_t> big(600, 0x5A);
    for (const auto& l : lengths) {
        const auto t1 = std::chrono::steady_clock::now();
        EXPECT_EQ(ZT_TS_SerialPort_Write(h, big.data(), l.nLength, &n), l.nExpect) << l.nLength;
        // A refusal must come from the length itself, not from waiting for room in the queue.
        EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(1000))
            << "refused at once";
        // Takes out what was written, so that each length meets an empty queue.
        m_pCam->Sim().serialTakeTransmitted();
    }
    EXPECT_EQ(ZT_TS_SerialPort_ClearBuffer(h), ZT_OK);
    ASSERT_EQ(ZT_TS_SerialPort_Close(h), ZT_OK);
    EXPECT_EQ(ZT_TS_SerialPort_Write(h, data, 5, &n), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_SerialPort_ClearBuffer(h), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_SerialPort_Close(h), ZT_E_BAD_STATE);
}

TEST_F(CameraEventsTest, SerialReadWithoutLimitIsWokenByADestroy) {
    ASSERT_NO_FATAL_FAILURE(Open(SerialConfig()));
    ASSERT_EQ(ZT_TS_SerialPort_Open(h), ZT_OK);
    std::atomic<uint32_t> nRead{0xFFFFFFFF};
    std::thread reader([&] {
        uint8_t buf[16];
        uint32_t n = 0;
        nRead.store(ZT_TS_SerialPort_Read(h, buf, sizeof buf, &n, 0xFFFFFFFF));
    });
    // Gives the reader time to block in its read, which has no limit and must be ended by the
    // destroy.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    reader.join();
    // The woken read reports the same code as one that timed out.
    EXPECT_EQ(nRead.load(), ZT_E_NO_DATA);
    // The handle is gone, so TearDown must not be given it again.
    h = nullptr;
}
