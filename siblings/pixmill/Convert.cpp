/*
 * Converts one image to a Mono or colour format, row by row at the sample depth of the
 * destination. Convert checks formats and lengths, then ConvertAs picks the path: Bayer sources
 * are demosaiced and may be smoothed and colour-corrected, Mono sources are unpacked and
 * replicated, and colour or YUV sources go through an RGB row. The gamma look-up comes last and
 * rewrites the finished 8-bit output in place. The settings snapshot is only read, and each band
 * of rows writes its own part of the output.
 */
#include "Convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Demosaic.h"
#include "Filter.h"
#include "Parallel.h"
#include "PixelFormat.h"
#include "Simd.h"
#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

namespace {

// Bayer, YUV and packed Mono formats are sources only, as is unpacked Mono of a depth other than 8
// or 16 bits.
bool IsOutput(const Format& f) {
    return (f.family == Family::Mono && !f.bPacked && (f.nBits == 8 || f.nBits == 16)) ||
           (f.family == Family::Color);
}

inline uint32_t Get16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

// One row of Mono or Bayer samples at the depth of T. Returns the row itself when no unpacking
// is needed.
template <typename T>
const T* SampleRow(const Format& f, const uint8_t* src, uint64_t w, uint64_t y, T* tmp) {
    const uint32_t bits = f.nBits;
    if (f.bPacked) {
        // Two pixels take three bytes: the outer bytes hold the high 8 bits of each, and the
        // middle byte holds the low bits, first pixel in its low half. At 10 bits low is 2 and
        // mask is 3, so bytes 0xAB, 0x21 give the first pixel (0xAB << 2) | 1 = 685.
        const uint32_t low = bits - 8, mask = (1u << low) - 1;
        // Packing runs on across row ends, so the pixel index counts from the start of the image.
        // With an odd width, every second row starts in the middle of a three-byte group.
        uint64_t i = y * w;
        for (uint64_t x = 0; x < w; ++x, ++i) {
            const uint8_t* p = src + (i / 2) * 3;
            const uint32_t v = (i & 1) ? (uint32_t(p[2]) << low) | ((p[1] >> 4) & mask)
                                       : (uint32_t(p[0]) << low) | (p[1] & mask);
            // The 10-bit value 685 becomes 685 >> 2 = 171 for 8-bit output and 685 << 6 = 43840
            // for 16-bit output.
            if constexpr (sizeof(T) == 1)
                tmp[x] = T(v >> low);
            else
                tmp[x] = T(v << (16 - bits));
        }
        return tmp;
    }
    if (bits == 8) {
        const uint8_t* row = src + y * w;
        // The source row is handed back and tmp stays unwritten, so callers must use the returned
        // pointer or compare it with their buffer.
        if constexpr (sizeof(T) == 1)
            return row;
        // Widening is a plain shift, so 255 becomes 65280, not 65535.
        for (uint64_t x = 0; x < w; ++x)
            tmp[x] = T(row[x] << 8);
        return tmp;
    }
    const uint8_t* row = src + y * w * 2;
    // Samples are two bytes, low byte first, with the value in the low bits; bits above the depth
    // are dropped.
    const uint32_t mask = bits >= 16 ? 0xFFFFu : (1u << bits) - 1;
    for (uint64_t x = 0; x < w; ++x) {
        const uint32_t v = Get16(row + 2 * x) & mask;
        if constexpr (sizeof(T) == 1)
            tmp[x] = T(v >> (bits - 8));
        else
            tmp[x] = T(v << (16 - bits));
    }
    return tmp;
}

inline uint8_t Sat8(int v) {
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// BT.601 full range, the inverse of the cameras' encoding.
inline void YuvToRgb(int y, int u, int v, uint8_t* rgb) {
    // Chroma is stored with an offset of 128. The factors are in 1/256 units and 128 is added to
    // round: y 100 with v 228 gives red 100 + ((359 * 100 + 128) >> 8) = 240. Strong colours leave
    // the 8-bit range, hence Sat8.
    u -= 128;
    v -= 128;
    rgb[0] = Sat8(y + ((359 * v + 128) >> 8));
    rgb[1] = Sat8(y - ((88 * u + 183 * v + 128) >> 8));
    rgb[2] = Sat8(y + ((454 * u + 128) >> 8));
}

// One row of a Color or YUV source as RGB at the depth of T.
template <typename T>
void RgbRow(const Format& f, const uint8_t* src, uint64_t w, uint64_t y, T* rgb, uint8_t* tmp8) {
    if (f.family == Family::Color) {
        // Green is at index 1 in both orders, so only the ends swap: r is 2 and b is 0 for BGR,
        // and the reverse for RGB. A fourth source channel is skipped.
        const uint32_t c = f.nChannels, r = f.bBgr ? 2 : 0, b = 2 - r;
        if (f.nBits == 8) {
            const uint8_t* row = src + y * w * c;
            for (uint64_t x = 0; x < w; ++x) {
                const uint8_t* p = row + x * c;
                if constexpr (sizeof(T) == 1)
                    rgb[3 * x] = p[r], rgb[3 * x + 1] = p[1], rgb[3 * x + 2] = p[b];
                else
                    rgb[3 * x] = T(p[r] << 8), rgb[3 * x + 1] = T(p[1] << 8),
                            rgb[3 * x + 2] = T(p[b] << 8);
            }
        } else {
            const uint8_t* row = src + y * w * c * 2;
            for (uint64_t x = 0; x < w; ++x) {
                const uint8_t* p = row + x * c * 2;
                const uint32_t vr = Get16(p + 2 * r), vg = Get16(p + 2), vb = Get16(p + 2 * b);
                if constexpr (sizeof(T) == 1)
                    rgb[3 * x] = T(vr >> 8), rgb[3 * x + 1] = T(vg >> 8),
                            rgb[3 * x + 2] = T(vb >> 8);
                else
                    rgb[3 * x] = T(vr), rgb[3 * x + 1] = T(vg), rgb[3 * x + 2] = T(vb);
            }
        }
        return;
    }
    // YUV is decoded at 8 bits. An 8-bit caller gets it straight in rgb and never touches tmp8; a
    // 16-bit caller needs tmp8 and the widening at the end.
    uint8_t* out = sizeof(T) == 1 ? reinterpret_cast<uint8_t*>(rgb) : tmp8;
    if (f.family == Family::Yuv422) {
        const uint8_t* row = src + y * w * 2;
        // For this family nChannels does not count channels: 0 marks the order with chroma first,
        // u y0 v y1, and other values mean y0 u y1 v.
        const bool uyvy = f.nChannels == 0;
        for (uint64_t x = 0; x < w; x += 2) {
            const uint8_t* p = row + x * 2;
            const int y0 = uyvy ? p[1] : p[0], y1 = uyvy ? p[3] : p[2];
            const int u = uyvy ? p[0] : p[1], v = uyvy ? p[2] : p[3];
            YuvToRgb(y0, u, v, out + 3 * x);
            YuvToRgb(y1, u, v, out + 3 * x + 3);
        }
    } else {  // 4:1:1, U Y0 Y1 V Y2 Y3 per four pixels
        // Six bytes carry four pixels that share one u and v, so pixel 8 of a row starts at byte
        // 12.
        const uint8_t* row = src + (y * w / 4) * 6;
        for (uint64_t x = 0; x < w; x += 4) {
            const uint8_t* p = row + (x / 4) * 6;
            YuvToRgb(p[1], p[0], p[3], out + 3 * x);
            YuvToRgb(p[2], p[0], p[3], out + 3 * x + 3);
            YuvToRgb(p[4], p[0], p[3], out + 3 * x + 6);
            YuvToRgb(p[5], p[0], p[3], out + 3 * x + 9);
        }
    }
    if constexpr (sizeof(T) == 2)
        for (uint64_t i = 0; i < 3 * w; ++i)
            rgb[i] = T(tmp8[i] << 8);
}

template <typename T>
void WriteFromRgb(const T* rgb, uint64_t w, const Format& d, T* out) {
    if (d.family == Family::Mono) {
        // The weights add up to 256, so grey stays as it is: 255 in all three gives (255 * 256 +
        // 128) >> 8 = 255. At 16 bits the largest sum is 16777088, which fits 32 bits.
        for (uint64_t x = 0; x < w; ++x)
            out[x] =
                T((77u * rgb[3 * x] + 150u * rgb[3 * x + 1] + 29u * rgb[3 * x + 2] + 128) >> 8);
        return;
    }
    const uint32_t c = d.nChannels, r = d.bBgr ? 2 : 0, b = 2 - r;
    for (uint64_t x = 0; x < w; ++x) {
        T* p = out + x * c;
        p[r] = rgb[3 * x], p[1] = rgb[3 * x + 1], p[b] = rgb[3 * x + 2];
        // The fourth channel is set to full scale, whatever the source held.
        if (c == 4)
            p[3] = std::numeric_limits<T>::max();
    }
}

template <typename T, int C>
void Replicate(const T* mono, uint64_t w, T* out, bool bStream) {
    uint64_t x = 0;
    // The vector code returns how many pixels it has written and the loop below finishes the row
    // from there. bStream matters to the vector code only.
    if constexpr (sizeof(T) == 1 && C == 3)
        if (simd::Available())
            x = uint64_t(simd::MonoToRgb8(mono, out, int64_t(w), bStream));
    for (; x < w; ++x) {
        out[C * x] = mono[x];
        out[C * x + 1] = mono[x];
        out[C * x + 2] = mono[x];
        if constexpr (C == 4)
            out[C * x + 3] = std::numeric_limits<T>::max();
    }
}

// Look-up for the last pass over 8-bit output. While bOn is false lut is not filled, so Apply may
// be called only when bOn is set.
struct GammaLut {
    bool bOn = false;
    uint8_t lut[256];
    explicit GammaLut(float g, const uint8_t* pCurve = nullptr) {
        // A curve takes precedence, and g is then ignored.
        if (pCurve) {
            bOn = true;
            std::copy(pCurve, pCurve + 256, lut);
            return;
        }
        // Written as a negated test so that NaN also counts as no gamma, together with zero,
        // negative values and values next to 1.
        if (!(g > 0.0f) || std::fabs(g - 1.0f) < 1e-6f)
            return;
        bOn = true;
        // The ends 0 and 255 map to themselves. With g 0.5, input 64 gives 255 * sqrt(64 / 255) =
        // 127.7, stored as 128.
        for (int i = 0; i < 256; ++i)
            lut[i] = Sat8(int(std::lround(255.0 * std::pow(i / 255.0, double(g)))));
    }
    void Apply(uint8_t* p, uint64_t n) const {
        for (uint64_t i = 0; i < n; ++i)
            p[i] = lut[p[i]];
    }
};

// The gamma that applies to 8-bit outputs of a source family; 1 is none.
float GammaFor(const Snapshot& s, const Format& sf) {
    // Colour and YUV sources get no gamma.
    return sf.family == Family::Bayer  ? s.fBayerGamma
           : sf.family == Family::Mono ? s.fMono8Gamma
                                       : 1.0f;
}

template <typename T>
void ConvertAs(const Snapshot& s, uint32_t nMethod, const SrcImage& src, const Format& sf,
               const Format& df, uint8_t* pDst) {
    const uint64_t w = src.nWidth, h = src.nHeight;
    // nChannels is not used for Mono; its pixel is one sample.
    const uint64_t dstPixel = df.family == Family::Mono ? 1 : df.nChannels;
    const uint64_t dstRow = w * dstPixel * sizeof(T);
    const Exec exec = s.Executor();
    const ColourParams& colour = *s.colour;
    // T is the destination depth, so 16-bit output gets neither curve nor gamma value.
    const bool bCurve = sizeof(T) == 1 && sf.family == Family::Bayer && colour.bCurve;
    const GammaLut lut(sizeof(T) == 1 ? GammaFor(s, sf) : 1.0f, bCurve ? colour.curve : nullptr);
    // Matrix and table: 8-bit colour outputs of Bayer sources.
    const bool bColour =
        sizeof(T) == 1 && sf.family == Family::Bayer && df.family == Family::Color && colour.Any();
    // Outputs larger than a last-level cache are written around it (not when a gamma or filter
    // pass reads them back).
    constexpr uint64_t kStreamBytes = 16ull << 20;
    // For example, 4096 x 2048 pixels of RGB8 are 25165824 bytes, above the limit of 16777216, and
    // are streamed if no later pass reads them.
    const bool bStream = dstRow * h >= kStreamBytes && !lut.bOn && !bColour;

    if (sf.family == Family::Bayer) {
        // The demosaicer asks for rows through this function and expects them in its own buffer,
        // so a row that SampleRow returned in place has to be copied. Samples arrive already at
        // the depth of T.
        const RawRows<T> raw{int64_t(w), int64_t(h), [&](int64_t y, T* row) {
                                 const T* r = SampleRow<T>(sf, src.pData, w, uint64_t(y), row);
                                 if (r != row)
                                     std::memcpy(row, r, w * sizeof(T));
                             }};
        if (df.family == Family::Color) {
            Demosaic<T>(raw, sf.bayer, nMethod, exec,
                        {pDst, int64_t(dstRow), df.nChannels, df.bBgr, bStream && !s.bBayerFilter});
            // Smoothing comes before matrix and table, so it works on the demosaiced values. It
            // reads pDst back, which is why streaming is turned off above when it is set.
            if (s.bBayerFilter)
                SmoothRgb<T>(pDst, int64_t(dstRow), int64_t(w), int64_t(h), df.nChannels, exec);
            if (bColour)
                RunRows(exec, int64_t(h), [&](int64_t y0, int64_t y1) {
                    for (int64_t y = y0; y < y1; ++y)
                        colour.ApplyRow(pDst + uint64_t(y) * dstRow, int64_t(w), df.nChannels,
                                        df.bBgr);
                });
        } else {
            // Mono output of a Bayer source needs the whole image as RGB first, w * h * 3 samples
            // beside the output, because smoothing runs on that image before the weighted sum.
            // Matrix and table are not applied on this path.
            std::vector<T> rgb(w * h * 3);
            uint8_t* pRgb = reinterpret_cast<uint8_t*>(rgb.data());
            Demosaic<T>(raw, sf.bayer, nMethod, exec, {pRgb, int64_t(w * 3 * sizeof(T)), 3, false});
            if (s.bBayerFilter)
                SmoothRgb<T>(pRgb, int64_t(w * 3 * sizeof(T)), int64_t(w), int64_t(h), 3, exec);
            RunRows(exec, int64_t(h), [&](int64_t y0, int64_t y1) {
                for (int64_t y = y0; y < y1; ++y)
                    WriteFromRgb<T>(rgb.data() + y * w * 3, w, df,
                                    reinterpret_cast<T*>(pDst + y * dstRow));
            });
        }
    } else {
        RunRows(exec, int64_t(h), [&](int64_t y0, int64_t y1) {
            // Scratch rows are created inside the band, so bands running at the same time do not
            // share them.
            std::vector<T> tmp(w * 3);
            std::vector<uint8_t> tmp8(w * 3 + 12);
            for (int64_t y = y0; y < y1; ++y) {
                T* out = reinterpret_cast<T*>(pDst + y * dstRow);
                if (sf.family == Family::Mono) {
                    if (df.family == Family::Mono) {
                        // Unpacks straight into the output row. Only when SampleRow returns the
                        // source row itself is a copy left to do.
                        const T* row = SampleRow<T>(sf, src.pData, w, uint64_t(y), out);
                        if (row != out)
                            std::memcpy(out, row, w * sizeof(T));
                        continue;
                    }
                    const T* row = SampleRow<T>(sf, src.pData, w, uint64_t(y), tmp.data());
                    if (df.nChannels == 4)
                        Replicate<T, 4>(row, w, out, bStream);
                    else
                        Replicate<T, 3>(row, w, out, bStream);
                } else {
                    RgbRow<T>(sf, src.pData, w, uint64_t(y), tmp.data(), tmp8.data());
                    WriteFromRgb<T>(tmp.data(), w, df, out);
                }
            }
        });
    }

    // Gamma runs after smoothing, matrix and table, and needs every row finished. Rows are
    // contiguous, so a band is treated as one run of bytes.
    if (lut.bOn)
        RunRows(exec, int64_t(h), [&](int64_t y0, int64_t y1) {
            lut.Apply(pDst + uint64_t(y0) * dstRow, uint64_t(y1 - y0) * dstRow);
        });
}

}  // namespace

uint64_t ConvertedBytes(const SrcImage& src, uint32_t nDstType) {
    const Format* sf = FindFormat(src.nLibType);
    const Format* df = FindFormat(nDstType);
    if (!sf || !df || !IsOutput(*df))
        return 0;
    // A source size that its format cannot have also answers 0, even if the destination format
    // could hold it. Pointer and length of src are not looked at.
    if (ImageBytes(*sf, src.nWidth, src.nHeight) == 0)
        return 0;
    return ImageBytes(*df, src.nWidth, src.nHeight);
}

uint32_t Convert(const Snapshot& settings, uint32_t nMethod, const SrcImage& src, uint32_t nDstType,
                 uint8_t* pDst, uint64_t nDstSize, uint64_t* pDstLen) {
    *pDstLen = 0;
    if (!src.pData || src.nWidth == 0 || src.nHeight == 0)
        return ZT_E_INVALID_PARAM;
    const Format* sf = FindFormat(src.nLibType);
    const Format* df = FindFormat(nDstType);
    if (!sf || !df || !IsOutput(*df))
        return ZT_E_NOT_SUPPORTED;
    const uint64_t need = ImageBytes(*sf, src.nWidth, src.nHeight);
    if (need == 0)
        return ZT_E_INVALID_PARAM;
    // A longer source is accepted; bytes past the needed size are not used.
    if (src.nLen < need)
        return ZT_E_INVALID_PARAM;
    const uint64_t out = ImageBytes(*df, src.nWidth, src.nHeight);
    // Sizes that cannot be held in memory are refused before any allocation is tried.
    if (out == UINT64_MAX || need == UINT64_MAX || src.nWidth > (1u << 24))
        return ZT_E_NOT_SUPPORTED;
    *pDstLen = out;
    // The length is already stored here, so a call with a null pDst serves to ask for the size.
    if (!pDst || nDstSize < out)
        return ZT_E_OVERFLOW;
    // The destination alone decides the working depth: a 12-bit source going to an 8-bit format is
    // cut to 8 bits as it is unpacked, before demosaicing.
    if (df->nBits > 8)
        ConvertAs<uint16_t>(settings, nMethod, src, *sf, *df, pDst);
    else
        ConvertAs<uint8_t>(settings, nMethod, src, *sf, *df, pDst);
    return ZT_OK;
}

}  // namespace pixmill
