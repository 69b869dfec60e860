/*
 * Turns register and memory accesses into GVCP request/answer exchanges with one device over UDP.
 * The register calls batch their addresses, and the memory calls round to whole words and split
 * into chunks; both then go through Transact, which sends, waits, retries and checks the answer.
 * Transact holds the mutex for a whole exchange and the public calls don't take it themselves, so
 * a transfer of several batches or chunks can interleave with other threads between exchanges.
 * Open must succeed first, otherwise Transact returns kErrBadState.
 */
#include "proto/GvcpClient.h"

#include "proto/GvcpWire.h"
#include "proto/NetInterfaces.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace gevproto {

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at zero, so a deadline already passed never becomes a negative wait. Fractions of a
// millisecond are cut off: 1.9 ms left gives 1.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}
}  // namespace

GvcpClient::~GvcpClient() {
    Close();
}

Status GvcpClient::Open(uint32_t deviceIp, uint16_t devicePort, uint32_t localIp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (deviceIp == 0 || devicePort == 0)
        return kErrInvalidParam;
    // Bind to the interface toward the device, so that Local() names an address the device
    // can send its stream and messages to.
    NetInterface ni;
    // When no interface is found, localIp stays 0 and the socket is opened with that.
    if (localIp == 0 && FindInterfaceFor(deviceIp, &ni))
        localIp = ni.ip;
    Status st = m_socket.Open(localIp, 0);
    if (st != kOk)
        return st;
    // Stored only once the socket is open, so a failed Open leaves the previous endpoint in place.
    m_device = {deviceIp, devicePort};
    return kOk;
}

// Takes the same lock as Transact, so it waits for a running exchange, retries included, instead
// of closing the socket under it.
void GvcpClient::Close() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_socket.Close();
}

bool GvcpClient::IsOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_socket.IsOpen();
}

// A running exchange keeps the time-out it loaded at its start; a new value applies from the next
// one.
Status GvcpClient::SetTimeout(uint32_t ms) {
    if (ms == 0 || ms > 10000)
        return kErrInvalidParam;
    m_nTimeoutMs.store(ms);
    return kOk;
}

// Zero is allowed and means a single attempt with no repeat.
Status GvcpClient::SetRetries(uint32_t count) {
    if (count > 100)
        return kErrInvalidParam;
    m_nRetries.store(count);
    return kOk;
}

GvcpCounters GvcpClient::Counters() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_counters;
}

// Call with m_mutex held, since the counter is a plain integer. It wraps from 65535 to 1.
uint16_t GvcpClient::NextReqId() {
    if (++m_nReqId == 0)
        m_nReqId = 1;  // 0 is not a valid request id
    return m_nReqId;
}

