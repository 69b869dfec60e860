// 1920x1080 Mono8 frames from aravis's fake camera: our receiver, the same receiver through the
// entries of libZTGigEVisionSDK.so as the library calls them, and aravis's own stream from the
// same camera. The camera runs in a child process so that the CPU time counted here
// is the receiving side's alone (receive thread and the thread taking the frames).
#include "Modules/LoadLibrary/GigEEntries.h"
#include "proto/Bootstrap.h"
#include "proto/GevDevice.h"
#include "proto/StreamReceiver.h"

#include <arv.h>
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <cstring>
#include <dlfcn.h>
#include <ctime>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace gevproto;
namespace reg = gevproto::reg;

namespace {

// One fake camera on the loopback address feeds three benchmarks in turn. Each makes sure the
// camera is there, sets packet size and frame period, readies its receiver before acquisition
// starts, and takes a first frame untimed, so that start-up stays out of the figures. The timed
// loops then take a frame, count it and hand its buffer back, and Report turns the totals into the
// same counters for all three.
constexpr uint32_t kLo = 0x7F000001;
constexpr uint32_t kWidth = 1920, kHeight = 1080;
constexpr uint32_t kPeriodUs = 2000;  // asks the camera for 500 frames/s; it sends what it can

// Stays 0 until the fork succeeds. It is a global because the exit handler is a plain function
// pointer and cannot capture the process id.
pid_t g_camera = 0;

void CameraProcess() {
    // The parent's exit handler does not run if the parent crashes; this signal ends the camera in
    // that case too.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    ArvGvFakeCamera* cam = arv_gv_fake_camera_new_full("lo", "BENCH01", nullptr);
    // _exit leaves without running exit handlers or flushing output buffers copied from the
    // parent.
    if (!cam || !arv_gv_fake_camera_is_running(cam))
        _exit(1);
    ArvFakeCamera* inner = arv_gv_fake_camera_get_fake_camera(cam);
    arv_fake_camera_write_register(inner, ARV_FAKE_CAMERA_REGISTER_WIDTH, kWidth);
    arv_fake_camera_write_register(inner, ARV_FAKE_CAMERA_REGISTER_HEIGHT, kHeight);
    // The fake camera answers from its own thread, so this one only has to stay alive. pause
    // returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

bool EnsureCamera() {
    if (g_camera)
        return true;
    // The fixed GVCP port of 127.0.0.1 is shared with the tests' cameras: take turns with them
    // for the whole run (the lock goes with the process).
    const char* tmp = std::getenv("TMPDIR");
    std::string lockPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
    // The descriptor is left open on purpose. A flock lock belongs to the open file, which the
    // forked camera shares, so it is released once both processes are gone. If the file cannot be
    // opened, the run goes on without taking turns.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0)
        flock(lock, LOCK_EX);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        CameraProcess();
    g_camera = pid;
    // Registered after the fork, so only the parent has this handler. waitpid reaps the child once
    // SIGTERM has ended it.
    atexit([] {
        kill(g_camera, SIGTERM);
        waitpid(g_camera, nullptr, 0);
    });
    // Wait until it answers.
    for (int i = 0; i < 50; ++i) {
        // A try counts only when both the open and a register read succeed. With no retries a
        // failed try ends soon, and the sleeps alone allow the camera 50 x 0.1 s = 5 s to come up.
        GvcpClient c;
        c.SetTimeout(100);
        c.SetRetries(0);
        uint32_t v = 0;
        if (c.Open(kLo) == kOk && c.ReadReg(0x0000, &v) == kOk)
            return true;
        usleep(100000);
    }
    return false;
}

double ProcessCpuSeconds() {
    // This clock covers all threads of this process but not its children, which is why the
    // camera's work is left out.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Report(benchmark::State& state, uint64_t frames, uint64_t incomplete, double cpu) {
    // The library divides this by the run's elapsed time, which is wall time here because the
    // benchmarks use UseRealTime. The CPU figure is per frame: 0.15 s over 300 frames gives 500
    // us. With no frames it is 0 rather than a division by zero.
    state.counters["frames_per_s"] =
        benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_frame"] = frames ? cpu * 1e6 / double(frames) : 0.0;
    state.counters["incomplete"] = double(incomplete);
    state.SetItemsProcessed(int64_t(frames));
}

void BM_OurReceiver(benchmark::State& state) {
    if (!EnsureCamera())
        return state.SkipWithError("fake camera did not start");
    const uint32_t packetSize = uint32_t(state.range(0));
    GevDevice dev;
    if (dev.Open({kLo, 3956, 0}, Access::Control, 0) != kOk)
        return state.SkipWithError("open failed");
    dev.Control().WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, kPeriodUs);
    StreamReceiver rx;
    StreamConfig cfg;
    cfg.localIp = kLo;
    cfg.deviceIp = kLo;
    cfg.packetSize = packetSize;
    // Mono8 takes one byte per pixel, so a frame is 1920 x 1080 = 2,073,600 bytes.
    cfg.payloadSize = size_t(kWidth) * kHeight;
    cfg.bufferCount = 16;
    if (rx.Open(cfg) != kOk || rx.Start() != kOk)
        return state.SkipWithError("receiver failed");
    // The receiver has to be open by now, because the camera is told the port it was given.
    // Acquisition is switched on last, when there is somebody to receive the packets.
    dev.ConfigureStreamChannel(0, kLo, rx.LocalEndpoint().port, packetSize);
    dev.Control().WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
    FrameBuffer* f = nullptr;
    if (rx.GetFrame(3000, &f) != kOk)
        return state.SkipWithError("no first frame");
    rx.ReleaseFrame(f->data);
    uint64_t frames = 0, incomplete = 0;
    double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        if (rx.GetFrame(3000, &f) != kOk) {
            state.SkipWithError("frame time-out");
            // Breaking out instead of returning still runs the clean-up below, which stops the
            // shared camera before the next benchmark uses it.
            break;
        }
        ++frames;
        incomplete += f->info.incomplete;
        benchmark::DoNotOptimize(f->data[0]);
        rx.ReleaseFrame(f->data);
    }
    // Read before the teardown, so that stopping the stream is not charged to the frames.
    double cpu = ProcessCpuSeconds() - cpu0;
    dev.Control().WriteReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
    StreamStats s = rx.Stats();
    rx.Stop();
    dev.Close();
    // Frames that never arrived are added to those delivered with gaps: 3 lost and 2 incomplete
    // are shown as 5. The receiver's lost count covers the whole stream, including the time before
    // the loop.
    Report(state, frames, incomplete + s.lostFrames, cpu);
}

