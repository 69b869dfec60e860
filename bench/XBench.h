// What the display benchmarks share: their own X connection and full-size window, a test
// frame, the frame-rate counter, and the plain XShmPutImage of the same RGB pixels that the
// renderers are measured against in the same run.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace xbench {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

// The benchmark's own connection and a full-size window.
struct BenchWindow {
    void* Handle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }
    Display* pDisplay = nullptr;
    Window window = 0;
    BenchWindow() {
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
    ~BenchWindow() {
        if (pDisplay != nullptr)
            XCloseDisplay(pDisplay);
    }
};

inline std::vector<uint8_t> Frame(uint32_t nBytesPerPixel) {
    std::vector<uint8_t> d(static_cast<size_t>(kWidth) * kHeight * nBytesPerPixel);
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = static_cast<uint8_t>(i * 7 + i / 5000);
    return d;
}

inline void Rate(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The plain put the renderers are measured against: the frame already in the server's format.
inline void BM_PlainShmPut(benchmark::State& state) {
    BenchWindow s;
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

}  // namespace xbench