// Builds the request once, then runs up to retries + 1 attempts, each with its own deadline.
// Datagrams that don't fit the request are skipped without moving the deadline; a matching answer
// ends the exchange, whether it reports success or failure. With the defaults a silent device
// costs 4 attempts of 500 ms, about 2 s, and the lock is held throughout.
Status GvcpClient::Transact(uint16_t command, const uint8_t* payload, size_t payloadLen,
                            uint16_t expectedAnswer, uint8_t* ackBuf, size_t ackCap,
                            size_t* ackLen) {
    if (payloadLen > kGvcpMaxPayload)
        return kErrInvalidParam;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_socket.IsOpen())
        return kErrBadState;
    uint8_t out[kGvcpHeaderSize + kGvcpMaxPayload];
    GvcpCmdHeader h;
    h.flags = kFlagAckRequired;
    h.command = command;
    h.length = uint16_t(payloadLen);
    h.reqId = NextReqId();
    WriteCmdHeader(out, h);
    if (payloadLen)
        std::memcpy(out + kGvcpHeaderSize, payload, payloadLen);
    ++m_counters.requests;

    const uint32_t attempts = m_nRetries.load() + 1;
    const auto timeout = std::chrono::milliseconds(m_nTimeoutMs.load());
    uint8_t in[1500];
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt)
            ++m_counters.retries;
        // A retry repeats the same request id, so a late answer to the first try still counts.
        Status st = m_socket.SendTo(m_device, out, kGvcpHeaderSize + payloadLen);
        if (st != kOk)
            return st;
        auto deadline = Clock::now() + timeout;
        const auto pendingLimit = Clock::now() + std::chrono::milliseconds(m_nMaxPendingMs.load());
        for (;;) {
            size_t got = 0;
            Endpoint from;
            st = m_socket.Receive(in, sizeof in, &got, &from, RemainingMs(deadline));
            // Nothing arrived before the deadline: leave the receive loop and go on to the next
            // attempt. Other socket errors end the whole exchange.
            if (st == kErrNoData)
                break;
            if (st == kErrBufferTooSmall) {
                ++m_counters.badPackets;
                continue;
            }
            if (st != kOk)
                return st;
            if (from.ip != m_device.ip)
                continue;  // not our device
            GvcpAckHeader ack;
            if (!ParseAckHeader(in, got, &ack)) {
                ++m_counters.badPackets;
                continue;
            }
            // Checked before the answer type and status, so a late answer to an earlier
            // transaction can't complete or fail this one.
            if (ack.ackId != h.reqId) {
                ++m_counters.staleAcks;
                continue;
            }
            const uint8_t* body = in + kGvcpHeaderSize;
            if (ack.answer == kPendingAck) {
                // The promised time sits in bytes 2 and 3 of the payload, so a shorter one can't
                // be read.
                if (ack.length < 4) {
                    ++m_counters.badPackets;
                    continue;
                }
                ++m_counters.pendingAcks;
                // The device promises an answer within this time: wait that long plus one
                // time-out, but never past the overall pending bound.
                auto extended = Clock::now() + std::chrono::milliseconds(Rd16(body + 2)) + timeout;
                // With the default settings, a promise of 2000 ms arriving 100 ms into the attempt
                // moves the deadline to 2600 ms; a promise of 20000 ms is cut to 10000 ms.
                deadline = extended < pendingLimit ? extended : pendingLimit;
                if (deadline < Clock::now() + timeout)
                    deadline = Clock::now() + timeout;
                continue;
            }
            if (ack.answer != expectedAnswer) {
                ++m_counters.badPackets;
                continue;
            }
            // A refusal is a real answer, so it is returned at once and not retried.
            if (ack.status != kGvcpSuccess)
                return StatusFromGvcp(ack.status);
            // The copy is clipped to the caller's buffer, but ackLen gets the full length from the
            // header. Callers compare that length to detect an answer of the wrong size.
            size_t n = ack.length < ackCap ? ack.length : ackCap;
            if (n)
                std::memcpy(ackBuf, body, n);
            if (ackLen)
                *ackLen = ack.length;
            return kOk;
        }
    }
    // Counted once per failed transaction, not per attempt.
    ++m_counters.timeouts;
    return kErrTimeout;
}

Status GvcpClient::ReadReg(uint32_t address, uint32_t* value) {
    return ReadRegs(&address, value, 1);
}

Status GvcpClient::ReadRegs(const uint32_t* addresses, uint32_t* values, size_t count) {
    if (!addresses || !values || count == 0)
        return kErrInvalidParam;
    // Values of completed batches stay in the output when a later batch fails.
    for (size_t done = 0; done < count;) {
        size_t most = m_bConcat.load() ? kGvcpMaxRegsPerRead : 1;
        size_t n = count - done < most ? count - done : most;
        uint8_t payload[kGvcpMaxRegsPerRead * 4];
        for (size_t i = 0; i < n; ++i) {
            // Alignment is checked as each batch is built, so a misaligned address in a later
            // batch is found only after the earlier ones were exchanged.
            if (addresses[done + i] & 3)
                return kErrInvalidParam;
            Wr32(payload + 4 * i, addresses[done + i]);
        }
        uint8_t ack[kGvcpMaxRegsPerRead * 4];
        size_t ackLen = 0;
        Status st = Transact(kReadRegCmd, payload, 4 * n, kReadRegAck, ack, sizeof ack, &ackLen);
        if (st != kOk)
            return st;
        if (ackLen != 4 * n)
            return kErrBadPacket;  // a short answer is never trusted
        for (size_t i = 0; i < n; ++i)
            values[done + i] = Rd32(ack + 4 * i);
        done += n;
    }
    return kOk;
}

Status GvcpClient::WriteReg(uint32_t address, uint32_t value) {
    return WriteRegs(&address, &value, 1);
}

Status GvcpClient::WriteRegs(const uint32_t* addresses, const uint32_t* values, size_t count,
                             size_t* written) {
    if (written)
        *written = 0;
    if (!addresses || !values || count == 0)
        return kErrInvalidParam;
    for (size_t done = 0; done < count;) {
        size_t most = m_bConcat.load() ? kGvcpMaxRegsPerWrite : 1;
        size_t n = count - done < most ? count - done : most;
        uint8_t payload[kGvcpMaxRegsPerWrite * 8];
        for (size_t i = 0; i < n; ++i) {
            if (addresses[done + i] & 3)
                return kErrInvalidParam;
            Wr32(payload + 8 * i, addresses[done + i]);
            Wr32(payload + 8 * i + 4, values[done + i]);
        }
        uint8_t ack[4];
        size_t ackLen = 0;
        Status st = Transact(kWriteRegCmd, payload, 8 * n, kWriteRegAck, ack, sizeof ack, &ackLen);
        if (st != kOk)
            return st;
        if (ackLen < 4)
            return kErrBadPacket;
        // The low half of the answer's word is the number of writes done, which must equal the
        // batch size.
        size_t index = Rd16(ack + 2);
        if (index != n)
            return kErrBadPacket;  // success status but not every write done
        // Progress moves by whole acknowledged batches: three registers without concatenation
        // report 1, 2, then 3.
        done += n;
        if (written)
            *written = done;
    }
    return kOk;
}

