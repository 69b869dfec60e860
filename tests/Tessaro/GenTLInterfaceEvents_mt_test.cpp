// Interface events of the GEV grabber stand-in through the event exports: the notification
// switch in the card's registers, one producer event reaching every handle open on the
// interface, abnormal events held back, cancelling from inside a callback, and registrations
// that cannot be served reported as failures.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Tessaro/GenTLInterfaceKit.h"
#include "kit/CallbackRecorder.h"
#include "kit/PollUntil.h"

using namespace tessaro_test;

namespace {

constexpr int64_t kSwitchBits = 0x1100;   // one bit per event, most significant first
constexpr int64_t kSwitchWords = 0x1200;  // one word per event selector value

// The first byte is the most significant: 80 00 00 0F gives 0x8000000F. Each byte is widened to 32
// bits before its shift, since a promoted int shifted by 24 could run into the sign bit.
uint32_t ReadBigEndian(void* h, int64_t nAddress) {
    uint8_t bytes[4] = {};
    EXPECT_EQ(ZT_TS_ReadMemory(h, bytes, nAddress, 4), ZT_OK);
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

class InterfaceEventTest : public InterfaceTest {
  protected:
    // Looks the entry up at each call. If it is missing, the result is 0xFFFFFFFF, so a caller's
    // comparison with ZT_OK fails instead of a null pointer being called.
    uint32_t Emit(uint64_t nEventId) {
        auto* p =
            sim.Entry<decltype(ZTSIM_GenTL_EmitInterfaceEvent)>("ZTSIM_GenTL_EmitInterfaceEvent");
        return p != nullptr ? p(0, nEventId) : 0xFFFFFFFFu;
    }
};

TEST_F(InterfaceEventTest, NotificationSwitchesExactlyTheEventsBitOfTheSharedRegister) {
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    const uint8_t kOther[4] = {0x00, 0x00, 0x00, 0x0F};  // bits the switch must keep
    ASSERT_EQ(ZT_TS_WriteMemory(h, kOther, kSwitchBits, 4), ZT_OK);
    struct Step {
        const char* pEvent;
        bool bOn;
        uint32_t nRegister;
    };
    // The steps build on each other: DeviceArrival owns bit 31 and InterfaceTest bit 29, so both
    // on over the kept 0x0F give 0xA000000F, and switching DeviceArrival off leaves 0x2000000F.
    const Step steps[] = {
        {"DeviceArrival", true, 0x8000000Fu},
        {"InterfaceTest", true, 0xA000000Fu},
        {"DeviceArrival", false, 0x2000000Fu},
        {"InterfaceTest", false, 0x0000000Fu},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.pEvent) + (s.bOn ? " on" : " off"));
        ASSERT_EQ(s.bOn ? ZT_TS_EventNotificationOn(h, s.pEvent)
                        : ZT_TS_EventNotificationOff(h, s.pEvent),
                  ZT_OK);
        // Comparing the whole word also catches a switch that clears the other event's bit or the
        // low four.
        EXPECT_EQ(ReadBigEndian(h, kSwitchBits), s.nRegister);
    }
    // The per-event words are not the layout this description names first.
    EXPECT_EQ(ReadBigEndian(h, kSwitchWords + 4 * 2), 0u);
    // The handle is still open here, so only the name can be the reason; after the close even a
    // known name is refused, with a different status.
    EXPECT_EQ(ZT_TS_EventNotificationOn(h, "NoSuchEvent"), ZT_E_INVALID_PARAM);
    ASSERT_EQ(ZT_TS_CloseInterface(h), ZT_OK);
    EXPECT_EQ(ZT_TS_EventNotificationOn(h, "InterfaceTest"), ZT_E_BAD_STATE);
}

