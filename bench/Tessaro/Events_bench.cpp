// Camera event delivery through one handle against the event-sending camera of the test kit:
// the latency from the message-channel packet sent to the callback entered, and events per
// second without loss at 10,000 a second; beside them, in the same run, a bare UDP
// datagram's send-to-receive latency on loopback (the floor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "EventCamera.h"
#include "Tessaro/Tessaro.h"
#include "proto/UdpSocket.h"

namespace {

using Clock = std::chrono::steady_clock;
// One latency is stored per iteration, so this is also the number of values each median is taken
// from.
constexpr int kSamples = 2000;

// Works on its own copy, so the caller's samples keep their order. An even count gives the upper
// of the two middle values: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A thread that takes note of each arrival; the sender waits for it before the next one.
struct Arrival {
    std::atomic<int64_t> nAt{0};
    std::atomic<uint64_t> nCount{0};
    // The time is stored before the count is raised. A waiter that sees the new count therefore
    // reads the time belonging to it, not the previous one.
    void Mark() {
        nAt.store(Clock::now().time_since_epoch().count());
        nCount.fetch_add(1);
    }
    // Spins until the count reaches nExpected and returns the latency from the time noted in Mark,
    // so the waiter's own delay is not measured. Clock ticks are taken as nanoseconds: 25000
    // become 25.0. After one second without the arrival it returns -1.0.
    double WaitSince(Clock::time_point t0, uint64_t nExpected) {
        const auto limit = t0 + std::chrono::seconds(1);
        while (nCount.load() < nExpected) {
            if (Clock::now() > limit)
                return -1.0;
        }
        return double(nAt.load() - t0.time_since_epoch().count()) / 1000.0;  // us
    }
};

void BM_UdpDatagramFloor(benchmark::State& state) {
    gevproto::UdpSocket tx, rx;
    if (tx.Open(0x7F000001, 0) != gevproto::kOk || rx.Open(0x7F000001, 0) != gevproto::kOk) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    Arrival arrival;
    std::atomic<bool> bStop{false};
    std::thread receiver([&] {
        uint8_t buf[256];
        // The limit on each receive brings the thread back to look at bStop even when no datagram
        // comes.
        while (!bStop.load()) {
            size_t got = 0;
            gevproto::Endpoint from;
            if (rx.Receive(buf, sizeof buf, &got, &from, 50) == gevproto::kOk)
                arrival.Mark();
        }
    });
    uint8_t pkt[27] = {0x42};
    std::vector<double> us;
    for (auto _ : state) {
        // The target is read before sending. Read afterwards, it could already include this
        // datagram, and the wait would be for one that is never sent.
        const uint64_t nNext = arrival.nCount.load() + 1;
        const auto t0 = Clock::now();
        tx.SendTo(rx.Local(), pkt, sizeof pkt);
        us.push_back(arrival.WaitSince(t0, nNext));
    }
    // The flag goes up before the interrupt, so a receive that returns finds it set. The join must
    // precede the end of the function because the thread uses the local socket and arrival by
    // reference.
    bStop.store(true);
    rx.Interrupt();
    receiver.join();
    state.counters["median_us"] = Median(us);
}
BENCHMARK(BM_UdpDatagramFloor)->Iterations(kSamples)->UseRealTime();

// One opened camera for the event benchmarks.
struct Session {
    // Destroyed after the destructor's body has run, so the camera is still there while the device
    // is closed and the library finalised.
    std::unique_ptr<tessaro_test::EventCamera> pCam;
    void* h = nullptr;
    Arrival arrival;
    // The registration takes a plain function, so the session travels as the user pointer and must
    // stay at its address while registered.
    static void OnEvent(ZT_TS_EVENT_INFO*, void* pUser) {
        static_cast<Session*>(pUser)->arrival.Mark();
    }
    // Returns false at the first step that fails and leaves the clean-up to the destructor, which
    // uses h to tell whether there is a handle.
    bool Open() {
        setenv("ZTSIM_GEV_DISCOVERY_INTERFACES", "127.0.0.1", 1);
        pCam = std::make_unique<tessaro_test::EventCamera>();
        if (!pCam->Ok() || ZT_TS_Initialize() != ZT_OK)
            return false;
        ZT_TS_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof(list));
        if (ZT_TS_EnumDevices(ZT_TLAYER_GIGE, &list) != ZT_OK || list.nDeviceNum == 0)
            return false;
        if (ZT_TS_CreateHandle(&h, list.pDeviceInfo[0]) != ZT_OK)
            return false;
        if (ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0) != ZT_OK)
            return false;
        if (ZT_TS_RegisterEventCallBackEx(h, "Test", &OnEvent, this) != ZT_OK)
            return false;
        // Polls for up to 300 times 10 ms, about 3 seconds. Events are sent only after this
        // reports the channel ready.
        for (int i = 0; i < 300 && !pCam->MessageChannelReady(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return pCam->MessageChannelReady();
    }
    ~Session() {
        if (h != nullptr) {
            ZT_TS_CloseDevice(h);
            ZT_TS_DestroyHandle(h);
        }
        ZT_TS_Finalize();
    }
};

void BM_EventLatency(benchmark::State& state) {
    Session s;
    if (!s.Open()) {
        state.SkipWithError("the event camera could not be opened");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        // One event is under way at a time, with the count read before the send as in the datagram
        // benchmark.
        const uint64_t nNext = s.arrival.nCount.load() + 1;
        const auto t0 = Clock::now();
        s.pCam->SendEvent(0x9007, 0);
        us.push_back(s.arrival.WaitSince(t0, nNext));
    }
    state.counters["median_us"] = Median(us);
    // Exact comparison works because WaitSince returns this very constant for an event that did
    // not arrive in time.
    state.counters["lost"] = double(std::count(us.begin(), us.end(), -1.0));
}
BENCHMARK(BM_EventLatency)->Iterations(kSamples)->UseRealTime();

void BM_EventsPerSecond(benchmark::State& state) {
    Session s;
    if (!s.Open()) {
        state.SkipWithError("the event camera could not be opened");
        return;
    }
    const int nRate = int(state.range(0));
    uint64_t nSent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < nRate; ++i) {
            // Each send has a due time counted from the start, so a late wake-up does not shift
            // the later ones. At 10000 a second they are 100 us apart, and event 5000 is due after
            // 500000 us. The 64-bit product is needed, as 9999 * 1000000 exceeds 32 bits.
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(int64_t(i) * 1000000 / nRate));
            if (s.pCam->SendEvent(0x9007, uint64_t(i)))
                ++nSent;
        }
    }
    // Gives events still on their way time to arrive before they are counted as lost. It lies
    // outside the timed loop and does not lower the rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    state.counters["sent"] = double(nSent);
    state.counters["received"] = double(s.arrival.nCount.load());
    state.counters["lost"] = double(nSent) - double(s.arrival.nCount.load());
    state.counters["events_per_s"] =
        benchmark::Counter(double(s.arrival.nCount.load()), benchmark::Counter::kIsRate);
}
// One iteration already sends a full second of events.
BENCHMARK(BM_EventsPerSecond)
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
