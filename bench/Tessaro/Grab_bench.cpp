// Frames through the library's exports against aravis's own stream, both from the simulated
// GigE Vision camera at 1920x1080 Mono8 as fast as it sends; and the grabbing engine's own
// cost per frame over a transport stream that always has a frame ready.
//
// The camera runs as the program tessaro_sim_gige in a child process, so the CPU time counted
// here is the receiving side's alone. The library's exports are called from the static core
// (libTessaro.so wraps the same code whole).
#include <arv.h>
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../ProcessCpu.h"
#include "Modules/Base/HandleFactory.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/FrameInfoConvert.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/Tessaro.h"

namespace {

// Three benchmarks measure the receiving of frames. The first two share one camera process,
// started on first use by EnsureCamera; each takes a first frame outside the timing, samples the
// clocks on both sides of its loop, counts frames in a Tally and hands the differences to Report.
// The third needs no camera: BenchDevice joins a fixed register set and a stream that is always
// ready, so what remains is call overhead. The library is initialised once for all of them,
// tracked by g_sdkStarted, and finalised at exit.
constexpr uint32_t kWidth = 1920, kHeight = 1080;
// In decimal this is 17301505, the value that the Mono8 entry in kStillXml carries; the two must
// agree.
constexpr uint32_t kMono8 = 0x01080001;
// Frame periods: the description's shortest (the camera then sends as fast as it can, which
// is slower), and one the machine sustains with room to spare.
constexpr uint32_t kFastestUs = 1000, kSustainedUs = 20000;
// Given to both receivers, so neither has more room to absorb delays than the other.
constexpr uint32_t kBuffers = 16;
constexpr uint32_t kTimeoutMs = 3000;
// At the sustained period of 20000 us, 500 frames take about 10 s.
constexpr int kFrames = 500;
constexpr const char* kSerial = "GRABBENCH01";

// ---- the camera ----

pid_t g_camera = 0;

// g_camera holds three states: 0 for not tried yet, -1 for a failed start, and a positive process
// id for a running camera. The start is therefore tried once per run, and later callers get the
// same answer at once.
bool EnsureCamera() {
    if (g_camera > 0)
        return true;
    if (g_camera < 0)
        return false;
    // Set before the first step that can fail, so each early return below leaves the failure
    // recorded.
    g_camera = -1;
    // Set before the fork, so that the child inherits it and this process uses it as well.
    setenv("ZTSIM_GEV_DISCOVERY_INTERFACES", "127.0.0.1", 1);  // discovery stays on loopback
    // Everything the child needs is made before the fork: it only execs.
    const std::string program = std::string(TESSARO_OUT_DIR) + "/tessaro_sim_gige";
    int ready[2];
    if (pipe(ready) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Ends the camera if this process dies without running its exit handlers; the setting
        // survives the exec.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The child's standard output becomes the pipe. Both original descriptors can then be
        // closed, as the duplicate stays open.
        dup2(ready[1], STDOUT_FILENO);
        close(ready[0]);
        close(ready[1]);
        execl(program.c_str(), program.c_str(), kSerial, static_cast<char*>(nullptr));
        // Reached only if the exec fails. _exit leaves out the exit handlers and buffered output
        // copied from the parent, which exit would run a second time.
        _exit(127);
    }
    // While the parent held this end open, fgets would never see the end of the stream if the
    // child died silently, and would block for good.
    close(ready[1]);
    // The program reports itself once the camera answers (it may wait for the port's lock).
    FILE* out = fdopen(ready[0], "r");
    char line[512] = {};
    const bool started = out != nullptr && std::fgets(line, sizeof(line), out) != nullptr &&
                         std::strstr(line, "Simulated GigE camera") != nullptr;
    if (out != nullptr)
        std::fclose(out);
    if (!started) {
        // waitpid collects the ended child, so no zombie process is left.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return false;
    }
    g_camera = pid;
    // Exit handlers run in reverse order of registration. When BM_TessaroGrab starts both, this
    // one is registered first, so the library is finalised while the camera is still running.
    std::atexit([] {
        kill(g_camera, SIGTERM);
        waitpid(g_camera, nullptr, 0);
    });
    return true;
}

// This clock adds up all threads of the process, so receiving threads inside the libraries are
// counted too. Time spent blocked is not, nor is the camera's process.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Frames missing between two frame numbers, taken modulo the 16-bit block id of the wire:
// the library expands it to 64 bits and so counts through 0, aravis passes it on as it is and
// so goes from 65535 to 1. A jump of 32768 frames or more, or one back (a late frame), is not
// counted.
uint64_t MissedBetween(uint64_t prev, uint64_t cur) {
    // From 10 to 13, d is 3 and two frames are missing. A repeated number gives 0 and the next one
    // gives 1, both without loss; from 13 back to 12, d is 65535 and is ignored.
    const uint64_t d = (cur - prev) & 0xFFFF;
    if (d < 2 || d >= 0x8000)
        return 0;
    // Passing zero takes off one more, for the number 0 that was skipped: from 65535 to 1, d is 2
    // and nothing is missing. Landing on 0 itself skips nothing: from 65534 to 0, d is also 2, but
    // one frame is missing.
    const bool wrappedPastZero = (cur & 0xFFFF) < (prev & 0xFFFF) && (cur & 0xFFFF) != 0;
    return wrappedPastZero ? d - 2 : d - 1;
}

// prevId must be set from the uncounted first frame before Frame is called, or the first gap would
// be measured from 0.
struct Tally {
    uint64_t frames = 0, incomplete = 0, lost = 0, prevId = 0;
    void Frame(uint64_t id, bool bad) {
        ++frames;
        incomplete += bad;
        lost += MissedBetween(prevId, id);
        prevId = id;
    }
};

// cpu: this process's CPU time, camera: the camera process's over the same time.
void Report(benchmark::State& state, const Tally& t, double cpu, double camera, double seconds) {
    // The guards keep a run that ended without frames or time from dividing by zero.
    state.counters["fps"] = seconds > 0 ? double(t.frames) / seconds : 0.0;
    // For example, 0.25 s of CPU time over 500 frames is 500 us per frame.
    state.counters["cpu_us_per_frame"] = t.frames ? cpu * 1e6 / double(t.frames) : 0.0;
    state.counters["with_camera_us_per_frame"] =
        t.frames ? (cpu + camera) * 1e6 / double(t.frames) : 0.0;
    // With several threads at work this can exceed 1.
    state.counters["cpu_load"] = seconds > 0 ? cpu / seconds : 0.0;  // cores busy receiving
    state.counters["incomplete"] = double(t.incomplete);
    state.counters["lost_frames"] = double(t.lost);
    state.SetItemsProcessed(int64_t(t.frames));
}

// Only differences of this value mean anything; the monotonic clock does not jump when the system
// time is set.
double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// ---- through the library's exports ----

bool g_sdkStarted = false;

// Applies the settings in order and returns the first error, leaving the rest unset. The offsets
// go to 0 before the size, since an offset left over reduces the width and height a camera can
// accept.
uint32_t SetupTessaro(void* h, uint32_t packetSize, uint32_t periodUs) {
    uint32_t st = ZT_TS_SetEnumValueByString(h, "PixelFormat", "Mono8");
    if (st == ZT_OK)
        st = ZT_TS_SetIntValue(h, "OffsetX", 0);
    if (st == ZT_OK)
        st = ZT_TS_SetIntValue(h, "OffsetY", 0);
    if (st == ZT_OK)
        st = ZT_TS_SetIntValue(h, "Width", kWidth);
    if (st == ZT_OK)
        st = ZT_TS_SetIntValue(h, "Height", kHeight);
    if (st == ZT_OK)
        st = ZT_TS_SetIntValue(h, "AcquisitionFramePeriodRaw", periodUs);
    if (st == ZT_OK)
        st = ZT_TS_SetIntValue(h, "GevSCPSPacketSize", packetSize);
    if (st == ZT_OK)
        st = ZT_TS_SetImageNodeNum(h, kBuffers);
    return st;
}

// range(0) packet size, range(1) frame period in microseconds.
void BM_TessaroGrab(benchmark::State& state) {
    if (!EnsureCamera())
        return state.SkipWithError("simulated camera did not start");
    if (!g_sdkStarted) {
        if (ZT_TS_Initialize() != ZT_OK)
            return state.SkipWithError("initialise failed");
        g_sdkStarted = true;
        std::atexit([] { ZT_TS_Finalize(); });
    }
    static ZT_TS_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof(list));
    if (ZT_TS_EnumDevices(ZT_TLAYER_GIGE, &list) != ZT_OK)
        return state.SkipWithError("enumeration failed");
    const ZT_TS_DEVICE_INFO* info = nullptr;
    // The checks run from left to right for a reason: the GigE part of SpecialInfo is read only
    // from an entry that exists and is of the GigE layer. strncmp is limited to the field's size,
    // so the field need not be terminated.
    for (uint32_t i = 0; i < list.nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
        const ZT_TS_DEVICE_INFO* p = list.pDeviceInfo[i];
        if (p != nullptr && p->nTLayerType == ZT_TLAYER_GIGE &&
            std::strncmp(reinterpret_cast<const char*>(p->SpecialInfo.stGigEInfo.chSerialNumber),
                         kSerial, sizeof(p->SpecialInfo.stGigEInfo.chSerialNumber)) == 0)
            info = p;
    }
    if (info == nullptr)
        return state.SkipWithError("simulated camera not found");
    void* h = nullptr;
    if (ZT_TS_CreateHandle(&h, info) != ZT_OK)
        return state.SkipWithError("create handle failed");
    // For use once the handle exists. It does not stop grabbing, so callers past StartGrabbing do
    // that themselves first.
    auto fail = [&](const char* what) {
        ZT_TS_CloseDevice(h);
        ZT_TS_DestroyHandle(h);
        state.SkipWithError(what);
    };
    if (ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0) != ZT_OK)
        return fail("open failed");
    if (SetupTessaro(h, uint32_t(state.range(0)), uint32_t(state.range(1))) != ZT_OK)
        return fail("settings refused");
    if (ZT_TS_StartGrabbing(h) != ZT_OK)
        return fail("start grabbing failed");
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    // The first frame carries the start-up: not counted.
    if (ZT_TS_GetImageBuffer(h, &frame, kTimeoutMs) != ZT_OK) {
        ZT_TS_StopGrabbing(h);
        return fail("no first frame");
    }
    // Checked once before timing, because the results are comparable only if both receivers carry
    // the same 2073600 bytes per frame.
    if (frame.stFrameInfo.nWidthEx != kWidth || frame.stFrameInfo.nHeightEx != kHeight ||
        frame.stFrameInfo.enPixelType != kMono8) {
        ZT_TS_FreeImageBuffer(h, &frame);
        ZT_TS_StopGrabbing(h);
        return fail("frames are not 1920x1080 Mono8");
    }
    Tally t;
    // Read while the frame is still held, before it goes back to the library.
    t.prevId = frame.stFrameInfo.nFrameNum;
    ZT_TS_FreeImageBuffer(h, &frame);
    // Sampled after the first frame, so connecting, configuring and starting are left out of the
    // figures.
    const double cpu0 = ProcessCpuSeconds(), t0 = Now(),
                 camera0 = bench_cpu::ChildCpuSeconds(g_camera);
    for (auto _ : state) {
        // A time-out ends the loop but not the function: the teardown still runs and the frames so
        // far are reported.
        if (ZT_TS_GetImageBuffer(h, &frame, kTimeoutMs) != ZT_OK) {
            state.SkipWithError("frame time-out");
            break;
        }
        t.Frame(frame.stFrameInfo.nFrameNum, frame.stFrameInfo.nLostPacket != 0);
        // Only the first byte is involved, so no cost of reading the image enters the figures.
        benchmark::DoNotOptimize(frame.pBufAddr[0]);
        ZT_TS_FreeImageBuffer(h, &frame);
    }
    // Taken before grabbing stops, so the shutdown is not charged to the frames.
    const double cpu = ProcessCpuSeconds() - cpu0, seconds = Now() - t0;
    const double camera = bench_cpu::ChildCpuSeconds(g_camera) - camera0;
    ZT_TS_StopGrabbing(h);
    ZT_TS_CloseDevice(h);
    ZT_TS_DestroyHandle(h);
    Report(state, t, cpu, camera, seconds);
}

