// The receiver's ceiling: 1920x1080 Mono8 frames from the fast sender (a child process) at a
// given link rate for 10 seconds, 1500- and 8000-byte packets. Counts every frame and packet
// that did not arrive, and the receiving process's CPU share (the receive thread does nearly
// all of it; the thread taking the frames only waits).
#include "SenderProcess.h"
#include "proto/StreamReceiver.h"

#include <benchmark/benchmark.h>

using namespace gevproto;
using namespace bench_gige;

namespace {

constexpr double kSeconds = 10;

// range(0) packet size, range(1) link rate in Mb/s of frame payload (0: as fast as it goes),
// range(2) least socket receive buffer in MiB (0: the receiver's default).
void BM_LineRate(benchmark::State& state) {
    const uint32_t packetSize = uint32_t(state.range(0));
    const double mbps = double(state.range(1));
    const int socketMiB = int(state.range(2));
    const double frameBits = double(kWidth) * kHeight * 8;
    const double fps = mbps > 0 ? mbps * 1e6 / frameBits : 0;
    for (auto _ : state) {
        StreamReceiver rx;
        StreamConfig cfg = ReceiverFor(kLo, packetSize, 16);
        if (socketMiB)
            cfg.socketBufferBytes = socketMiB << 20;
        // No resend: a packet the receiver lost stays lost and is counted.
        ResendConfig off;
        off.enable = false;
        rx.SetResend(off);
        if (rx.Open(cfg) != kOk || rx.Start() != kOk)
            return state.SkipWithError("receiver failed");
        // As fast as it goes: for 10 s.
        const simgige::FastSenderConfig sc =
            SenderFor(cfg, rx.LocalEndpoint().port, fps, uint64_t(fps * kSeconds));
        SenderProcess tx;
        const double cpu0 = ProcessCpuSeconds(), t0 = MonoSeconds();
        if (!tx.Start({sc}))
            return state.SkipWithError("sender failed");
        uint64_t frames = 0, incomplete = 0, newest = 0;
        double last = t0;
        FrameBuffer* f = nullptr;
        // A sender slower than the rate asked for ends with the time, not the count.
        while ((sc.frameCount == 0 || frames < sc.frameCount) && last - t0 < kSeconds * 1.05 &&
               rx.GetFrame(1000, &f) == kOk) {
            ++frames;
            incomplete += f->info.incomplete;
            newest = f->info.frameNumber;
            last = MonoSeconds();
            rx.ReleaseFrame(f->data);
        }
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double senderCpu = tx.CpuSeconds();
        const double seconds = last - t0;
        tx.Stop();
        StreamStats s = rx.Stats();
        rx.Stop();
        state.SetIterationTime(seconds);
        state.counters["frames"] = double(frames);
        state.counters["lost_frames"] = double(newest - frames);  // frame numbers start at 1
        state.counters["lost_packets"] = double(s.lostPackets);
        state.counters["incomplete"] = double(incomplete);
        state.counters["Gbps"] = seconds > 0 ? double(frames) * frameBits / seconds / 1e9 : 0;
        state.counters["fps"] = seconds > 0 ? double(frames) / seconds : 0;
        state.counters["rx_cpu_share"] = seconds > 0 ? cpu / seconds : 0;
        state.counters["rx_cpu_us_per_frame"] = frames ? cpu * 1e6 / double(frames) : 0;
        state.counters["tx_cpu_share"] = seconds > 0 ? senderCpu / seconds : 0;
        state.counters["moved_packets"] = double(s.movedPackets);
        state.counters["socket_buffer_MB"] = double(rx.SocketBufferBytes()) / 1048576.0;
    }
}

}  // namespace

BENCHMARK(BM_LineRate)
    ->ArgsProduct({{1500, 8000}, {1000, 2500, 5000, 10000, 0}, {0}})
    ->Args({8000, 10000, 64})
    ->Args({8000, 0, 64})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
