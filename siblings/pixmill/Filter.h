// The Bayer filter switch: a 3x3 binomial smoothing of the colour channels of a demosaiced
// image (alpha untouched), edges clamped.
#pragma once

#include <cstdint>

#include "Parallel.h"

namespace pixmill {

template <typename T>
void SmoothRgb(uint8_t* pData, int64_t nStride, int64_t w, int64_t h, int nChannels,
               const Exec& exec);

}  // namespace pixmill