// Expects a word-aligned address and length, which ReadMem arranges. With 536-byte chunks, 1000
// bytes become 536 and then 464 at address + 536.
Status GvcpClient::ReadMemAligned(uint32_t address, uint8_t* out, size_t length) {
    while (length) {
        size_t n = length < kGvcpMaxMemChunk ? length : kGvcpMaxMemChunk;
        uint8_t payload[8];
        Wr32(payload, address);
        Wr16(payload + 4, 0);
        Wr16(payload + 6, uint16_t(n));
        uint8_t ack[4 + kGvcpMaxMemChunk];
        size_t ackLen = 0;
        Status st = Transact(kReadMemCmd, payload, 8, kReadMemAck, ack, sizeof ack, &ackLen);
        if (st != kOk)
            return st;
        // The device echoes the address, so both length and place must match before data is copied
        // out.
        if (ackLen != 4 + n || Rd32(ack) != address)
            return kErrBadPacket;
        std::memcpy(out, ack + 4, n);
        out += n;
        address += uint32_t(n);
        length -= n;
    }
    return kOk;
}

Status GvcpClient::ReadMem(uint64_t address, void* buffer, size_t length) {
    if (!buffer || length == 0)
        return kErrInvalidParam;
    // The first test keeps the subtraction from wrapping. The range may end exactly at the 4 GiB
    // boundary but not cross it.
    if (address > 0xFFFFFFFFull || length > 0x100000000ull - address)
        return kErrInvalidParam;
    // Widens the range to whole words: address 0x102 with length 5 gives start 0x100 and end
    // 0x108, so 8 bytes are read and the caller's 5 are taken from offset 2.
    uint64_t start = address & ~uint64_t(3);
    uint64_t end = (address + length + 3) & ~uint64_t(3);
    if (start == address && end == address + length)
        return ReadMemAligned(uint32_t(address), static_cast<uint8_t*>(buffer), length);
    if (end > 0x100000000ull)
        return kErrInvalidParam;
    std::vector<uint8_t> tmp(size_t(end - start));
    Status st = ReadMemAligned(uint32_t(start), tmp.data(), tmp.size());
    if (st == kOk)
        std::memcpy(buffer, tmp.data() + (address - start), length);
    return st;
}

// Same chunking as the read side. A failure stops here, with the earlier chunks already written to
// the device.
Status GvcpClient::WriteMemAligned(uint32_t address, const uint8_t* data, size_t length) {
    while (length) {
        size_t n = length < kGvcpMaxMemChunk ? length : kGvcpMaxMemChunk;
        uint8_t payload[4 + kGvcpMaxMemChunk];
        Wr32(payload, address);
        std::memcpy(payload + 4, data, n);
        uint8_t ack[4];
        size_t ackLen = 0;
        Status st = Transact(kWriteMemCmd, payload, 4 + n, kWriteMemAck, ack, sizeof ack, &ackLen);
        if (st != kOk)
            return st;
        // The standard answer counts the bytes written; some devices echo the address.
        if (ackLen < 4 || (Rd16(ack + 2) != n && Rd32(ack) != address))
            return kErrBadPacket;
        data += n;
        address += uint32_t(n);
        length -= n;
    }
    return kOk;
}

Status GvcpClient::WriteMem(uint64_t address, const void* buffer, size_t length) {
    if (!buffer || length == 0)
        return kErrInvalidParam;
    if (address > 0xFFFFFFFFull || length > 0x100000000ull - address)
        return kErrInvalidParam;
    uint64_t start = address & ~uint64_t(3);
    uint64_t end = (address + length + 3) & ~uint64_t(3);
    if (start == address && end == address + length)
        return WriteMemAligned(uint32_t(address), static_cast<const uint8_t*>(buffer), length);
    if (end > 0x100000000ull)
        return kErrInvalidParam;
    // Unaligned edges: read the surrounding words, merge, write back whole words.
    std::vector<uint8_t> tmp(size_t(end - start));
    // Fills in the neighbouring bytes that the whole-word write sends back. If this read fails,
    // nothing has been written. The read and the write are separate exchanges, with the lock
    // released between them.
    Status st = ReadMemAligned(uint32_t(start), tmp.data(), tmp.size());
    if (st != kOk)
        return st;
    std::memcpy(tmp.data() + (address - start), buffer, length);
    return WriteMemAligned(uint32_t(start), tmp.data(), tmp.size());
}

}  // namespace gevproto
