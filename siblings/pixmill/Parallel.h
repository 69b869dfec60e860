// Runs a row job over [0, rows) split into contiguous bands, one std::thread per band beyond
// the first (which runs on the caller's thread). Bands are never shorter than a few rows, so
// small images stay on one thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace pixmill {

template <class Fn>
void RunRows(uint32_t nThreads, int64_t nRows, Fn&& fn) {
    constexpr int64_t kMinBand = 16;
    int64_t nBands = std::clamp<int64_t>(nThreads, 1, 64);
    nBands = std::max<int64_t>(1, std::min(nBands, nRows / kMinBand));
    if (nBands <= 1) {
        fn(int64_t(0), nRows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(nBands - 1));
    const int64_t band = (nRows + nBands - 1) / nBands;
    for (int64_t b = 1; b < nBands; ++b) {
        const int64_t y0 = b * band, y1 = std::min(nRows, y0 + band);
        if (y0 >= y1) break;
        workers.emplace_back([&fn, y0, y1] { fn(y0, y1); });
    }
    fn(int64_t(0), std::min(nRows, band));
    for (std::thread& t : workers) t.join();
}

}  // namespace pixmill
