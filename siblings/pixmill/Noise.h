// Noise estimation and edge-keeping denoising on planes of 8-bit samples.
#pragma once

#include <cstdint>

#include "PlaneView.h"

namespace pixmill {

// Standard deviation of the plane's noise (the Laplacian-difference estimator), from the
// inner samples whose Sobel gradient |gx| + |gy| is at most nThreshold (0: all of them).
// A plane under 3 x 3 samples, or one with no sample left, has noise 0.
double EstimateNoise(const PlaneView& p, uint32_t nThreshold);

// Each sample moves nStrength percent of the way to the mean of the samples of its 5 x 5
// neighbourhood that differ from it by at most 2.5 fSigma; then, when nSharpen is not 0, a
// 3 x 3 unsharp mask of nSharpen percent. Writes p.pDst, which must not overlap p.pSrc.
void Denoise(const PlaneView& p, double fSigma, uint32_t nStrength, uint32_t nSharpen);

}  // namespace pixmill
