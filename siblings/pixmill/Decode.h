// Decoders of compressed frames: JPEG (libjpeg-turbo) and the lossless VK codec. Both are safe
// on arbitrary input: they read within nSrcLen and write within nDstSize.
#pragma once

#include <cstdint>

namespace pixmill {

struct Decoded {
    uint64_t nLength = 0;  // decoded bytes, or the size needed when the destination is too small
    uint32_t nLibType = 0;
    uint32_t nWidth = 0, nHeight = 0;
};

// Grey JPEG gives Mono8, colour gives RGB8.
uint32_t DecodeJpeg(const uint8_t* pSrc, uint64_t nSrcLen, uint8_t* pDst, uint64_t nDstSize,
                    Decoded& out);
uint32_t DecodeVk(const uint8_t* pSrc, uint64_t nSrcLen, uint8_t* pDst, uint64_t nDstSize,
                  Decoded& out);

}  // namespace pixmill
