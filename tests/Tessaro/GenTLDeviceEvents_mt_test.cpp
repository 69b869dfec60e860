// Events, serial tunnel and heartbeat of a frame-grabber GigE camera through the exports,
// against the producer stand-in: camera events reach the C-style and Java-style callbacks with
// their data on the library's delivery thread, the producer's event is registered while
// anything needs it, a lagging callback loses the oldest events only, serial characters wake
// the tunnel's reader, and a camera that stops answering is reported once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <SimCam.h>

#include "Modules/Discovery/ProducerSim.h"
#include "Tessaro/EventSink.h"
#include "Tessaro/Tessaro.h"

using namespace tessaro_test;
using events_test::EventSink;
using events_test::WaitUntil;

namespace {

constexpr const char* kProducer = "ZtFGProducerGEV.cti";
constexpr int32_t kGCErrorIo = -1010;
constexpr uint32_t kEventDataOffset = 148;  // the camera's bytes inside the event info

// The exception codes a device handed to its exception callback.
struct ExceptionLog {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<uint32_t> codes;
    std::vector<std::thread::id> threads;

    static void Receive(unsigned int nCode, void* pUser) {
        auto* pLog = static_cast<ExceptionLog*>(pUser);
        std::lock_guard<std::mutex> guard(pLog->lock);
        pLog->codes.push_back(nCode);
        pLog->threads.push_back(std::this_thread::get_id());
        pLog->cv.notify_all();
    }
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> guard(lock);
        return cv.wait_for(guard, std::chrono::seconds(20), [&] { return codes.size() >= n; });
    }
    std::vector<uint32_t> Codes() {
        std::lock_guard<std::mutex> guard(lock);
        return codes;
    }
};

class GenTLDeviceEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ok());
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        std::memset(&interfaces, 0, sizeof(interfaces));
        ASSERT_EQ(ZT_TS_EnumInterfacesByGenTL(&interfaces, kProducer), ZT_OK);
        ASSERT_GT(interfaces.nInterfaceNum, 0u);
        pCam = static_cast<simcam::Camera*>(sim.Camera(0, 0));
        ASSERT_NE(pCam, nullptr);
    }
    void TearDown() override {
        if (hDevice != nullptr)
            ZT_TS_DestroyHandle(hDevice);
        sim.ClearFaults();
        if (pCam != nullptr)
            pCam->reconnect();
        ZT_TS_Finalize();
        sim.Reset();
    }

    void Create() {
        ZT_GENTL_DEV_INFO_LIST devices;
        std::memset(&devices, 0, sizeof(devices));
        ASSERT_EQ(ZT_TS_EnumDevicesByGenTL(interfaces.pIFInfo[0], &devices), ZT_OK);
        ASSERT_GT(devices.nDeviceNum, 0u);
        ASSERT_EQ(ZT_TS_CreateHandleByGenTL(&hDevice, devices.pDeviceInfo[0]), ZT_OK);
    }
    void Open() {
        if (hDevice == nullptr) {
            ASSERT_NO_FATAL_FAILURE(Create());
        }
        ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    }
    uint64_t Calls(const char* pFunction) { return sim.CallCount(pFunction); }
    // Waits until the receive thread made nCalls producer reads since nBase: each takes one
    // event, or ends in a time-out once the camera's queue is empty.
    bool Received(uint64_t nBase, uint64_t nCalls) {
        return WaitUntil([&] { return Calls("EventGetData") >= nBase + nCalls; },
                         std::chrono::seconds(10));
    }
    void Emit(uint16_t nId, uint32_t nValue) {
        ASSERT_EQ(pCam->emitEvent(nId, &nValue, sizeof(nValue)), ZT_OK);
    }

    ProducerSim sim{kProducer};
    ZT_GENTL_IF_INFO_LIST interfaces;
    simcam::Camera* pCam = nullptr;
    void* hDevice = nullptr;
};

uint32_t DataWord(const ZT_TS_EVENT_INFO& info) {
    uint32_t nValue = 0;
    std::memcpy(&nValue, reinterpret_cast<const uint8_t*>(&info) + kEventDataOffset,
                sizeof(nValue));
    return nValue;
}

