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

#include "../XBench.h"
#include "Modules/LoadLibrary/LustrexEntries.h"
#include "Modules/LoadLibrary/ZtRenderEntries.h"

namespace {

using namespace xbench;

// The entry tables take both macros and apply them to one library function at a time. RB_POINTER
// declares a function pointer member that starts as null; RB_RESOLVE fills the member by looking
// up its own name in the library, and needs a handle called h in scope where it is expanded.
#define RB_POINTER(name, ret, params, ...) ret(*name) params = nullptr;
#define RB_RESOLVE(name, ...) name = reinterpret_cast<decltype(name)>(dlsym(h, #name));

struct Libs {
    // Member initialisers run before this body, so if a library does not load, its pointers stay
    // null and the benchmarks can test for that. Neither handle is closed, which keeps the
    // resolved pointers valid until the process ends.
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
    // Built on the first call, ahead of the timed loop, and shared by later runs.
    static Libs s_libs;
    return s_libs;
}

void NoDraw(void*, uint32_t, uint32_t, uint64_t, uint32_t, uint32_t) {}
void NoDrawLx(void*, uint32_t, void*) {}

// state.range(0): 3 Mono8, 1 RGB8 (the library's format values).
void BM_ZtRender(benchmark::State& state) {
    BenchWindow s;
    Libs& l = L();
    if (s.pDisplay == nullptr || l.ZTR_CreateHandle == nullptr)
        return state.SkipWithError("no X server or library");
    const uint32_t nFormat = static_cast<uint32_t>(state.range(0));
    // The format values run opposite to the bytes per pixel: 3 gives a one-byte frame, 1 a
    // three-byte frame.
    std::vector<uint8_t> frame = Frame(nFormat == 3 ? 1 : 3);
    void* h = l.ZTR_CreateHandle();
    if (l.ZTR_Init(h, nFormat, 2, 1) != 1 || l.ZTR_AddSubPort(h, 0) != 1 ||
        l.ZTR_SetCallBack(h, 0, 0, &NoDraw, nullptr) != 1)
        return state.SkipWithError("ZTR set-up failed");
    for (auto _ : state) {
        // Each pass uploads the same pixels and shows them, so both steps are timed. The window's
        // X id travels in the pointer argument as a number, not as an address.
        if (l.ZTR_UpdateFrameData(h, frame.data(), kWidth, kHeight, 0) != 1 ||
            l.ZTR_Display(h, 0, reinterpret_cast<void*>(s.window)) != 1)
            return state.SkipWithError("ZTR display failed");
    }
    Rate(state);
    // The window object s lives until the function returns, so the handle is destroyed before it.
    l.ZTR_DestroyHandle(h);
}

// state.range(0): 0x40000 Mono8, 0x2000 RGB8; render mode 1.
void BM_Lustrex(benchmark::State& state) {
    BenchWindow s;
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

// Wall time sets the length of a run, while the CPU column sums all threads of the process.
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