TEST_F(InterfaceEventTest, EachEventReachesEveryHandleOfTheInterface) {
    void* hFirst = Opened(kFirstInterface);
    void* hSecond = Opened(kFirstInterface);
    ASSERT_NE(hFirst, nullptr);
    ASSERT_NE(hSecond, nullptr);
    CallbackRecorder<ZT_TS_EVENT_INFO> first, second;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hFirst, CallbackRecorder<ZT_TS_EVENT_INFO>::Callback,
                                             &first),
              ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hSecond, "InterfaceTest",
                                            CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &second),
              ZT_OK);
    // Switched on through the first handle only; the second receives the event too, because the
    // register is the card's.
    ASSERT_EQ(ZT_TS_EventNotificationOn(hFirst, "InterfaceTest"), ZT_OK);
    // An abnormal event reaches no callback; the normal one after it does.
    ASSERT_EQ(Emit(0x80), ZT_OK);
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    ASSERT_TRUE(first.WaitFor(1));
    ASSERT_TRUE(second.WaitFor(1));
    for (CallbackRecorder<ZT_TS_EVENT_INFO>* pRecorder : {&first, &second}) {
        const ZT_TS_EVENT_INFO info = pRecorder->Last();
        EXPECT_STREQ(info.EventName, "InterfaceTest");
        EXPECT_EQ(info.nEventID, ZTSIM_IF_EVENT_TEST);
        // The high half is widened before the shift, as shifting a 32-bit value by 32 is
        // undefined.
        EXPECT_NE(uint64_t{info.nTimestampHigh} << 32 | info.nTimestampLow, 0u);
    }
    // The second handle registered one event only: a plug event reaches the first alone.
    ASSERT_EQ(ZT_TS_EventNotificationOn(hFirst, "DeviceArrival"), ZT_OK);
    uint32_t nCam = 0;
    ASSERT_EQ(sim.AddCamera(0, "EVT0001", &nCam), ZT_OK);
    ASSERT_TRUE(first.WaitFor(2));
    EXPECT_STREQ(first.Last().EventName, "DeviceArrival");
    // Closing one handle leaves the other receiving.
    ASSERT_EQ(ZT_TS_CloseInterface(hFirst), ZT_OK);
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    ASSERT_TRUE(second.WaitFor(2));
    // One test event and one arrival make two. The abnormal event, or the test event sent after
    // the close, would have raised the count.
    EXPECT_EQ(first.Count(), 2u);
    // The recorders are locals and die before TearDown destroys the handles, so the deliveries
    // have to end here.
    CloseAll();
}

// Shared between the test and the delivery thread, hence the atomics; hInterface is plain because
// it is set before the registration. nCancel starts at a value that means no call has returned
// yet.
struct CancellingUser {
    void* hInterface;
    std::atomic<int> nCalls{0};
    std::atomic<uint32_t> nCancel{0xFFFFFFFFu};
};

// Counts first and stores the status last, so a test that polls nCancel finds nCalls already
// raised.
void CancelInside(ZT_TS_EVENT_INFO* /*pInfo*/, void* pUser) {
    auto* pSelf = static_cast<CancellingUser*>(pUser);
    ++pSelf->nCalls;
    // A null callback cancels. The call is made from the very callback being cancelled, so waiting
    // for that callback to finish would never end, and the test's poll would time out.
    pSelf->nCancel.store(ZT_TS_RegisterAllEventCallBack(pSelf->hInterface, nullptr, nullptr));
}

TEST_F(InterfaceEventTest, CallbackCancelsItsOwnRegistrationWithoutWaitingForItself) {
    void* hCancelling = Opened(kFirstInterface);
    void* hWatching = Opened(kFirstInterface);
    ASSERT_NE(hCancelling, nullptr);
    ASSERT_NE(hWatching, nullptr);
    CancellingUser user;
    user.hInterface = hCancelling;
    CallbackRecorder<ZT_TS_EVENT_INFO> watcher;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hCancelling, CancelInside, &user), ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(
                  hWatching, CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &watcher),
              ZT_OK);
    ASSERT_EQ(ZT_TS_EventNotificationOn(hWatching, "InterfaceTest"), ZT_OK);
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    ASSERT_TRUE(PollUntil([&] { return user.nCancel.load() != 0xFFFFFFFFu; }));
    EXPECT_EQ(user.nCancel.load(), ZT_OK);
    ASSERT_TRUE(watcher.WaitFor(1));
    // Cancelled: the next event reaches the watcher only.
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    ASSERT_TRUE(watcher.WaitFor(2));
    EXPECT_EQ(user.nCalls.load(), 1);
    // Registering again from outside works as before.
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hCancelling, CancelInside, &user), ZT_OK);
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    // Calls one and two come from the first and third events; the second fell in the cancelled
    // period. The count rises before the inner cancel returns, so user is still in use until the
    // handles are closed.
    ASSERT_TRUE(PollUntil([&] { return user.nCalls.load() == 2; }));
    CloseAll();
}

