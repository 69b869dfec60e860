// Rotation, the 3 x 3 sharpen and recording of libPixmill.so against OpenCV's rotate and
// filter2D and libjpeg-turbo's encoder alone, single-threaded, at 1920 x 1080 in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Modules/LoadLibrary/PixmillRecords.h"

#ifdef PIXMILL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace nsTessaro;

namespace {

// Times rotation, sharpening and AVI recording through function pointers taken from libPixmill.so,
// next to OpenCV and TurboJPEG calls doing comparable work. Images come from one generator with a
// fixed seed, so the two sides of a comparison work on the same bytes. The library benchmarks pass
// parameter records to a single handle held by a function-local static. The argument 1 or 3 of the
// image benchmarks is the number of bytes per pixel.
constexpr uint32_t kW = 1920, kH = 1080;

struct Lib {
    using Call = uint32_t (*)(void*, void*);
    void* so = nullptr;
    void* h = nullptr;
    Call rotate = nullptr, sharpen = nullptr, setRecord = nullptr;
    uint32_t (*input)(void*, const void*, uint32_t) = nullptr;
    uint32_t (*stop)(void*) = nullptr;
    Lib() {
        so = dlopen(TESSARO_LIB_DIR "/libPixmill.so", RTLD_NOW | RTLD_LOCAL);
        if (!so)
            return;
        h = reinterpret_cast<void* (*)()>(dlsym(so, "ZT_MP_CreateHandle"))();
        rotate = reinterpret_cast<Call>(dlsym(so, "ZT_MP_Rotate"));
        sharpen = reinterpret_cast<Call>(dlsym(so, "ZT_MP_Sharpen"));
        setRecord = reinterpret_cast<Call>(dlsym(so, "ZT_MP_SetRecordParam"));
        input = reinterpret_cast<decltype(input)>(dlsym(so, "ZT_MP_InputData"));
        stop = reinterpret_cast<decltype(stop)>(dlsym(so, "ZT_MP_StopRecord"));
    }
};

Lib& L() {
    static Lib lib;
    return lib;
}

// The seed is fixed, so equal sizes give equal bytes. Rows are counted as kW bytes whatever the
// pixel size. For i = 9608 the column is 8 and the row 5, so the value is 1 + 1 plus noise of 0 to
// 15. Larger sums wrap at 256.
std::vector<uint8_t> Image(size_t n) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(3);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t((i % kW) / 8 + (i / kW) / 5 + rng() % 16);
    return v;
}

// Anything but 1 is taken as RGB8; the benchmarks pass 1 and 3.
uint32_t TypeOf(int bytes) {
    return bytes == 1 ? MP_PIXEL_Mono8 : MP_PIXEL_RGB8;
}

void BM_PixmillRotate90(benchmark::State& state) {
    const int bytes = int(state.range(0));
    const std::vector<uint8_t> src = Image(size_t(kW) * kH * bytes);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        // The record is filled anew for each call, so nothing a call may write into it reaches the
        // next.
        MP_ROTATE_PARAM p{};
        p.enPixelType = TypeOf(bytes), p.nWidth = kW, p.nHeight = kH, p.nSrcPitch = kW * bytes;
        // A rotated row holds kH pixels, so the destination pitch is 1080 bytes for Mono8 and 3240
        // for RGB8. Rows are tight on both sides, so the destination needs exactly as many bytes
        // as the source.
        p.pSrcData = src.data(), p.nSrcDataLen = uint32_t(src.size()), p.nDstPitch = kH * bytes;
        p.pDstData = dst.data(), p.nDstBufSize = uint32_t(dst.size()), p.nAngleOrFlip = 1;
        p.nRowAlign = 64;
        if (L().rotate(L().h, &p) != 0)
            state.SkipWithError("rotate failed");
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_PixmillRotate90)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_PixmillSharpen3x3(benchmark::State& state) {
    const int bytes = int(state.range(0));
    const std::vector<uint8_t> src = Image(size_t(kW) * kH * bytes);
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        MP_SHARPEN_PARAM p{};
        p.image = {kW,
                   kH,
                   src.data(),
                   uint32_t(src.size()),
                   TypeOf(bytes),
                   dst.data(),
                   uint32_t(dst.size()),
                   0};
        p.nAmount = 100, p.nRadius = 1, p.nThreshold = 0;
        if (L().sharpen(L().h, &p) != 0)
            state.SkipWithError("sharpen failed");
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_PixmillSharpen3x3)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

