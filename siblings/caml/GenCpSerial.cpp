/*
 * Builds GenCP serial frames and recovers them from a byte stream. Both encoders share Encode(),
 * which lays out a 16-byte little-endian header, copies the data part and adds two checksums; the
 * decoder collects bytes in feed() and next() takes frames out, skipping what fails a check.
 * Callers should call next() until it returns false, as one feed() may complete several frames.
 * The status functions map between device words and library codes.
 */
#include "GenCpSerial.h"

#include <Tessaro/ZtErrorCode.h>

#include <algorithm>

namespace ztsim::gencp {

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

std::vector<uint8_t> Encode(uint16_t first, uint16_t id, uint16_t requestId, const uint8_t* scd,
                            size_t scdSize) {
    // The result is then a bare header with length 0, so the caller gets no error.
    if (scdSize > kMaxScd)
        scdSize = 0;  // never put an over-long frame on the line
    std::vector<uint8_t> out(kHeaderSize + scdSize, 0);
    out[0] = kPreamble0;
    out[1] = kPreamble1;
    Put16(out, 6, 0);  // channel
    Put16(out, 8, first);
    Put16(out, 10, id);
    Put16(out, 12, uint16_t(scdSize));
    Put16(out, 14, requestId);
    if (scdSize != 0)
        std::copy(scd, scd + scdSize, out.begin() + kHeaderSize);
    // Both checksums start at byte 6 and so need the fields above in place. The first covers the
    // 10 header bytes alone, letting a receiver check the length before waiting for the data; the
    // second covers the data too.
    Put16(out, 2, Crc16(&out[6], 10));
    Put16(out, 4, Crc16(&out[6], 10 + scdSize));
    return out;
}

}  // namespace

// Bitwise CRC, high bit first, polynomial 0x1021. With the default start value the ASCII digits
// "123456789" give 0x29B1. Passing an earlier result as `crc` continues the sum over split data.
uint16_t Crc16(const uint8_t* data, size_t size, uint16_t crc) {
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint16_t(data[i]) << 8;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

std::vector<uint8_t> EncodeCommand(uint16_t commandId, uint16_t requestId, const uint8_t* scd,
                                   size_t scdSize) {
    return Encode(kFlagRequestAck, commandId, requestId, scd, scdSize);
}

std::vector<uint8_t> EncodeAck(uint16_t status, uint16_t ackId, uint16_t requestId,
                               const uint8_t* scd, size_t scdSize) {
    return Encode(status, ackId, requestId, scd, scdSize);
}

uint32_t StatusFromDevice(uint16_t status) {
    if (status == kSuccess)
        return ZT_OK;
    // The low 12 bits carry a library status: 0xA007 becomes 0x80000007.
    if ((status & 0xF000) == kDeviceStatus)
        return 0x80000000u | (status & 0x0FFF);
    switch (status) {
        case kNotImplemented:
            return ZT_E_NOT_SUPPORTED;
        case kInvalidParameter:
        case kInvalidAddress:
        case kBadAlignment:
            return ZT_E_INVALID_PARAM;
        case kWriteProtect:
        case kAccessDenied:
            return ZT_E_ACCESS_DENIED;
        case kBusy:
            return ZT_E_NOT_READY;
        case kMsgTimeout:
            return ZT_E_GC_TIMEOUT;
        case kInvalidHeader:
            return ZT_E_BAD_PACKET;
        default:
            return ZT_E_SERIAL_COMM;
    }
}

uint16_t StatusToDevice(uint32_t status) {
    if (status == ZT_OK)
        return kSuccess;
    // Only codes whose upper 20 bits are 0x80000 fit the 12-bit field. Others, such as 0x80001000,
    // become kGenericError, which StatusFromDevice() turns into ZT_E_SERIAL_COMM, so the round
    // trip loses them.
    if ((status & 0xFFFFF000u) == 0x80000000u)
        return uint16_t(kDeviceStatus | (status & 0x0FFF));
    return kGenericError;
}

void Decoder::feed(const uint8_t* data, size_t size) {
    // A peer that floods the line cannot make the buffer grow without bound.
    constexpr size_t kLimit = 4 * (kHeaderSize + kMaxScd);
    m_buffer.insert(m_buffer.end(), data, data + size);
    // The limit is 4 * (16 + 4108) = 16496 bytes. The oldest go first, which may cut a frame in
    // two; next() then resynchronises.
    if (m_buffer.size() > kLimit)
        m_buffer.erase(m_buffer.begin(), m_buffer.end() - kLimit);
}

bool Decoder::next(Frame* out) {
    for (;;) {
        // Find the preamble; bytes before it are line noise.
        size_t start = 0;
        while (start + 1 < m_buffer.size() &&
               !(m_buffer[start] == kPreamble0 && m_buffer[start + 1] == kPreamble1))
            ++start;
        if (start + 1 >= m_buffer.size()) {
            // Keep a trailing first preamble byte, drop the rest.
            bool keep = !m_buffer.empty() && m_buffer.back() == kPreamble0;
            m_buffer.assign(keep ? 1 : 0, kPreamble0);
            return false;
        }
        if (start != 0)
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + start);
        if (m_buffer.size() < kHeaderSize)
            return false;
        const uint8_t* h = m_buffer.data();
        uint16_t length = Get16(h + 12);
        // The length bound is needed even with a good checksum: it caps how long the decoder waits
        // for data.
        if (Get16(h + 2) != Crc16(h + 6, 10) || length > kMaxScd) {
            // Not a header after all (or a lying one): resynchronise one byte on.
            ++m_nDamaged;
            // Only one byte goes, because a real preamble may begin inside the false header.
            m_buffer.erase(m_buffer.begin());
            continue;
        }
        if (m_buffer.size() < kHeaderSize + length)
            return false;
        h = m_buffer.data();
        bool intact = Get16(h + 4) == Crc16(h + 6, 10 + length);
        uint16_t id = Get16(h + 10);
        bool isAck = (id & 1) != 0;
        Frame f;
        f.ack = isAck;
        f.channel = Get16(h + 6);
        f.flagsOrStatus = Get16(h + 8);
        f.id = id;
        f.requestId = Get16(h + 14);
        f.scd.assign(h + kHeaderSize, h + kHeaderSize + length);
        // The fields are copied out before this erase, as `h` points into the buffer. A damaged
        // data part costs the whole frame, since its length has passed the header check.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + kHeaderSize + length);
        if (!intact) {
            ++m_nDamaged;
            continue;
        }
        // Acknowledge ids are odd and command ids even. Frames of the wrong kind are dropped
        // without counting as damaged.
        if (isAck != m_bAcks)
            continue;  // our own echo, or a peer talking out of turn
        *out = std::move(f);
        return true;
    }
}

}  // namespace ztsim::gencp