// Stores the status first and counts last, the reverse of CancelInside, because its test polls
// nCalls and then reads nCancel.
void DestroyInside(ZT_TS_EVENT_INFO* /*pInfo*/, void* pUser) {
    auto* pSelf = static_cast<CancellingUser*>(pUser);
    pSelf->nCancel.store(ZT_TS_DestroyInterface(pSelf->hInterface));
    ++pSelf->nCalls;
}

TEST_F(InterfaceEventTest, CallbackMayDestroyItsOwnInterface) {
    void* h = nullptr;
    // Created directly and not through Opened, which would list the handle for TearDown to destroy
    // a second time.
    ASSERT_EQ(ZT_TS_CreateInterfaceByID(&h, kFirstInterface), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenInterface(h, nullptr), ZT_OK);
    CancellingUser user;
    user.hInterface = h;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(h, DestroyInside, &user), ZT_OK);
    ASSERT_EQ(ZT_TS_EventNotificationOn(h, "InterfaceTest"), ZT_OK);
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    ASSERT_TRUE(PollUntil([&] { return user.nCalls.load() == 1; }));
    EXPECT_EQ(user.nCancel.load(), ZT_OK);
    // A bad-handle status, and not the bad-state one of a second open, shows that the handle
    // itself is gone.
    EXPECT_EQ(ZT_TS_OpenInterface(h, nullptr), ZT_E_HANDLE);
}

TEST_F(InterfaceEventTest, RegistrationsThatCannotBeServedFail) {
    CallbackRecorder<ZT_TS_EVENT_INFO> recorder;
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ZT_TS_RegisterEventCallBackEx(
                  h, "NoSuchEvent", CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &recorder),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_RegisterEventCallBack(h, nullptr, nullptr), ZT_E_NOT_SUPPORTED);
    // The producer refuses the interface event: the registration says so.
    ASSERT_EQ(sim.FailCall("GCRegisterEvent", -1001, 0, 1), ZT_OK);
    // The exact status is left open; what counts is that the producer's refusal is not reported as
    // success.
    EXPECT_NE(
        ZT_TS_RegisterAllEventCallBack(h, CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &recorder),
        ZT_OK);
    sim.ClearFaults();
    // A later registration tries again and is served.
    ASSERT_EQ(
        ZT_TS_RegisterAllEventCallBack(h, CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &recorder),
        ZT_OK);
    ASSERT_EQ(ZT_TS_EventNotificationOn(h, "InterfaceTest"), ZT_OK);
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    // Receiving the event shows that the refused attempt left nothing behind that blocks the later
    // one.
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_EQ(ZT_TS_CloseInterface(h), ZT_OK);
    EXPECT_EQ(
        ZT_TS_RegisterAllEventCallBack(h, CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &recorder),
        ZT_E_BAD_STATE);
}

