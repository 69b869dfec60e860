// GVCP wire format: command and acknowledge headers, command codes, device status words and
// big-endian field access. Every reader takes the remaining length and refuses to run past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gevproto {

inline constexpr uint16_t kGvcpPort = 3956;
inline constexpr uint8_t kGvcpKey = 0x42;
inline constexpr size_t kGvcpHeaderSize = 8;
// Largest GVCP datagram payload a device must accept (576-byte datagram less IP, UDP, header).
inline constexpr size_t kGvcpMaxPayload = 540;
inline constexpr size_t kGvcpMaxMemChunk = 536;  // READMEM/WRITEMEM data per request
inline constexpr size_t kGvcpMaxRegsPerRead = 135;
inline constexpr size_t kGvcpMaxRegsPerWrite = 67;

// Command flags.
inline constexpr uint8_t kFlagAckRequired = 0x01;
inline constexpr uint8_t kFlagBroadcastAck = 0x10;  // DISCOVERY: device may answer by broadcast
inline constexpr uint8_t kFlagExtendedId = 0x10;    // PACKETRESEND: 64-bit block id form
inline constexpr uint8_t kFlagScheduledAction = 0x80;

enum GvcpCommand : uint16_t {
    kDiscoveryCmd = 0x0002,
    kDiscoveryAck = 0x0003,
    kForceIpCmd = 0x0004,
    kForceIpAck = 0x0005,
    kPacketResendCmd = 0x0040,
    kReadRegCmd = 0x0080,
    kReadRegAck = 0x0081,
    kWriteRegCmd = 0x0082,
    kWriteRegAck = 0x0083,
    kReadMemCmd = 0x0084,
    kReadMemAck = 0x0085,
    kWriteMemCmd = 0x0086,
    kWriteMemAck = 0x0087,
    kPendingAck = 0x0089,
    kEventCmd = 0x00C0,
    kEventAck = 0x00C1,
    kEventDataCmd = 0x00C2,
    kEventDataAck = 0x00C3,
    kActionCmd = 0x0100,
    kActionAck = 0x0101,
};

enum GvcpStatusWord : uint16_t {
    kGvcpSuccess = 0x0000,
    kGvcpPacketResend = 0x0100,
    kGvcpNotImplemented = 0x8001,
    kGvcpInvalidParameter = 0x8002,
    kGvcpInvalidAddress = 0x8003,
    kGvcpWriteProtect = 0x8004,
    kGvcpBadAlignment = 0x8005,
    kGvcpAccessDenied = 0x8006,
    kGvcpBusy = 0x8007,
    kGvcpPacketUnavailable = 0x800C,
    kGvcpError = 0x8FFF,
};

inline uint16_t Rd16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t Rd32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t Rd64(const uint8_t* p) {
    return (uint64_t(Rd32(p)) << 32) | Rd32(p + 4);
}
inline void Wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void Wr32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void Wr64(uint8_t* p, uint64_t v) {
    Wr32(p, uint32_t(v >> 32));
    Wr32(p + 4, uint32_t(v));
}

struct GvcpCmdHeader {
    uint8_t flags = 0;
    uint16_t command = 0;
    uint16_t length = 0;  // payload bytes after the header
    uint16_t reqId = 0;
};

struct GvcpAckHeader {
    uint16_t status = 0;
    uint16_t answer = 0;
    uint16_t length = 0;
    uint16_t ackId = 0;
};

// Writes a command header; the caller's buffer holds at least kGvcpHeaderSize bytes.
void WriteCmdHeader(uint8_t* out, const GvcpCmdHeader& h);
void WriteAckHeader(uint8_t* out, const GvcpAckHeader& h);
// Parses a command header and checks key and declared length against the datagram size.
bool ParseCmdHeader(const uint8_t* data, size_t size, GvcpCmdHeader* h);
// Parses an acknowledge header and checks the declared length against the datagram size.
bool ParseAckHeader(const uint8_t* data, size_t size, GvcpAckHeader* h);

// Builds a PACKETRESEND_CMD into out (at least 28 bytes) and returns its size, 0 when the
// arguments do not fit the chosen form. The 16-bit form carries 24-bit packet ids.
size_t BuildPacketResend(uint8_t* out, uint16_t reqId, uint16_t channel, uint64_t blockId,
                         uint32_t firstPacket, uint32_t lastPacket, bool extendedId);

// Copies a fixed-size text field of the wire into a zero-terminated buffer of n+1 bytes.
void CopyWireText(char* dst, const uint8_t* src, size_t n);

}  // namespace gevproto
