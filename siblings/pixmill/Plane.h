// A single-channel image with a two-sample mirrored border on every side, so that the 5x5
// neighbourhood of any pixel can be read without bounds tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

namespace pixmill {

template <typename T>
struct Plane {
    static constexpr int64_t kPad = 2;
    int64_t nWidth = 0, nHeight = 0, nStride = 0;
    // Not cleared: every sample, border included, is written before it is read.
    std::unique_ptr<T[]> data;

    void Reset(int64_t w, int64_t h) {
        nWidth = w;
        nHeight = h;
        nStride = w + 2 * kPad;
        data.reset(new T[size_t(nStride * (h + 2 * kPad))]);
    }
    // Pointer to sample 0 of row y; valid for y in [-2, h + 2) and x in [-2, w + 2).
    T* Row(int64_t y) { return data.get() + (y + kPad) * nStride + kPad; }
    const T* Row(int64_t y) const { return data.get() + (y + kPad) * nStride + kPad; }

    // Mirror index of the border (reflect without repeating the edge, which keeps the Bayer
    // parity); images narrower than the border take the nearest sample of the same parity.
    static int64_t Reflect(int64_t i, int64_t n) {
        int64_t r = i < 0 ? -i : i;
        if (r >= n)
            r = 2 * n - 2 - r;
        if (r < 0 || r >= n)
            r = n > 1 ? (i & 1) : 0;
        return r;
    }
    // Fills the left and right border of a row of w samples (r points at sample 0).
    static void MirrorEnds(T* r, int64_t w) {
        for (int64_t k = 1; k <= kPad; ++k) {
            r[-k] = r[Reflect(-k, w)];
            r[w - 1 + k] = r[Reflect(w - 1 + k, w)];
        }
    }
    void MirrorRow(int64_t y) { MirrorEnds(Row(y), nWidth); }
    // Fills the top and bottom border rows from the (already mirrored) image rows.
    void MirrorTopBottom() {
        for (int64_t k = 1; k <= kPad; ++k) {
            std::copy(Row(Reflect(-k, nHeight)) - kPad, Row(Reflect(-k, nHeight)) + nWidth + kPad,
                      Row(-k) - kPad);
            const int64_t yb = nHeight - 1 + k;
            std::copy(Row(Reflect(yb, nHeight)) - kPad, Row(Reflect(yb, nHeight)) + nWidth + kPad,
                      Row(yb) - kPad);
        }
    }
};

}  // namespace pixmill
