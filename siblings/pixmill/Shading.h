// Lens-shading calibration from a flat-field image and its correction, for Mono8 and 8-bit
// Bayer images. The table ("PXLS", width, height, sections across and down, channels, pad
// coefficient, then f32 gains section by section, channel by channel) is the library's own.
#pragma once

#include <cstdint>
#include <vector>

namespace pixmill {

struct ShadingImage {
    const uint8_t* pData;
    int64_t nWidth, nHeight;
    bool bBayer;
};

struct ShadingSetup {
    uint32_t nSecW, nSecH, nPadCoef, nMethod, nTarget;
};

constexpr uint32_t kShadingHeader = 28;

// Bytes of the table for these sections and channels.
uint64_t ShadingTableBytes(uint32_t nSecW, uint32_t nSecH, uint32_t nChannels);
// The table for a flat-field image; ZT_E_INVALID_PARAM for a setup out of range (sections
// 1..64 and at most the image's size, method 0 or 1, target 0..255) or a dark section.
uint32_t CalibrateShading(const ShadingImage& img, const ShadingSetup& s,
                          std::vector<uint8_t>& table);
// Applies a table made for an image of the same size and kind; ZT_E_INVALID_PARAM otherwise.
uint32_t CorrectShading(const ShadingImage& img, const uint8_t* pTable, uint64_t nTableLen,
                        uint8_t* pDst);

}  // namespace pixmill
