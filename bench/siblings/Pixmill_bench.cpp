// Conversion and save speed of libPixmill.so against memcpy, OpenCV's cvtColor and the
// encoders called directly, on the same images in the same run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Modules/LoadLibrary/PixmillRecords.h"

#ifdef PIXMILL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace nsTessaro;

namespace {

using PfnCreate = void* (*)();
using PfnCall = uint32_t (*)(void*, void*);
using PfnThreads = uint32_t (*)(void*, uint32_t);

// Holds the one library handle that the conversion and save benchmarks share. The number of
// threads is set through this handle, so a benchmark that changes it affects those that follow. A
// null h means the library did not load, and the benchmarks test it before using the pointers.
struct Lib {
    void* so = nullptr;
    void* h = nullptr;
    PfnCall convertEx = nullptr, saveEx = nullptr, saveFile = nullptr;
    PfnThreads threads = nullptr;
    Lib() {
        so = dlopen(TESSARO_LIB_DIR "/libPixmill.so", RTLD_NOW | RTLD_LOCAL);
        if (!so)
            return;
        h = reinterpret_cast<PfnCreate>(dlsym(so, "ZT_MP_CreateHandle"))();
        convertEx = reinterpret_cast<PfnCall>(dlsym(so, "ZT_MP_ConvertPixelTypeEx"));
        saveEx = reinterpret_cast<PfnCall>(dlsym(so, "ZT_MP_SaveImageEx"));
        saveFile = reinterpret_cast<PfnCall>(dlsym(so, "ZT_MP_SaveImageToFileEx2"));
        threads = reinterpret_cast<PfnThreads>(dlsym(so, "ZT_MP_SetBayerThreadNum"));
    }
};

Lib& L() {
    static Lib lib;
    return lib;
}

// hardware_concurrency may return 0, which becomes 2, so this case always differs from the
// single-threaded one. A machine with 16 threads gives 8.
uint32_t ManyThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// A smooth pattern with noise, so that encoders see something like a camera image.
std::vector<uint8_t> Image(size_t n, uint32_t w) {
    std::vector<uint8_t> v(n);
    // The fixed seed gives the same image to the library and to what it is compared with.
    std::mt19937 rng(7);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(((i % w) / 8 + (i / w) / 8) + (rng() & 15));
    return v;
}

// Shared body of the library's conversions. Arguments 0 to 2 are width, height and thread count,
// in the order Sizes registers them. The source type must take one byte per pixel, as the input
// buffer is w x h bytes.
void Convert(benchmark::State& state, uint32_t src, uint32_t method) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1)),
                   t = uint32_t(state.range(2));
    Lib& lib = L();
    if (!lib.h)
        return state.SkipWithError("libPixmill.so not loaded");
    lib.threads(lib.h, t);
    std::vector<uint8_t> in = Image(size_t(w) * h, w), out(size_t(w) * h * 3);
    MP_PIXEL_CONVERT_PARAM_EX p{};
    // The record points into both vectors, which are not resized after this.
    p.nWidth = w, p.nHeight = h, p.enSrcPixelType = src, p.pSrcData = in.data(),
    p.nSrcDataLen = uint32_t(in.size());
    p.enDstPixelType = MP_PIXEL_RGB8, p.pDstBuffer = out.data(),
    p.nDstBufferSize = uint32_t(out.size());
    p.nMethodValue = method;
    for (auto _ : state) {
        if (lib.convertEx(lib.h, &p) != 0)
            return state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts one byte read and three written per pixel: 1920 x 1080 gives 8294400 bytes per
    // iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w) * h * 4);
    // The save benchmarks use the same handle, so the thread count goes back to 1 for them.
    lib.threads(lib.h, 1);
}

void BM_Memcpy(benchmark::State& state) {
    // Three bytes per pixel, the size of the RGB8 images the conversions write: 6220800 bytes at
    // 1920 x 1080.
    const size_t n = size_t(state.range(0)) * state.range(1) * 3;
    std::vector<uint8_t> a = Image(n, 64), b(n);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n) * 2);  // read + written
}

void BM_Mono8ToRGB8(benchmark::State& state) {
    Convert(state, MP_PIXEL_Mono8, MP_METHOD_BILINEAR);
}
void BM_BayerRG8ToRGB8(benchmark::State& state) {
    // Argument 3 exists only when Sizes is called with withMethod set, as the registration below
    // does.
    Convert(state, MP_PIXEL_BayerRG8, uint32_t(state.range(3)));
}

#ifdef PIXMILL_BENCH_OPENCV
void OpenCv(benchmark::State& state, int code) {
    const int w = int(state.range(0)), h = int(state.range(1));
    // Uses the same thread count argument as the library's runs, so rows with equal arguments can
    // be compared.
    cv::setNumThreads(int(state.range(2)));
    std::vector<uint8_t> in = Image(size_t(w) * h, uint32_t(w));
    // The source Mat is a header over the vector. The destination is allocated up front in the
    // size and type the conversion yields, so the loop does not allocate it.
    cv::Mat src(h, w, CV_8UC1, in.data()), dst(h, w, CV_8UC3);
    for (auto _ : state) {
        cv::cvtColor(src, dst, code);
        benchmark::DoNotOptimize(dst.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w) * h * 4);
}
void BM_OpenCV_Gray2RGB(benchmark::State& state) {
    OpenCv(state, cv::COLOR_GRAY2RGB);
}
// OpenCV names Bayer patterns by the second row: its BG pattern is the RG one here.
void BM_OpenCV_BayerRG2RGB(benchmark::State& state) {
    OpenCv(state, cv::COLOR_BayerBG2RGB);
}
#endif

