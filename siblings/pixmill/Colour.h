// Colour parameters of a handle's Bayer conversion (and of one colour-correction call): a
// colour-correction matrix, a colour look-up table and a gamma curve, applied to 8-bit colour
// pixels in that order.
#pragma once

#include <cstdint>
#include <vector>

#include "Modules/LoadLibrary/PixmillRecords.h"

namespace pixmill {

struct ColourParams {
    bool bCcm = false;
    int32_t nMatrix[9] = {};
    int64_t nCcmScale = 1024;
    bool bClut = false;
    uint32_t nClutStep = 0;
    int64_t nClutScale = 1;
    std::vector<int32_t> clut;  // step^3 x 3, red fastest
    bool bCurve = false;
    uint8_t curve[256] = {};

    // Each answers ZT_E_INVALID_PARAM for a record it cannot take and changes nothing then.
    uint32_t SetCcm(uint32_t nEnable, const int32_t* pMatrix, uint32_t nScale);
    uint32_t SetClut(const nsTessaro::MP_CLUT_PARAM& p);
    // Gamma value kinds leave the curve off and give the value in *pValue (1 for off).
    uint32_t SetGamma(const nsTessaro::MP_GAMMA_PARAM& p, float* pValue);

    bool Any() const { return bCcm || bClut; }
    // Matrix, then table, on w pixels of nChannels bytes (red first unless bBgr); a fourth
    // channel is left as it is.
    void ApplyRow(uint8_t* p, int64_t w, int nChannels, bool bBgr) const;
};

}  // namespace pixmill