// ---- aravis's own stream ----

// range(0) packet size, range(1) frame period in microseconds; range(2): 0 aravis's default (a
// packet-socket ring where allowed, filled in the sender's context on loopback), 1 its plain UDP
// socket (like for like with our receiver).
void BM_AravisGrab(benchmark::State& state) {
    if (!EnsureCamera())
        return state.SkipWithError("simulated camera did not start");
    const bool plainSocket = state.range(2) != 0;
    GError* err = nullptr;
    // Straight to the address: no discovery broadcast.
    GInetAddress* lo = g_inet_address_new_from_string("127.0.0.1");
    ArvDevice* dev = arv_gv_device_new(lo, lo, &err);
    g_object_unref(lo);
    if (dev == nullptr) {
        g_clear_error(&err);
        return state.SkipWithError("aravis device failed");
    }
    ArvCamera* cam = arv_camera_new_with_device(dev, &err);
    // The camera keeps its own reference to the device, so releasing the camera later releases the
    // device with it.
    g_object_unref(dev);
    if (cam == nullptr) {
        g_clear_error(&err);
        return state.SkipWithError("aravis camera failed");
    }
    auto fail = [&](const char* what) {
        g_clear_error(&err);
        g_object_unref(cam);
        state.SkipWithError(what);
    };
    // Keeps aravis from choosing a packet size itself, so the one from range(0) stands.
    arv_camera_gv_set_packet_size_adjustment(cam, ARV_GV_PACKET_SIZE_ADJUSTMENT_NEVER);
    // The options take effect when the stream is created, so they must be set before that.
    if (plainSocket)
        arv_camera_gv_set_stream_options(cam, ARV_GV_STREAM_OPTION_PACKET_SOCKET_DISABLED);
    arv_camera_set_pixel_format(cam, kMono8, &err);
    // Each further setting is tried only while err is null: GLib requires a clear error on entry,
    // and the first failure must be kept.
    if (err == nullptr)
        arv_camera_set_region(cam, 0, 0, kWidth, kHeight, &err);
    if (err == nullptr)
        arv_camera_set_integer(cam, "AcquisitionFramePeriodRaw", state.range(1), &err);
    if (err == nullptr)
        arv_camera_gv_set_packet_size(cam, int(state.range(0)), &err);
    if (err != nullptr)
        return fail("settings refused");
    ArvStream* stream = arv_camera_create_stream(cam, nullptr, nullptr, &err);
    if (stream == nullptr)
        return fail("aravis stream failed");
    // Asked for after format and region are set, because the payload size depends on both.
    const size_t payload = size_t(arv_camera_get_payload(cam, &err));
    g_clear_error(&err);
    // The stream takes ownership of each pushed buffer. They are queued before acquisition starts,
    // so the first frame already has a place to go.
    for (uint32_t i = 0; i < kBuffers; ++i)
        arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));
    arv_camera_start_acquisition(cam, &err);
    g_clear_error(&err);
    // The first complete frame carries the start-up: not counted.
    ArvBuffer* b = nullptr;
    // Incomplete frames go back to the stream, and up to 16 pops are tried. b is cleared after
    // each return, so a loop that runs out looks like a time-out: both leave nullptr.
    for (uint32_t i = 0; i < kBuffers; ++i) {
        b = arv_stream_timeout_pop_buffer(stream, kTimeoutMs * 1000);
        if (b == nullptr || arv_buffer_get_status(b) == ARV_BUFFER_STATUS_SUCCESS)
            break;
        arv_stream_push_buffer(stream, b);
        b = nullptr;
    }
    if (b == nullptr || arv_buffer_get_image_width(b) != int(kWidth) ||
        arv_buffer_get_image_height(b) != int(kHeight)) {
        if (b != nullptr)
            arv_stream_push_buffer(stream, b);
        arv_camera_stop_acquisition(cam, &err);
        g_object_unref(stream);
        // The buffer belongs to the stream again or is already freed here; b is only compared with
        // nullptr.
        return fail(b == nullptr ? "no first frame" : "frames are not 1920x1080");
    }
    Tally t;
    t.prevId = arv_buffer_get_frame_id(b);
    arv_stream_push_buffer(stream, b);
    const double cpu0 = ProcessCpuSeconds(), t0 = Now(),
                 camera0 = bench_cpu::ChildCpuSeconds(g_camera);
    for (auto _ : state) {
        b = arv_stream_timeout_pop_buffer(stream, kTimeoutMs * 1000);
        if (b == nullptr) {
            state.SkipWithError("frame time-out");
            break;
        }
        // Number and status are read before the push, which hands the buffer back for refilling.
        // An incomplete frame counts as a frame and also as incomplete.
        t.Frame(arv_buffer_get_frame_id(b), arv_buffer_get_status(b) != ARV_BUFFER_STATUS_SUCCESS);
        arv_stream_push_buffer(stream, b);
    }
    const double cpu = ProcessCpuSeconds() - cpu0, seconds = Now() - t0;
    const double camera = bench_cpu::ChildCpuSeconds(g_camera) - camera0;
    arv_camera_stop_acquisition(cam, &err);
    g_clear_error(&err);
    g_object_unref(stream);
    g_object_unref(cam);
    Report(state, t, cpu, camera, seconds);
}

