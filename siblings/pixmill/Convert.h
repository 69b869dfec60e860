// Pixel conversion between the library's formats: unpacking, demosaicing, colour-space and
// channel-order changes, and depth changes (8-bit outputs keep the top 8 bits, 16-bit outputs
// scale every source to the full 16 bits).
#pragma once

#include <cstdint>

#include "Settings.h"

namespace pixmill {

struct SrcImage {
    const uint8_t* pData;
    uint64_t nLen;
    uint64_t nWidth;
    uint64_t nHeight;
    uint32_t nLibType;
};

// Bytes the conversion to nDstType needs, or 0 when it does not convert that pair or size.
uint64_t ConvertedBytes(const SrcImage& src, uint32_t nDstType);

// Converts src into pDst (nDstSize bytes). *pDstLen receives the converted length, or the size
// needed with ZT_E_OVERFLOW when nDstSize is too small (nothing is written then).
uint32_t Convert(const Snapshot& settings, uint32_t nMethod, const SrcImage& src, uint32_t nDstType,
                 uint8_t* pDst, uint64_t nDstSize, uint64_t* pDstLen);

}  // namespace pixmill
