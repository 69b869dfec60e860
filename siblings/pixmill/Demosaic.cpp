/*
 * Rebuilds full colour from a Bayer mosaic, by one of four methods, at 8 or 16 bits. Nearest and
 * bilinear need three raw rows at a time and run from a small ring per band; the gradient and
 * edge-aware methods first build a full green plane and then interpolate colour differences
 * against it. Both routes end in EmitRow, which works out the row's colour layout and picks a loop
 * compiled for it. Rows carry mirrored borders, so the pixel code reads past the edges without
 * testing for them.
 */
#include "Demosaic.h"

#include <array>
#include <cstdlib>
#include <limits>
#include <memory>

#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Parallel.h"
#include "Simd.h"

namespace pixmill {

namespace {

// The first two use raw samples only. The last two also need the green plane and differ in how
// they estimate green and choose diagonals.
enum class Kind { Nearest, Bilinear, Gradient, EdgeAware };

// Filter colour (0 red, 1 green, 2 blue) of [order][row parity][column parity].
constexpr uint8_t kCell[4][2][2] = {
    {{0, 1}, {1, 2}}, {{1, 2}, {0, 1}}, {{1, 0}, {2, 1}}, {{2, 1}, {1, 0}}};

// Row pointers address column 0, and negative columns reach into the border. The three-row methods
// leave r[0], r[4] and g null, so they may use only r[1] to r[3].
template <typename T>
struct Rows {
    const T* r[5];  // raw rows y-2 .. y+2
    const T* g[3];  // green rows y-1 .. y+1 (colour-difference methods)
};

template <typename T>
inline T Clamp(int v) {
    constexpr int kMax = std::numeric_limits<T>::max();
    return static_cast<T>(v < 0 ? 0 : (v > kMax ? kMax : v));
}

template <typename T>
inline T Avg(T a, T b) {
    // Rounds halves up: 3 and 4 give 4. The sum is unsigned and wider than T, so it cannot
    // overflow.
    return T((unsigned(a) + b + 1) >> 1);
}

// Values at a pixel whose own sample is the row's red or blue (n); g green, o the other.
template <typename T, Kind K, bool NFIRST>
inline void AtN(const Rows<T>& R, int64_t x, T& n, T& g, T& o) {
    const T *u = R.r[1], *c = R.r[2], *d = R.r[3];
    n = c[x];
    if constexpr (K == Kind::Nearest) {
        // Takes green and the other colour from the column partner in the same pair. AtG uses the
        // same samples, so both pixels of a pair get the same red and blue.
        constexpr int s = NFIRST ? 1 : -1;
        g = c[x + s];
        o = d[x + s];
    } else if constexpr (K == Kind::Bilinear) {
        // Pairwise rounded means, as the vector form computes them.
        g = Avg(Avg(c[x - 1], c[x + 1]), Avg(u[x], d[x]));
        // Rounding twice can differ from one mean of four: 0, 1, 0, 0 gives Avg(1, 0) = 1, where a
        // single rounded mean would give 0. The order of the pairs therefore matters.
        o = Avg(Avg(u[x - 1], u[x + 1]), Avg(d[x - 1], d[x + 1]));
    } else {
        const T *gu = R.g[0], *gc = R.g[1], *gd = R.g[2];
        g = gc[x];
        // The other colour lies on the four diagonals. Its distance from green changes more slowly
        // than the colour itself, so the mean distance is added to the green here: distances 20,
        // 20, 24, 24 give 22, and green 100 gives 122.
        const int d1 = int(u[x - 1]) - gu[x - 1], d2 = int(u[x + 1]) - gu[x + 1];
        const int d3 = int(d[x - 1]) - gd[x - 1], d4 = int(d[x + 1]) - gd[x + 1];
        int diff = (d1 + d2 + d3 + d4) >> 2;
        if constexpr (K == Kind::EdgeAware) {
            const int gA = std::abs(int(u[x - 1]) - d[x + 1]),
                      gB = std::abs(int(u[x + 1]) - d[x - 1]);
            // Uses only the diagonal whose two ends differ less, so as not to average across an
            // edge. On a tie the mean of all four stays.
            if (gA < gB)
                diff = (d1 + d4) >> 1;
            else if (gB < gA)
                diff = (d2 + d3) >> 1;
        }
        o = Clamp<T>(int(g) + diff);
    }
}

// Values at a green pixel: n the row's red or blue, o the other.
template <typename T, Kind K, bool NFIRST>
inline void AtG(const Rows<T>& R, int64_t x, T& n, T& g, T& o) {
    const T *u = R.r[1], *c = R.r[2], *d = R.r[3];
    g = c[x];
    if constexpr (K == Kind::Nearest) {
        // NFIRST puts green in the odd column, so the partner is to the left, otherwise to the
        // right.
        n = c[x + (NFIRST ? -1 : 1)];
        o = d[x];
    } else if constexpr (K == Kind::Bilinear) {
        n = Avg(c[x - 1], c[x + 1]);
        o = Avg(u[x], d[x]);
    } else {
        const T *gu = R.g[0], *gc = R.g[1], *gd = R.g[2];
        // At a green pixel the row's colour lies left and right and the other one above and below,
        // so each difference is a mean of two.
        const int dn = ((int(c[x - 1]) - gc[x - 1]) + (int(c[x + 1]) - gc[x + 1])) >> 1;
        const int dv = ((int(u[x]) - gu[x]) + (int(d[x]) - gd[x])) >> 1;
        n = Clamp<T>(int(g) + dn);
        o = Clamp<T>(int(g) + dv);
    }
}

template <typename T, int C, int NI, bool NFIRST, Kind K>
void OutputRow(const Rows<T>& R, int64_t x, int64_t w, T* out) {
    // Green is written at index 1, so the other colour takes whichever of 0 and 2 NI leaves free.
    constexpr int OI = 2 - NI;
    constexpr T kFull = std::numeric_limits<T>::max();
    // Columns go in pairs so that the choice between AtN and AtG is made at compile time. This
    // holds only if x starts at an even column.
    for (; x + 1 < w; x += 2) {
        T n0, g0, o0, n1, g1, o1;
        if constexpr (NFIRST) {
            AtN<T, K, NFIRST>(R, x, n0, g0, o0);
            AtG<T, K, NFIRST>(R, x + 1, n1, g1, o1);
        } else {
            AtG<T, K, NFIRST>(R, x, n0, g0, o0);
            AtN<T, K, NFIRST>(R, x + 1, n1, g1, o1);
        }
        T* p = out + x * C;
        p[NI] = n0, p[1] = g0, p[OI] = o0;
        p[C + NI] = n1, p[C + 1] = g1, p[C + OI] = o1;
        if constexpr (C == 4)
            p[3] = kFull, p[7] = kFull;
    }
    // An odd width leaves one pixel, of the kind that starts a pair. Its right neighbour is column
    // w, in the border.
    if (x < w) {
        T n, g, o;
        if constexpr (NFIRST)
            AtN<T, K, NFIRST>(R, x, n, g, o);
        else
            AtG<T, K, NFIRST>(R, x, n, g, o);
        T* p = out + x * C;
        p[NI] = n, p[1] = g, p[OI] = o;
        if constexpr (C == 4)
            p[3] = kFull;
    }
}

template <typename T, Kind K>
void OutputRowAny(const Rows<T>& R, int64_t w, T* out, int nChannels, int nIndex, bool bNFirst,
                  bool bStream) {
    int64_t x = 0;
    // The vector code returns the column it stopped at, and the scalar loop goes on from there.
    // Other methods and 16-bit samples start at column 0.
    if constexpr (K == Kind::Bilinear && sizeof(T) == 1)
        if (simd::Available())
            x = simd::BilinearRow8(R.r[1], R.r[2], R.r[3], w, out, nChannels, nIndex, bNFirst,
                                   bStream);
    if constexpr (K == Kind::Nearest && sizeof(T) == 1)
        if (simd::Available())
            x = simd::NearestRow8(R.r[2], R.r[3], w, out, nChannels, nIndex, bNFirst, bStream);
    // Packs the three run-time choices into one number: four channels, index 2 and green first
    // give 4 + 2 + 0 = 6. nIndex must be 0 or 2.
    const int sel = (nChannels == 4 ? 4 : 0) | (nIndex == 2 ? 2 : 0) | (bNFirst ? 1 : 0);
    switch (sel) {
        case 0:
            return OutputRow<T, 3, 0, false, K>(R, x, w, out);
        case 1:
            return OutputRow<T, 3, 0, true, K>(R, x, w, out);
        case 2:
            return OutputRow<T, 3, 2, false, K>(R, x, w, out);
        case 3:
            return OutputRow<T, 3, 2, true, K>(R, x, w, out);
        case 4:
            return OutputRow<T, 4, 0, false, K>(R, x, w, out);
        case 5:
            return OutputRow<T, 4, 0, true, K>(R, x, w, out);
        case 6:
            return OutputRow<T, 4, 2, false, K>(R, x, w, out);
        default:
            return OutputRow<T, 4, 2, true, K>(R, x, w, out);
    }
}

// 1 / (1 + g) for a gradient g; a table for 8-bit samples, whose gradients stay below 512.
template <typename T>
inline float InverseWeight(int g) {
    if constexpr (sizeof(T) == 1) {
        // Built on first use; initialisation of a local static is thread-safe, so bands may arrive
        // here together. A gradient is the sum of two differences of at most 255 each, so 510 is
        // the highest index.
        static const auto table = [] {
            std::array<float, 512> t{};
            for (int i = 0; i < 512; ++i)
                t[size_t(i)] = 1.0f / (1.0f + float(i));
            return t;
        }();
        return table[size_t(g)];
    } else {
        return 1.0f / (1.0f + float(g));
    }
}

// Green at a red or blue sample, from the five-sample cross around it.
template <typename T, Kind K>
inline T GreenAt(const T* const* r, int64_t x) {
    const T *uu = r[0], *u = r[1], *c = r[2], *d = r[3], *dd = r[4];
    const int cc = c[x];
    if constexpr (K == Kind::Gradient) {
        // The second difference of the pixel's own colour corrects the green mean. With greens 100
        // and 104, own sample 60 and 58 at both sides two columns away, lapH is 4, dh is 4 + 4 = 8
        // and gh is (408 + 4) >> 2 = 103.
        const int lapH = 2 * cc - c[x - 2] - c[x + 2], lapV = 2 * cc - uu[x] - dd[x];
        const int dh = std::abs(int(c[x - 1]) - c[x + 1]) + std::abs(lapH);
        const int dv = std::abs(int(u[x]) - d[x]) + std::abs(lapV);
        const int gh = ((int(c[x - 1]) + c[x + 1]) * 2 + lapH) >> 2;
        const int gv = ((int(u[x]) + d[x]) * 2 + lapV) >> 2;
        // The direction with the smaller gradient wins, and equal gradients take the mean of both.
        return Clamp<T>(dh < dv ? gh : (dv < dh ? gv : (gh + gv) >> 1));
    } else {
        // Each direction's estimate weighted by the inverse of its gradient.
        const float e[4] = {c[x + 1] + (cc - c[x + 2]) * 0.5f, c[x - 1] + (cc - c[x - 2]) * 0.5f,
                            u[x] + (cc - uu[x]) * 0.5f, d[x] + (cc - dd[x]) * 0.5f};
        const int gr[4] = {std::abs(int(c[x + 1]) - c[x - 1]) + std::abs(cc - c[x + 2]),
                           std::abs(int(c[x + 1]) - c[x - 1]) + std::abs(cc - c[x - 2]),
                           std::abs(int(d[x]) - u[x]) + std::abs(cc - uu[x]),
                           std::abs(int(d[x]) - u[x]) + std::abs(cc - dd[x])};
        float sw = 0, s = 0;
        for (int k = 0; k < 4; ++k) {
            // A gradient of 0 weighs 1 and one of 3 weighs 0.25. Weights are always positive, so
            // the division by sw below is defined.
            const float wk = InverseWeight<T>(gr[k]);
            sw += wk;
            s += wk * e[k];
        }
        return Clamp<T>(int(s / sw + 0.5f));
    }
}

template <typename T, Kind K>
void GreenPlane(const Plane<T>& raw, BayerOrder order, const Exec& exec, Plane<T>& green) {
    // Reads two rows and columns beyond each pixel, so raw must already have all its borders.
    green.Reset(raw.nWidth, raw.nHeight);
    const int64_t w = raw.nWidth;
    RunRows(exec, raw.nHeight, [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            const T* r[5] = {raw.Row(y - 2), raw.Row(y - 1), raw.Row(y), raw.Row(y + 1),
                             raw.Row(y + 2)};
            T* g = green.Row(y);
            // If the row starts with green, red or blue begins at column 1. From there every
            // second column is estimated.
            const int first = kCell[int(order)][y & 1][0] == 1 ? 1 : 0;  // first red/blue column
            const T* c = r[2];
            // Copies the whole row, then overwrites the red and blue places, which leaves the
            // measured green samples unchanged.
            for (int64_t x = 0; x < w; ++x)
                g[x] = c[x];
            for (int64_t x = first; x < w; x += 2)
                g[x] = GreenAt<T, K>(r, x);
            green.MirrorRow(y);
        }
    });
    // Has to wait until all bands are done, since it takes finished rows from inside the image.
    green.MirrorTopBottom();
}

template <typename T, Kind K>
void EmitRow(const Rows<T>& R, int64_t y, int64_t w, BayerOrder order, const RgbTarget& out) {
    // Each row holds green and one other colour. In a row of green and blue, n is 2, so nIndex is
    // 2 for RGB and 0 for BGR.
    const uint8_t c0 = kCell[int(order)][y & 1][0], c1 = kCell[int(order)][y & 1][1];
    const bool bNFirst = c0 != 1;
    const int n = bNFirst ? c0 : c1;
    const int nIndex = out.bBgr ? 2 - n : n;
    T* row = reinterpret_cast<T*>(out.pData + y * out.nStride);
    OutputRowAny<T, K>(R, w, row, out.nChannels, nIndex, bNFirst, out.bStream);
}

// Methods that read only the rows above and below: each band keeps those three rows, with
// their borders, in a small ring, so the raw image is never copied whole.
template <typename T, Kind K>
void RunLocal(const RawRows<T>& raw, BayerOrder order, const Exec& exec, const RgbTarget& out) {
    const int64_t w = raw.nWidth, h = raw.nHeight, stride = w + 2 * Plane<T>::kPad;
    RunRows(exec, h, [&](int64_t y0, int64_t y1) {
        // Each band has its own ring, so rows next to a band limit may be filled by two bands.
        // raw.fill must allow such calls at the same time.
        std::unique_ptr<T[]> ring(new T[size_t(3 * stride)]);
        int64_t loaded[3] = {-1, -1, -1};
        // Three consecutive rows (after mirroring) fall in three different slots.
        auto row = [&](int64_t yy) -> const T* {
            const int64_t r = Plane<T>::Reflect(yy, h);
            const int64_t slot = r % 3;
            // Skips the left border, so that column -1 lies inside the slot.
            T* p = ring.get() + slot * stride + Plane<T>::kPad;
            // Moving down one row loads one new row: y = 4 uses rows 3, 4, 5, and y = 5 keeps 4
            // and 5 while row 6 replaces row 3 in slot 0.
            if (loaded[slot] != r) {
                raw.fill(r, p);
                Plane<T>::MirrorEnds(p, w);
                loaded[slot] = r;
            }
            return p;
        };
        for (int64_t y = y0; y < y1; ++y) {
            const T *u = row(y - 1), *c = row(y), *d = row(y + 1);
            EmitRow<T, K>(Rows<T>{{nullptr, u, c, d, nullptr}, {}}, y, w, order, out);
        }
    });
}

// Methods that need a green estimate at every neighbour: the raw image with its borders and a
// green plane, then the colour differences.
template <typename T, Kind K>
void RunPlanes(const RawRows<T>& src, BayerOrder order, const Exec& exec, const RgbTarget& out) {
    Plane<T> raw;
    // Holds the whole raw image and a green plane of the same size in memory, unlike the ring
    // above.
    raw.Reset(src.nWidth, src.nHeight);
    RunRows(exec, src.nHeight, [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            src.fill(y, raw.Row(y));
            raw.MirrorRow(y);
        }
    });
    // The order of the passes is fixed: side borders come with each row, top and bottom borders
    // after all rows, then green, which reads both, and last the output, which reads raw and green
    // around each row.
    raw.MirrorTopBottom();
    Plane<T> green;
    GreenPlane<T, K>(raw, order, exec, green);
    RunRows(exec, raw.nHeight, [&](int64_t y0, int64_t y1) {
        for (int64_t y = y0; y < y1; ++y) {
            const Rows<T> R{
                {raw.Row(y - 2), raw.Row(y - 1), raw.Row(y), raw.Row(y + 1), raw.Row(y + 2)},
                {green.Row(y - 1), green.Row(y), green.Row(y + 1)}};
            EmitRow<T, K>(R, y, raw.nWidth, order, out);
        }
    });
}

}  // namespace

template <typename T>
void Demosaic(const RawRows<T>& raw, BayerOrder order, uint32_t nMethod, const Exec& exec,
              const RgbTarget& out) {
    using namespace nsTessaro;
    // A method value without a case of its own is taken as bilinear, not refused.
    switch (nMethod) {
        case MP_METHOD_NEAREST:
            return RunLocal<T, Kind::Nearest>(raw, order, exec, out);
        case MP_METHOD_GRADIENT:
            return RunPlanes<T, Kind::Gradient>(raw, order, exec, out);
        case MP_METHOD_EDGE_AWARE:
            return RunPlanes<T, Kind::EdgeAware>(raw, order, exec, out);
        default:
            return RunLocal<T, Kind::Bilinear>(raw, order, exec, out);
    }
}

// The template is defined in this source file, so callers elsewhere can link only to the two
// depths instantiated here.
template void Demosaic<uint8_t>(const RawRows<uint8_t>&, BayerOrder, uint32_t, const Exec&,
                                const RgbTarget&);
template void Demosaic<uint16_t>(const RawRows<uint16_t>&, BayerOrder, uint32_t, const Exec&,
                                 const RgbTarget&);

}  // namespace pixmill
