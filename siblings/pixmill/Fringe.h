// Purple-fringe removal on RGB8 and BGR8 images.
#pragma once

#include <cstdint>

namespace pixmill {

// A pixel is purple when blue and red both exceed green by more than a sixteenth of the range;
// it lies at an edge when the grey values of its nKernel x nKernel window span more than
// nEdgeThreshold. Purple pixels at edges take their grey value in all three channels; every
// other pixel is copied. src and dst must not overlap.
void RemovePurpleFringes(const uint8_t* pSrc, uint8_t* pDst, int64_t w, int64_t h, bool bBgr,
                         uint32_t nKernel, uint32_t nEdgeThreshold);

}  // namespace pixmill
