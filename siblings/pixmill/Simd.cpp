/*
 * Turns rows of 8-bit grey or Bayer samples into interleaved 8-bit colour, sixteen pixels per
 * step. Each row function loads its input, builds three channel vectors, hands them to Store3 or
 * Store4 and returns the column it reached, so the caller finishes the remaining pixels. On x86-64
 * Available must have answered true before a row function is called, because those are compiled to
 * SSSE3 instructions whatever the processor. Elsewhere they do no pixels and return 0.
 */
#include "Simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Enables SSSE3 function by function. Helpers using its intrinsics carry the attribute too, as the
// compiler will not inline those into code built without it.
#define PIXMILL_SSSE3 __attribute__((target("ssse3")))
#endif

namespace pixmill::simd {

#if defined(__x86_64__)

bool Available() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

namespace {

// Non-temporal stores for outputs too large to stay in the cache: the lines are not read
// before they are written. Only 16-byte aligned addresses can take them.
PIXMILL_SSSE3 inline void Put(__m128i* p, __m128i v, bool stream) {
    if (stream)
        _mm_stream_si128(p, v);
    else
        _mm_storeu_si128(p, v);
}

// Three 16-byte channel vectors to 48 bytes of interleaved pixels.
PIXMILL_SSSE3 inline void Store3(uint8_t* out, __m128i a, __m128i b, __m128i c, bool stream) {
    // An index with its top bit set makes the shuffle write zero, so the three shuffled vectors
    // merge with OR. Byte 15 of the first block is a[5], hence the second block begins with b[5]
    // and c[5].
    const char z = char(0x80);
    const __m128i a0 = _mm_setr_epi8(0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z, 5);
    const __m128i b0 = _mm_setr_epi8(z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z, z);
    const __m128i c0 = _mm_setr_epi8(z, z, 0, z, z, 1, z, z, 2, z, z, 3, z, z, 4, z);
    const __m128i a1 = _mm_setr_epi8(z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10, z);
    const __m128i b1 = _mm_setr_epi8(5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z, 10);
    const __m128i c1 = _mm_setr_epi8(z, 5, z, z, 6, z, z, 7, z, z, 8, z, z, 9, z, z);
    const __m128i a2 = _mm_setr_epi8(z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z, z);
    const __m128i b2 = _mm_setr_epi8(z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15, z);
    const __m128i c2 = _mm_setr_epi8(10, z, z, 11, z, z, 12, z, z, 13, z, z, 14, z, z, 15);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    Put(o,
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)),
                     _mm_shuffle_epi8(c, c0)),
        stream);
    Put(o + 1,
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1), _mm_shuffle_epi8(b, b1)),
                     _mm_shuffle_epi8(c, c1)),
        stream);
    Put(o + 2,
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a2), _mm_shuffle_epi8(b, b2)),
                     _mm_shuffle_epi8(c, c2)),
        stream);
}

PIXMILL_SSSE3 inline void Store4(uint8_t* out, __m128i a, __m128i b, __m128i c, bool stream) {
    const __m128i full = _mm_set1_epi8(char(0xFF));
    // Bytes pair up as a0 b0 a1 b1 and c0 FF c1 FF; joining 16-bit units then gives a0 b0 c0 FF,
    // so the fourth channel is 255.
    const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
    const __m128i cf0 = _mm_unpacklo_epi8(c, full), cf1 = _mm_unpackhi_epi8(c, full);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    Put(o, _mm_unpacklo_epi16(ab0, cf0), stream);
    Put(o + 1, _mm_unpackhi_epi16(ab0, cf0), stream);
    Put(o + 2, _mm_unpacklo_epi16(ab1, cf1), stream);
    Put(o + 3, _mm_unpackhi_epi16(ab1, cf1), stream);
}

// Streaming only when asked and the row starts aligned (then every 16-pixel group is).
inline bool Streams(const uint8_t* out, bool bStream) {
    return bStream && (reinterpret_cast<uintptr_t>(out) & 15) == 0;
}
PIXMILL_SSSE3 inline void EndStream(bool stream) {
    // Streaming stores are weakly ordered; the fence makes them visible before any later store,
    // such as a flag telling another thread the row is ready.
    if (stream)
        _mm_sfence();
}

PIXMILL_SSSE3 inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

PIXMILL_SSSE3 inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

}  // namespace