// Registers two image sizes with two thread counts, four argument sets; with methods each is
// repeated for four method values, which makes sixteen.
void Sizes(benchmark::internal::Benchmark* b, bool withMethod) {
    for (auto [w, h] : {std::pair{1920, 1080}, std::pair{4096, 3000}})
        for (int t : {1, int(ManyThreads())}) {
            if (!withMethod)
                b->Args({w, h, t});
            else
                for (int m : {1, 2, 3, 6})
                    b->Args({w, h, t, m});
        }
    // Wall time is used because the CPU time of the calling thread would miss what worker threads
    // do.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Memcpy)->Args({1920, 1080})->Args({4096, 3000})->Unit(benchmark::kMillisecond);
// Apply passes just the benchmark, so the lambda supplies the second argument of Sizes.
BENCHMARK(BM_Mono8ToRGB8)->Apply([](auto* b) { Sizes(b, false); });
BENCHMARK(BM_BayerRG8ToRGB8)->Apply([](auto* b) { Sizes(b, true); });
#ifdef PIXMILL_BENCH_OPENCV
BENCHMARK(BM_OpenCV_Gray2RGB)->Apply([](auto* b) { Sizes(b, false); });
BENCHMARK(BM_OpenCV_BayerRG2RGB)->Apply([](auto* b) { Sizes(b, false); });
#endif

// Saves: the library's against the encoder called directly on the same RGB8 image.
constexpr uint32_t kSaveW = 1920, kSaveH = 1080;
const std::vector<uint8_t>& SaveImage() {
    // Built once on first use. The row length is given in bytes, three per pixel, so the pattern
    // lines up with the image's rows.
    static const std::vector<uint8_t> img = Image(size_t(kSaveW) * kSaveH * 3, kSaveW * 3);
    return img;
}
std::string TempPath(const char* name) {
    // An empty TMPDIR counts as unset, and /tmp is used instead.
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name;
}

void BM_SavePng_Pixmill(benchmark::State& state) {
    Lib& lib = L();
    if (!lib.h)
        return state.SkipWithError("libPixmill.so not loaded");
    const std::string path = TempPath("pixmill_bench.png");
    // The record is filled once, before the loop; each iteration saves the same image to the same
    // path.
    MP_SAVE_IMAGE_TO_FILE_PARAM_EX2 p{};
    p.nWidth = kSaveW, p.nHeight = kSaveH, p.enPixelType = MP_PIXEL_RGB8,
    p.pData = SaveImage().data();
    p.nDataLen = uint32_t(SaveImage().size()), p.enImageType = MP_FILE_PNG,
    p.pImagePath = path.c_str();
    p.nJpgQuality = 90, p.nMethodValue = MP_METHOD_BILINEAR;
    for (auto _ : state)
        if (lib.saveFile(lib.h, &p) != 0)
            return state.SkipWithError("save failed");
    std::remove(path.c_str());
}

void BM_SavePng_Libpng(benchmark::State& state) {
    const std::string path = TempPath("libpng_bench.png");
    for (auto _ : state) {
        // Opening and closing the file are part of each iteration, because the library's save to a
        // path has to do both as well.
        FILE* f = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, kSaveW, kSaveH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Rows are tight, so row y starts at y x 5760 bytes. libpng takes a pointer to non-const
        // in older interfaces but does not modify the row, hence the cast.
        for (uint32_t y = 0; y < kSaveH; ++y)
            png_write_row(png, const_cast<png_bytep>(SaveImage().data() + size_t(y) * kSaveW * 3));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    std::remove(path.c_str());
}

void BM_SaveJpeg_Pixmill(benchmark::State& state) {
    Lib& lib = L();
    if (!lib.h)
        return state.SkipWithError("libPixmill.so not loaded");
    // The output buffer has the size of the uncompressed image, 6220800 bytes, and is reused by
    // each iteration.
    std::vector<uint8_t> out(SaveImage().size());
    MP_SAVE_IMAGE_PARAM_EX p{};
    p.nWidth = kSaveW, p.nHeight = kSaveH, p.enPixelType = MP_PIXEL_RGB8,
    p.pData = SaveImage().data();
    p.nDataLen = uint32_t(SaveImage().size()), p.enImageType = MP_IMAGE_JPEG,
    p.pImageBuffer = out.data();
    p.nBufferSize = uint32_t(out.size()), p.nJpgQuality = 90, p.nMethodValue = MP_METHOD_BILINEAR;
    for (auto _ : state)
        if (lib.saveEx(lib.h, &p) != 0)
            return state.SkipWithError("save failed");
}

void BM_SaveJpeg_TurboJpeg(benchmark::State& state) {
    tjhandle tj = tjInitCompress();
    std::vector<uint8_t> out(SaveImage().size());
    for (auto _ : state) {
        // A null buffer with flags 0 lets TurboJPEG allocate the output itself, so each iteration
        // has to release it with tjFree.
        unsigned char* buf = nullptr;
        unsigned long len = 0;
        tjCompress2(tj, SaveImage().data(), kSaveW, kSaveW * 3, kSaveH, TJPF_RGB, &buf, &len,
                    TJSAMP_420, 90, 0);
        // Copies the stream into a buffer of the caller's, where the library's save also delivers
        // its result. The length is capped at the buffer's size.
        std::memcpy(out.data(), buf, std::min<size_t>(len, out.size()));
        tjFree(buf);
    }
    tjDestroy(tj);
}

BENCHMARK(BM_SavePng_Pixmill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePng_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveJpeg_Pixmill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveJpeg_TurboJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
