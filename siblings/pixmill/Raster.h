// An 8-bit image ready for an encoder (grey, RGB or BGR), made from any source the library
// converts; it owns the converted pixels when the source could not be used as it stands.
#pragma once

#include <cstdint>
#include <vector>

#include "Convert.h"

namespace pixmill {

struct Raster {
    const uint8_t* pData = nullptr;
    uint32_t nWidth = 0, nHeight = 0;
    uint64_t nStride = 0;  // bytes per row
    int nChannels = 0;     // 1 or 3
    bool bBgr = false;
    std::vector<uint8_t> owned;
};

// ZT_OK, or the conversion's refusal.
uint32_t MakeRaster(const Snapshot& settings, uint32_t nMethod, const SrcImage& src, Raster& out);

}  // namespace pixmill
