// Sizes and classes of pixel formats (GenICam pixel format codes; codes with bit 31 set are the
// library's lossless-compressed variants).
#include "Modules/Base/Common.h"

namespace nsTessaro {

namespace {

// An inclusive span of codes; a single code has nFirst equal to nLast.
struct CodeRange {
    uint32_t nFirst;
    uint32_t nLast;
};

// Linear search with both ends included; N is deduced from the array, so a table can grow without
// a count to update.
template <size_t N>
bool InRanges(const CodeRange (&ranges)[N], uint32_t nCode) {
    for (const CodeRange& r : ranges)
        if (nCode >= r.nFirst && nCode <= r.nLast)
            return true;
    return false;
}

// Bytes per pixel, doubled so that 1.5 stays an integer.
struct SizeRange {
    uint32_t nFirst;
    uint32_t nLast;
    uint32_t nTwiceBytes;
};

// The first matching row wins in GetPixelTypeFrameSize. The rows do not overlap, so their order
// does not affect the result. Compressed codes need rows of their own, because bit 31 is not
// masked off before the lookup.
constexpr SizeRange kFrameFactors[] = {
    // 1 byte
    {0x01080001, 0x01080001, 2},
    {0x01080008, 0x0108000B, 2},
    {0x01080046, 0x01080046, 2},
    {0x81080001, 0x81080001, 2},
    {0x81080008, 0x8108000B, 2},
    {0x81080046, 0x81080046, 2},
    // 1.5 bytes: 10- and 12-bit packed
    {0x010C0004, 0x010C0004, 3},
    {0x010C0006, 0x010C0006, 3},
    {0x010C0026, 0x010C002D, 3},
    {0x810C0004, 0x810C0004, 3},
    {0x810C0006, 0x810C0006, 3},
    {0x810C0026, 0x810C002D, 3},
    // 2 bytes
    {0x01100003, 0x01100003, 4},
    {0x01100005, 0x01100005, 4},
    {0x01100007, 0x01100007, 4},
    {0x0110000C, 0x01100013, 4},
    {0x0110002E, 0x01100031, 4},
    {0x0210001F, 0x0210001F, 4},
    {0x02100032, 0x02100032, 4},
    {0x81100003, 0x81100003, 4},
    {0x81100005, 0x81100005, 4},
    {0x81100007, 0x81100007, 4},
    {0x8110000C, 0x81100013, 4},
    {0x8210001F, 0x8210001F, 4},
    {0x82100032, 0x82100032, 4},
    // 4 bytes
    {0x012000BD, 0x012000BD, 8},
    {0x012000BF, 0x012000BF, 8},
    {0x02200016, 0x02200017, 8},
    {0x82200016, 0x82200017, 8},
    {0x81203005, 0x81203006, 8},
    // 6 bytes
    {0x02300033, 0x02300033, 12},
    {0x0230004B, 0x0230004B, 12},
    {0x023000B9, 0x023000B9, 12},
    {0x82300033, 0x82300033, 12},
    {0x8230004B, 0x8230004B, 12},
    // 8 bytes
    {0x022800C2, 0x022800C2, 16},
    {0x02400051, 0x02400051, 16},
    {0x02400064, 0x02400064, 16},
    {0x82400051, 0x82400051, 16},
    {0x82400064, 0x82400064, 16},
    {0x82403002, 0x82403004, 16},
    // 12 bytes
    {0x026000C0, 0x026000C0, 24},
    {0x82603001, 0x82603001, 24},
};
// Also covers codes the library does not know, so a new format of another size needs a row above.
// For example, 0x82180014 is in kVKCodes but has no size row, and so counts as 3 bytes per pixel.
constexpr uint32_t kDefaultTwiceBytes = 6;  // every other code: 3 bytes

// Membership is by listed code, not by bit 31 alone: 0x81203005 has that bit and a size row but is
// not matched here.
constexpr CodeRange kVKCodes[] = {
    {0x81080001, 0x81080001}, {0x81080008, 0x8108000B}, {0x81080046, 0x81080046},
    {0x810C0004, 0x810C0004}, {0x810C0006, 0x810C0006}, {0x810C0026, 0x810C002D},
    {0x81100003, 0x81100003}, {0x81100005, 0x81100005}, {0x81100007, 0x81100007},
    {0x8110000C, 0x81100013}, {0x8210001F, 0x8210001F}, {0x82100032, 0x82100032},
    {0x82180014, 0x82180015}, {0x82200016, 0x82200017}, {0x82300033, 0x82300033},
    {0x8230004B, 0x8230004B}, {0x82400051, 0x82400051}, {0x82400064, 0x82400064},
};

// Holds only codes with bit 31 clear, so 0x01080008 matches while its compressed counterpart
// 0x81080008 does not.
constexpr CodeRange kColorCodes[] = {
    {0x01080008, 0x0108000B}, {0x01080046, 0x01080046}, {0x010C0026, 0x010C002D},
    {0x0110000C, 0x01100013}, {0x0110002E, 0x01100031}, {0x0210001F, 0x0210001F},
    {0x02100032, 0x02100032}, {0x02200016, 0x02200017},
};

// These codes take 1.5 or 2 bytes per pixel in kFrameFactors; the 1-byte code 0x01080001 is left
// out, as are the variants with bit 31 set.
constexpr CodeRange kMonoHighBitCodes[] = {
    {0x010C0004, 0x010C0004}, {0x010C0006, 0x010C0006}, {0x01100003, 0x01100003},
    {0x01100005, 0x01100005}, {0x01100007, 0x01100007},
};

}  // namespace

// Multiplies before halving, so only the final total is rounded down: 5 x 1 pixels of 0x010C0006
// give 5 * 3 / 2 = 7 bytes. No row padding is added, and a zero width or height gives 0.
uint64_t GetPixelTypeFrameSize(uint32_t nPixelType, uint32_t nWidth, uint32_t nHeight) {
    uint32_t twice = kDefaultTwiceBytes;
    for (const SizeRange& r : kFrameFactors) {
        if (nPixelType >= r.nFirst && nPixelType <= r.nLast) {
            twice = r.nTwiceBytes;
            break;
        }
    }
    // Width x height alone can use all 64 bits; larger products saturate.
    unsigned __int128 bytes = static_cast<unsigned __int128>(nWidth) * nHeight * twice / 2;
    // Reached only by huge sizes: with both sides at 2^32 - 1 and a factor of 24, the total is
    // almost 12 times 2^64. The 128-bit product itself cannot overflow.
    if (bytes > UINT64_MAX)
        return UINT64_MAX;
    return static_cast<uint64_t>(bytes);
}

// Expects the full code with bit 31 intact; a code with that bit cleared never matches.
bool IsVKPixelType(uint32_t nPixelType) {
    return InRanges(kVKCodes, nPixelType);
}

bool IsColorPixelType(uint32_t nPixelType) {
    return InRanges(kColorCodes, nPixelType);
}

bool IsMonoHighBitPixelType(uint32_t nPixelType) {
    return InRanges(kMonoHighBitCodes, nPixelType);
}

}  // namespace nsTessaro
