// Many cameras on one host: 1, 4 and 16 fast senders (a child process) on their own loopback
// addresses 127.0.0.2 and up, each grabbed by its own receiver and thread at once, 1920x1080
// Mono8 at a fixed frame rate per camera. Total frames per second, frames lost, and the
// receiving process's CPU time per frame as the count grows.
#include "SenderProcess.h"
#include "proto/StreamReceiver.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace gevproto;
using namespace bench_gige;

namespace {

constexpr uint32_t kFirstCamera = 0x7F000002;  // 127.0.0.2, then up
constexpr double kSeconds = 5;

// range(0) cameras, range(1) packet size, range(2) frames per second per camera.
void BM_MultiCamera(benchmark::State& state) {
    const size_t cameras = size_t(state.range(0));
    const uint32_t packetSize = uint32_t(state.range(1));
    const double fps = double(state.range(2));
    const uint64_t perCamera = uint64_t(fps * kSeconds);
    for (auto _ : state) {
        std::vector<std::unique_ptr<StreamReceiver>> rx;
        std::vector<simgige::FastSenderConfig> senders;
        for (size_t i = 0; i < cameras; ++i) {
            rx.push_back(std::make_unique<StreamReceiver>());
            const StreamConfig cfg = ReceiverFor(kFirstCamera + uint32_t(i), packetSize, 8);
            if (rx.back()->Open(cfg) != kOk)
                return state.SkipWithError("receiver failed");
            senders.push_back(SenderFor(cfg, rx.back()->LocalEndpoint().port, fps, perCamera));
            senders.back().sourcePort =
                cfg.deviceControlPort;  // resend requests go to its GVCP port
        }
        SenderProcess tx;
        std::vector<std::atomic<uint64_t>> delivered(cameras), incomplete(cameras);
        const double cpu0 = ProcessCpuSeconds(), t0 = MonoSeconds();
        for (auto& r : rx)
            if (r->Start() != kOk)
                return state.SkipWithError("receiver failed");
        if (!tx.Start(senders))
            return state.SkipWithError("senders failed");
        std::vector<std::thread> grabbers;
        for (size_t i = 0; i < cameras; ++i) {
            grabbers.emplace_back([&, i] {
                FrameBuffer* f = nullptr;
                uint64_t n = 0;
                while (n < perCamera && rx[i]->GetFrame(1000, &f) == kOk) {
                    ++n;
                    if (f->info.incomplete)
                        ++incomplete[i];
                    rx[i]->ReleaseFrame(f->data);
                }
                delivered[i] = n;
            });
        }
        for (auto& g : grabbers)
            g.join();
        const double seconds = MonoSeconds() - t0;
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double senderCpu = tx.CpuSeconds();
        tx.Stop();
        uint64_t frames = 0, bad = 0, lostPackets = 0, resent = 0;
        for (size_t i = 0; i < cameras; ++i) {
            frames += delivered[i];
            bad += incomplete[i];
            StreamStats s = rx[i]->Stats();
            lostPackets += s.lostPackets;
            resent += s.resentPackets;
            rx[i]->Stop();
        }
        state.SetIterationTime(seconds);
        state.counters["fps_total"] = seconds > 0 ? double(frames) / seconds : 0;
        state.counters["lost_frames"] = double(cameras * perCamera - frames + bad);
        state.counters["lost_packets"] = double(lostPackets);
        state.counters["resent_packets"] = double(resent);
        state.counters["rx_cpu_us_per_frame"] = frames ? cpu * 1e6 / double(frames) : 0;
        state.counters["rx_cpu_share"] = seconds > 0 ? cpu / seconds : 0;
        state.counters["tx_cpu_share"] = seconds > 0 ? senderCpu / seconds : 0;
    }
}

}  // namespace

BENCHMARK(BM_MultiCamera)
    ->ArgsProduct({{1, 4, 16}, {1500, 8000}, {10}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