TEST_F(GenTLDeviceEvents, EventsReachTheirCallbacksWithTheirData) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EventSink all, test, java;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &all), ZT_OK);
    // One record per id: the later, named registrations take their ids over.
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "Test", &EventSink::OnEvent, &test), ZT_OK);
    ASSERT_EQ(
        ZT_TS_RegisterEventCallBackExJava(hDevice, "ExposureEnd", &EventSink::OnEventJava, &java),
        ZT_OK);
    const struct {
        const char* pName;
        uint16_t nId;
        uint32_t nValue;
        EventSink* pSink;
    } cases[] = {
        {"FrameStart", simcam::ev::FrameStart, 0x11223344, &all},
        {"Test", simcam::ev::Test, 0x55667788, &test},
        {"ExposureEnd", simcam::ev::ExposureEnd, 0x99AABBCC, &java},
        {"AcquisitionEnd", simcam::ev::AcquisitionEnd, 7, &all},
    };
    for (const auto& c : cases)
        ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, c.pName), ZT_OK) << c.pName;
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE(Emit(c.nId, c.nValue));
    ASSERT_TRUE(all.WaitFor(2));
    ASSERT_TRUE(test.WaitFor(1));
    ASSERT_TRUE(java.WaitFor(1));
    size_t nAllIndex = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        std::lock_guard<std::mutex> lock(c.pSink->mutex);
        const size_t nIndex = c.pSink == &all ? nAllIndex++ : 0;
        ASSERT_LT(nIndex, c.pSink->records.size());
        const ZT_TS_EVENT_INFO& info = c.pSink->records[nIndex];
        EXPECT_STREQ(info.EventName, c.pName);
        EXPECT_EQ(info.nEventID, c.nId);
        EXPECT_EQ(DataWord(info), c.nValue);
        EXPECT_NE(info.nTimestampHigh | info.nTimestampLow, 0u);
    }
    EXPECT_EQ(all.Count(), 2u);  // nothing delivered twice, nothing to the wrong record
}

TEST_F(GenTLDeviceEvents, ProducerEventRegisteredWhileARecordNeedsIt) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const uint64_t nRegistered = Calls("GCRegisterEvent");
    const uint64_t nUnregistered = Calls("GCUnregisterEvent");
    EventSink start, end;
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "FrameStart", &EventSink::OnEvent, &start),
              ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "FrameEnd", &EventSink::OnEvent, &end), ZT_OK);
    EXPECT_EQ(Calls("GCRegisterEvent"), nRegistered + 1);
    ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, "FrameEnd"), ZT_OK);
    // One of two cancelled: the other still arrives.
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "FrameStart", nullptr, nullptr), ZT_OK);
    EXPECT_EQ(Calls("GCUnregisterEvent"), nUnregistered);
    ASSERT_NO_FATAL_FAILURE(Emit(simcam::ev::FrameEnd, 1));
    ASSERT_TRUE(end.WaitFor(1));
    // The last one cancelled: the producer's event goes and nobody waits on it any more.
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "FrameEnd", nullptr, nullptr), ZT_OK);
    EXPECT_EQ(Calls("GCUnregisterEvent"), nUnregistered + 1);
    EXPECT_EQ(Calls("EventGetData:waiting"), 0u);
    // Registered again on the next need; the close lets it go.
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &start), ZT_OK);
    EXPECT_EQ(Calls("GCRegisterEvent"), nRegistered + 2);
    ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(Calls("GCUnregisterEvent"), nUnregistered + 2);
}

TEST_F(GenTLDeviceEvents, RegistrationStatuses) {
    ASSERT_NO_FATAL_FAILURE(Create());
    EventSink sink;
    ExceptionLog exceptions;
    // Closed: only the exception callback is kept.
    EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &sink), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, &ExceptionLog::Receive, &exceptions), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "", &EventSink::OnEvent, &sink),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, nullptr, &EventSink::OnEvent, &sink),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "NoSuchEvent", &EventSink::OnEvent, &sink),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(
        ZT_TS_RegisterEventCallBack(hDevice, reinterpret_cast<void*>(&EventSink::OnEvent), &sink),
        ZT_E_NOT_SUPPORTED);
    // A producer that refuses the event: the refusal is the status, and nothing runs.
    ASSERT_EQ(sim.FailCall("GCRegisterEvent", kGCErrorIo, 0, 1), ZT_OK);
    EXPECT_NE(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &sink), ZT_OK);
    EXPECT_EQ(Calls("EventGetData:waiting"), 0u);
    EXPECT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &sink), ZT_OK);
}

