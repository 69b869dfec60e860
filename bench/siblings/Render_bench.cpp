// Frames shown per second and CPU per frame (the process's, GL threads included) for 1920x1080
// Mono8 and RGB8 through the two render libraries' entries, against a plain XShmPutImage of
// the same RGB pixels already in the server's format. Needs an X server (DISPLAY), e.g.
//   . scripts/xvfb-env && build/release/out/Render_bench
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Modules/LoadLibrary/LustrexEntries.h"
#include "Modules/LoadLibrary/ZtRenderEntries.h"

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

#define RB_POINTER(name, ret, params, ...) ret(*name) params = nullptr;
#define RB_RESOLVE(name, ...) name = reinterpret_cast<decltype(name)>(dlsym(h, #name));

struct Libs {
    Libs() {
        void* h = dlopen(TESSARO_LIB_DIR "/libZtRender.so", RTLD_NOW | RTLD_LOCAL);
        if (h != nullptr) {
            ZT_ZTR_ENTRY_TABLE(RB_RESOLVE, RB_RESOLVE, RB_RESOLVE, RB_RESOLVE)
        }
        h = dlopen(TESSARO_LIB_DIR "/libLustrex.so", RTLD_NOW | RTLD_LOCAL);
        if (h != nullptr) {
            ZT_LX_ENTRY_TABLE(RB_RESOLVE, RB_RESOLVE, RB_RESOLVE, RB_RESOLVE)
        }
    }
    ZT_ZTR_ENTRY_TABLE(RB_POINTER, RB_POINTER, RB_POINTER, RB_POINTER)
    ZT_LX_ENTRY_TABLE(RB_POINTER, RB_POINTER, RB_POINTER, RB_POINTER)
};
Libs& L() {
    static Libs s_libs;
    return s_libs;
}

// The benchmark's own connection and a full-size window.
struct Screen {
    Display* pDisplay = nullptr;
    Window window = 0;
    Screen() {
        // A server busy with other clients may turn a connection away for a moment.
        for (int i = 0; i < 20 && pDisplay == nullptr; ++i) {
            if (i > 0)
                usleep(50 * 1000);
            pDisplay = XOpenDisplay(nullptr);
        }
        if (pDisplay == nullptr)
            return;
        window = XCreateSimpleWindow(pDisplay, DefaultRootWindow(pDisplay), 0, 0, kWidth, kHeight,
                                     0, 0, 0);
        XMapRaised(pDisplay, window);
        XSync(pDisplay, False);
    }
    ~Screen() {
        if (pDisplay != nullptr)
            XCloseDisplay(pDisplay);
    }
};

std::vector<uint8_t> Frame(uint32_t nBytesPerPixel) {
    std::vector<uint8_t> d(static_cast<size_t>(kWidth) * kHeight * nBytesPerPixel);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(i * 7 + i / 5000);
    return d;
}

void Rate(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void NoDraw(void*, uint32_t, uint32_t, uint64_t, uint32_t, uint32_t) {}
void NoDrawLx(void*, uint32_t, void*) {}

void BM_PlainShmPut(benchmark::State& state) {
    Screen s;
    if (s.pDisplay == nullptr || !XShmQueryExtension(s.pDisplay))
        return state.SkipWithError("no X server with MIT-SHM");
    int nScreen = DefaultScreen(s.pDisplay);
    XShmSegmentInfo shm{};
    XImage* pImage =
        XShmCreateImage(s.pDisplay, DefaultVisual(s.pDisplay, nScreen),
                        DefaultDepth(s.pDisplay, nScreen), ZPixmap, nullptr, &shm, kWidth, kHeight);
    shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(pImage->bytes_per_line) * kHeight,
                       IPC_CREAT | 0600);
    shm.shmaddr = pImage->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    XShmAttach(s.pDisplay, &shm);
    XSync(s.pDisplay, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    std::vector<uint8_t> rgb = Frame(3);
    uint32_t* p = reinterpret_cast<uint32_t*>(pImage->data);
    for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i)
        p[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    GC gc = XCreateGC(s.pDisplay, s.window, 0, nullptr);
    for (auto _ : state) {
        XShmPutImage(s.pDisplay, s.window, gc, pImage, 0, 0, 0, 0, kWidth, kHeight, False);
        XSync(s.pDisplay, False);
    }
    Rate(state);
    XShmDetach(s.pDisplay, &shm);
    shmdt(shm.shmaddr);
    pImage->data = nullptr;
    XDestroyImage(pImage);
    XFreeGC(s.pDisplay, gc);
}

// state.range(0): 3 Mono8, 1 RGB8 (the library's format values).
void BM_ZtRender(benchmark::State& state) {
    Screen s;
    Libs& l = L();
    if (s.pDisplay == nullptr || l.ZTR_CreateHandle == nullptr)
        return state.SkipWithError("no X server or library");
    const uint32_t nFormat = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> frame = Frame(nFormat == 3 ? 1 : 3);
    void* h = l.ZTR_CreateHandle();
    if (l.ZTR_Init(h, nFormat, 2, 1) != 1 || l.ZTR_AddSubPort(h, 0) != 1 ||
        l.ZTR_SetCallBack(h, 0, 0, &NoDraw, nullptr) != 1)
        return state.SkipWithError("ZTR set-up failed");
    for (auto _ : state) {
        if (l.ZTR_UpdateFrameData(h, frame.data(), kWidth, kHeight, 0) != 1 ||
            l.ZTR_Display(h, 0, reinterpret_cast<void*>(s.window)) != 1)
            return state.SkipWithError("ZTR display failed");
    }
    Rate(state);
    l.ZTR_DestroyHandle(h);
}

// state.range(0): 0x40000 Mono8, 0x2000 RGB8; render mode 1.
void BM_Lustrex(benchmark::State& state) {
    Screen s;
    Libs& l = L();
    if (s.pDisplay == nullptr || l.LX_CreateHandle == nullptr)
        return state.SkipWithError("no X server or library");
    const uint32_t nFormat = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> frame = Frame(nFormat == 0x40000 ? 1 : 3);
    void* h = l.LX_CreateHandle();
    if (l.LX_Init(h, nFormat, 1, 0) != 1 || l.LX_AddSubPort(h, 0, 0, 0) != 1 ||
        l.LX_SetCallBack(h, 0, 0, &NoDrawLx, nullptr) != 1)
        return state.SkipWithError("LX set-up failed");
    for (auto _ : state) {
        if (l.LX_UpdateFrameData(h, frame.data(), kWidth, kHeight, 0) != 1 ||
            l.LX_Display(h, 0, reinterpret_cast<void*>(s.window)) != 1)
            return state.SkipWithError("LX display failed");
    }
    Rate(state);
    l.LX_DestroyHandle(h);
}

}  // namespace

BENCHMARK(BM_PlainShmPut)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZtRender)
    ->Arg(3)
    ->Arg(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lustrex)
    ->Arg(0x40000)
    ->Arg(0x2000)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