TEST_F(InterfaceEventTest, HandlesRegisteringAndCancellingAtOnceAllKeepReceiving) {
    constexpr int kHandles = 4;
    std::vector<void*> opened;
    for (int i = 0; i < kHandles; ++i)
        opened.push_back(Opened(kFirstInterface));
    ASSERT_EQ(ZT_TS_EventNotificationOn(opened[0], "InterfaceTest"), ZT_OK);
    // Sized once and never resized: the registrations hold pointers to the elements.
    std::vector<CallbackRecorder<ZT_TS_EVENT_INFO>> recorders(kHandles);
    std::atomic<bool> bStop{false};
    std::thread emitter([&] {
        while (!bStop.load()) {
            Emit(ZTSIM_IF_EVENT_TEST);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> churn;
    // The index is captured by value, since the loop changes it while the threads run. Each thread
    // ends its 20 rounds cancelled and then registers once more, so all handles are registered
    // after the joins.
    for (int i = 0; i < kHandles; ++i)
        churn.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                EXPECT_EQ(
                    ZT_TS_RegisterAllEventCallBack(
                        opened[i], CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &recorders[i]),
                    ZT_OK);
                EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(opened[i], nullptr, nullptr), ZT_OK);
            }
            EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(
                          opened[i], CallbackRecorder<ZT_TS_EVENT_INFO>::Callback, &recorders[i]),
                      ZT_OK);
        });
    for (std::thread& t : churn)
        t.join();
    // Taken after the churn has ended. With 7 events counted here, handle 0 must reach at least 8,
    // which takes a delivery made after this point; the other handles need a count above zero.
    const size_t nBefore = recorders[0].Count();
    // Checked with EXPECT, as an early return would destroy the emitter while it is joinable and
    // end the process.
    for (int i = 0; i < kHandles; ++i)
        EXPECT_TRUE(PollUntil([&] { return recorders[i].Count() > (i == 0 ? nBefore : 0); }))
            << "handle " << i;
    bStop.store(true);
    emitter.join();
    CloseAll();
}

// The threads the Java hooks saw, and the one that delivered.
struct JavaSide {
    // Guards the two sets, deliverer and pEnvSeen; the recorder is used without it.
    std::mutex lock;
    std::set<std::thread::id> attached;
    std::set<std::thread::id> detached;
    std::thread::id deliverer;
    void* pEnvSeen = nullptr;
    CallbackRecorder<ZT_TS_EVENT_INFO> events;
};
// Global because the test registers the hooks with a null context, which leaves them no other way
// to the state.
JavaSide g_java;
int g_nEnvironment = 0;  // its address stands for the thread's environment

void* AttachThread(void* /*pContext*/) {
    std::lock_guard<std::mutex> guard(g_java.lock);
    g_java.attached.insert(std::this_thread::get_id());
    // This address must come back as the callback's environment argument.
    return &g_nEnvironment;
}
void DetachThread(void* /*pContext*/) {
    std::lock_guard<std::mutex> guard(g_java.lock);
    g_java.detached.insert(std::this_thread::get_id());
}
// The thread and environment are stored before Record, so they are set once the test's wait
// succeeds. The inner block releases the lock before the recorder is called.
void JavaStyle(ZT_TS_EVENT_INFO* pInfo, void* pEnv, void* pUser) {
    {
        std::lock_guard<std::mutex> guard(g_java.lock);
        g_java.deliverer = std::this_thread::get_id();
        g_java.pEnvSeen = pEnv;
    }
    static_cast<CallbackRecorder<ZT_TS_EVENT_INFO>*>(pUser)->Record(*pInfo);
}

TEST_F(InterfaceEventTest, JavaStyleCallbackRunsOnAnAttachedDeliveryThread) {
    ASSERT_EQ(ZT_TS_RegisterJavaAttachDetach(AttachThread, DetachThread, nullptr), ZT_OK);
    void* h = Opened(kFirstInterface);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(ZT_TS_RegisterEventCallBackExJava(h, "InterfaceTest", JavaStyle, &g_java.events),
              ZT_OK);
    ASSERT_EQ(ZT_TS_EventNotificationOn(h, "InterfaceTest"), ZT_OK);
    ASSERT_EQ(Emit(ZTSIM_IF_EVENT_TEST), ZT_OK);
    ASSERT_TRUE(g_java.events.WaitFor(1));
    EXPECT_STREQ(g_java.events.Last().EventName, "InterfaceTest");
    // Cancelling the one event by name ends the delivery thread, which detaches first.
    ASSERT_EQ(ZT_TS_RegisterEventCallBackExJava(h, "InterfaceTest", nullptr, nullptr), ZT_OK);
    // Locked only after the cancel has returned: DetachThread takes the same lock on the ending
    // thread, and holding it across the cancel could block both.
    std::lock_guard<std::mutex> guard(g_java.lock);
    EXPECT_EQ(g_java.pEnvSeen, &g_nEnvironment);
    EXPECT_EQ(g_java.attached.count(g_java.deliverer), 1u);
    EXPECT_EQ(g_java.detached.count(g_java.deliverer), 1u);
}

}  // namespace
