// GenCP register protocol framed for a serial line, as the Camera Link stand-in and its
// simulated far end speak it (README.md has the byte layout). The decoder takes bytes as they
// arrive, finds frames, and throws away noise and damaged frames; nothing in a frame is
// trusted before both checksums and the length bound have passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ztsim::gencp {

constexpr uint8_t kPreamble0 = 0xC5;
constexpr uint8_t kPreamble1 = 0x3A;
constexpr size_t kHeaderSize = 16;   // preamble, two checksums, channel, command or ack head
constexpr uint32_t kMaxData = 4096;  // bytes of register data per command
constexpr uint32_t kMaxScd = kMaxData + 12;  // largest command-specific part
constexpr uint16_t kFlagRequestAck = 0x4000;

constexpr uint16_t kReadMemCmd = 0x0800;
constexpr uint16_t kReadMemAck = 0x0801;
constexpr uint16_t kWriteMemCmd = 0x0802;
constexpr uint16_t kWriteMemAck = 0x0803;
constexpr uint16_t kPendingAck = 0x0805;

// Device status words.
constexpr uint16_t kSuccess = 0x0000;
constexpr uint16_t kNotImplemented = 0x8001;
constexpr uint16_t kInvalidParameter = 0x8002;
constexpr uint16_t kInvalidAddress = 0x8003;
constexpr uint16_t kWriteProtect = 0x8004;
constexpr uint16_t kBadAlignment = 0x8005;
constexpr uint16_t kAccessDenied = 0x8006;
constexpr uint16_t kBusy = 0x8007;
constexpr uint16_t kMsgTimeout = 0x800B;
constexpr uint16_t kInvalidHeader = 0x800E;
constexpr uint16_t kGenericError = 0x8FFF;
constexpr uint16_t kDeviceStatus = 0xA000;  // | low 12 bits of a library status

struct Frame {
    bool ack = false;
    uint16_t channel = 0;
    uint16_t flagsOrStatus = 0;  // command: flags; acknowledge: status
    uint16_t id = 0;             // command or acknowledge id
    uint16_t requestId = 0;
    std::vector<uint8_t> scd;
};

// A command frame ready to send. `scd.size()` must not exceed kMaxScd.
std::vector<uint8_t> EncodeCommand(uint16_t commandId, uint16_t requestId, const uint8_t* scd,
                                   size_t scdSize);
std::vector<uint8_t> EncodeAck(uint16_t status, uint16_t ackId, uint16_t requestId,
                               const uint8_t* scd, size_t scdSize);

uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc = 0xFFFF);

// Translations between the device's status words and the library's statuses.
uint32_t StatusFromDevice(uint16_t status);
uint16_t StatusToDevice(uint32_t status);

class Decoder {
  public:
    // `ack`: whether this side expects acknowledges (host) or commands (device).
    explicit Decoder(bool expectAcks) : m_bAcks(expectAcks) {}
    void feed(const uint8_t* data, size_t size);
    // The next whole, intact frame; false when none is complete.
    bool next(Frame* out);
    uint64_t damaged() const { return m_nDamaged; }  // frames dropped for a bad checksum or length
    void reset() { m_buffer.clear(); }

  private:
    bool m_bAcks;
    std::vector<uint8_t> m_buffer;
    uint64_t m_nDamaged = 0;
};

}  // namespace ztsim::gencp
