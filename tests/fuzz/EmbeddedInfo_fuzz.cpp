// The reader of the values a camera embeds at the start of an image: any mask over any image
// length reads within the image only. The first eight bytes are the mask, the rest the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Modules/MediaProcess/EmbeddedFrameInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 8)
        return 0;
    uint64_t nMask = 0;
    std::memcpy(&nMask, pData, 8);
    // A copy of exactly the image's length, so that the sanitizer sees any read past it.
    std::vector<uint8_t> image(pData + 8, pData + nSize);
    ZT_TS_FRAME_INFO info{};
    uint16_t nWidth = 0;
    uint16_t nHeight = 0;
    nsTessaro::ReadEmbeddedFrameInfo(nMask, image.data(), image.size(), &info, &nWidth, &nHeight);
    nsTessaro::ReadEmbeddedFrameInfo(nMask, image.data(), image.size(), &info, nullptr, nullptr);
    return 0;
}
