// GVSP receiver of one stream channel: reassembles leader, payload and trailer packets into
// frame buffers, asks for lost packets again (PACKETRESEND_CMD), times out frames that do
// not complete, and counts everything. Malformed or foreign packets are counted and dropped.
//
// Datagrams are read in batches, each payload straight to its place in the frame buffer as
// predicted from the packet ids before the read; a packet that arrives elsewhere is moved
// once. Owns its socket, pool and thread; the receive-thread state is touched by that thread
// only (or by Feed/Age while not running). m_setMutex guards the settings and callbacks,
// m_statsMutex the published counters; neither is held while the other is taken.
#pragma once

#include "proto/BufferPool.h"
#include "proto/GvspBatch.h"
#include "proto/GevStatus.h"
#include "proto/GvspWire.h"
#include "proto/UdpSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace gevproto {

struct StreamConfig {
    uint32_t localIp = 0;    // interface to receive on; 0 any
    uint16_t localPort = 0;  // 0 picks a free port
    // A multicast group to receive instead of a unicast port: the socket takes localPort
    // (which must be given, every receiver of the group shares it) on all addresses and
    // joins the group on the interface localIp.
    uint32_t multicastGroup = 0;
    uint32_t deviceIp = 0;              // only its packets are taken
    uint16_t deviceControlPort = 3956;  // where resend requests go
    uint16_t channel = 0;
    uint32_t packetSize = 0;  // SCPS value (IP datagram bytes); 0 learns it
    size_t payloadSize = 0;   // bytes per internal buffer, and the expected frame size
    uint32_t bufferCount = 8;
    // Least socket receive buffer, raised to hold two frames; as far as the system allows
    // (net.core.rmem_max without privilege). Large, so that the receive thread may be kept
    // from running for a while (a loaded machine) without a packet lost: the kernel only
    // takes the memory while datagrams wait.
    int socketBufferBytes = 64 << 20;
};

struct ResendConfig {
    bool enable = true;
    uint32_t maxPercent = 100;  // of a frame's packets that may be asked for again
    uint32_t maxRetries = 3;    // requests per packet
    uint32_t intervalMs = 10;   // between requests for the same packet
    uint32_t timeoutMs = 0;     // a frame's first request this long ago: no more; 0 no limit
};

struct StreamStats {
    uint64_t receivedBytes = 0;
    uint64_t receivedPackets = 0;
    uint64_t lostPackets = 0;
    uint64_t lostFrames = 0;        // frames not delivered
    uint64_t incompleteFrames = 0;  // delivered or not
    uint64_t resendRequestedPackets = 0;
    uint64_t resendRequests = 0;  // PACKETRESEND_CMD datagrams
    uint64_t resentPackets = 0;
    uint64_t deliveredFrames = 0;
    uint64_t malformedPackets = 0;
    uint64_t foreignPackets = 0;  // from another address
    uint64_t duplicatePackets = 0;
    uint64_t latePackets = 0;  // for a frame already finished
    uint64_t noBufferFrames = 0;
    uint64_t movedPackets = 0;  // payloads that arrived out of place and were copied
};

enum class StreamEvent : uint32_t {
    FrameIncomplete = 1,
    FrameDroppedNoBuffer = 2,
};

class StreamReceiver {
  public:
    using EventCallback = std::function<void(StreamEvent, uint64_t frameNumber)>;
    // A frame's leader arrived (once per frame, on the receive thread, before its data).
    using LeaderCallback = std::function<void(uint64_t frameNumber, const GvspLeader&)>;

    StreamReceiver() = default;
    ~StreamReceiver();
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;

    // Binds the socket and prepares internal buffers (unless caller buffers are registered).
    Status Open(const StreamConfig& cfg);
    Endpoint LocalEndpoint() const { return m_socket.Local(); }
    Status Start();
    // Not from the event callback (kErrBadState there).
    Status Stop();
    void Close();
    bool IsRunning() const { return m_bRunning.load(); }

    BufferPool& Pool() { return m_pool; }
    Status GetFrame(uint32_t timeoutMs, FrameBuffer** out) { return m_pool.Get(timeoutMs, out); }
    Status ReleaseFrame(const void* data) { return m_pool.Release(data); }