TEST_F(GenTLDeviceEvents, ReceiveThreadOutlivesProducerErrors) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EventSink sink;
    ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, "Test"), ZT_OK);
    ASSERT_EQ(sim.FailCall("EventGetData", kGCErrorIo, 0, 5), ZT_OK);
    const uint64_t nBefore = Calls("EventGetData");
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &sink), ZT_OK);
    ASSERT_TRUE(
        WaitUntil([&] { return Calls("EventGetData") >= nBefore + 6; }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(Emit(simcam::ev::Test, 42));
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(DataWord(sink.records[0]), 42u);
}

// A callback that keeps the delivery thread busy: the list keeps the newest events only.
TEST_F(GenTLDeviceEvents, LaggingCallbackLosesTheOldestEventsOnly) {
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool bOpen = false;
        std::atomic<bool> bEntered{false};
        std::vector<uint32_t> values;
    } gate;
    auto callback = [](ZT_TS_EVENT_INFO* pInfo, void* pUser) {
        auto* p = static_cast<Gate*>(pUser);
        std::unique_lock<std::mutex> lock(p->mutex);
        p->values.push_back(DataWord(*pInfo));
        p->bEntered.store(true);
        p->cv.wait(lock, [&] { return p->bOpen; });
    };
    ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, "Test"), ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "Test", callback, &gate), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Emit(simcam::ev::Test, 0));
    ASSERT_TRUE(WaitUntil([&] { return gate.bEntered.load(); }, std::chrono::seconds(10)));
    // In batches the camera's own queue holds, each taken into the library's list.
    constexpr uint32_t kBatch = 50;
    constexpr uint32_t kEvents = 6000;
    for (uint32_t n = 1; n <= kEvents; n += kBatch) {
        const uint64_t nBase = Calls("EventGetData");
        for (uint32_t i = n; i < n + kBatch; ++i)
            ASSERT_NO_FATAL_FAILURE(Emit(simcam::ev::Test, i));
        ASSERT_TRUE(Received(nBase, kBatch)) << "batch " << n;
    }
    ASSERT_EQ(pCam->droppedEvents(), 0u);  // every loss below is the library's
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.bOpen = true;
    }
    gate.cv.notify_all();
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(gate.mutex);
            return !gate.values.empty() && gate.values.back() == kEvents;
        },
        std::chrono::seconds(20)));
    std::lock_guard<std::mutex> lock(gate.mutex);
    // The first, then a run of the newest ones in order, up to the last emitted.
    ASSERT_GT(gate.values.size(), 1000u);
    EXPECT_LT(gate.values.size(), size_t{kEvents} - 1000);
    for (size_t i = 2; i < gate.values.size(); ++i)
        ASSERT_EQ(gate.values[i], gate.values[i - 1] + 1) << i;
}

TEST_F(GenTLDeviceEvents, CloseFromInsideAnEventCallback) {
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Closer {
        void* hDevice;
        std::atomic<uint32_t> nStatus{0xFFFFFFFFu};
    } closer{hDevice};
    auto callback = [](ZT_TS_EVENT_INFO*, void* pUser) {
        auto* p = static_cast<Closer*>(pUser);
        p->nStatus.store(ZT_TS_CloseDevice(p->hDevice));
    };
    ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, "Test"), ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, callback, &closer), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Emit(simcam::ev::Test, 1));
    ASSERT_TRUE(
        WaitUntil([&] { return closer.nStatus.load() != 0xFFFFFFFFu; }, std::chrono::seconds(10)));
    EXPECT_EQ(closer.nStatus.load(), ZT_OK);
    EXPECT_TRUE(
        WaitUntil([&] { return Calls("EventGetData:waiting") == 0; }, std::chrono::seconds(10)));
    // Opened again, the kept record is served by new threads.
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EventSink sink;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &sink), ZT_OK);
    ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, "Test"), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Emit(simcam::ev::Test, 2));
    ASSERT_TRUE(sink.WaitFor(1));
}