PIXMILL_SSSE3 int64_t MonoToRgb8(const uint8_t* src, uint8_t* dst, int64_t n, bool bStream) {
    const bool stream = Streams(dst, bStream);
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i v = Load(src + x);
        Store3(dst + 3 * x, v, v, v, stream);
    }
    EndStream(stream);
    return x;
}

PIXMILL_SSSE3 inline void StorePixels(uint8_t* out, int nChannels, int nIndex, __m128i n, __m128i g,
                                      __m128i o, bool stream) {
    // n is the row's own red or blue and o the other one. Index 0 puts n first, any other value
    // puts it last.
    const __m128i r = nIndex == 0 ? n : o, b = nIndex == 0 ? o : n;
    if (nChannels == 4)
        Store4(out, r, g, b, stream);
    else
        Store3(out, r, g, b, stream);
}

PIXMILL_SSSE3 inline __m128i NMask(bool bNFirst) {
    // In little-endian order 0x00FF marks the even bytes, and the one-byte shift moves the marks
    // to the odd ones. Since x advances by 16, a lane's parity is also its column's.
    const __m128i even = _mm_set1_epi16(0x00FF);
    return bNFirst ? even : _mm_slli_si128(even, 1);
}

PIXMILL_SSSE3 int64_t NearestRow8(const uint8_t* c, const uint8_t* d, int64_t w, uint8_t* out,
                                  int nChannels, int nIndex, bool bNFirst, bool bStream) {
    // The cell partner column is x + 1 for lanes at even columns, x - 1 at odd ones.
    const __m128i mask = NMask(bNFirst);
    const bool stream = Streams(out, bStream);
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) {
        // The shifted loads reach from column -1 to column w, so both rows need a readable byte at
        // each end.
        const __m128i cl = Load(c + x - 1), cc = Load(c + x), cr = Load(c + x + 1);
        const __m128i dl = Load(d + x - 1), dc = Load(d + x), dr = Load(d + x + 1);
        // With bNFirst, columns 0 and 1 both get n = c[0], g = c[1] and o = d[1], so the pair
        // comes out equal.
        const __m128i n = Select(mask, cc, bNFirst ? cl : cr);
        const __m128i g = Select(mask, bNFirst ? cr : cl, cc);
        const __m128i o = Select(mask, bNFirst ? dr : dl, dc);
        StorePixels(out + x * nChannels, nChannels, nIndex, n, g, o, stream);
    }
    EndStream(stream);
    return x;
}

PIXMILL_SSSE3 int64_t BilinearRow8(const uint8_t* u, const uint8_t* c, const uint8_t* d, int64_t w,
                                   uint8_t* out, int nChannels, int nIndex, bool bNFirst,
                                   bool bStream) {
    // Lanes holding the row's red or blue sample.
    const __m128i mask = NMask(bNFirst);
    const bool stream = Streams(out, bStream);
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i cl = Load(c + x - 1), cc = Load(c + x), cr = Load(c + x + 1);
        const __m128i ul = Load(u + x - 1), uc = Load(u + x), ur = Load(u + x + 1);
        const __m128i dl = Load(d + x - 1), dc = Load(d + x), dr = Load(d + x + 1);
        const __m128i h = _mm_avg_epu8(cl, cr), v = _mm_avg_epu8(uc, dc);
        const __m128i cross = _mm_avg_epu8(h, v);
        // Each average rounds up, so the nesting matters: diagonals 0, 1, 0, 0 give 1, not 0. A
        // scalar loop must average in the same order to match.
        const __m128i diag = _mm_avg_epu8(_mm_avg_epu8(ul, ur), _mm_avg_epu8(dl, dr));
        // At a red or blue site green is the mean of four neighbours and the opposite colour comes
        // from the diagonals. At a green site the row's colour lies left and right, the other
        // above and below.
        StorePixels(out + x * nChannels, nChannels, nIndex, Select(mask, cc, h),
                    Select(mask, cross, cc), Select(mask, diag, v), stream);
    }
    EndStream(stream);
    return x;
}

#else

bool Available() {
    return false;
}
int64_t MonoToRgb8(const uint8_t*, uint8_t*, int64_t, bool) {
    return 0;
}
int64_t BilinearRow8(const uint8_t*, const uint8_t*, const uint8_t*, int64_t, uint8_t*, int, int,
                     bool, bool) {
    return 0;
}
int64_t NearestRow8(const uint8_t*, const uint8_t*, int64_t, uint8_t*, int, int, bool, bool) {
    return 0;
}

#endif

}  // namespace pixmill::simd