    // Settings; those marked "idle" are refused while running.
    Status SetResend(const ResendConfig& rc);  // idle
    ResendConfig Resend() const;
    Status SetFrameTimeout(uint32_t ms);   // from the first packet of a frame
    Status SetPacketTimeout(uint32_t ms);  // without progress on a frame
    uint32_t FrameTimeout() const { return m_nFrameTimeoutMs.load(); }
    uint32_t PacketTimeout() const { return m_nPacketTimeoutMs.load(); }
    void SetDeliverIncomplete(bool on) { m_bDeliverIncomplete.store(on); }
    void SetEventCallback(EventCallback cb);
    void SetLeaderCallback(LeaderCallback cb);

    StreamStats Stats() const;
    // Receive buffer the socket was given (the kernel's count, overhead included).
    int SocketBufferBytes() const { return m_nSocketBuffer; }

    // The receive path without the socket and thread, for a caller that holds the datagrams
    // already (the fuzzing harness): Feed takes one datagram, Age runs the time-out pass as
    // if `ms` had gone by. Only while open and not running (kErrBadState otherwise).
    Status Feed(const uint8_t* d, size_t n, uint32_t fromIp);
    Status Age(uint32_t ms);

  private:
    using Clock = std::chrono::steady_clock;
    struct Assembly {
        bool active = false;
        bool done = false;  // finished, waiting for older frames to go out first
        bool complete = false;
        uint32_t lost = 0;
        FrameBuffer* buf = nullptr;  // null: frame dropped for lack of a buffer
        uint64_t blockId = 0;
        uint64_t frameNumber = 0;
        bool extendedId = false;
        bool haveLeader = false;
        bool haveTrailer = false;
        bool newerSeen = false;
        bool overflow = false;
        GvspLeader leader;
        uint32_t trailerId = 0;
        uint32_t trailerHeight = 0;  // lines the trailer says were sent (0: not said)
        uint32_t highest = 0;
        uint32_t dataCount = 0;  // distinct data packets placed
        size_t dataEnd = 0;
        std::vector<uint8_t> got;
        std::vector<uint8_t> tries;
        uint32_t requested = 0;
        Clock::time_point first, last, lastResend, firstResend;
    };

    struct Aim {
        uint64_t blockId = 0;
        uint32_t packetId = 0;
    };

    void Loop();
    size_t AimBatch();
    void TakeBatch(size_t count);
    bool InPlace(size_t slot, GvspPacket* p) const;
    void OnDatagram(const uint8_t* d, size_t n, uint32_t fromIp);
    void OnPacket(const GvspPacket& p, size_t n);
    uint32_t StrideOf(bool extendedId) const;
    void SizeSocketBuffer(const StreamConfig& cfg);
    void Housekeep(Clock::time_point now);
    void Finish(Assembly& a, bool complete);
    void Flush();
    void Emit(Assembly& a);
    Assembly* FindOrStart(const GvspPacket& p, uint64_t frameNumber);
    void Restart();
    uint32_t MissingUpper(const Assembly& a) const;
    bool IsComplete(const Assembly& a) const;
    void RequestMissing(Assembly& a, Clock::time_point now, bool* canStillResend);
    void Notify(StreamEvent ev, uint64_t frame);

    StreamConfig m_cfg;
    UdpSocket m_socket;
    BufferPool m_pool;
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStop{false};
    bool m_bOpen = false;

    // Receive-thread state.
    static constexpr size_t kWindow = 4;  // frames assembled at once
    Assembly m_window[kWindow];
    BlockIdExpander m_expander;
    uint64_t m_nLastFinished = 0;
    uint32_t m_nStride = 0;  // payload bytes per full data packet under a standard header
    std::unique_ptr<GvspBatch> m_batch;
    Aim m_aims[GvspBatch::kSlots];
    Clock::time_point m_now;   // of the batch being handled
    bool m_bExternal = false;  // caller buffers registered, as the batch began
    int m_nSocketBuffer = 0;
    uint16_t m_nReqId = 0;

    mutable std::mutex m_setMutex;  // settings read by the thread, the callback
    ResendConfig m_resend;
    EventCallback m_callback;
    LeaderCallback m_leaderCallback;
    std::atomic<bool> m_bHasLeaderCallback{false};
    std::atomic<uint32_t> m_nFrameTimeoutMs{3000};
    std::atomic<uint32_t> m_nPacketTimeoutMs{200};
    std::atomic<bool> m_bDeliverIncomplete{false};

    StreamStats m_local;  // thread's own counters, published in batches
    mutable std::mutex m_statsMutex;
    StreamStats m_stats;
    void Publish();
};

}  // namespace gevproto