// ---- the engine alone ----

// Registers of a camera that holds still: Width, Height, PixelFormat, PayloadSize.
class StillPort : public nsTessaro::CTransportLayer {
  public:
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        // Accepts exactly one aligned four-byte register, at address 0, 4, 8 or 12; anything else
        // would index outside m_regs or straddle two registers.
        if (nLength != 4 || nAddress < 0 || nAddress > 12 || nAddress % 4 != 0)
            return ZT_E_INVALID_PARAM;
        const uint32_t v = m_regs[nAddress / 4];
        // Highest byte first, as the description declares BigEndian: the width 1920 is 0x780 and
        // goes out as 00 00 07 80.
        const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        std::memcpy(pBuffer, bytes, 4);
        return ZT_OK;
    }
    uint32_t WriteMem(const void*, int64_t, int64_t) override { return ZT_E_ACCESS_DENIED; }

  private:
    // The order follows the addresses in kStillXml, index = address / 4, so PixelFormat at 0x8 is
    // entry 2. The last entry is the payload size, with one byte per Mono8 pixel.
    uint32_t m_regs[4] = {kWidth, kHeight, kMono8, kWidth* kHeight};
};

// Describes the four registers of StillPort, all read-only. PixelFormat is an enumeration over
// PixelFormatReg, so the register's number is resolved to the name Mono8. Addresses and the
// enumeration value must change together with m_regs.
constexpr const char kStillXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Still\" VendorName=\"Tessaro Bench\" "
    "StandardNameSpace=\"None\" "
    "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
    "MajorVersion=\"1\" "
    "MinorVersion=\"0\" SubMinorVersion=\"0\" "
    "ProductGuid=\"{3C1A2B4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D}\" "
    "VersionGuid=\"{4D2B3C5E-6F7A-4B8C-9DAE-1F2A3B4C5D6E}\" "
    "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
    "GenApiSchema_Version_1_1.xsd\">\n"
    "<Category Name=\"Root\"><pFeature>Width</pFeature></Category>\n"
    "<IntReg Name=\"Width\"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<IntReg Name=\"Height\"><Address>0x4</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<IntReg "
    "Name=\"PixelFormatReg\"><Address>0x8</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Enumeration Name=\"PixelFormat\"><EnumEntry "
    "Name=\"Mono8\"><Value>17301505</Value></EnumEntry>"
    "<pValue>PixelFormatReg</pValue></Enumeration>\n"
    "<IntReg "
    "Name=\"PayloadSize\"><Address>0xC</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Port Name=\"Device\"/>\n</RegisterDescription>\n";

