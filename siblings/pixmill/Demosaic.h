// Colour reconstruction of a Bayer image. Method values: 1 nearest neighbour (each 2x2 cell
// shares its samples), 2 bilinear, 3 gradient-directed green (Hamilton-Adams) with bilinear
// colour differences, 6 edge-aware: green weighted by inverse directional gradients and colour
// differences along the smoother diagonal. Any other value is bilinear.
#pragma once

#include <cstdint>
#include <functional>

#include "Parallel.h"
#include "Plane.h"
#include "PixelFormat.h"

namespace pixmill {

// Output: nChannels 3 or 4 samples per pixel (alpha is full scale), red first unless bBgr.
struct RgbTarget {
    uint8_t* pData;
    int64_t nStride;  // bytes between rows
    int nChannels;
    bool bBgr;
    bool bStream = false;  // an output much larger than the cache: write around it
};

// The Bayer image as rows of samples at the output depth: fill(y, row) writes the nWidth
// samples of row y (0 <= y < nHeight); it is called from several threads at once.
template <typename T>
struct RawRows {
    int64_t nWidth, nHeight;
    std::function<void(int64_t, T*)> fill;
};

template <typename T>
void Demosaic(const RawRows<T>& raw, BayerOrder order, uint32_t nMethod, const Exec& exec,
              const RgbTarget& out);

}  // namespace pixmill
