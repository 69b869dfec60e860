/*
 * Compresses an image without loss, row by row, and restores it. Encode picks a layout, writes the
 * header, then gives each row a parameter byte and a bit code per sample for its difference from a
 * predicted value. Decode takes the layout from the header and reverses each step, predicting from
 * the samples it has already restored. Prediction, residual mapping and bit order must therefore
 * change on both sides together. Rows start on byte boundaries but their positions are not stored,
 * so they can only be decoded in order.
 */
#include "VkCodec.h"

#include <algorithm>
#include <cstring>

namespace vkcodec {

namespace {

constexpr uint8_t kMagic[4] = {'P', 'X', 'V', 'K'};
constexpr uint32_t kEscape = 16;  // unary runs this long are followed by the raw residual

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool InRange(uint32_t v, uint32_t lo, uint32_t hi) {
    return v >= lo && v <= hi;
}

bool IsBayer(uint32_t p) {
    return InRange(p, 0x01080008, 0x0108000B) || InRange(p, 0x0110000C, 0x01100013) ||
           InRange(p, 0x0110002E, 0x01100031) || InRange(p, 0x010C0026, 0x010C002D);
}

// Sample size and predictor distance for a pixel type: same-colour neighbours for Bayer and
// interleaved formats, 16-bit samples where the format stores them.
void ChooseLayout(uint32_t pfnc, uint32_t w, uint32_t len, Header& h) {
    // Bits 16 to 23 of the code hold the bits per pixel: 0x01080008 gives 8. Bayer codes also have
    // the top byte 0x01 and so count as mono here.
    const uint32_t bpp = (pfnc >> 16) & 0xFF;
    const bool mono = (pfnc >> 24) == 0x01;
    h.nSampleBytes = 1;
    h.nDistance = 1;
    if (mono && bpp == 16)
        h.nSampleBytes = 2;
    if (!mono && bpp >= 48 && bpp % 16 == 0)
        h.nSampleBytes = 2;
    // This test precedes the Bayer one, so 12-bit Bayer codes get distance 3 as well.
    if (mono && bpp == 12)
        h.nDistance = 3;  // packed: byte triples
    else if (IsBayer(pfnc))
        h.nDistance = 2;
    else if (!mono && bpp % 8 == 0)
        h.nDistance = uint8_t(std::clamp<uint32_t>(bpp / 8 / h.nSampleBytes, 1, 16));
    // A row that does not end on a whole byte cannot be split off: width 5 at 12 bits is 60 bits,
    // so the whole buffer is coded as one row.
    const uint64_t row = uint64_t(w) * bpp / 8;
    h.nRowBytes = (uint64_t(w) * bpp % 8 == 0 && row > 0 && row % h.nSampleBytes == 0 && row <= len)
                      ? uint32_t(row)
                      : len;
    if (h.nRowBytes % h.nSampleBytes)
        h.nSampleBytes = 1;
}

struct BitWriter {
    std::vector<uint8_t>& out;
    uint64_t acc = 0;
    unsigned n = 0;
    // Fills bytes from the lowest bit up. Bits above count must be zero, or they would be ORed
    // into the next code. Fewer than 8 bits stay pending between calls, so acc cannot overflow.
    void Put(uint64_t bits, unsigned count) {  // count <= 32
        acc |= bits << n;
        n += count;
        while (n >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    // Nothing else flushes the last partial byte, so each row must end with this call.
    void Align() {
        if (n)
            out.push_back(uint8_t(acc));
        acc = 0;
        n = 0;
    }
};

struct BitReader {
    const uint8_t* p;
    size_t len, pos = 0;                      // pos in bits
    bool Bits(unsigned count, uint32_t& v) {  // count <= 24
        if (pos + count > len * 8)
            return false;
        v = 0;
        for (unsigned i = 0; i < count; ++i, ++pos)
            v |= uint32_t((p[pos >> 3] >> (pos & 7)) & 1) << i;
        return true;
    }
    bool Ones(uint32_t& q) {  // counts ones up to kEscape, consuming the ending zero if any
        q = 0;
        while (q < kEscape) {
            if (pos >= len * 8)
                return false;
            const unsigned bit = (p[pos >> 3] >> (pos & 7)) & 1;
            ++pos;
            if (!bit)
                return true;
            ++q;
        }
        // Sixteen ones have no closing zero, so the next bit is already the first of the raw
        // residual.
        return true;
    }
    void Align() { pos = (pos + 7) & ~size_t(7); }
};

inline uint32_t Sample(const uint8_t* p, size_t i, unsigned s) {
    return s == 1 ? p[i] : uint32_t(p[2 * i]) | (uint32_t(p[2 * i + 1]) << 8);
}
inline void Store(uint8_t* p, size_t i, unsigned s, uint32_t v) {
    if (s == 1)
        p[i] = uint8_t(v);
    else
        p[2 * i] = uint8_t(v), p[2 * i + 1] = uint8_t(v >> 8);
}
// The first k samples of a row have no left neighbour and use the same position in the row above,
// or 0 in the first row. That index exists above because only the last row may be shorter.
inline uint32_t Predict(const uint8_t* row, const uint8_t* prev, size_t j, unsigned k, unsigned s) {
    if (j >= k)
        return Sample(row, j - k, s);
    return prev ? Sample(prev, j, s) : 0;
}

}  // namespace

bool Encode(uint32_t nPixelType, uint32_t nWidth, uint32_t nHeight, const uint8_t* pData,
            uint32_t nLength, std::vector<uint8_t>& out) {
    if (!pData || nLength == 0 || nWidth == 0 || nHeight == 0)
        return false;
    Header h{nPixelType & 0x7FFFFFFFu, nWidth, nHeight, nLength, 1, 1, nLength};
    ChooseLayout(h.nPixelType, nWidth, nLength, h);
    const size_t at = out.size();
    // hp is valid only until the first push_back below, which may move the buffer, so the header
    // is completed first. Bytes 22 and 23 stay zero.
    out.resize(at + kHeaderBytes, 0);
    uint8_t* hp = out.data() + at;
    std::memcpy(hp, kMagic, 4);
    Put32(hp + 4, h.nPixelType);
    Put32(hp + 8, h.nWidth);
    Put32(hp + 12, h.nHeight);
    Put32(hp + 16, h.nLength);
    hp[20] = h.nSampleBytes;
    hp[21] = h.nDistance;
    Put32(hp + 24, h.nRowBytes);

    const unsigned s = h.nSampleBytes, k = h.nDistance, bits = 8 * s;
    const uint32_t mod = (1u << bits) - 1, half = 1u << (bits - 1);
    std::vector<uint32_t> zz;
    const uint8_t* prev = nullptr;
    for (uint64_t off = 0; off < nLength; off += h.nRowBytes) {
        const uint8_t* row = pData + off;
        const size_t n = std::min<uint64_t>(h.nRowBytes, nLength - off) / s;
        zz.resize(n);
        uint64_t sum = 0;
        for (size_t j = 0; j < n; ++j) {
            const uint32_t d = (Sample(row, j, s) - Predict(row, prev, j, k, s)) & mod;
            // Folds signed differences into small unsigned numbers. With 8-bit samples a
            // difference of 3 becomes 6, and -2, held as 254, becomes 3.
            zz[j] = d < half ? 2 * d : 2 * ((mod + 1) - d) - 1;
            sum += zz[j];
        }
        unsigned p = 0;
        // Picks the largest p, below bits, for which n * 2^p does not exceed the sum. For 100
        // samples summing to 900, 800 fits and 1600 does not, so p is 3.
        while (p + 1 < bits && (uint64_t(n) << (p + 1)) <= sum)
            ++p;
        out.push_back(uint8_t(p));
        BitWriter bw{out};
        for (size_t j = 0; j < n; ++j) {
            // With p = 3, the value 21 gives q = 2 and low bits 5: two ones, a zero, then three
            // bits. From 128 up q reaches 16 and the escape caps the code at 24 bits.
            const uint32_t q = zz[j] >> p;
            if (q < kEscape) {
                bw.Put((1u << q) - 1, q + 1);
                if (p)
                    bw.Put(zz[j] & ((1u << p) - 1), p);
            } else {
                bw.Put((1u << kEscape) - 1, kEscape);
                bw.Put(zz[j], bits);
            }
        }
        bw.Align();
        prev = row;
    }
    return true;
}

Result ReadHeader(const uint8_t* pSrc, size_t nSrcLen, Header* h) {
    if (!pSrc || nSrcLen < kHeaderBytes || std::memcmp(pSrc, kMagic, 4) != 0)
        return Result::BadData;
    h->nPixelType = Get32(pSrc + 4);
    h->nWidth = Get32(pSrc + 8);
    h->nHeight = Get32(pSrc + 12);
    h->nLength = Get32(pSrc + 16);
    h->nSampleBytes = pSrc[20];
    h->nDistance = pSrc[21];
    h->nRowBytes = Get32(pSrc + 24);
    // The sample size has to be checked before it serves as a divisor below.
    if ((h->nSampleBytes != 1 && h->nSampleBytes != 2) || h->nDistance < 1 || h->nDistance > 16)
        return Result::BadData;
    // A zero row length would keep Decode's row loop from advancing.
    if (h->nWidth == 0 || h->nHeight == 0 || h->nLength == 0 || h->nRowBytes == 0)
        return Result::BadData;
    if (h->nLength % h->nSampleBytes || h->nRowBytes % h->nSampleBytes ||
        (h->nPixelType & 0x80000000u))
        return Result::BadData;
    return Result::Ok;
}

Result Decode(const uint8_t* pSrc, size_t nSrcLen, uint8_t* pDst, size_t nDstSize,
              Header* pHeader) {
    Header h;
    if (ReadHeader(pSrc, nSrcLen, &h) != Result::Ok)
        return Result::BadData;
    // Filled before the size check, so a caller that gets TooSmall can read the length it needs.
    if (pHeader)
        *pHeader = h;
    if (!pDst || nDstSize < h.nLength)
        return Result::TooSmall;
    const unsigned s = h.nSampleBytes, k = h.nDistance, bits = 8 * s;
    const uint32_t mod = (1u << bits) - 1;
    BitReader br{pSrc + kHeaderBytes, nSrcLen - kHeaderBytes};
    const uint8_t* prev = nullptr;
    for (uint64_t off = 0; off < h.nLength; off += h.nRowBytes) {
        uint8_t* row = pDst + off;
        const size_t n = std::min<uint64_t>(h.nRowBytes, h.nLength - off) / s;
        uint32_t p;
        if (!br.Bits(8, p) || p >= bits)
            return Result::BadData;
        for (size_t j = 0; j < n; ++j) {
            uint32_t q, z, low = 0;
            if (!br.Ones(q))
                return Result::BadData;
            if (q == kEscape) {
                if (!br.Bits(bits, z))
                    return Result::BadData;
            } else {
                if (p && !br.Bits(p, low))
                    return Result::BadData;
                z = (q << p) | low;
            }
            // Damaged input can exceed the sample range: p = 7 and q = 3 give at least 384 for
            // 8-bit samples.
            if (z > mod)
                return Result::BadData;
            const uint32_t d = (z & 1) ? (mod + 1) - ((z + 1) >> 1) : z >> 1;
            // The sum wraps within the sample size, undoing the encoder's masked subtraction. The
            // result must be stored now, as later predictions read it; a later BadData leaves it
            // in pDst.
            Store(row, j, s, (Predict(row, prev, j, k, s) + d) & mod);
        }
        br.Align();
        prev = row;
    }
    return Result::Ok;
}

}  // namespace vkcodec
