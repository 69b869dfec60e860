// Colour reconstruction of a Bayer image. Method values: 1 nearest neighbour (each 2x2 cell
// shares its samples), 2 bilinear, 3 gradient-directed green (Hamilton-Adams) with bilinear
// colour differences, 6 edge-aware: green weighted by inverse directional gradients and colour
// differences along the smoother diagonal. Any other value is bilinear.
#pragma once

#include <cstdint>

#include "Plane.h"
#include "PixelFormat.h"

namespace pixmill {

// Output: nChannels 3 or 4 samples per pixel (alpha is full scale), red first unless bBgr.
struct RgbTarget {
    uint8_t* pData;
    int64_t nStride;  // bytes between rows
    int nChannels;
    bool bBgr;
};

// raw holds the Bayer samples at the output depth with its border mirrored.
template <typename T>
void Demosaic(const Plane<T>& raw, BayerOrder order, uint32_t nMethod, uint32_t nThreads, const RgbTarget& out);

}  // namespace pixmill