// Registrations and cancels on two threads while the camera sends, then a close with events
// still arriving: deliveries resume once registered again, and the close leaves nothing running.
TEST_F(GenTLDeviceEvents, RegistrationsRaceDeliveriesAndTheClose) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, "Test"), ZT_OK);
    ASSERT_EQ(ZT_TS_EventNotificationOn(hDevice, "FrameEnd"), ZT_OK);
    EventSink all, named;
    std::atomic<bool> bStop{false};
    std::thread emitter([&] {
        for (uint32_t i = 0; !bStop.load(); ++i) {
            pCam->emitEvent(i % 2 == 0 ? simcam::ev::Test : simcam::ev::FrameEnd, &i, sizeof(i));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    auto toggle = [&](bool bNamed) {
        for (int i = 0; i < 200; ++i) {
            const bool bOn = i % 2 == 0;
            const uint32_t nStatus =
                bNamed ? ZT_TS_RegisterEventCallBackEx(hDevice, "Test",
                                                       bOn ? &EventSink::OnEvent : nullptr, &named)
                       : ZT_TS_RegisterAllEventCallBack(hDevice,
                                                        bOn ? &EventSink::OnEvent : nullptr, &all);
            EXPECT_EQ(nStatus, ZT_OK);
        }
    };
    std::thread first(toggle, false);
    std::thread second(toggle, true);
    first.join();
    second.join();
    // Registered for good: events arrive again.
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &all), ZT_OK);
    const size_t nBefore = all.Count();
    EXPECT_TRUE(all.WaitFor(nBefore + 5));
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    bStop.store(true);
    emitter.join();
    EXPECT_EQ(Calls("EventGetData:waiting"), 0u);
}

TEST_F(GenTLDeviceEvents, SerialCharactersWakeTheTunnelReader) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_EQ(ZT_TS_SerialPort_Open(hDevice), ZT_OK);
    const uint8_t chSend[] = {'p', 'i', 'n', 'g'};
    uint32_t nWritten = 0;
    ASSERT_EQ(ZT_TS_SerialPort_Write(hDevice, chSend, sizeof(chSend), &nWritten), ZT_OK);
    EXPECT_EQ(pCam->serialTakeTransmitted(), std::vector<uint8_t>(chSend, chSend + 4));
    // Event callbacks registered and all cancelled again leave the tunnel its data event.
    EventSink sink;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &EventSink::OnEvent, &sink), ZT_OK);
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, nullptr, nullptr), ZT_OK);
    for (const char* pText : {"hello", "again"}) {
        SCOPED_TRACE(pText);
        std::atomic<bool> bReading{false};
        std::thread inject([&] {
            WaitUntil([&] { return bReading.load(); }, std::chrono::seconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pCam->serialInject(pText, 5);
        });
        uint8_t chRead[16] = {};
        uint32_t nRead = 0;
        bReading.store(true);
        // Without the data event the reader would wait for ever.
        const uint32_t nStatus =
            ZT_TS_SerialPort_Read(hDevice, chRead, sizeof(chRead), &nRead, 0xFFFFFFFFu);
        inject.join();
        ASSERT_EQ(nStatus, ZT_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(chRead), nRead), pText);
    }
    EXPECT_EQ(ZT_TS_SerialPort_Close(hDevice), ZT_OK);
}

TEST_F(GenTLDeviceEvents, LostCameraReportedOnceByTheHeartbeat) {
    // A short heartbeat time-out: the probe runs every 200 ms.
    ASSERT_EQ(pCam->setInt("GevHeartbeatTimeout", 600), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Create());
    ExceptionLog exceptions;
    ASSERT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, &ExceptionLog::Receive, &exceptions), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(ZT_TS_IsDeviceConnected(hDevice));
    // Two failed probes, then answers again: no loss.
    uint64_t nAddress = 0;
    uint32_t nLength = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("ResultingFrameRate", &nAddress, &nLength));
    pCam->failAccess(nAddress, nLength, ZT_E_COMM, 2, simcam::AccessKind::Read);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // several probes later
    EXPECT_TRUE(exceptions.Codes().empty());
    EXPECT_TRUE(ZT_TS_IsDeviceConnected(hDevice));

    pCam->disconnect();
    ASSERT_TRUE(exceptions.WaitFor(1));
    EXPECT_FALSE(ZT_TS_IsDeviceConnected(hDevice));
    // The heartbeat has ended: no second report however long the camera stays away.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(exceptions.Codes(), std::vector<uint32_t>{ZT_DEVICE_EXCEPTION_CONNECTION_LOST});
    EXPECT_NE(exceptions.threads[0], std::this_thread::get_id());
    // Still opened until the caller closes; back again after a re-open.
    pCam->reconnect();
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    EXPECT_TRUE(ZT_TS_IsDeviceConnected(hDevice));
    pCam->disconnect();
    ASSERT_TRUE(exceptions.WaitFor(2));
    EXPECT_FALSE(ZT_TS_IsDeviceConnected(hDevice));
}

}  // namespace
