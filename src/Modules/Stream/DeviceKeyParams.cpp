/*
 * Works out how large a frame is, in bytes and in lines, from the camera parameters alone.
 */
#include "Modules/Stream/DeviceKeyParams.h"

namespace nsTessaro {

namespace {
// Formats whose frame is not width x height x bits: packed, planar-padded and compressed ones.
constexpr uint32_t kPayloadSizedFormats[] = {
    0x011000B8, 0x012000BD, 0x012000BF, 0x022800C2, 0x023000B9, 0x024000C2,
    0x024000C3, 0x026000C0, 0x026000C1, 0x80180001, 0x81203005, 0x81203006,
    0x821C0001, 0x82403002, 0x82403003, 0x82403004, 0x82603001,
};
}  // namespace

uint64_t CalcFrameSize(const DeviceKeyParams& stParams) {
    for (uint32_t nFormat : kPayloadSizedFormats) {
        if (stParams.nPixelFormat == nFormat) {
            return stParams.nPayloadSize;
        }
    }
    // Bits 16 to 23 of the format give the bits per pixel: 0x01080001 yields 8, so 640 x 480 takes
    // 307200 bytes. The division drops a partial byte.
    const uint64_t nBits = (stParams.nPixelFormat >> 16) & 0xFF;
    return static_cast<uint64_t>(stParams.nWidth) * stParams.nHeight * nBits / 8;
}

uint64_t GetExpectedHeight(const DeviceKeyParams& stParams) {
    uint64_t nHeight = static_cast<uint64_t>(stParams.nHeight) * stParams.nSeqExpNumber;
    const uint32_t nLights = stParams.nMultiLightControl & 0xF;
    // A light count of zero leaves the height unscaled instead of making it zero.
    if (nLights != 0) {
        nHeight *= nLights;
    }
    return nHeight;
}

}  // namespace nsTessaro
