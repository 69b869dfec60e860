// The tests' own GVSP peers: a frame sender that answers resend requests from the frames it
// sent, and a lossy relay that forwards a camera's stream while dropping chosen packets.
#pragma once

#include "proto/GvcpWire.h"
#include "proto/GvspWire.h"
#include "proto/UdpSocket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace gige_test {

using gevproto::Endpoint;

// Plays the sending side of a GVSP stream, either by making frames itself or by passing on a
// camera's packets with losses. Both classes store each packet under its block and packet id
// before deciding whether to hold it back, and later answer PACKETRESEND_CMD from that store. The
// frame sender works on the caller's thread: send a frame first, then serve resends for a set
// time. The relay has a thread of its own and takes stream data and resend requests on separate
// sockets.
struct SentPacket {
    std::vector<uint8_t> bytes;
};

// Sends frames from one socket; the same socket takes PACKETRESEND_CMD.
class GvspSender {
  public:
    explicit GvspSender(uint32_t ip = 0x7F000001) { m_sock.Open(ip, 0); }
    Endpoint Local() const { return m_sock.Local(); }
    // Frames sent to a multicast group leave by this interface.
    bool MulticastVia(uint32_t ifaceIp) {
        return m_sock.SetMulticastInterface(ifaceIp) == gevproto::kOk;
    }

    // Sends leader, payload packets of `stride` bytes and trailer; ids in `drop` are kept
    // back (but remembered for resend). The trailer tells `trailerHeight` lines (default:
    // the leader's height).
    void SendFrame(const Endpoint& to, uint64_t block, uint32_t width, uint32_t height,
                   const std::vector<uint8_t>& data, size_t stride, const std::set<uint32_t>& drop,
                   bool extended = false, uint16_t payloadType = gevproto::kPayloadImage,
                   uint32_t trailerHeight = UINT32_MAX) {
        // Rounds up: 10 bytes at a stride of 4 give 3 packets. Empty data gives none, and the
        // trailer then has id 1.
        uint32_t nData = uint32_t((data.size() + stride - 1) / stride);
        auto emit = [&](uint32_t id, std::vector<uint8_t> pkt) {
            // Stored before the drop check, so a packet held back can still be resent later.
            m_sent[{block, id}] = pkt;
            if (!drop.count(id))
                m_sock.SendTo(to, pkt.data(), pkt.size());
        };
        uint8_t hdr[64];
        {
            size_t h = gevproto::WriteGvspHeader(hdr, 0, block, gevproto::kGvspLeader, 0, extended);
            gevproto::GvspLeader l;
            l.payloadType = payloadType;
            l.pixelFormat = 0x01080001;
            l.width = width;
            l.height = height;
            l.timestamp = 0x0102030405060708ull;
            h += gevproto::WriteImageLeader(hdr + h, l);
            emit(0, std::vector<uint8_t>(hdr, hdr + h));
        }
        for (uint32_t i = 0; i < nData; ++i) {
            size_t h =
                gevproto::WriteGvspHeader(hdr, 0, block, gevproto::kGvspPayload, i + 1, extended);
            std::vector<uint8_t> pkt(hdr, hdr + h);
            size_t off = size_t(i) * stride;
            size_t n = std::min(stride, data.size() - off);
            pkt.insert(pkt.end(), data.begin() + off, data.begin() + off + n);
            // Data ids start at 1, because 0 is the leader; the trailer follows at nData + 1.
            emit(i + 1, pkt);
        }
        size_t h =
            gevproto::WriteGvspHeader(hdr, 0, block, gevproto::kGvspTrailer, nData + 1, extended);
        gevproto::GvspTrailer t;
        t.payloadType = payloadType;
        t.height = trailerHeight == UINT32_MAX ? height : trailerHeight;
        h += gevproto::WriteTrailer(hdr + h, t);
        emit(nData + 1, std::vector<uint8_t>(hdr, hdr + h));
    }

    // A packet of an earlier SendFrame as it was built.
    const std::vector<uint8_t>& Kept(uint64_t block, uint32_t id) const {
        return m_sent.at({block, id});
    }

    // Sends a packet of an earlier SendFrame again (one it kept back, or a duplicate).
    bool SendKept(const Endpoint& to, uint64_t block, uint32_t id) {
        auto it = m_sent.find({block, id});
        if (it == m_sent.end())
            return false;
        return m_sock.SendTo(to, it->second.data(), it->second.size()) == gevproto::kOk;
    }

    void SendRaw(const Endpoint& to, const std::vector<uint8_t>& bytes) {
        m_sock.SendTo(to, bytes.data(), bytes.size());
    }

