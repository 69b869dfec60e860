// Vector forms of the two hottest row loops, for processors with SSSE3 (chosen at run time;
// other processors and the row tails take the scalar loops, which compute the same values).
#pragma once

#include <cstdint>

namespace pixmill::simd {

bool Available();

// bStream asks for stores that bypass the cache (for outputs much larger than it); they are
// used where the output row is 16-byte aligned.

// Grey to three equal channels; returns how many pixels it did (a multiple of 16).
int64_t MonoToRgb8(const uint8_t* src, uint8_t* dst, int64_t n, bool bStream);

// Bilinear Bayer row, 8-bit, from the rows above (u), at (c) and below (d), whose borders are
// readable. nChannels 3 or 4; nIndex the output channel of the row's red or blue; bNFirst when
// that colour sits at even columns. Returns the pixels done (a multiple of 16).
int64_t BilinearRow8(const uint8_t* u, const uint8_t* c, const uint8_t* d, int64_t w, uint8_t* out,
                     int nChannels, int nIndex, bool bNFirst, bool bStream);
// The same for nearest neighbour (the samples of each pixel's 2x2 cell).
int64_t NearestRow8(const uint8_t* c, const uint8_t* d, int64_t w, uint8_t* out, int nChannels,
                    int nIndex, bool bNFirst, bool bStream);

}  // namespace pixmill::simd
