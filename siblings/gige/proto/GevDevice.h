// An opened device: the control channel with a privilege (CCP), the heartbeat that keeps it,
// and the bootstrap registers the transport needs (description URL, stream channels, ...).
#pragma once

#include "proto/DeviceInfo.h"
#include "proto/GevStatus.h"
#include "proto/GvcpClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace gevproto {

enum class Access : uint32_t {
    Monitor = 0,                   // read only, no privilege register written
    Control = 1,                   // control access
    ControlSwitchoverEnabled = 2,  // control; another application may take over with the key
    Exclusive = 3,                 // exclusive access
    ControlTakeover = 4,           // take control from a holder that enabled switchover
};

struct DeviceAddress {
    uint32_t ip = 0;
    uint16_t port = 3956;
    uint32_t localIp = 0;  // interface toward the device; 0 picks one
};

enum class DeviceEvent : uint32_t {
    HeartbeatLost = 1,  // the device stopped answering the heartbeat
    PrivilegeLost = 2,  // the device no longer grants our privilege
};

class GevDevice {
  public:
    using EventCallback = std::function<void(DeviceEvent)>;

    GevDevice() = default;
    ~GevDevice();
    GevDevice(const GevDevice&) = delete;
    GevDevice& operator=(const GevDevice&) = delete;

    Status Open(const DeviceAddress& addr, Access access, uint16_t switchoverKey);
    // Gives the privilege back and stops the heartbeat. Safe to call when not open, and from
    // the event callback; not from two threads at once.
    void Close();
    bool IsOpen() const { return m_bOpen.load(); }
    // Open and the heartbeat still answered.
    bool IsConnected() const { return m_bOpen.load() && !m_bLost.load(); }
    Access AccessMode() const { return m_access; }

    GvcpClient& Control() { return m_client; }

    // Heartbeat timeout of the device (ms, at least 500); the heartbeat period follows it.
    Status SetHeartbeatTimeout(uint32_t ms);
    Status GetHeartbeatTimeout(uint32_t* ms);
    uint32_t HeartbeatPeriodMs() const { return m_nPeriodMs.load(); }
    void SetEventCallback(EventCallback cb);

    Status ReadDeviceInfo(DeviceInfo* out);
    Status ReadFirstUrl(std::string* url);
    Status GetStreamChannelCount(uint32_t* count);
    Status GetGvcpCapability(uint32_t* caps);
    // Host port and address the stream channel sends to; packet size (bytes per datagram).
    Status ConfigureStreamChannel(uint32_t channel, uint32_t hostIp, uint16_t hostPort,
                                  uint32_t packetSize);
    Status StopStreamChannel(uint32_t channel);
    // Largest packet size from max down to min in steps of inc that reaches localIp: the
    // device fires one test packet per size (SCPS fire bit, do-not-fragment set). The channel
    // must not be streaming; its destination is left pointing at nothing afterwards.
    Status ProbePacketSize(uint32_t channel, uint32_t localIp, uint32_t maxSize, uint32_t inc,
                           uint32_t minSize, uint32_t* best, uint32_t waitMs = 100);

    // IP configuration: current-configuration flags (persistent, DHCP, link-local) and the
    // persistent address the device takes at its next start.
    Status SetIpConfiguration(uint32_t flags);
    Status SetPersistentIp(uint32_t ip, uint32_t mask, uint32_t gateway);

  private:
    void HeartbeatLoop();
    void Notify(DeviceEvent ev);

    GvcpClient m_client;
    Access m_access = Access::Monitor;
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bLost{false};
    std::atomic<uint32_t> m_nPeriodMs{1000};
    std::mutex m_mutex;  // guards the stop flag, the callback
    std::condition_variable m_cv;
    bool m_bStop = false;
    bool m_bKick = false;  // the period changed
    EventCallback m_callback;
    std::thread m_heartbeat;
};

// Reads the first stream channel's destination and port; multicast when the address lies in
// 224.0.0.0/4. Works without privilege (register reads only).
Status GetMulticastStatus(const DeviceAddress& addr, uint32_t* mcIp, uint32_t* mcPort,
                          bool* multicast);
// Whether another application holds a privilege that `access` would need.
Status IsDeviceAccessible(const DeviceAddress& addr, Access access, bool* accessible);

}  // namespace gevproto
