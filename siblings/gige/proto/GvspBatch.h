// Slots for receiving GVSP datagrams in batches (recvmmsg) with scatter: each datagram's
// header goes to a small buffer of its own, its payload to where the caller aims it (a place
// in a frame buffer), whatever is beyond that to the slot's spill area. A slot that is not
// aimed takes the whole datagram into its spill area.
//
// Owned and used by one thread (the receive thread, or the feeding caller). Holds no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace gevproto {

class GvspBatch {
  public:
    static constexpr size_t kSlots = 64;
    static constexpr size_t kMaxDatagram = 9216;  // jumbo frames; larger ones are truncated
    static constexpr size_t kMaxHeader = 20;      // the extended GVSP header

    GvspBatch();
    GvspBatch(const GvspBatch&) = delete;
    GvspBatch& operator=(const GvspBatch&) = delete;

    // Slot i: `headerLen` bytes to the header buffer, then up to `room` bytes to `at`, and
    // with `spill` what is left to the spill area (without it a longer datagram is
    // truncated). With `at` null the datagram goes to the spill area whole. A slot never
    // takes more than kMaxDatagram bytes in all.
    void Aim(size_t i, size_t headerLen, uint8_t* at, size_t room, bool spill);
    // Non-blocking receive into slots 0..count-1: the number filled, 0 when none waits,
    // negative on an error.
    int Receive(int fd, size_t count);
    // Fills slot i with the datagram d as the kernel's scatter would.
    void Emulate(size_t i, const uint8_t* d, size_t n, uint32_t fromIp);

    size_t Length(size_t i) const { return m_msgs[i].msg_len; }
    bool Truncated(size_t i) const { return (m_msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0; }
    uint32_t From(size_t i) const { return ntohl(m_from[i].sin_addr.s_addr); }
    // Bytes that went to the header buffer (0 for a slot that was not aimed).
    size_t HeaderLength(size_t i) const { return m_aims[i].at ? m_aims[i].headerLen : 0; }
    const uint8_t* Header(size_t i) const { return Slot(i).header; }
    uint8_t* AimedAt(size_t i) const { return m_aims[i].at; }
    size_t Room(size_t i) const { return m_aims[i].room; }
    // The datagram of slot i in one piece: the spill area itself for a slot not aimed, else
    // a copy into the slot's own storage (header, payload, spill in order).
    const uint8_t* Gather(size_t i);

  private:
    struct Storage {
        uint8_t header[kMaxHeader];
        uint8_t spill[kMaxDatagram];
        uint8_t whole[kMaxDatagram];
    };
    struct AimInfo {
        uint8_t* at = nullptr;
        size_t headerLen = 0;
        size_t room = 0;
    };
    Storage& Slot(size_t i) const { return m_storage[i]; }

    std::unique_ptr<Storage[]> m_storage;
    AimInfo m_aims[kSlots];
    iovec m_iov[kSlots][3];
    mmsghdr m_msgs[kSlots];
    sockaddr_in m_from[kSlots];
};

}  // namespace gevproto
