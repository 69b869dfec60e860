// The lossless VK frame codec: left-prediction residuals per row, Rice-coded with one parameter
// per row (see ../README.md for the byte layout). The encoder is what the simulated cameras use
// to send VK frames; the decoder is the image library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vkcodec {

constexpr size_t kHeaderBytes = 28;

struct Header {
    uint32_t nPixelType;  // GenICam code of the decoded image (bit 31 clear)
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nLength;      // decoded bytes
    uint8_t nSampleBytes;  // 1 or 2 (little-endian samples)
    uint8_t nDistance;     // samples between a sample and its left predictor, 1..16
    uint32_t nRowBytes;    // decoded bytes per coded row (the last row may be shorter)
};

// Encodes nLength bytes of a width x height image of nPixelType (the plain code; a VK code is
// accepted and its bit 31 cleared). Appends to out. False for a zero size.
bool Encode(uint32_t nPixelType, uint32_t nWidth, uint32_t nHeight, const uint8_t* pData,
            uint32_t nLength, std::vector<uint8_t>& out);

enum class Result { Ok, BadData, TooSmall };

// Reads and checks the header.
Result ReadHeader(const uint8_t* pSrc, size_t nSrcLen, Header* pHeader);

// Decodes into pDst; TooSmall (nothing written) when nDstSize is below the header's length.
Result Decode(const uint8_t* pSrc, size_t nSrcLen, uint8_t* pDst, size_t nDstSize, Header* pHeader);

}  // namespace vkcodec
