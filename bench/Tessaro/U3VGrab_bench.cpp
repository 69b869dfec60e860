// Frames of the USB3 Vision stand-in's simulated camera: through the exports (the grabbing
// engine over the USB3 stream, ZT_TS_GetImageBuffer and ZT_TS_FreeImageBuffer), and through
// the stand-in's own entries in the loop a bare consumer runs (ZT_U3V_GetImageBufferEx and
// ZT_U3V_FreeImageBuffer) in the same run. Both wait on the same simulated bus, so the frame
// rates match; what the library adds is the difference of the consumer thread's CPU time per
// frame. The camera's frames are made on the stand-in's own thread, outside both counts, with
// no image drawn into them, so that frames come as fast as the two paths take them.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <ctime>
#include <string>

#include <SimCam.h>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/U3VEntries.h"
#include "Tessaro/Tessaro.h"
#include "ZtSimU3V.h"

namespace {

// Measures what one consumer thread gets and pays per frame, once through the ZT_TS exports and
// once through entries looked up in the loaded module. Each benchmark loads the module, checks its
// entries, resets the simulation, adds a camera and starts the stream, then gets and frees one
// frame per iteration. CPU time is read just before and just after that loop, so set-up and
// teardown stay out of the figure Report derives. Both loops pass this constant as the wait
// argument of their get call, so they wait on equal terms.
constexpr uint32_t kNoTimeout = 1000;

// Reads the CPU clock of the calling thread. Time spent blocked does not advance it, nor does work
// on other threads, so both readings of a pair must come from the same thread.
double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The stand-in, loaded from beside the benchmark (the module the library loads too).
class StandIn {
  public:
    StandIn() {
        std::string dir;
        nsTessaro::GetModuleDirectory(dir);
        // RTLD_LOCAL keeps the module's symbols out of the global scope, so they are reached
        // through Entry. A failed load leaves m_h null, and Entry then returns null for each name.
        m_h = dlopen((dir + "libZtUsb3vTL.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~StandIn() {
        if (m_h != nullptr)
            dlclose(m_h);
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    // Fn is a function type, not a pointer type, which is why decltype of a declared function
    // fits. The cast is unchecked: the type given must match the exported function.
    template <typename Fn>
    Fn* Entry(const char* pName) const {
        return m_h == nullptr ? nullptr : reinterpret_cast<Fn*>(dlsym(m_h, pName));
    }

  private:
    void* m_h = nullptr;
};

void Report(benchmark::State& state, uint64_t nFrames, double dCpu) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(nFrames), benchmark::Counter::kIsRate);
    // 0.05 s of CPU time over 1000 frames gives 50 us. A run without frames reports 0 instead of
    // dividing by zero.
    state.counters["consumer_us_per_frame"] =
        nFrames != 0 ? dCpu * 1e6 / static_cast<double>(nFrames) : 0.0;
}

void BM_U3VGrabThroughTheExports(benchmark::State& state) {
    StandIn sim;
    auto* pReset = sim.Entry<decltype(ZTSIM_U3V_Reset)>("ZTSIM_U3V_Reset");
    auto* pAdd = sim.Entry<decltype(ZTSIM_U3V_AddCamera)>("ZTSIM_U3V_AddCamera");
    auto* pContent = sim.Entry<decltype(ZTSIM_U3V_SetImageContent)>("ZTSIM_U3V_SetImageContent");
    uint32_t nIndex = 0;
    // Initialisation stands last in the chain, so it is not attempted when a lookup failed, and
    // this early return has nothing to finalize.
    if (pReset == nullptr || pAdd == nullptr || pContent == nullptr ||
        ZT_TS_Initialize() != ZT_OK) {
        state.SkipWithError("stand-in not loaded");
        return;
    }
    pReset();
    pAdd(nullptr, &nIndex);
    pContent(nIndex, 0);
    static ZT_TS_DEVICE_INFO_LIST list;
    std::memset(&list, 0, sizeof(list));
    void* hDevice = nullptr;
    // Each step runs only if the one before it succeeded, so pDeviceInfo[0] is not read from an
    // empty list.
    bool bReady = ZT_TS_EnumDevicesEx2(ZT_TLAYER_USB3, &list, nullptr, ZT_SORT_NONE) == ZT_OK &&
                  list.nDeviceNum > 0 &&
                  ZT_TS_CreateHandle(&hDevice, list.pDeviceInfo[0]) == ZT_OK &&
                  ZT_TS_OpenDevice(hDevice, 1, 0) == ZT_OK && ZT_TS_StartGrabbing(hDevice) == ZT_OK;
    // SkipWithError marks the run but does not leave the function, so control still reaches the
    // release code below.
    if (!bReady)
        state.SkipWithError("camera not grabbing");
    ZT_TS_FRAME_OUT frame;
    std::memset(&frame, 0, sizeof(frame));
    uint64_t nFrames = 0;
    const double dCpu0 = ThreadCpuSeconds();
    for (auto _ : state) {
        if (!bReady)
            break;
        // Get and free belong to one iteration: no buffer is held into the next one, and a frame
        // counts only after both succeeded.
        if (ZT_TS_GetImageBuffer(hDevice, &frame, kNoTimeout) != ZT_OK ||
            ZT_TS_FreeImageBuffer(hDevice, &frame) != ZT_OK) {
            state.SkipWithError("frame lost");
            break;
        }
        ++nFrames;
    }
    Report(state, nFrames, ThreadCpuSeconds() - dCpu0);
    // The handle is still null if the chain stopped before creating it.
    if (hDevice != nullptr) {
        ZT_TS_StopGrabbing(hDevice);
        ZT_TS_CloseDevice(hDevice);
        ZT_TS_DestroyHandle(hDevice);
    }
    ZT_TS_Finalize();
}

void BM_U3VGrabThroughTheStandIn(benchmark::State& state) {
    StandIn sim;
    auto* pReset = sim.Entry<decltype(ZTSIM_U3V_Reset)>("ZTSIM_U3V_Reset");
    auto* pAdd = sim.Entry<decltype(ZTSIM_U3V_AddCamera)>("ZTSIM_U3V_AddCamera");
    auto* pContent = sim.Entry<decltype(ZTSIM_U3V_SetImageContent)>("ZTSIM_U3V_SetImageContent");
    // These signatures are spelled out by hand, so a change to an entry's parameters must be
    // repeated here.
    auto* pEnum = sim.Entry<uint32_t(ZT_U3V_DEVICE_LIST*)>("ZT_U3V_EnumDevice");
    auto* pCreate = sim.Entry<uint32_t(void**, uint32_t, const char*)>("ZT_U3V_CreateHandle");
    auto* pConnect = sim.Entry<uint32_t(void*, ZT_U3V_LIB_DEVICE_INFO*)>("ZT_U3V_ConnectDevice");
    auto* pDestroy = sim.Entry<uint32_t(void*)>("ZT_U3V_DestroyHandle");
    auto* pWrite = sim.Entry<uint32_t(void*, const void*, uint64_t, uint64_t)>("ZT_U3V_WriteMem");
    auto* pStart = sim.Entry<uint32_t(void*, uint32_t)>("ZT_U3V_StartAcquisition");
    auto* pStop = sim.Entry<uint32_t(void*)>("ZT_U3V_StopAcquisition");
    auto* pGet =
        sim.Entry<uint32_t(void*, void*, void*, uint64_t*, uint32_t)>("ZT_U3V_GetImageBufferEx");
    auto* pFree = sim.Entry<uint32_t(void*, void*)>("ZT_U3V_FreeImageBuffer");
    if (pReset == nullptr || pAdd == nullptr || pContent == nullptr || pEnum == nullptr ||
        pCreate == nullptr || pConnect == nullptr || pDestroy == nullptr || pWrite == nullptr ||
        pStart == nullptr || pStop == nullptr || pGet == nullptr || pFree == nullptr) {
        state.SkipWithError("stand-in not loaded");
        return;
    }
    pReset();
    uint32_t nIndex = 0;
    pAdd(nullptr, &nIndex);
    pContent(nIndex, 0);
    static ZT_U3V_DEVICE_LIST list;
    std::memset(&list, 0, sizeof(list));
    void* hHandle = nullptr;
    uint64_t nAddress = 0;
    uint32_t nLength = 0;
    // The camera's feature registers are big-endian: AcquisitionStart := 1.
    const uint8_t chOne[4] = {0, 0, 0, 1};
    // The host's stream is started before the camera is told to send. registerOf fills nAddress
    // before pWrite uses it, which the order of the && chain guarantees.
    bool bReady = pEnum(&list) == ZT_OK && list.nDeviceNum > 0 &&
                  pCreate(&hHandle, 0, "bench") == ZT_OK &&
                  pConnect(hHandle, &list.stDevices[0]) == ZT_OK && pStart(hHandle, 100) == ZT_OK &&
                  simcam::Camera::registerOf("AcquisitionStart", &nAddress, &nLength) &&
                  pWrite(hHandle, chOne, nAddress, sizeof(chOne)) == ZT_OK;
    if (!bReady)
        state.SkipWithError("stream not running");
    // The get entry takes this as an untyped pointer. Just the leading buffer address is read
    // here, to hand the buffer back; the rest is room, 512 bytes in all with 8-byte pointers.
    struct {
        void* pBufAddr;
        uint8_t rest[504];
    } frame = {};
    ZT_U3V_FRAME_INFO info;
    uint64_t nUser = 0;
    uint64_t nFrames = 0;
    const double dCpu0 = ThreadCpuSeconds();
    for (auto _ : state) {
        if (!bReady)
            break;
        // Clearing the record happens inside the measured loop and so counts towards this path's
        // CPU time.
        std::memset(&info, 0, sizeof(info));
        if (pGet(hHandle, &frame, &info, &nUser, kNoTimeout) != ZT_OK ||
            pFree(hHandle, frame.pBufAddr) != ZT_OK) {
            state.SkipWithError("frame lost");
            break;
        }
        benchmark::DoNotOptimize(info);
        ++nFrames;
    }
    Report(state, nFrames, ThreadCpuSeconds() - dCpu0);
    if (hHandle != nullptr) {
        pStop(hHandle);
        pDestroy(hHandle);
    }
    pReset();
}

}  // namespace

// Rates are taken over wall time, because a thread that mostly waits for frames uses little CPU
// time and a rate over that would come out far too high.
BENCHMARK(BM_U3VGrabThroughTheExports)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_U3VGrabThroughTheStandIn)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
