// The object behind a device handle: control-channel settings that outlive a connection, the
// connection itself (privilege, heartbeat), its stream channels and its event routing.
#pragma once

#include "CallbackSlot.h"
#include "SdkEvents.h"
#include "SdkRecords.h"
#include "SdkStream.h"

#include "proto/GevDevice.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gevsdk {

class SdkDevice {
  public:
    SdkDevice(std::string key, bool logSwitch);
    ~SdkDevice();
    SdkDevice(const SdkDevice&) = delete;
    SdkDevice& operator=(const SdkDevice&) = delete;

    uint32_t Connect(const ZT_GEV_CONNECT_INFO& info, uint32_t accessMode, uint16_t switchoverKey);
    uint32_t Disconnect();
    bool IsConnected() const { return m_bConnected.load() && m_dev.IsConnected(); }
    bool IsOpen() const { return m_bConnected.load(); }

    uint32_t ReadReg(void* pBuffer, uint64_t address, uint64_t length);
    uint32_t WriteReg(const void* pBuffer, uint64_t address, uint64_t length);
    uint32_t ReadMem(void* pBuffer, uint64_t address, uint64_t length);
    uint32_t WriteMem(const void* pBuffer, uint64_t address, uint64_t length);

    uint32_t SetGvcpTimeout(uint32_t ms);
    uint32_t GvcpTimeout() const { return m_nGvcpTimeoutMs.load(); }
    uint32_t SetGvcpRetries(uint32_t n);
    uint32_t GvcpRetries() const { return m_nGvcpRetries.load(); }
    uint32_t SetControlPort(uint16_t port);
    uint16_t ControlPort() const { return m_nControlPort.load(); }
    void SetAcquisitionDriveMode(bool on) { m_bDriveMode.store(on); }

    uint32_t StreamChannelCount() const { return m_nChannels.load(); }
    // The channel's stream, or null when the channel does not exist (or not connected).
    std::shared_ptr<SdkStream> Stream(uint32_t channel) const;
    gevproto::GevDevice& Dev() { return m_dev; }

    void SetExceptionCallback(ZT_SIB_EXCEPTION_CB cb, void* pUser) { m_exception.Set(cb, pUser); }
    // Called with a LeaderEventInfo as each frame's leader arrives, on any channel.
    void SetLeaderCallback(ZT_SIB_LEADER_EVENT_CB cb, void* pUser) { m_leader.Set(cb, pUser); }
    SdkEvents& Events() { return m_events; }
    std::atomic<uint32_t>& UpgradeProgress() { return m_nUpgradeProgress; }

  private:
    void OnDeviceEvent(gevproto::DeviceEvent ev);

    const std::string m_key;
    const bool m_bLog;
    std::mutex m_mutex;  // connect, disconnect and the channel list
    gevproto::GevDevice m_dev;
    std::atomic<bool> m_bConnected{false};
    std::atomic<uint32_t> m_nGvcpTimeoutMs{500};
    std::atomic<uint32_t> m_nGvcpRetries{3};
    std::atomic<uint16_t> m_nControlPort{3956};
    std::atomic<bool> m_bDriveMode{false};
    std::atomic<uint32_t> m_nChannels{0};
    std::atomic<uint32_t> m_nUpgradeProgress{0};
    SdkStream::LeaderSlot m_leader;  // before the streams, which call it
    mutable std::mutex m_channelMutex;
    std::vector<std::shared_ptr<SdkStream>> m_streams;
    CallbackSlot<ZT_SIB_EXCEPTION_CB> m_exception;
    SdkEvents m_events;
};

// Access modes of the connect entry and their engine meaning; false for an unknown mode.
bool MapAccessMode(uint32_t mode, gevproto::Access* out);

}  // namespace gevsdk
