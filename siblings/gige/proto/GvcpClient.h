// The control channel to one device: request ids, time-out and retries, PENDING_ACK, and the
// register and memory commands. One transaction at a time; safe to call from several threads.
#pragma once

#include "proto/GevStatus.h"
#include "proto/UdpSocket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace gevproto {

struct GvcpCounters {
    uint64_t requests = 0;
    uint64_t retries = 0;     // datagrams sent again after a time-out
    uint64_t timeouts = 0;    // transactions that failed for lack of an answer
    uint64_t staleAcks = 0;   // answers to an earlier request id, ignored
    uint64_t badPackets = 0;  // malformed answers, ignored
    uint64_t pendingAcks = 0;
};

class GvcpClient {
  public:
    GvcpClient() = default;
    ~GvcpClient();
    GvcpClient(const GvcpClient&) = delete;
    GvcpClient& operator=(const GvcpClient&) = delete;

    // localIp 0 lets the system pick the interface toward the device.
    Status Open(uint32_t deviceIp, uint16_t devicePort = 3956, uint32_t localIp = 0);
    void Close();
    bool IsOpen() const;
    Endpoint Device() const { return m_device; }
    Endpoint Local() const { return m_socket.Local(); }

    // Time-out of one attempt (1..10000 ms) and the number of further attempts (0..100).
    Status SetTimeout(uint32_t ms);
    uint32_t Timeout() const { return m_nTimeoutMs.load(); }
    Status SetRetries(uint32_t count);
    uint32_t Retries() const { return m_nRetries.load(); }
    // Upper bound of the extra wait that PENDING_ACK answers can add to one attempt.
    void SetMaxPending(uint32_t ms) { m_nMaxPendingMs.store(ms); }
    // Several registers per READREG/WRITEREG only when the device says it can (capability).
    void SetConcatenation(bool on) { m_bConcat.store(on); }

    Status ReadReg(uint32_t address, uint32_t* value);
    Status ReadRegs(const uint32_t* addresses, uint32_t* values, size_t count);
    Status WriteReg(uint32_t address, uint32_t value);
    // Writes pairs (address, value); on a device failure `written` says how many succeeded.
    Status WriteRegs(const uint32_t* addresses, const uint32_t* values, size_t count,
                     size_t* written = nullptr);
    // Any address and length: split into 536-byte requests, unaligned edges handled here.
    Status ReadMem(uint64_t address, void* buffer, size_t length);
    Status WriteMem(uint64_t address, const void* buffer, size_t length);

    GvcpCounters Counters() const;

  private:
    // One request/answer exchange. `payload` goes after the header; the answer's payload is
    // copied into ackBuf (at most ackCap bytes) and its length into ackLen.
    Status Transact(uint16_t command, const uint8_t* payload, size_t payloadLen,
                    uint16_t expectedAnswer, uint8_t* ackBuf, size_t ackCap, size_t* ackLen);
    Status ReadMemAligned(uint32_t address, uint8_t* out, size_t length);
    Status WriteMemAligned(uint32_t address, const uint8_t* data, size_t length);
    uint16_t NextReqId();

    mutable std::mutex m_mutex;  // one transaction at a time; also guards the counters
    UdpSocket m_socket;
    Endpoint m_device;
    uint16_t m_nReqId = 0;
    std::atomic<uint32_t> m_nTimeoutMs{500};
    std::atomic<uint32_t> m_nRetries{3};
    std::atomic<uint32_t> m_nMaxPendingMs{10000};
    std::atomic<bool> m_bConcat{false};
    GvcpCounters m_counters;
};

}  // namespace gevproto
