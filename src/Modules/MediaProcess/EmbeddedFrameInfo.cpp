/*
 * Decodes the block of camera values at the start of an image into a frame record. The mask
 * decides which fields are present, and a running position moves past each one, so a field's place
 * depends on the lower bits that are set. Integers are assembled byte by byte in little-endian
 * order; the region field has two layouts and its own reader.
 */
#include "Modules/MediaProcess/EmbeddedFrameInfo.h"

namespace nsTessaro {

namespace {

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void ReadRegion(const uint8_t* b, ZT_TS_FRAME_INFO* pInfo, uint16_t* pWidth, uint16_t* pHeight) {
    uint32_t nX = 0;
    uint32_t nY = 0;
    uint32_t nW = 0;
    uint32_t nH = 0;
    // Bit 0 of the first byte selects the layout and is masked out of X. Wide example: b0=0x11,
    // b1=0x02 gives X = 0x200 + 0x10 = 528. Packed example: b0=0x20, b1=0x31, b2=0x04 gives X =
    // 0x120 = 288 and Y = 0x40 + 3 = 67.
    if ((b[0] & 0x01) != 0) {
        nX = (b[1] << 8) + (b[0] & 0xFE);
        nY = (b[3] << 8) + b[2];
        nW = (b[5] << 8) + (b[4] & 0xFE);
        nH = (b[7] << 8) + b[6];
    } else {  // packed; b3 unused
        nX = ((b[1] & 0x0F) << 8) + b[0];
        nY = (b[2] << 4) + (b[1] >> 4);
        nW = ((b[5] & 0x0F) << 8) + b[4];
        nH = ((b[7] & 0x0F) << 12) + (b[6] << 4) + (b[5] >> 4);
    }
    pInfo->nOffsetX = static_cast<uint16_t>(nX);
    pInfo->nOffsetY = static_cast<uint16_t>(nY);
    if (pWidth != nullptr)
        *pWidth = static_cast<uint16_t>(nW);
    if (pHeight != nullptr)
        *pHeight = static_cast<uint16_t>(nH);
}

}  // namespace

void ReadEmbeddedFrameInfo(uint64_t nMask, const uint8_t* pData, uint64_t nDataLen,
                           ZT_TS_FRAME_INFO* pInfo, uint16_t* pRegionWidth,
                           uint16_t* pRegionHeight) {
    if (pData == nullptr || pInfo == nullptr) {
        return;
    }
    uint64_t nPos = 0;
    for (uint32_t nBit = 0; nBit <= 8; ++nBit) {
        // A clear bit takes up no bytes: with mask 0x12, bit 1 is read at 0 to 3 and bit 4 at 4 to
        // 11.
        if ((nMask & (1ull << nBit)) == 0) {
            continue;
        }
        const uint64_t nSize = (nBit == 4 || nBit == 8) ? 8 : 4;
        // Fields decoded before this point keep their new values, and later ones stay as the
        // caller left them.
        if (nDataLen < nPos + nSize) {
            return;  // the image is shorter than the block its mask announces
        }
        const uint8_t* p = pData + nPos;
        nPos += nSize;
        switch (nBit) {
            case 0: {
                // Split as 7, 13 and 14 bits from the top: 0x08004001 gives 1, 1 and 1.
                const uint32_t w = U32(p);
                pInfo->nTimeSeconds = w >> 27;
                pInfo->nTimeCycles = (w >> 14) & 0x1FFF;
                pInfo->nTimeCycleOffset = w & 0x3FFF;
                break;
            }
            case 1:
                // Read as signed, then divided by 1000: 12500 becomes 12.5.
                pInfo->fGain = static_cast<float>(static_cast<int32_t>(U32(p)) / 1000.0);
                break;
            case 2:
                pInfo->fExposureTime = static_cast<float>(static_cast<int32_t>(U32(p)));
                break;
            case 3:
                pInfo->nAverageBrightness = U32(p);
                break;
            case 4:
                pInfo->nRed = U16(p);
                pInfo->nGreen = U16(p + 2);
                pInfo->nBlue = U32(p + 4);
                break;
            case 5:
                pInfo->nFrameCounter = U32(p);
                break;
            case 6:
                pInfo->nTriggerIndex = U32(p);
                break;
            case 7:
                pInfo->nInput = p[0];
                pInfo->nOutput = p[1];
                break;
            default:
                ReadRegion(p, pInfo, pRegionWidth, pRegionHeight);
                break;
        }
    }
}

}  // namespace nsTessaro
