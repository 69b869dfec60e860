// Rotation by quarter turns and flipping of interleaved 8-bit images (1 or 3 bytes a pixel).
#pragma once

#include <cstdint>

namespace pixmill {

struct Interleaved {
    const uint8_t* pSrc;
    uint8_t* pDst;
    int64_t nWidth, nHeight;
    int nBytes;  // per pixel
};

// nQuarterTurns 1, 2 or 3, clockwise; the result is height x width for 1 and 3.
void Rotate(const Interleaved& img, int nQuarterTurns);
// bVertical: rows upside down; else each row mirrored.
void Flip(const Interleaved& img, bool bVertical);

}  // namespace pixmill
