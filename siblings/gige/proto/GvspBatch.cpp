/*
 * Receives datagrams in batches and has the kernel scatter each over up to three pieces, so that a
 * payload can land straight in its final place. Aim lays out the pieces of a slot, Receive or
 * Emulate fills them and notes length, flags and sender, and Gather joins them again. An aim stays
 * in force after a receive, so a slot must be aimed anew before its old target is freed or reused.
 */
#include "proto/GvspBatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace gevproto {

// All slots start unaimed, so a receive before the first Aim goes to the spill areas.
GvspBatch::GvspBatch() : m_storage(new Storage[kSlots]) {
    for (size_t i = 0; i < kSlots; ++i)
        Aim(i, 0, nullptr, 0, false);
}

void GvspBatch::Aim(size_t i, size_t headerLen, uint8_t* at, size_t room, bool spill) {
    Storage& s = Slot(i);
    mmsghdr& m = m_msgs[i];
    m = {};
    m.msg_hdr.msg_iov = m_iov[i];
    m.msg_hdr.msg_name = &m_from[i];
    m.msg_hdr.msg_namelen = sizeof m_from[i];
    if (at == nullptr || headerLen == 0 || headerLen > kMaxHeader) {
        m_aims[i] = {};
        m_iov[i][0] = {s.spill, kMaxDatagram};
        m.msg_hdr.msg_iovlen = 1;
        return;
    }
    // Keeps the pieces within kMaxDatagram together: after an 8-byte header, room is at most 9208
    // and the third piece gets the remainder, possibly 0.
    room = std::min(room, kMaxDatagram - headerLen);
    m_aims[i] = {at, headerLen, room};
    m_iov[i][0] = {s.header, headerLen};
    m_iov[i][1] = {at, room};
    m_iov[i][2] = {s.spill, kMaxDatagram - headerLen - room};
    // Each piece costs the kernel a little on every datagram.
    m.msg_hdr.msg_iovlen = spill ? 3 : 2;
}

int GvspBatch::Receive(int fd, size_t count) {
    count = std::min(count, kSlots);
    for (size_t i = 0; i < count; ++i) {
        // The kernel writes these back.
        m_msgs[i].msg_hdr.msg_namelen = sizeof m_from[i];
        m_msgs[i].msg_hdr.msg_flags = 0;
        m_msgs[i].msg_len = 0;
    }
    int n = ::recvmmsg(fd, m_msgs, unsigned(count), MSG_DONTWAIT, nullptr);
    // An empty socket and an interrupted call both count as no datagrams; other errors stay
    // negative.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : n;
}

void GvspBatch::Emulate(size_t i, const uint8_t* d, size_t n, uint32_t fromIp) {
    mmsghdr& m = m_msgs[i];
    size_t left = std::min(n, kMaxDatagram);
    m.msg_len = unsigned(left);
    m.msg_hdr.msg_flags = n > kMaxDatagram ? MSG_TRUNC : 0;
    for (size_t k = 0; k < m.msg_hdr.msg_iovlen && left > 0; ++k) {
        size_t take = std::min(left, m_iov[i][k].iov_len);
        std::memcpy(m_iov[i][k].iov_base, d, take);
        d += take;
        left -= take;
    }
    m_from[i] = {};
    m_from[i].sin_family = AF_INET;
    m_from[i].sin_addr.s_addr = htonl(fromIp);
}

const uint8_t* GvspBatch::Gather(size_t i) {
    Storage& s = Slot(i);
    if (m_msgs[i].msg_hdr.msg_iovlen == 1)
        return s.spill;
    // The length runs across the pieces: 30 bytes over a header of 8, a room of 16 and a spill
    // copy as 8, 16 and 6.
    size_t left = m_msgs[i].msg_len;
    uint8_t* out = s.whole;
    for (size_t k = 0; k < m_msgs[i].msg_hdr.msg_iovlen && left > 0; ++k) {
        size_t take = std::min(left, m_iov[i][k].iov_len);
        std::memcpy(out, m_iov[i][k].iov_base, take);
        out += take;
        left -= take;
    }
    return s.whole;
}

}  // namespace gevproto
