// GenICam pixel-format codes to the image library's pixel enumeration and back.
#include <iterator>

#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaProcess.h"

namespace nsTessaro {

namespace {

struct PixelPair {
    uint32_t nLibValue;
    uint32_t nPixelType;
};

// Each library value and each code stands here once, so a search in either direction has one
// answer. The library values have gaps (27 is followed by 30), so they cannot serve as an index,
// and 0 is a real entry, so it cannot mean "not found".
constexpr PixelPair kBothWays[] = {
    {0, 0x01080001},  {1, 0x01100003},  {2, 0x01100005},  {3, 0x010C0004},  {4, 0x010C0006},
    {5, 0x01080008},  {6, 0x01080009},  {7, 0x0108000A},  {8, 0x0108000B},  {9, 0x0110000E},
    {10, 0x010C0028}, {11, 0x0110000F}, {12, 0x010C0029}, {13, 0x0110000D}, {14, 0x010C0027},
    {15, 0x0110000C}, {16, 0x010C0026}, {17, 0x01100012}, {18, 0x010C002C}, {19, 0x01100013},
    {20, 0x010C002D}, {21, 0x01100011}, {22, 0x010C002B}, {23, 0x01100010}, {24, 0x010C002A},
    {25, 0x0210001F}, {26, 0x02100032}, {27, 0x02180014}, {30, 0x02180015}, {31, 0x02200016},
    {32, 0x02200017}, {33, 0x026000C0}, {34, 0x024000C2}, {35, 0x82403002}, {36, 0x012000BD},
    {37, 0x012000BF}, {38, 0x82603001}, {39, 0x82403004}, {40, 0x82403003}, {41, 0x81203005},
    {42, 0x81203006}, {43, 0x023000B9}, {44, 0x01100007}, {45, 0x02300033}, {46, 0x0230004B},
    {47, 0x02400064}, {48, 0x02400051}, {49, 0x020C8001}, {50, 0x0110002E}, {51, 0x0110002F},
    {52, 0x01100030}, {53, 0x01100031}, {56, 0x01080046}, {60, 0x020C8002},
};

// The library takes these but never hands them back.
constexpr PixelPair kToLibOnly[] = {
    {MP_PIXEL_RGB8_Planar, 0x02180021},
    {MP_PIXEL_RGB12, 0x0230001A},
    {MP_PIXEL_BGR12, 0x0230001B},
};

}  // namespace

// Searches both tables, so the one-way types are found too: 0x02180014 gives 27. A code in neither
// table gives MP_PIXEL_UNKNOWN, which callers have to test for.
uint32_t CMediaProcess::ToLibPixelType(uint32_t nPixelType) {
    for (const PixelPair& p : kBothWays) {
        if (p.nPixelType == nPixelType)
            return p.nLibValue;
    }
    for (const PixelPair& p : kToLibOnly) {
        if (p.nPixelType == nPixelType)
            return p.nLibValue;
    }
    return MP_PIXEL_UNKNOWN;
}

// Searches only the two-way table: 30 gives 0x02180015. No code in the table equals 0xFFFFFFFF, so
// that value marks a miss.
uint32_t CMediaProcess::FromLibPixelType(uint32_t nLibValue) {
    for (const PixelPair& p : kBothWays) {
        if (p.nLibValue == nLibValue)
            return p.nPixelType;
    }
    return 0xFFFFFFFF;
}

// A quality above 3 falls back to bilinear here. SetBayerCvtQuality refuses such a value before it
// gets this far, so the fallback serves other callers.
uint32_t CMediaProcess::ToLibMethodValue(uint32_t nQuality) {
    switch (nQuality) {
        case 0:
            return MP_METHOD_NEAREST;
        case 1:
            return MP_METHOD_BILINEAR;
        case 2:
            return MP_METHOD_GRADIENT;
        case 3:
            return MP_METHOD_EDGE_AWARE;
        default:
            return MP_METHOD_BILINEAR;
    }
}

}  // namespace nsTessaro
