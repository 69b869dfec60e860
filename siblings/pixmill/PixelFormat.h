// What the library knows of each pixel format of its enumeration: the family, the bits per
// sample, the packing and the colour order, and the bytes an image of it takes.
#pragma once

#include <cstdint>

namespace pixmill {

enum class Family : uint8_t { Mono, Bayer, Color, Yuv422, Yuv411 };

// Colour filter of the first two pixels of the first row.
enum class BayerOrder : uint8_t { RG, GB, GR, BG };

struct Format {
    uint32_t nLib;   // library enumeration value
    uint32_t nPfnc;  // GenICam code of the same format
    Family family;
    uint8_t nBits;      // significant bits per sample
    bool bPacked;       // two samples in three bytes, one stream over the whole image
    BayerOrder bayer;   // Bayer only
    uint8_t nChannels;  // Color: 3 or 4; Yuv422: byte order 0 UYVY, 1 YUYV
    bool bBgr;          // Color: blue first
};

// Null for a value the library does not convert.
const Format* FindFormat(uint32_t nLib);
// Null for a code with no library value.
const Format* FindFormatByPfnc(uint32_t nPfnc);

// Bytes of a width x height image; 0 when the format cannot hold that size (a YUV width that
// is not a whole number of pixel groups). Saturates instead of wrapping.
uint64_t ImageBytes(const Format& f, uint64_t nWidth, uint64_t nHeight);

// Bytes per sample as stored (1 or 2) for unpacked formats.
inline uint32_t SampleBytes(const Format& f) {
    return f.nBits > 8 ? 2u : 1u;
}

}  // namespace pixmill
