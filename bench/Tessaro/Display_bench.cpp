// Frames shown per second and CPU per frame (the process's, all its threads) for
// 1920x1080 Mono8 and RGB8 through ZT_TS_DisplayOneFrameEx in each render mode, against a plain
// XShmPutImage of the same RGB pixels already in the server's format, in the same run. The
// handle is the simulated GigE camera's (its channel's display). Needs an X server and the
// GVCP port of 127.0.0.1, e.g.
//   unshare -rn bash -c 'ip link set lo up && . scripts/xvfb-env &&
//   build/release/out/Display_bench'
#include <Tessaro/Tessaro.h>
#include <ZtSimGigECamera.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../XBench.h"

namespace {

using namespace xbench;

constexpr uint32_t kPixelMono8 = 0x01080001, kPixelRGB8 = 0x02180014;

// The library started once, with the simulated camera opened: its handle shows the frames.
struct Camera {
    void* hSim = nullptr;
    void* h = nullptr;
    Camera() {
        setenv("ZTSIM_GEV_DISCOVERY_INTERFACES", "127.0.0.1", 1);
        if (ZTSIM_StartGigECamera("DISPBENCH", nullptr, &hSim) != ZT_OK ||
            ZT_TS_Initialize() != ZT_OK)
            return;
        for (int nRound = 0; nRound < 3 && h == nullptr; ++nRound) {
            ZT_TS_DEVICE_INFO_LIST list;
            std::memset(&list, 0, sizeof(list));
            if (ZT_TS_EnumDevices(ZT_TLAYER_GIGE, &list) != ZT_OK)
                continue;
            for (uint32_t i = 0; i < list.nDeviceNum && h == nullptr; ++i) {
                const ZT_TS_DEVICE_INFO* p = list.pDeviceInfo[i];
                if (p != nullptr &&
                    std::strncmp(
                        reinterpret_cast<const char*>(p->SpecialInfo.stGigEInfo.chSerialNumber),
                        "DISPBENCH", 16) == 0 &&
                    ZT_TS_CreateHandle(&h, p) == ZT_OK &&
                    ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0) != ZT_OK) {
                    ZT_TS_DestroyHandle(h);
                    h = nullptr;
                }
            }
        }
    }
};
Camera& Cam() {
    static Camera s_camera;
    return s_camera;
}

// state.range(0): pixel format; state.range(1): API render mode (0 the X image renderer, 1 and
// 2 the GL renderer).
void BM_DisplayOneFrameEx(benchmark::State& state) {
    BenchWindow s;
    Camera& cam = Cam();
    if (s.pDisplay == nullptr || cam.h == nullptr)
        return state.SkipWithError("no X server or no camera");
    const uint32_t nPixelType = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> frame = Frame(nPixelType == kPixelMono8 ? 1 : 3);
    ZT_TS_DISPLAY_FRAME_INFO_EX info{};
    info.nWidth = kWidth;
    info.nHeight = kHeight;
    info.enPixelType = nPixelType;
    info.pData = frame.data();
    info.nDataLen = static_cast<uint32_t>(frame.size());
    info.enRenderMode = static_cast<uint32_t>(state.range(1));
    if (ZT_TS_DisplayOneFrameEx(cam.h, s.Handle(), &info) != ZT_OK)  // the renderer set up
        return state.SkipWithError("display failed");
    for (auto _ : state) {
        if (ZT_TS_DisplayOneFrameEx(cam.h, s.Handle(), &info) != ZT_OK)
            return state.SkipWithError("display failed");
    }
    Rate(state);
}

}  // namespace

BENCHMARK(BM_PlainShmPut)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayOneFrameEx)
    ->ArgNames({"format", "mode"})
    ->ArgsProduct({{kPixelMono8, kPixelRGB8}, {0, 1, 2}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
