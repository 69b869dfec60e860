/*
 * Holds one table that ties each library pixel value to its GenICam code and sample layout, and
 * works out image sizes from it. Both lookups scan the table and return a pointer into it, which
 * stays valid for the whole run and must not be freed. ImageBytes takes such an entry and needs
 * nothing else about the format.
 */
#include "PixelFormat.h"

#include "Modules/LoadLibrary/PixmillRecords.h"

namespace pixmill {

using namespace nsTessaro;

namespace {

// RG merely fills the order field, which has no meaning outside the Bayer family.
constexpr Format Mono(uint32_t lib, uint32_t pfnc, uint8_t bits, bool packed) {
    return {lib, pfnc, Family::Mono, bits, packed, BayerOrder::RG, 1, false};
}
constexpr Format Bayer(uint32_t lib, uint32_t pfnc, BayerOrder order, uint8_t bits, bool packed) {
    return {lib, pfnc, Family::Bayer, bits, packed, order, 1, false};
}
// Colour formats are stored unpacked here, so the packing flag is fixed at false.
constexpr Format Color(uint32_t lib, uint32_t pfnc, uint8_t bits, uint8_t channels, bool bgr) {
    return {lib, pfnc, Family::Color, bits, false, BayerOrder::RG, channels, bgr};
}

constexpr BayerOrder RG = BayerOrder::RG, GB = BayerOrder::GB, GR = BayerOrder::GR,
                     BG = BayerOrder::BG;

// Library values and codes must each be unique, since a lookup stops at the first match and would
// never reach a later duplicate. The YUV rows are written in full because nChannels carries the
// byte order for Yuv422.
constexpr Format kFormats[] = {
    Mono(MP_PIXEL_Mono8, 0x01080001, 8, false),
    Mono(MP_PIXEL_Mono10, 0x01100003, 10, false),
    Mono(MP_PIXEL_Mono12, 0x01100005, 12, false),
    Mono(MP_PIXEL_Mono16, 0x01100007, 16, false),
    Mono(MP_PIXEL_Mono10Packed, 0x010C0004, 10, true),
    Mono(MP_PIXEL_Mono12Packed, 0x010C0006, 12, true),
    Bayer(MP_PIXEL_BayerGR8, 0x01080008, GR, 8, false),
    Bayer(MP_PIXEL_BayerRG8, 0x01080009, RG, 8, false),
    Bayer(MP_PIXEL_BayerGB8, 0x0108000A, GB, 8, false),
    Bayer(MP_PIXEL_BayerBG8, 0x0108000B, BG, 8, false),
    Bayer(MP_PIXEL_BayerGR10, 0x0110000C, GR, 10, false),
    Bayer(MP_PIXEL_BayerRG10, 0x0110000D, RG, 10, false),
    Bayer(MP_PIXEL_BayerGB10, 0x0110000E, GB, 10, false),
    Bayer(MP_PIXEL_BayerBG10, 0x0110000F, BG, 10, false),
    Bayer(MP_PIXEL_BayerGR12, 0x01100010, GR, 12, false),
    Bayer(MP_PIXEL_BayerRG12, 0x01100011, RG, 12, false),
    Bayer(MP_PIXEL_BayerGB12, 0x01100012, GB, 12, false),
    Bayer(MP_PIXEL_BayerBG12, 0x01100013, BG, 12, false),
    Bayer(MP_PIXEL_BayerGR10Packed, 0x010C0026, GR, 10, true),
    Bayer(MP_PIXEL_BayerRG10Packed, 0x010C0027, RG, 10, true),
    Bayer(MP_PIXEL_BayerGB10Packed, 0x010C0028, GB, 10, true),
    Bayer(MP_PIXEL_BayerBG10Packed, 0x010C0029, BG, 10, true),
    Bayer(MP_PIXEL_BayerGR12Packed, 0x010C002A, GR, 12, true),
    Bayer(MP_PIXEL_BayerRG12Packed, 0x010C002B, RG, 12, true),
    Bayer(MP_PIXEL_BayerGB12Packed, 0x010C002C, GB, 12, true),
    Bayer(MP_PIXEL_BayerBG12Packed, 0x010C002D, BG, 12, true),
    Bayer(MP_PIXEL_BayerGR16, 0x0110002E, GR, 16, false),
    Bayer(MP_PIXEL_BayerRG16, 0x0110002F, RG, 16, false),
    Bayer(MP_PIXEL_BayerGB16, 0x01100030, GB, 16, false),
    Bayer(MP_PIXEL_BayerBG16, 0x01100031, BG, 16, false),
    Color(MP_PIXEL_RGB8, 0x02180014, 8, 3, false),
    Color(MP_PIXEL_BGR8, 0x02180015, 8, 3, true),
    Color(MP_PIXEL_RGBa8, 0x02200016, 8, 4, false),
    Color(MP_PIXEL_BGRa8, 0x02200017, 8, 4, true),
    Color(MP_PIXEL_RGB16, 0x02300033, 16, 3, false),
    Color(MP_PIXEL_BGR16, 0x0230004B, 16, 3, true),
    Color(MP_PIXEL_RGBa16, 0x02400064, 16, 4, false),
    Color(MP_PIXEL_BGRa16, 0x02400051, 16, 4, true),
    {MP_PIXEL_YUV422_8_UYVY, 0x0210001F, Family::Yuv422, 8, false, RG, 0, false},
    {MP_PIXEL_YUV422_8, 0x02100032, Family::Yuv422, 8, false, RG, 1, false},
    {MP_PIXEL_YUV411_8, 0x020C8001, Family::Yuv411, 8, false, RG, 0, false},
};

// The product is formed in 128 bits, where two 64-bit factors cannot overflow, and is then capped.
uint64_t SatMul(uint64_t a, uint64_t b) {
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return p > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(p);
}

}  // namespace

const Format* FindFormat(uint32_t nLib) {
    for (const Format& f : kFormats)
        if (f.nLib == nLib)
            return &f;
    return nullptr;
}

const Format* FindFormatByPfnc(uint32_t nPfnc) {
    for (const Format& f : kFormats)
        if (f.nPfnc == nPfnc)
            return &f;
    return nullptr;
}

uint64_t ImageBytes(const Format& f, uint64_t nWidth, uint64_t nHeight) {
    const uint64_t n = SatMul(nWidth, nHeight);
    switch (f.family) {
        case Family::Mono:
        case Family::Bayer:
            // Packed samples run on across row ends, so the rounding up to a whole byte happens
            // once for the image: 5 x 3 samples take (45 + 1) / 2 = 23 bytes.
            if (f.bPacked)
                return n == UINT64_MAX ? n : (SatMul(n, 3) + 1) / 2;
            // The 10 and 12 bit formats that are not packed take two bytes a sample, as the 16 bit
            // ones do.
            return SatMul(n, SampleBytes(f));
        case Family::Color:
            return SatMul(n, uint64_t(f.nChannels) * SampleBytes(f));
        case Family::Yuv422:
            // Two neighbouring pixels share their colour samples in four bytes, so an odd width
            // would cut a group in half.
            return nWidth % 2 ? 0 : SatMul(n, 2);
        case Family::Yuv411:
            // Four pixels take six bytes, so 640 x 480 needs 307200 / 2 * 3 = 460800. The width
            // test also keeps n even, so halving first drops nothing.
            return nWidth % 4 ? 0 : SatMul(n / 2, 3);
    }
    return 0;
}

}  // namespace pixmill