// The transport library's entries, loaded as the library loads them.
struct SdkEntries {
    void* module = nullptr;
// The table is expanded twice with different macros: here it declares one null function pointer
// per entry, and in Load it fills them. An entry added to the table is therefore declared and
// resolved without further changes here.
#define BENCH_MEMBER(name, ret, params, ...) ret(*name) params = nullptr;
    ZT_GEV_ENTRY_TABLE(BENCH_MEMBER, BENCH_MEMBER, BENCH_MEMBER, BENCH_MEMBER)
#undef BENCH_MEMBER
    bool Load() {
        module = dlopen(TESSARO_LIB_DIR "/libZTGigEVisionSDK.so", RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return false;
        bool ok = true;
// Each entry is looked up by its own name. One missing name makes Load return false, though the
// remaining entries are still resolved.
#define BENCH_RESOLVE(name, ...)                                   \
    name = reinterpret_cast<decltype(name)>(dlsym(module, #name)); \
    ok = ok && name != nullptr;
        ZT_GEV_ENTRY_TABLE(BENCH_RESOLVE, BENCH_RESOLVE, BENCH_RESOLVE, BENCH_RESOLVE)
#undef BENCH_RESOLVE
        return ok;
    }
};

void BM_SdkEntries(benchmark::State& state) {
    if (!EnsureCamera())
        return state.SkipWithError("fake camera did not start");
    // Static, so the runs for both packet sizes use one loaded library.
    static SdkEntries lib;
    if (!lib.module && !lib.Load())
        return state.SkipWithError("libZTGigEVisionSDK.so not loaded");
    const uint32_t packetSize = uint32_t(state.range(0));
    void* h = nullptr;
    lib.ZT_GEV_CreateHandle(&h, 0, "Bench(BENCH01)");
    ZT_GEV_CONNECT_INFO ci{};
    // The address is stored with its last octet first; the two middle octets stay 0 from the
    // initialiser, which gives 127.0.0.1.
    ci.nCurrentIp[0] = 1, ci.nCurrentIp[3] = 127;
    ci.nControlPort = 3956;
    ci.nNetExport = kLo;
    if (lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0) != ZT_OK) {
        lib.ZT_GEV_DestroyHandle(h);
        return state.SkipWithError("connect failed");
    }
    auto writeReg = [&](uint32_t address, uint32_t value) {
        // Registers travel with the high byte first, whatever the host's order: 1500 is 0x05DC and
        // goes out as 00 00 05 DC.
        uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                        uint8_t(value)};
        return lib.ZT_GEV_WriteReg(h, b, address, 4);
    };
    // What the description does for the library: packet size and frame period.
    writeReg(reg::StreamReg(0, reg::kScpsOffset), packetSize);
    writeReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, kPeriodUs);
    lib.ZT_GEV_SetImageNodeNumEx(h, 0, 16);
    ZT_GEV_STREAM_PARAM p{};
    p.nWidth = kWidth;
    p.nHeight = kHeight;
    p.nPixelFormat = ARV_PIXEL_FORMAT_MONO_8;
    p.nPayloadSize = kWidth * kHeight;
    if (lib.ZT_GEV_StartAcquisitionEx(h, 0, &p) != ZT_OK) {
        lib.ZT_GEV_DestroyHandle(h);
        return state.SkipWithError("stream start failed");
    }
    writeReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 1);
    // The entry writes the frame's address first and further data after it. Only the address is
    // used here; the array gives the rest room.
    struct {
        uint8_t* pBufAddr = nullptr;
        uint8_t info[320];
    } out;
    uint8_t record[272];
    if (lib.ZT_GEV_GetImageBufferEx(h, 0, &out, record, 3000) != ZT_OK) {
        lib.ZT_GEV_DestroyHandle(h);
        return state.SkipWithError("no first frame");
    }
    lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr);
    uint64_t frames = 0, incomplete = 0;
    double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        if (lib.ZT_GEV_GetImageBufferEx(h, 0, &out, record, 3000) != ZT_OK) {
            state.SkipWithError("frame time-out");
            break;
        }
        ++frames;
        uint32_t incompleteFlag = 0;
        // Copied out because a byte array promises neither the alignment nor the type needed to
        // read a uint32_t in place.
        std::memcpy(&incompleteFlag, record + 136, 4);
        incomplete += incompleteFlag;
        benchmark::DoNotOptimize(out.pBufAddr[0]);
        lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr);
    }
    double cpu = ProcessCpuSeconds() - cpu0;
    writeReg(ARV_FAKE_CAMERA_REGISTER_ACQUISITION, 0);
    ZT_GEV_TRANSFER_STATISTICS st{};
    // The statistics are fetched through the handle, so this comes before it is destroyed.
    lib.ZT_GEV_GetNetTransInfoEx(h, 0, &st);
    lib.ZT_GEV_StopAcquisitionEx(h, 0);
    lib.ZT_GEV_DestroyHandle(h);
    Report(state, frames, incomplete + st.nLostFrames, cpu);
}

