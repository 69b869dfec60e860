// Fixed numbers of the simulated camera that transports and tests need besides the features.
#pragma once

#include <cstdint>

namespace simcam {

// Pixel formats (PFNC codes) the frame generator renders.
namespace pf {
constexpr uint32_t Mono8 = 0x01080001;
constexpr uint32_t Mono10 = 0x01100003;
constexpr uint32_t Mono10Packed = 0x010C0004;  // GigE Vision packing, 2 pixels in 3 bytes
constexpr uint32_t Mono12 = 0x01100005;
constexpr uint32_t Mono12Packed = 0x010C0006;  // GigE Vision packing, 2 pixels in 3 bytes
constexpr uint32_t Mono16 = 0x01100007;
constexpr uint32_t BayerGR8 = 0x01080008;
constexpr uint32_t BayerRG8 = 0x01080009;
constexpr uint32_t BayerGB8 = 0x0108000A;
constexpr uint32_t BayerBG8 = 0x0108000B;
constexpr uint32_t BayerGR10 = 0x0110000C;
constexpr uint32_t BayerRG10 = 0x0110000D;
constexpr uint32_t BayerGB10 = 0x0110000E;
constexpr uint32_t BayerBG10 = 0x0110000F;
constexpr uint32_t BayerGR12 = 0x01100010;
constexpr uint32_t BayerRG12 = 0x01100011;
constexpr uint32_t BayerGB12 = 0x01100012;
constexpr uint32_t BayerBG12 = 0x01100013;
constexpr uint32_t RGB8 = 0x02180014;
constexpr uint32_t BGR8 = 0x02180015;
constexpr uint32_t YUV422_8 = 0x02100032;  // Y0 U Y1 V
}  // namespace pf

// Event identifiers (the EventSelector entry values).
namespace ev {
constexpr uint16_t AcquisitionStart = 0x9000;
constexpr uint16_t AcquisitionEnd = 0x9001;
constexpr uint16_t FrameStart = 0x9002;
constexpr uint16_t FrameEnd = 0x9003;
constexpr uint16_t ExposureStart = 0x9004;
constexpr uint16_t ExposureEnd = 0x9005;
constexpr uint16_t FrameTrigger = 0x9006;
constexpr uint16_t Test = 0x9007;
constexpr uint16_t SerialPortReceive = 0x9018;
}  // namespace ev

// Event data as an event port addresses it: u64 time stamp (ns, big-endian) at 0,
// u64 frame id (big-endian) at 8, then up to kEventDataMax bytes given by the emitter.
constexpr uint32_t kEventDataOffset = 16;
constexpr uint32_t kEventDataMax = 64;
constexpr uint32_t kEventPayloadSize = kEventDataOffset + kEventDataMax;

// Chunks: each block of a chunked frame is its payload followed by an 8-byte trailer
// (u32 chunk id, u32 payload length; big-endian by default). The image is the first block.
// Chunk payloads are little-endian words, the 0xA5A501nn family.
namespace chunk {
constexpr uint32_t Image = 0x00000001;
constexpr uint32_t Timestamp = 0xA5A50101;     // u32 time word at 0, u64 ns at 8
constexpr uint32_t Gain = 0xA5A50102;          // u32 gain x 1000
constexpr uint32_t ExposureTime = 0xA5A50103;  // u32 exposure in us
constexpr uint32_t AverageBrightness = 0xA5A50104;
constexpr uint32_t FrameCounter = 0xA5A50105;  // u32 frame id (low bits)
constexpr uint32_t TriggerIndex = 0xA5A50106;  // u32 triggers seen
constexpr uint32_t LineStatus = 0xA5A50107;    // inputs in bits 0-7, outputs in 8-15
constexpr uint32_t Width = 0xA5A5010A;         // u16 at 0
constexpr uint32_t Height = 0xA5A5010B;
constexpr uint32_t OffsetX = 0xA5A5010C;
constexpr uint32_t OffsetY = 0xA5A5010D;
constexpr uint32_t PixelFormat = 0xA5A5010E;  // u32 at 0
constexpr uint32_t kTrailerSize = 8;
}  // namespace chunk

// Serial tunnel: the transmit frame is u32 big-endian count n, n data bytes, zero padding to
// a multiple of 4. Both queues hold this many characters.
constexpr uint32_t kSerialQueueCapacity = 1024;
constexpr uint32_t kFileAccessBufferSize = 4096;

// Access failures the device itself answers with.
// unmapped address or an access that leaves its register: ZT_E_INVALID_PARAM
// read of a write-only or write of a read-only register, or a locked feature: ZT_E_ACCESS_DENIED
// value out of range or not an entry: ZT_E_INVALID_PARAM

}  // namespace simcam
