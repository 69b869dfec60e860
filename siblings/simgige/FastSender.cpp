/*
 * Start checks the configuration, builds the image and one header per packet id, binds the socket
 * and launches Run on a thread. Run pushes the frame out in batches through SendPackets and calls
 * ServeResends between them, which answers through the same SendPackets. Image and headers are
 * written only before the thread starts, so the thread reads them without a lock; the stop and
 * done flags and the counters are atomic. Stop must join the thread before it closes the socket.
 */
#include "FastSender.h"

#include "proto/GvcpWire.h"
#include "proto/GvspWire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace simgige {

using namespace gevproto;

namespace {
constexpr size_t kHeaderSlot = 64;  // header with leader or trailer
constexpr size_t kSendBatch = 64;
// Limit for the UDP payload; packetSize also counts the IP and UDP headers, so Start adds them
// when comparing.
constexpr uint32_t kMaxDatagram = 9216;

// Monotonic, so a change of the system time does not disturb the pacing.
int64_t MonoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

sockaddr_in Address(uint32_t ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ip);
    sa.sin_port = htons(port);
    return sa;
}
}  // namespace

FastSender::~FastSender() {
    Stop();
}

uint32_t FastSender::Start(const FastSenderConfig& cfg) {
    // The thread stays alive after the last frame to answer resends, so a sender that is Done also
    // needs Stop before another Start.
    if (m_thread.joinable())
        return ZT_E_BAD_STATE;
    // Widened before multiplying, as the product of two 32-bit sizes could wrap and pass the
    // checks.
    const size_t bytes = size_t(cfg.width) * cfg.height;
    if (bytes == 0 || bytes > (size_t(1) << 30) || cfg.destPort == 0 ||
        cfg.packetSize <= kIpUdpOverhead + kGvspHeaderSize ||
        cfg.packetSize > kMaxDatagram + kIpUdpOverhead || cfg.framesPerSecond < 0)
        return ZT_E_INVALID_PARAM;
    m_cfg = cfg;
    // Image bytes per data packet: 1500 less 28 for IP and UDP and 8 for GVSP is 1464. A 1920 x
    // 1080 image of 2073600 bytes then rounds up to 1417 packets, the last with 576 bytes.
    m_nStride = cfg.packetSize - uint32_t(kIpUdpOverhead + kGvspHeaderSize);
    m_nDataPackets = uint32_t((bytes + m_nStride - 1) / m_nStride);
    if (m_nDataPackets + 2 > 0x00FFFFFF)
        return ZT_E_INVALID_PARAM;  // 24-bit packet ids
    m_payload.resize(bytes);
    // Values step by 7 along a row, plus 1 for each row, all modulo 256, so shifted or missing
    // data shows up.
    for (size_t i = 0; i < bytes; ++i)
        m_payload[i] = uint8_t(i * 7 + i / cfg.width);

    const uint32_t packets = m_nDataPackets + 2;
    m_headers.assign(size_t(packets) * kHeaderSlot, 0);
    m_headerLen.assign(packets, 0);
    // Id 0 is the leader, 1 to m_nDataPackets carry the image and the last is the trailer.
    for (uint32_t id = 0; id < packets; ++id) {
        uint8_t* h = &m_headers[size_t(id) * kHeaderSlot];
        const uint8_t format = id == 0             ? kGvspLeader
                               : id == packets - 1 ? kGvspTrailer
                                                   : kGvspPayload;
        // A template: SendPackets overwrites the first four bytes, status and block id, in its own
        // copy.
        size_t n = WriteGvspHeader(h, 0, 1, format, id, false);
        if (format == kGvspLeader) {
            GvspLeader l;
            l.payloadType = kPayloadImage;
            l.pixelFormat = cfg.pixelFormat;
            l.width = cfg.width;
            l.height = cfg.height;
            n += WriteImageLeader(h + n, l);
        } else if (format == kGvspTrailer) {
            GvspTrailer t;
            t.payloadType = kPayloadImage;
            t.height = cfg.height;
            n += WriteTrailer(h + n, t);
        }
        m_headerLen[id] = uint32_t(n);
    }

    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ZT_E_NO_RESOURCE;
    sockaddr_in sa = Address(cfg.sourceIp, cfg.sourcePort);
    socklen_t len = sizeof sa;
    // getsockname reads back the port the system picked when sourcePort is 0.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        ::close(fd);
        return ZT_E_NO_RESOURCE;
    }
    // Asks for 4 MiB to absorb bursts. The result is not checked, since the system may grant less
    // and sending still works.
    int sndbuf = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // Everything the thread reads is set before it is created.
    m_nFd = fd;
    m_nPort = ntohs(sa.sin_port);
    m_nFrames = m_nPackets = m_nResent = m_nErrors = 0;
    m_bStop = false;
    m_bDone = false;
    try {
        m_thread = std::thread(&FastSender::Run, this);
    } catch (...) {
        ::close(m_nFd);
        // Stop closes any descriptor that is not negative, so a closed one must not stay here.
        m_nFd = -1;
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

void FastSender::Stop() {
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

FastSenderStats FastSender::Stats() const {
    // Each counter is loaded on its own, so while sending the four may belong to slightly
    // different moments.
    return {m_nFrames.load(), m_nPackets.load(), m_nResent.load(), m_nErrors.load()};
}

// Sends the ids first to last, both included, in batches of up to kSendBatch. Each message gets a
// private header copy because status and block differ per call; the image bytes are not copied,
// the iovec points into m_payload.
void FastSender::SendPackets(uint32_t first, uint32_t last, uint64_t block, uint16_t status) {
    mmsghdr msgs[kSendBatch];
    iovec iov[kSendBatch][2];
    uint8_t headers[kSendBatch][kHeaderSlot];
    sockaddr_in to = Address(m_cfg.destIp, m_cfg.destPort);
    for (uint32_t id = first; id <= last;) {
        size_t n = 0;
        for (; n < kSendBatch && id <= last; ++n, ++id) {
            std::memcpy(headers[n], &m_headers[size_t(id) * kHeaderSlot], m_headerLen[id]);
            Wr16(headers[n], status);
            Wr16(headers[n] + 2, uint16_t(block));
            iov[n][0] = {headers[n], m_headerLen[id]};
            size_t dataLen = 0;
            if (id >= 1 && id <= m_nDataPackets) {
                const size_t off = size_t(id - 1) * m_nStride;
                // The final data packet carries only what is left of the image.
                dataLen = std::min<size_t>(m_nStride, m_payload.size() - off);
                iov[n][1] = {&m_payload[off], dataLen};
            }
            msgs[n] = {};
            msgs[n].msg_hdr.msg_name = &to;
            msgs[n].msg_hdr.msg_namelen = sizeof to;
            msgs[n].msg_hdr.msg_iov = iov[n];
            // Leader and trailer have no image part and use the header buffer alone.
            msgs[n].msg_hdr.msg_iovlen = dataLen ? 2 : 1;
        }
        size_t done = 0;
        while (done < n) {
            // sendmmsg may take fewer messages than offered, so the loop goes on from done. If 40
            // of 64 go out and the next call fails, 40 count as packets and 24 as errors; those
            // are dropped and the next batch is still tried.
            int r = ::sendmmsg(m_nFd, msgs + done, unsigned(n - done), 0);
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                m_nErrors += n - done;
                break;
            }
            done += size_t(r);
        }
        // Includes resent packets, as they pass through here too.
        m_nPackets += done;
    }
}

void FastSender::ServeResends() {
    for (;;) {
        uint8_t buf[576];
        // Does not block, so the loop drains the waiting requests and returns once recv has
        // nothing more.
        ssize_t n = ::recv(m_nFd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0)
            return;
        GvcpCmdHeader h;
        if (!ParseCmdHeader(buf, size_t(n), &h) || h.command != kPacketResendCmd || h.length < 12 ||
            (h.flags & kFlagExtendedId))
            continue;
        const uint8_t* p = buf + kGvcpHeaderSize;
        const uint64_t block = Rd16(p + 2);
        const uint32_t first = Rd32(p + 4) & 0xFFFFFF, last = Rd32(p + 8) & 0xFFFFFF;
        // The upper bound is the trailer's id, which keeps the header index within m_headers.
        if (block == 0 || first > last || last > m_nDataPackets + 1)
            continue;
        // No past frames are stored: every block has the same content, so any nonzero block id can
        // be answered with the current buffers.
        SendPackets(first, last, block, kGvcpPacketResend);
        m_nResent += last - first + 1;
    }
}

void FastSender::Run() {
    const uint32_t packets = m_nDataPackets + 2;
    const double fps = m_cfg.framesPerSecond;
    // Due times are counted from this one start, so a delay is caught up later instead of adding
    // to every following frame.
    const int64_t t0 = MonoNs();
    uint64_t block = 0;
    for (uint64_t frame = 0; !m_bStop.load(std::memory_order_relaxed); ++frame) {
        if (m_cfg.frameCount && frame >= m_cfg.frameCount)
            break;
        // Runs 1 to 65535 and then returns to 1.
        block = block % 65535 + 1;  // 16-bit ids skip 0
        for (uint32_t id = 0; id < packets && !m_bStop.load(std::memory_order_relaxed);) {
            const uint32_t last = std::min<uint32_t>(id + kSendBatch - 1, packets - 1);
            SendPackets(id, last, block, 0);
            id = last + 1;
            // Without a rate there is no wait, and resend requests are answered only after each
            // frame.
            if (fps <= 0)
                continue;
            // Evenly spread over the frame period, as a camera paces its link; wait until
            // these packets are due and answer resend requests meanwhile.
            const int64_t due = t0 + int64_t((double(frame) + double(id) / packets) * 1e9 / fps);
            // At 10 frames per second and 1419 packets, the first 64 are due 4.51 ms after the
            // start. A request ends ppoll early, so the time left is computed again on every turn.
            for (int64_t now = MonoNs(); now < due; now = MonoNs()) {
                timespec wait{time_t((due - now) / 1000000000), long((due - now) % 1000000000)};
                pollfd pf{m_nFd, POLLIN, 0};
                if (::ppoll(&pf, 1, &wait, nullptr) > 0)
                    ServeResends();
            }
        }
        ++m_nFrames;
        ServeResends();
    }
    // Late requests of the last frames are still answered until Stop.
    if (!m_bStop.load())
        m_bDone = true;
    while (!m_bStop.load(std::memory_order_relaxed)) {
        // The 2 ms limit bounds how long Stop waits for the thread to notice the flag.
        timespec wait{0, 2000000};
        pollfd pf{m_nFd, POLLIN, 0};
        if (::ppoll(&pf, 1, &wait, nullptr) > 0)
            ServeResends();
    }
}

}  // namespace simgige
