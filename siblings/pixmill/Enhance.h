// Contrast about mid-grey and the unsharp mask, on 8-bit interleaved images.
#pragma once

#include <cstdint>

namespace pixmill {

// out = 128 + (in - 128) * nFactor / 100, every byte; src and dst may be the same buffer.
void Contrast(const uint8_t* pSrc, uint8_t* pDst, uint64_t nBytes, uint32_t nFactor);

// out = in + (in - mean) * nAmount / 100 where |in - mean| > nThreshold; mean is the box mean
// of side 2 nRadius + 1 of the same channel, edges clamped. src and dst must not overlap.
void Sharpen(const uint8_t* pSrc, uint8_t* pDst, int64_t w, int64_t h, int nChannels,
             uint32_t nAmount, uint32_t nRadius, uint32_t nThreshold);

}  // namespace pixmill
