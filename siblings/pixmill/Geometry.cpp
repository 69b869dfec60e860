/*
 * Moves pixels to their turned or mirrored places, from pSrc to pDst. Rotate and Flip pick the
 * pixel size once and enter code compiled for it, so the inner loops carry no size test. Rows are
 * taken as packed, without padding, in source and result alike.
 */
#include "Geometry.h"

#include <algorithm>
#include <cstring>

namespace pixmill {

namespace {

// Tiles keep both the rows read and the rows written in the first-level cache.
constexpr int64_t kTile = 64;

template <int B>
inline void CopyPixel(const uint8_t* s, uint8_t* d) {
    if constexpr (B == 1)
        *d = *s;
    else
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
}

// dst(x, y) of a quarter turn: clockwise dst[x][h-1-y] = src[y][x]; anticlockwise
// dst[w-1-x][y] = src[y][x].
template <int B, bool Clockwise>
void QuarterTurn(const Interleaved& img) {
    const int64_t w = img.nWidth, h = img.nHeight;
    // A quarter turn swaps the sides, so a result row holds h pixels.
    const int64_t dstPitch = h * B, srcPitch = w * B;
    for (int64_t y0 = 0; y0 < h; y0 += kTile) {
        const int64_t y1 = std::min(y0 + kTile, h);
        for (int64_t x0 = 0; x0 < w; x0 += kTile) {
            const int64_t x1 = std::min(x0 + kTile, w);
            for (int64_t x = x0; x < x1; ++x) {
                // Source column x becomes one result row, so the inner loop writes straight along
                // drow and strides through the source. For w = 3, h = 2, clockwise, pixel (0, 0)
                // lands in row 0, column 1.
                const int64_t dy = Clockwise ? x : w - 1 - x;
                uint8_t* drow = img.pDst + dy * dstPitch;
                const uint8_t* s = img.pSrc + x * B;
                for (int64_t y = y0; y < y1; ++y) {
                    const int64_t dx = Clockwise ? h - 1 - y : y;
                    CopyPixel<B>(s + y * srcPitch, drow + dx * B);
                }
            }
        }
    }
}

template <int B>
void MirrorRow(const uint8_t* s, uint8_t* d, int64_t w) {
    for (int64_t x = 0; x < w; ++x)
        CopyPixel<B>(s + x * B, d + (w - 1 - x) * B);
}

// Reversing the row order and mirroring each row together make the half turn.
template <int B>
void HalfTurn(const Interleaved& img) {
    const int64_t pitch = img.nWidth * B;
    for (int64_t y = 0; y < img.nHeight; ++y)
        MirrorRow<B>(img.pSrc + y * pitch, img.pDst + (img.nHeight - 1 - y) * pitch, img.nWidth);
}

// Any n other than 1 and 3 ends up as a half turn, so the caller must rule out 0.
template <int B>
void Turn(const Interleaved& img, int n) {
    if (n == 1)
        QuarterTurn<B, true>(img);
    else if (n == 3)
        QuarterTurn<B, false>(img);
    else
        HalfTurn<B>(img);
}

}  // namespace

void Rotate(const Interleaved& img, int nQuarterTurns) {
    // Every size but 1 is handled as 3 bytes.
    if (img.nBytes == 1)
        Turn<1>(img, nQuarterTurns);
    else
        Turn<3>(img, nQuarterTurns);
}

void Flip(const Interleaved& img, bool bVertical) {
    const int64_t pitch = img.nWidth * img.nBytes;
    for (int64_t y = 0; y < img.nHeight; ++y) {
        const uint8_t* s = img.pSrc + y * pitch;
        if (bVertical)
            std::memmove(img.pDst + (img.nHeight - 1 - y) * pitch, s, size_t(pitch));
        else if (img.nBytes == 1)
            MirrorRow<1>(s, img.pDst + y * pitch, img.nWidth);
        else
            MirrorRow<3>(s, img.pDst + y * pitch, img.nWidth);
    }
}

}  // namespace pixmill
