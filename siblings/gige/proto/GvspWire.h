// GVSP wire format: packet header (16-bit and extended 64-bit block ids), leader and trailer
// of image and chunk payloads. Parsers check every length against the datagram.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gevproto {

inline constexpr size_t kGvspHeaderSize = 8;
inline constexpr size_t kGvspExtHeaderSize = 20;
inline constexpr size_t kIpUdpOverhead = 28;  // IPv4 + UDP headers counted in SCPS

enum GvspFormat : uint8_t {
    kGvspLeader = 1,
    kGvspTrailer = 2,
    kGvspPayload = 3,
    kGvspAllIn = 4,
};

enum GvspPayloadType : uint16_t {
    kPayloadImage = 0x0001,
    kPayloadRaw = 0x0002,
    kPayloadFile = 0x0003,
    kPayloadChunk = 0x0004,
    kPayloadJpeg = 0x0006,
    kPayloadExtendedChunkFlag = 0x4000,  // image (or other) followed by chunk data
};

struct GvspPacket {
    uint16_t status = 0;
    uint64_t blockId = 0;
    uint8_t format = 0;
    uint32_t packetId = 0;
    bool extendedId = false;
    const uint8_t* data = nullptr;  // after the header
    size_t size = 0;
};

struct GvspLeader {
    uint16_t payloadType = 0;  // with the extended-chunk flag when set
    uint64_t timestamp = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint16_t paddingX = 0;
    uint16_t paddingY = 0;
};

struct GvspTrailer {
    uint16_t payloadType = 0;
    uint32_t height = 0;  // image payloads: lines actually sent
};

bool ParseGvspPacket(const uint8_t* datagram, size_t size, GvspPacket* out);
bool ParseLeader(const uint8_t* data, size_t size, GvspLeader* out);
bool ParseTrailer(const uint8_t* data, size_t size, GvspTrailer* out);
// True for payload types whose leader carries the image fields.
bool IsImagePayload(uint16_t payloadType);

// Builders (headers only; the caller appends the data). Return the header size written.
size_t WriteGvspHeader(uint8_t* out, uint16_t status, uint64_t blockId, uint8_t format,
                       uint32_t packetId, bool extendedId);
size_t WriteImageLeader(uint8_t* out, const GvspLeader& l);  // 36 bytes
size_t WriteTrailer(uint8_t* out, const GvspTrailer& t);     // 8 bytes

// 16-bit block ids run 1..65535 and then start again at 1 (0 is never used). Expands each
// new id to the 64-bit frame number nearest the previous one.
class BlockIdExpander {
  public:
    uint64_t Expand(uint16_t id);
    void Reset() { m_nLast = 0; }

  private:
    uint64_t m_nLast = 0;
};

}  // namespace gevproto