// range(1): 0 aravis's default (a packet-socket ring where allowed), 1 its plain UDP socket.
// On loopback the ring is filled in the sender's context, so its copy is charged to the
// camera process; the plain socket is the like-for-like comparison with our receiver.
void BM_AravisStream(benchmark::State& state) {
    if (!EnsureCamera())
        return state.SkipWithError("fake camera did not start");
    const int packetSize = int(state.range(0));
    const bool plainSocket = state.range(1) != 0;
    arv_update_device_list();  // before any camera object, or loopback streams get no address
    GError* err = nullptr;
    ArvCamera* cam = arv_camera_new("127.0.0.1", &err);
    if (!cam) {
        if (err)
            g_clear_error(&err);
        return state.SkipWithError("aravis camera failed");
    }
    // Keeps aravis from negotiating a packet size of its own, so the size under test is the one
    // used.
    arv_camera_gv_set_packet_size_adjustment(cam, ARV_GV_PACKET_SIZE_ADJUSTMENT_NEVER);
    // The stream picks its socket type when it is created, so this has to come before
    // arv_camera_create_stream.
    if (plainSocket)
        arv_camera_gv_set_stream_options(cam, ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
    arv_camera_gv_set_packet_size(cam, packetSize, &err);
    // GLib wants the error pointer to be null before it is passed to another call. Clearing one
    // that is already null does nothing, so this can follow each call.
    g_clear_error(&err);
    arv_camera_set_region(cam, 0, 0, kWidth, kHeight, &err);
    g_clear_error(&err);
    arv_device_write_register(arv_camera_get_device(cam),
                              ARV_FAKE_CAMERA_REGISTER_ACQUISITION_FRAME_PERIOD_US, kPeriodUs,
                              &err);
    g_clear_error(&err);
    ArvStream* stream = arv_camera_create_stream(cam, nullptr, nullptr, &err);
    if (!stream) {
        g_clear_error(&err);
        g_object_unref(cam);
        return state.SkipWithError("aravis stream failed");
    }
    // Asked for after the region is set, because the frame size follows from it.
    size_t payload = size_t(arv_camera_get_payload(cam, &err));
    g_clear_error(&err);
    // Sixteen buffers, as in the other two benchmarks. The stream owns a buffer once it is pushed,
    // and the code owns it again between a pop and the next push.
    for (int i = 0; i < 16; ++i)
        arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
    arv_camera_start_acquisition(cam, &err);
    g_clear_error(&err);
    // The time-out is in microseconds, so this waits up to 3 s. It gives null if no frame comes,
    // and then there is nothing to push back.
    ArvBuffer* b = arv_stream_timeout_pop_buffer(stream, 3000000);
    if (b)
        arv_stream_push_buffer(stream, b);
    uint64_t frames = 0, incomplete = 0;
    double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        b = arv_stream_timeout_pop_buffer(stream, 3000000);
        if (!b) {
            state.SkipWithError("frame time-out");
            break;
        }
        ++frames;
        // Any status other than success adds one. No count of lost frames is added to this figure,
        // unlike in the other two benchmarks.
        incomplete += arv_buffer_get_status(b) != ARV_BUFFER_STATUS_SUCCESS;
        arv_stream_push_buffer(stream, b);
    }
    double cpu = ProcessCpuSeconds() - cpu0;
    arv_camera_stop_acquisition(cam, &err);
    g_clear_error(&err);
    g_object_unref(stream);
    g_object_unref(cam);
    Report(state, frames, incomplete, cpu);
}

}  // namespace

// A fixed 300 frames per run. At the 500 frames/s asked for, that takes about 0.6 s, and longer if
// the camera is slower.
BENCHMARK(BM_OurReceiver)
    ->Arg(1500)
    ->Arg(8000)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdkEntries)
    ->Arg(1500)
    ->Arg(8000)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Each pair is the packet size and the socket choice, so both sizes run with both kinds of socket.
BENCHMARK(BM_AravisStream)
    ->Args({1500, 0})
    ->Args({8000, 0})
    ->Args({1500, 1})
    ->Args({8000, 1})
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