#ifdef PIXMILL_BENCH_OPENCV
void BM_OpenCvRotate90(benchmark::State& state) {
    // OpenCV would otherwise spread the work over several threads.
    cv::setNumThreads(1);
    const int bytes = int(state.range(0));
    std::vector<uint8_t> src = Image(size_t(kW) * kH * bytes);
    // The Mat is a header over src and copies nothing, so src has to outlive it.
    const cv::Mat in(int(kH), int(kW), bytes == 1 ? CV_8UC1 : CV_8UC3, src.data());
    // Rows and columns are swapped to match the rotated image. With size and type already right,
    // OpenCV reuses this memory instead of allocating in the loop.
    cv::Mat out(int(kW), int(kH), in.type());
    for (auto _ : state) {
        cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_OpenCvRotate90)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The same unsharp mask as a kernel: 1 + 8/9 at the centre, -1/9 around it.
void BM_OpenCvFilter2D3x3(benchmark::State& state) {
    cv::setNumThreads(1);
    const int bytes = int(state.range(0));
    std::vector<uint8_t> src = Image(size_t(kW) * kH * bytes);
    const cv::Mat in(int(kH), int(kW), bytes == 1 ? CV_8UC1 : CV_8UC3, src.data());
    cv::Mat out(in.size(), in.type());
    cv::Mat kernel(3, 3, CV_32F, cv::Scalar(-1.0f / 9.0f));
    // The weights add up to 1: 17/9 at the centre less eight times 1/9. Flat areas therefore keep
    // their brightness.
    kernel.at<float>(1, 1) = 1.0f + 8.0f / 9.0f;
    for (auto _ : state) {
        // Depth -1 keeps 8-bit output, anchor (-1,-1) means the kernel's centre, and edge pixels
        // are repeated outwards.
        cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_OpenCvFilter2D3x3)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
#endif

// The quality the library derives from this rate: 25 frames a second at 16384 kbit/s.
constexpr float kFps = 25.0f;
constexpr uint32_t kRate = 16384;
// 16384000 bits over 25 x 1920 x 1080 pixels a second is about 0.316 bits per pixel; 30 + 65 x
// 0.316 is about 50.5, cut to 50. From one bit per pixel upwards the result stays at 95.
int RecordQuality() {
    const double bpp = kRate * 1000.0 / (kFps * double(kW) * kH);
    return int(std::min(95.0, 30.0 + 65.0 * bpp));
}

void BM_PixmillRecordRgb8(benchmark::State& state) {
    const std::vector<uint8_t> frame = Image(size_t(kW) * kH * 3);
    // The process id keeps two benchmark processes running at once from writing the same file.
    const std::string path = "/tmp/pixmill_bench_" + std::to_string(getpid()) + ".avi";
    MP_RECORD_PARAM p{};
    p.enPixelType = MP_PIXEL_RGB8, p.nWidth = kW, p.nHeight = kH, p.fFrameRate = kFps;
    p.nBitRate = kRate, p.enRecordFmtType = MP_RECORD_AVI, p.pFilePath = path.c_str();
    // Recording is opened once, ahead of the loop, so the frames of a run go into one file and
    // opening it is not timed.
    if (L().setRecord(L().h, &p) != 0) {
        state.SkipWithError("cannot record");
        return;
    }
    for (auto _ : state)
        if (L().input(L().h, frame.data(), uint32_t(frame.size())) != 0)
            state.SkipWithError("frame refused");
    // Recording is stopped before its file is deleted.
    L().stop(L().h);
    std::remove(path.c_str());
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PixmillRecordRgb8)->Unit(benchmark::kMillisecond);

void BM_TurboJpegAloneRgb8(benchmark::State& state) {
    const std::vector<uint8_t> frame = Image(size_t(kW) * kH * 3);
    tjhandle tj = tjInitCompress();
    // Sized for the worst case of 4:4:4, which also covers the 4:2:0 stream made below, so
    // TJFLAG_NOREALLOC has room enough.
    std::vector<unsigned char> out(tjBufSize(int(kW), int(kH), TJSAMP_444));
    for (auto _ : state) {
        unsigned char* buf = out.data();
        // The encoder overwrites len with the compressed size, so both variables are set again for
        // each frame.
        unsigned long len = out.size();
        // The pitch of 0 tells TurboJPEG that rows are tightly packed, kW x 3 bytes here.
        tjCompress2(tj, frame.data(), int(kW), 0, int(kH), TJPF_RGB, &buf, &len, TJSAMP_420,
                    RecordQuality(), TJFLAG_NOREALLOC);
        benchmark::DoNotOptimize(len);
    }
    tjDestroy(tj);
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TurboJpegAloneRgb8)->Unit(benchmark::kMillisecond);

}  // namespace
