/*
 * Checks and stores the colour settings of a Bayer conversion, and applies matrix and table to
 * rows of 8-bit pixels. Each setter validates its input before it writes a member, so a refused
 * record leaves the earlier setting in force. ApplyRow relies on those checks: it divides by the
 * scales and indexes the table without testing them again. The gamma curve is only stored here;
 * the conversion turns it into its own look-up.
 */
#include "Colour.h"

#include <algorithm>
#include <cmath>

#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

using namespace nsTessaro;

namespace {
constexpr uint32_t kMaxScale = 65536;
constexpr uint32_t kMaxStep = 65;

inline int Clamp8(int64_t v) {
    return int(std::clamp<int64_t>(v, 0, 255));
}
}  // namespace

uint32_t ColourParams::SetCcm(uint32_t nEnable, const int32_t* pMatrix, uint32_t nScale) {
    if (nEnable > 1 || (nEnable == 1 && (nScale == 0 || nScale > kMaxScale)))
        return ZT_E_INVALID_PARAM;
    // Turning the matrix off reads neither pMatrix nor nScale. When it is on, pMatrix must hold
    // nine values, row by row.
    bCcm = nEnable == 1;
    if (bCcm) {
        std::copy(pMatrix, pMatrix + 9, nMatrix);
        nCcmScale = nScale;
    }
    return ZT_OK;
}

uint32_t ColourParams::SetClut(const MP_CLUT_PARAM& p) {
    if (p.nEnable > 1)
        return ZT_E_INVALID_PARAM;
    if (p.nEnable == 0) {
        bClut = false;
        clut.clear();
        return ZT_OK;
    }
    // Computed in 64 bits ahead of the checks, but used only once nStep has passed, when it is at
    // most 65 * 65 * 65 * 3 = 823875 entries.
    const uint64_t n = uint64_t(p.nStep) * p.nStep * p.nStep * 3;
    if (p.nStep < 2 || p.nStep > kMaxStep || p.nScale == 0 || p.nScale > kMaxScale || !p.pTable ||
        p.nTableLen != n * sizeof(int32_t))
        return ZT_E_INVALID_PARAM;
    clut.assign(p.pTable, p.pTable + n);
    nClutStep = p.nStep;
    nClutScale = p.nScale;
    bClut = true;
    return ZT_OK;
}

uint32_t ColourParams::SetGamma(const MP_GAMMA_PARAM& p, float* pValue) {
    switch (p.nGammaType) {
        case MP_GAMMA_OFF:
            bCurve = false;
            *pValue = 1.0f;
            return ZT_OK;
        case MP_GAMMA_VALUE:
            // Comparisons with NaN are false, so the range tests alone would let it through.
            if (!std::isfinite(p.fGammaValue) || p.fGammaValue < 0.1f || p.fGammaValue > 10.0f)
                return ZT_E_INVALID_PARAM;
            bCurve = false;
            *pValue = p.fGammaValue;
            return ZT_OK;
        case MP_GAMMA_CURVE:
            if (!p.pCurve || p.nCurveLen != 256)
                return ZT_E_INVALID_PARAM;
            std::copy(p.pCurve, p.pCurve + 256, curve);
            bCurve = true;
            *pValue = 1.0f;
            return ZT_OK;
        default:
            return ZT_E_INVALID_PARAM;
    }
}

void ColourParams::ApplyRow(uint8_t* p, int64_t w, int nChannels, bool bBgr) const {
    const int ir = bBgr ? 2 : 0, ib = bBgr ? 0 : 2;
    const int64_t half = nCcmScale / 2;
    const int64_t cells = int64_t(nClutStep) - 1;
    for (int64_t x = 0; x < w; ++x, p += nChannels) {
        int c[3] = {p[ir], p[1], p[ib]};
        if (bCcm) {
            int o[3];
            for (int k = 0; k < 3; ++k) {
                const int64_t s = int64_t(nMatrix[3 * k]) * c[0] +
                                  int64_t(nMatrix[3 * k + 1]) * c[1] +
                                  int64_t(nMatrix[3 * k + 2]) * c[2];
                // Rounds half away from zero, then clamps: with scale 1024 a sum of 1536 (1.5)
                // gives (1536 + 512) / 1024 = 2.
                o[k] = Clamp8(s >= 0 ? (s + half) / nCcmScale : -((-s + half) / nCcmScale));
            }
            c[0] = o[0], c[1] = o[1], c[2] = o[2];
        }
        if (bClut) {
            // Trilinear between the eight nodes around the colour.
            int64_t i0[3];
            double f[3];
            for (int k = 0; k < 3; ++k) {
                const double pos = c[k] * double(cells) / 255.0;
                // The top value stays in the last cell so that node i0 + 1 exists: with 17 steps,
                // 255 gives pos 16, cell 15 and fraction 1.
                i0[k] = std::min<int64_t>(int64_t(pos), cells - 1);
                f[k] = pos - double(i0[k]);
            }
            double o[3] = {0, 0, 0};
            for (int corner = 0; corner < 8; ++corner) {
                const int dr = corner & 1, dg = (corner >> 1) & 1, db = corner >> 2;
                const double wgt =
                    (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
                const int64_t idx =
                    (((i0[2] + db) * nClutStep + (i0[1] + dg)) * nClutStep + (i0[0] + dr)) * 3;
                for (int k = 0; k < 3; ++k)
                    o[k] += wgt * clut[size_t(idx + k)];
            }
            for (int k = 0; k < 3; ++k)
                c[k] = Clamp8(std::llround(o[k] / double(nClutScale)));
        }
        p[ir] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[ib] = uint8_t(c[2]);
    }
}

}  // namespace pixmill
