/*
 * Turns register reads and writes into GenCP exchanges on the serial port. read() and write()
 * check the range, take m_lock and cut the block into chunks; a chunk goes through exchange(),
 * which sends one frame and feeds incoming bytes to the decoder until the matching acknowledge
 * appears. The private methods rely on their caller holding m_lock, which is not recursive, so
 * they must not call the public ones. A hang-up noticed during an exchange sticks until open().
 */
#include "GenCpLink.h"

#include <SimBootstrap.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ztsim {

using namespace gencp;

uint32_t GenCpLink::open(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    // The flag is cleared even if the port then fails to open; exchange() tests isOpen() first, so
    // that case gives ZT_E_BAD_STATE.
    m_bHungUp = false;
    m_decoder.reset();
    return m_port.open(path);
}

void GenCpLink::close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_port.close();
}

bool GenCpLink::isOpen() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_port.isOpen();
}

// The number is good only until the next close() or open(); the lock covers just the lookup.
int GenCpLink::fd() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_port.fd();
}

uint32_t GenCpLink::setHostBaud(uint32_t code) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_port.setBaud(code);
}

uint32_t GenCpLink::hostBaud() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_port.baud();
}

void GenCpLink::settle() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_port.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_port.flushInput();
    // Half a frame from before the flush would otherwise be joined to the first bytes of the next
    // answer.
    m_decoder.reset();
}

// One command out, its acknowledge back. Acknowledges of other requests (late answers to an
// earlier time-out) are passed over; a pending acknowledge moves the deadline.
uint32_t GenCpLink::exchange(uint16_t command, const uint8_t* scd, size_t scdSize, Frame* ack) {
    if (!m_port.isOpen())
        return ZT_E_BAD_STATE;
    if (m_bHungUp)
        return ZT_E_COMM;
    // Each exchange takes a new id, wrapping from 65535 to 0, which is how a late answer is told
    // from the current one.
    uint16_t requestId = ++m_nRequestId;
    std::vector<uint8_t> frame = EncodeCommand(command, requestId, scd, scdSize);
    uint32_t timeout = m_nTimeoutMs.load();
    uint32_t s = m_port.writeAll(frame.data(), frame.size(), int(timeout));
    if (s == ZT_E_COMM)
        m_bHungUp = true;
    if (s != ZT_OK)
        return s;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    // The decoder's count runs on across exchanges, so only its growth from here tells a damaged
    // answer from silence.
    uint64_t damagedBefore = m_decoder.damaged();
    constexpr int kMaxPendings = 8;
    int pendings = 0;
    uint8_t buffer[2048];
    for (;;) {
        Frame f;
        while (m_decoder.next(&f)) {
            if (f.requestId != requestId)
                continue;
            if (f.id == kPendingAck) {
                // A camera that keeps answering "pending" cannot hold the caller forever.
                if (++pendings > kMaxPendings)
                    continue;
                // Bytes 2 and 3 hold the extra time, low byte first: F4 01 gives 500 ms, and with
                // a time-out of 1000 the deadline becomes 1500 ms from now. A shorter part counts
                // as 0 ms.
                uint16_t ms = f.scd.size() >= 4 ? uint16_t(f.scd[2] | f.scd[3] << 8) : 0;
                deadline =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(ms + timeout);
                continue;
            }
            // An acknowledge id is its command's id plus one, as 0x0801 answers 0x0800.
            if (f.id != command + 1)
                return ZT_E_BAD_PACKET;
            *ack = std::move(f);
            return ZT_OK;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return m_decoder.damaged() != damagedBefore ? ZT_E_BAD_PACKET : ZT_E_GC_TIMEOUT;
        long n = m_port.readSome(buffer, sizeof(buffer), int(left.count()));
        if (n < 0) {
            // The port itself stays open; later exchanges fail at once on this flag.
            m_bHungUp = true;
            return ZT_E_COMM;
        }
        if (n > 0)
            m_decoder.feed(buffer, size_t(n));
    }
}

uint32_t GenCpLink::readChunk(uint64_t address, uint8_t* out, uint32_t length) {
    uint8_t scd[12];
    StoreLe64(scd, address);
    StoreLe16(scd + 8, 0);
    StoreLe16(scd + 10, uint16_t(length));
    uint32_t s = ZT_OK;
    // Reads have no side effect on the line's far end that a repeat could double, so a lost
    // or damaged answer is asked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Every attempt goes out under its own request id, so an answer to the first that arrives
        // during the second is skipped.
        Frame ack;
        s = exchange(kReadMemCmd, scd, sizeof(scd), &ack);
        if (s == ZT_E_GC_TIMEOUT || s == ZT_E_BAD_PACKET)
            continue;
        if (s != ZT_OK)
            return s;
        s = StatusFromDevice(ack.flagsOrStatus);
        if (s != ZT_OK)
            return s;
        // Checked before the copy, since a longer answer would overrun `out`. A wrong size ends
        // the read without another attempt.
        if (ack.scd.size() != length)
            return ZT_E_BAD_PACKET;
        std::memcpy(out, ack.scd.data(), length);
        return ZT_OK;
    }
    return s;
}

// Sent once only: after a time-out the caller cannot tell whether the device applied the data.
uint32_t GenCpLink::writeChunk(uint64_t address, const uint8_t* data, uint32_t length) {
    std::vector<uint8_t> scd(8 + length);
    StoreLe64(scd.data(), address);
    std::memcpy(scd.data() + 8, data, length);
    Frame ack;
    uint32_t s = exchange(kWriteMemCmd, scd.data(), scd.size(), &ack);
    if (s != ZT_OK)
        return s;
    s = StatusFromDevice(ack.flagsOrStatus);
    if (s != ZT_OK)
        return s;
    // The device reports the number of bytes written in bytes 2 and 3; a partial write counts as a
    // failure.
    if (ack.scd.size() < 4 || LoadLe16(ack.scd.data() + 2) != length)
        return ZT_E_BAD_PACKET;
    return ZT_OK;
}

uint32_t GenCpLink::read(uint64_t address, void* buffer, uint64_t length) {
    if (buffer == nullptr && length != 0)
        return ZT_E_INVALID_PARAM;
    // The second test catches a range that wraps past the top of the 64-bit address space.
    if (length > 0xFFFFFFFFu || address + length < address)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (uint64_t done = 0; done < length;) {
        // A length of 10000 goes out as 4096, 4096 and 1808 bytes. If a later chunk fails, the
        // earlier ones are already in the caller's buffer.
        uint32_t n = uint32_t(std::min<uint64_t>(kMaxData, length - done));
        uint32_t s = readChunk(address + done, out + done, n);
        if (s != ZT_OK)
            return s;
        done += n;
    }
    return ZT_OK;
}

uint32_t GenCpLink::write(uint64_t address, const void* buffer, uint64_t length) {
    if (buffer == nullptr && length != 0)
        return ZT_E_INVALID_PARAM;
    if (length > 0xFFFFFFFFu || address + length < address)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    for (uint64_t done = 0; done < length;) {
        uint32_t n = uint32_t(std::min<uint64_t>(kMaxData, length - done));
        uint32_t s = writeChunk(address + done, in + done, n);
        // Chunks before the failing one stay written on the device; nothing is rolled back.
        if (s != ZT_OK)
            return s;
        done += n;
    }
    return ZT_OK;
}

}  // namespace ztsim
