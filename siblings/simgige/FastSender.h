// A GVSP sender that is not the limit: one pre-built image frame (leader, data packets,
// trailer) sent again and again with a new block id each time, with sendmmsg, at a given frame
// rate or as fast as the socket takes it. It answers PACKETRESEND_CMD on its own socket from
// the same frame. For measuring receivers; it has no control channel.
//
// Owns its socket and its thread; Start and Stop from one thread. The counters are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <Tessaro/ZtErrorCode.h>

struct iovec;

namespace simgige {

struct FastSenderConfig {
    uint32_t sourceIp = 0x7F000001;  // host order; the sender binds here (a loopback address)
    uint16_t sourcePort = 0;         // where resend requests are taken; 0 any free port
    uint32_t destIp = 0x7F000001;
    uint16_t destPort = 0;
    uint32_t packetSize = 1500;  // SCPS: IP datagram bytes of a full data packet
    uint32_t width = 1920;
    uint32_t height = 1080;
    uint32_t pixelFormat = 0x01080001;  // Mono8; one byte per pixel is assumed
    double framesPerSecond = 0;         // 0: as fast as the socket takes them
    uint64_t frameCount = 0;            // 0: until stopped
};

struct FastSenderStats {
    uint64_t frames = 0;
    uint64_t packets = 0;
    uint64_t resentPackets = 0;
    uint64_t sendErrors = 0;  // packets the socket refused (its buffer full)
};

class FastSender {
  public:
    FastSender() = default;
    ~FastSender();
    FastSender(const FastSender&) = delete;
    FastSender& operator=(const FastSender&) = delete;

    // ZT_E_INVALID_PARAM for a size that does not fit a datagram or an empty frame,
    // ZT_E_NO_RESOURCE when the socket cannot be bound, ZT_E_BAD_STATE while running.
    uint32_t Start(const FastSenderConfig& cfg);
    void Stop();
    bool Done() const { return m_bDone.load(); }  // the frame count was reached
    uint16_t Port() const { return m_nPort; }     // where resend requests go
    FastSenderStats Stats() const;

  private:
    void Run();
    void SendPackets(uint32_t first, uint32_t last, uint64_t block, uint16_t status);
    void ServeResends();

    FastSenderConfig m_cfg;
    int m_nFd = -1;
    uint16_t m_nPort = 0;
    std::vector<uint8_t> m_payload;     // the image
    std::vector<uint8_t> m_headers;     // per packet id, kHeaderSlot bytes each
    std::vector<uint32_t> m_headerLen;  // bytes used of each header slot
    uint32_t m_nDataPackets = 0;
    uint32_t m_nStride = 0;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<uint64_t> m_nFrames{0}, m_nPackets{0}, m_nResent{0}, m_nErrors{0};
};

}  // namespace simgige