// Always has a frame: the same buffer lent again at once, as a transport with frames queued.
class ReadyStream : public nsTessaro::IDeviceStream {
  public:
    uint32_t SetDevHandle(void*) override { return ZT_OK; }
    uint32_t StartAcquisition(const nsTessaro::DeviceKeyParams*) override { return ZT_OK; }
    uint32_t StopAcquisition() override { return ZT_OK; }
    // Never waits, so the time-out is ignored. The frame claims 2073600 bytes while the buffer
    // behind it has 64, so nothing on this path may read pixels by the reported length.
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t) override {
        pFrame->pBufAddr = m_buffer;
        nsTessaro::SetFrameGeometry(&pFrame->stFrameInfo, kWidth, kHeight,
                                    uint64_t(kWidth) * kHeight);
        pFrame->stFrameInfo.enPixelType = kMono8;
        // Numbers start at 1 and rise by one per call, so the frames show no gaps.
        pFrame->stFrameInfo.nFrameNum = ++m_nFrameNum;
        return ZT_OK;
    }
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) override {
        // Compares the address alone: a frame that did not come from this stream is refused.
        return pFrame->pBufAddr == m_buffer ? ZT_OK : ZT_E_BUFFER_NOT_FOUND;
    }
    uint32_t ClearImageBuffer() override { return ZT_OK; }
    uint32_t SetImageNodeNum(uint32_t, bool) override { return ZT_OK; }

  private:
    uint8_t m_buffer[64] = {};  // never read past the first byte here
    uint32_t m_nFrameNum = 0;
};