    // Answers resend requests for up to `ms`; returns how many requests arrived.
    int ServeResends(const Endpoint& to, int ms, bool answer = true) {
        int requests = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Recomputed each round, so that arriving requests do not lengthen the total time.
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now())
                               .count());
            if (left <= 0)
                break;
            uint8_t buf[1500];
            size_t got = 0;
            Endpoint from;
            if (m_sock.Receive(buf, sizeof buf, &got, &from, left) != gevproto::kOk)
                continue;
            gevproto::GvcpCmdHeader h;
            if (!gevproto::ParseCmdHeader(buf, got, &h) || h.command != gevproto::kPacketResendCmd)
                continue;
            ++requests;
            const uint8_t* p = buf + 8;
            uint64_t block;
            uint32_t first, last;
            // With extended ids the 64-bit block id follows the range at offset 12 and the packet
            // ids use all 32 bits. Otherwise the block is the 16 bits at offset 2 and packet ids
            // are 24 bits wide.
            if (h.flags & gevproto::kFlagExtendedId) {
                first = gevproto::Rd32(p + 4);
                last = gevproto::Rd32(p + 8);
                block = gevproto::Rd64(p + 12);
            } else {
                block = gevproto::Rd16(p + 2);
                first = gevproto::Rd32(p + 4) & 0xFFFFFF;
                last = gevproto::Rd32(p + 8) & 0xFFFFFF;
            }
            // Noted even when answer is false, so a test can check what was asked for while the
            // packets stay lost.
            m_requested.push_back({block, first, last});
            if (!answer)
                continue;
            for (uint32_t id = first; id <= last; ++id) {
                auto it = m_sent.find({block, id});
                if (it == m_sent.end())
                    continue;
                // A copy, so the status written into the first two bytes marks only this resend
                // and the kept packet stays as built.
                std::vector<uint8_t> pkt = it->second;
                gevproto::Wr16(pkt.data(), gevproto::kGvcpPacketResend);
                m_sock.SendTo(to, pkt.data(), pkt.size());
            }
        }
        return requests;
    }

    struct Request {
        uint64_t block;
        uint32_t first, last;
    };
    std::vector<Request> m_requested;

  private:
    gevproto::UdpSocket m_sock;
    std::map<std::pair<uint64_t, uint32_t>, std::vector<uint8_t>> m_sent;
};

// Forwards datagrams from the camera to `to`; the packets for which `drop` says yes are held
// back the first time. Resend requests sent to its control endpoint are answered from them.
class LossyRelay {
  public:
    using DropRule = std::function<bool(uint16_t block, uint32_t packetId)>;

    // The drop rule runs on the relay's thread, so state it shares with the test needs its own
    // protection.
    explicit LossyRelay(DropRule drop) : m_drop(std::move(drop)) {
        m_in.Open(0x7F000001, 0);
        m_in.SetReceiveBuffer(16 << 20);  // a whole burst of frames must fit while we copy
        m_ctl.Open(0x7F000001, 0);
        m_thread = std::thread([this] { Run(); });
    }
    ~LossyRelay() {
        m_stop = true;
        m_in.Interrupt();
        m_thread.join();
    }
    // Set this before the stream starts; until then packets are sent to address 0, port 0.
    void SetTarget(Endpoint to) {
        m_toIp = to.ip;
        m_toPort = to.port;
    }
    Endpoint StreamPort() const { return m_in.Local(); }
    Endpoint ControlPort() const { return m_ctl.Local(); }
    int Dropped() const { return m_dropped.load(); }
    int Resent() const { return m_resent.load(); }

  private:
    void Run() {
        uint8_t buf[9216];
        while (!m_stop) {
            size_t got = 0;
            Endpoint from;
            // A short wait, because the same loop also has to serve the control socket. Anything
            // below 8 bytes has no full header to read the ids from.
            if (m_in.Receive(buf, sizeof buf, &got, &from, 5) == gevproto::kOk && got >= 8) {
                uint16_t block = gevproto::Rd16(buf + 2);
                uint32_t id = gevproto::Rd32(buf + 4) & 0xFFFFFF;
                auto key = std::make_pair(block, id);
                m_kept[key] = std::vector<uint8_t>(buf, buf + got);
                // Bounds the memory. begin() is the lowest block and packet id, so the oldest
                // packet goes first as long as block ids rise.
                if (m_kept.size() > 20000)
                    m_kept.erase(m_kept.begin());
                // A packet is held back at most once: its key goes into m_seen, and a second copy
                // from the camera passes without asking the rule.
                if (!m_seen.count(key) && m_drop(block, id)) {
                    m_seen.insert(key);
                    ++m_dropped;
                } else {
                    m_out.SendTo(To(), buf, got);
                }
            }
            // A time-out of 0 takes the requests already waiting and does not delay the stream.
            while (m_ctl.Receive(buf, sizeof buf, &got, &from, 0) == gevproto::kOk) {
                gevproto::GvcpCmdHeader h;
                if (!gevproto::ParseCmdHeader(buf, got, &h) ||
                    h.command != gevproto::kPacketResendCmd)
                    continue;
                // Offsets here include the 8-byte command header, so 10, 12 and 16 are payload
                // offsets 2, 4 and 8.
                uint16_t block = gevproto::Rd16(buf + 10);
                uint32_t first = gevproto::Rd32(buf + 12) & 0xFFFFFF;
                uint32_t last = gevproto::Rd32(buf + 16) & 0xFFFFFF;
                // Caps one request at 10000 ids, so that a huge last cannot hold up the loop.
                for (uint32_t id = first; id <= last && id - first < 10000; ++id) {
                    auto it = m_kept.find({block, id});
                    if (it == m_kept.end())
                        continue;
                    std::vector<uint8_t> pkt = it->second;
                    gevproto::Wr16(pkt.data(), gevproto::kGvcpPacketResend);
                    m_out.SendTo(To(), pkt.data(), pkt.size());
                    ++m_resent;
                }
            }
        }
    }

    Endpoint To() const { return {m_toIp.load(), m_toPort.load()}; }
    std::atomic<uint32_t> m_toIp{0};
    std::atomic<uint16_t> m_toPort{0};
    DropRule m_drop;
    gevproto::UdpSocket m_in, m_ctl;
    // Forwarded and resent packets leave from the socket the camera sends to, so the receiver sees
    // one source for both.
    gevproto::UdpSocket& m_out = m_in;
    // Used by the relay's thread alone, hence no lock.
    std::map<std::pair<uint16_t, uint32_t>, std::vector<uint8_t>> m_kept;
    std::set<std::pair<uint16_t, uint32_t>> m_seen;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dropped{0}, m_resent{0};
    std::thread m_thread;
};

}  // namespace gige_test
