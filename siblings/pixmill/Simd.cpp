#include "Simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define PIXMILL_SSSE3 __attribute__((target("ssse3")))
#endif

namespace pixmill::simd {

#if defined(__x86_64__)

bool Available() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

namespace {

// Three 16-byte channel vectors to 48 bytes of interleaved pixels.
PIXMILL_SSSE3 inline void Store3(uint8_t* out, __m128i a, __m128i b, __m128i c) {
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
    _mm_storeu_si128(o, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a0), _mm_shuffle_epi8(b, b0)),
                                     _mm_shuffle_epi8(c, c0)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a1), _mm_shuffle_epi8(b, b1)),
                                         _mm_shuffle_epi8(c, c1)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, a2), _mm_shuffle_epi8(b, b2)),
                                         _mm_shuffle_epi8(c, c2)));
}

PIXMILL_SSSE3 inline void Store4(uint8_t* out, __m128i a, __m128i b, __m128i c) {
    const __m128i full = _mm_set1_epi8(char(0xFF));
    const __m128i ab0 = _mm_unpacklo_epi8(a, b), ab1 = _mm_unpackhi_epi8(a, b);
    const __m128i cf0 = _mm_unpacklo_epi8(c, full), cf1 = _mm_unpackhi_epi8(c, full);
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, _mm_unpacklo_epi16(ab0, cf0));
    _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(ab0, cf0));
    _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(ab1, cf1));
    _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(ab1, cf1));
}

PIXMILL_SSSE3 inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

PIXMILL_SSSE3 inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

}  // namespace

PIXMILL_SSSE3 int64_t MonoToRgb8(const uint8_t* src, uint8_t* dst, int64_t n) {
    int64_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i v = Load(src + x);
        Store3(dst + 3 * x, v, v, v);
    }
    return x;
}

PIXMILL_SSSE3 int64_t BilinearRow8(const uint8_t* u, const uint8_t* c, const uint8_t* d, int64_t w, uint8_t* out,
                                   int nChannels, int nIndex, bool bNFirst) {
    // Lanes holding the row's red or blue sample.
    const __m128i even = _mm_set1_epi16(0x00FF);
    const __m128i mask = bNFirst ? even : _mm_slli_si128(even, 1);
    int64_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m128i cl = Load(c + x - 1), cc = Load(c + x), cr = Load(c + x + 1);
        const __m128i ul = Load(u + x - 1), uc = Load(u + x), ur = Load(u + x + 1);
        const __m128i dl = Load(d + x - 1), dc = Load(d + x), dr = Load(d + x + 1);
        const __m128i h = _mm_avg_epu8(cl, cr), v = _mm_avg_epu8(uc, dc);
        const __m128i cross = _mm_avg_epu8(h, v);
        const __m128i diag = _mm_avg_epu8(_mm_avg_epu8(ul, ur), _mm_avg_epu8(dl, dr));
        const __m128i n = Select(mask, cc, h), g = Select(mask, cross, cc), o = Select(mask, diag, v);
        const __m128i r = nIndex == 0 ? n : o, b = nIndex == 0 ? o : n;
        if (nChannels == 4) Store4(out + 4 * x, r, g, b);
        else Store3(out + 3 * x, r, g, b);
    }
    return x;
}

#else

bool Available() { return false; }
int64_t MonoToRgb8(const uint8_t*, uint8_t*, int64_t) { return 0; }
int64_t BilinearRow8(const uint8_t*, const uint8_t*, const uint8_t*, int64_t, uint8_t*, int, int, bool) { return 0; }

#endif

}  // namespace pixmill::simd