// A device handle in the registry whose channel 0 runs on a ReadyStream, grabbing.
class BenchDevice : public nsTessaro::CStreamDevice {
  public:
    BenchDevice() {
        // A constructor cannot return a status, so the result is kept for Start to report. The
        // size leaves out the string's terminating zero.
        m_nLoad =
            m_genicam.LoadXml(&m_port, "Bench(0001)", reinterpret_cast<const uint8_t*>(kStillXml),
                              uint32_t(sizeof(kStillXml) - 1), 0, false);
        m_genicam.SetDeviceOpen();
        m_pGrab = new nsTessaro::CStreamGrab(this, 0);
        m_pGrab->AttachStream(new ReadyStream);
    }
    // A description that failed to load is reported before the stream is touched; after that, the
    // channel must be open before it can grab.
    uint32_t Start() {
        if (m_nLoad != ZT_OK)
            return m_nLoad;
        const uint32_t st = m_pGrab->Open();
        return st != ZT_OK ? st : m_pGrab->StartGrabbing(false);
    }
    // Undoes Start and the constructor in reverse: stop if grabbing, close, delete. The class has
    // no destructor of its own, so this is where the channel is released.
    int32_t OnDestroy() override {
        if (m_pGrab->IsGrabbing())
            m_pGrab->StopGrabbing(false);
        m_pGrab->Close();
        delete m_pGrab;
        m_pGrab = nullptr;
        return 0;
    }
    nsTessaro::CStreamGrab* GetStreamGrab() override { return m_pGrab; }
    nsTessaro::CGenICam* GetGenICam() override { return &m_genicam; }
    uint32_t GetStreamChannelNum(uint32_t* p) override {
        *p = 1;
        return ZT_OK;
    }
    uint32_t GetTLayerType() override { return ZT_TLAYER_GIGE; }
    std::string GetDevID() override { return "Bench(0001)"; }
    std::string GetSerialNumber() override { return "0001"; }
    std::string GetModelName() override { return "Bench"; }
    bool IsDeviceConnected() override { return true; }
    uint32_t GetCtiIndex() override { return nsTessaro::ZT_NO_CTI_INDEX; }

