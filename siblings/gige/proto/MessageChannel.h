// The message channel: the device sends EVENT_CMD and EVENTDATA_CMD to a port of ours; each
// is acknowledged and every event in it handed to the callback (repeats are dropped).
#pragma once

#include "proto/GevStatus.h"
#include "proto/GvcpClient.h"
#include "proto/UdpSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace gevproto {

struct GevEvent {
    uint16_t eventId = 0;
    uint16_t streamChannel = 0;
    uint64_t blockId = 0;
    uint64_t timestamp = 0;
    const uint8_t* data = nullptr;  // EVENTDATA only; valid during the callback
    size_t size = 0;
};

struct MessageStats {
    uint64_t events = 0;
    uint64_t repeats = 0;
    uint64_t malformed = 0;
    uint64_t foreign = 0;
};

class MessageChannel {
  public:
    using Callback = std::function<void(const GevEvent&)>;

    MessageChannel() = default;
    ~MessageChannel();
    MessageChannel(const MessageChannel&) = delete;
    MessageChannel& operator=(const MessageChannel&) = delete;

    // Binds a port on localIp, starts the receive thread and points the device's message
    // channel at it (MCDA, MCP, time-out and retries) through `control`.
    Status Open(GvcpClient& control, uint32_t localIp, Callback cb, uint32_t deviceTimeoutMs = 200,
                uint32_t deviceRetries = 3);
    // Without a device (the channel is aimed by the caller): only the socket and thread.
    Status Listen(uint32_t localIp, uint32_t deviceIp, Callback cb);
    void Close();  // not from the callback (ignored there)
    Endpoint Local() const { return m_socket.Local(); }
    MessageStats Stats() const;

  private:
    void Loop();
    void Handle(const uint8_t* d, size_t n, const Endpoint& from);

    UdpSocket m_socket;
    GvcpClient* m_pControl = nullptr;
    uint32_t m_nDeviceIp = 0;
    Callback m_cb;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    std::vector<uint16_t> m_recent;  // request ids lately seen, against repeats
    mutable std::mutex m_statsMutex;
    MessageStats m_stats;
};

}  // namespace gevproto