    // Nothing else is reached on the frame path.
    nsTessaro::CMediaProcess* GetMediaProcess() override { return nullptr; }
    nsTessaro::CTransportLayer* GetPort() override { return nullptr; }
    nsTessaro::CDeviceEventGrab* GetEventGrab() override { return nullptr; }
    nsTessaro::CZtRender* GetRender() override { return nullptr; }
    uint32_t GetGenICamXML(uint8_t*, uint32_t, uint32_t*, bool) override {
        return ZT_E_NOT_SUPPORTED;
    }
    uint32_t LocalUpgrade(const char*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetUpgradeProcess(uint32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t FeatureLoad(const char*, ZT_FEATURE_ERROR_LIST*) override {
        return ZT_E_NOT_SUPPORTED;
    }
    uint32_t FeatureSave(const char*, ZT_FEATURE_NODE_LIST*) override { return ZT_E_NOT_SUPPORTED; }
    nsTessaro::CSerialPortManager* GetSerialPortManager() override { return nullptr; }
    void* GetTlProxy() override { return nullptr; }
    void SetParamsGUIOpen(bool) override {}
    bool IsParamsGUIOpen() override { return false; }
    uint32_t OpenDevice(uint32_t, uint16_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t CloseDevice() override { return ZT_OK; }
    uint32_t GetDeviceInfo(ZT_TS_DEVICE_INFO*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t OpenDeviceForUpgrade(uint32_t, uint16_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST*, uint32_t) override {
        return ZT_E_NOT_SUPPORTED;
    }
    uint32_t GetOptimalPacketSize(int32_t*, uint32_t) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetOptimalPacketSize(int32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t GetStreamHandle(uint32_t, nsTessaro::CStreamGrab**) override {
        return ZT_E_NOT_SUPPORTED;
    }
    uint32_t StartMultiGrabbing(uint32_t, uint32_t*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t StopMultiGrabbing() override { return ZT_E_NOT_SUPPORTED; }
    void* GetDevHandle() override { return nullptr; }
    uint32_t ReservedOperation() override { return ZT_E_NOT_SUPPORTED; }
    bool IsCreatedByGenTL() override { return false; }

  private:
    // Declared before m_genicam, which was given its address, so the port is destroyed after it.
    StillPort m_port;
    nsTessaro::CGenICam m_genicam;
    nsTessaro::CStreamGrab* m_pGrab = nullptr;
    // Starts as an error, so Start can succeed only after a load that reported ZT_OK.
    uint32_t m_nLoad = ZT_E_UNKNOWN;
};

// range(0): 0 through the exports (device handle), 1 the engine's methods called directly,
// 2 the stream alone (what the engine adds to is the difference).
void BM_EngineRoundTrip(benchmark::State& state) {
    // As in use: the library started, with its log at the default level.
    if (!g_sdkStarted) {
        if (ZT_TS_Initialize() != ZT_OK)
            return state.SkipWithError("initialise failed");
        g_sdkStarted = true;
        std::atexit([] { ZT_TS_Finalize(); });
    }
    nsTessaro::CHandleFactory* pFactory = nsTessaro::GetDeviceHandleFactory();
    void* h = nullptr;
    if (pFactory->CreateHandle<BenchDevice>(&h) != ZT_OK)
        return state.SkipWithError("no handle");
    // The void pointer is first taken back to CHandleObject, the base that the handle stands for,
    // and only then down to BenchDevice. A single cast from void* would skip any address
    // adjustment between the two.
    auto* pDevice = static_cast<BenchDevice*>(static_cast<nsTessaro::CHandleObject*>(h));
    if (pDevice->Start() != ZT_OK) {
        pFactory->DestroyHandle(h);
        return state.SkipWithError("start grabbing failed");
    }
    nsTessaro::CStreamGrab* pGrab = pDevice->GetStreamGrab();
    // Separate from the stream inside the device, so mode 2 runs without the engine.
    ReadyStream direct;
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    const int64_t mode = state.range(0);
    uint64_t failures = 0;
    for (auto _ : state) {
        uint32_t a, b;
        // The mode is tested in every round for all three modes, so the test weighs equally on
        // each and drops out of the differences.
        if (mode == 0) {
            a = ZT_TS_GetImageBuffer(h, &frame, 1000);
            b = ZT_TS_FreeImageBuffer(h, &frame);
        } else if (mode == 1) {
            a = pGrab->GetImageBuffer(&frame, 1000);
            b = pGrab->FreeImageBuffer(&frame);
        } else {
            // The clearing is timed too, so it belongs to the baseline that the other modes are
            // compared with.
            std::memset(&frame, 0, sizeof(frame));
            a = direct.GetImageBuffer(&frame, 1000);
            b = direct.FreeImageBuffer(&frame);
        }
        benchmark::DoNotOptimize(frame);
        // Failures are only summed here and reported after the loop, which keeps error handling
        // out of the timed path.
        failures += (a != ZT_OK) + (b != ZT_OK);
    }
    pFactory->DestroyHandle(h);
    if (failures != 0)
        state.SkipWithError("a call failed");
}

}  // namespace

// The packet size decides the work per frame: 2073600 bytes need at least 1383 packets of 1500
// bytes, but only about 260 of 8000. The fixed iteration count gives every setting and both
// receivers the same number of frames.
BENCHMARK(BM_TessaroGrab)
    ->ArgNames({"packet", "period_us"})
    ->Args({1500, kFastestUs})
    ->Args({8000, kFastestUs})
    ->Args({8000, kSustainedUs})
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// The three settings of BM_TessaroGrab are each run twice, with aravis's default socket and with
// the plain one.
BENCHMARK(BM_AravisGrab)
    ->ArgNames({"packet", "period_us", "plain"})
    ->Args({1500, kFastestUs, 0})
    ->Args({8000, kFastestUs, 0})
    ->Args({8000, kSustainedUs, 0})
    ->Args({1500, kFastestUs, 1})
    ->Args({8000, kFastestUs, 1})
    ->Args({8000, kSustainedUs, 1})
    ->Iterations(kFrames)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// No real-time setting is needed, since nothing in this loop waits for a frame to arrive; the
// iteration count is left to the benchmark library.
BENCHMARK(BM_EngineRoundTrip)->ArgName("via")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kNanosecond);
