// Watches an opened GenTL device: one readable feature of the camera is read at a fixed period
// and, after three failed reads in a row, the device is marked disconnected and the lost
// connection goes to the caller's exception callback, once. The thread never restarts itself.
//
// Ownership: a member of the device; the node access, connected flag and event object it is
// started with are the device's and outlive the thread (Stop joins it).
// Locks: none of its own. Start and Stop run under the device lock; the thread never takes it
// and touches only the stop flag, the wake event and what Start handed it, so Stop's wait
// cannot deadlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/ZtOs.h"

namespace nsTessaro {

class CGenICam;
class CGenTLDeviceEvent;

class CGenTLHeartbeat {
  public:
    static constexpr uint32_t kDefaultPeriodMs = 1000;
    static constexpr uint32_t kMinPeriodMs = 200;
    static constexpr uint32_t kRetryTimes = 3;

    CGenTLHeartbeat() = default;
    ~CGenTLHeartbeat() { Stop(); }
    CGenTLHeartbeat(const CGenTLHeartbeat&) = delete;
    CGenTLHeartbeat& operator=(const CGenTLHeartbeat&) = delete;

    // Failures are logged; the device then runs without heartbeat.
    void Start(const std::string& strTag, CGenICam* pGenICam, uint32_t nTLayerType,
               std::atomic<bool>* pConnected, CGenTLDeviceEvent* pEvent);
    // Also joins a thread that already ended by itself.
    void Stop();
    bool IsRunning() const { return m_hThread != nullptr; }

    // The period for a GevHeartbeatTimeout value: a third of it, above kMinPeriodMs.
    static uint32_t PeriodFromTimeout(int64_t nTimeoutMs);

  private:
    uint32_t GetHeartBeatNodeAccessMode();
    static uint32_t GenTLHeartBeatThread(void* pArg);
    void GenTLHeartBeatProcess();
    uint32_t ReadProbe(uint32_t nInterfaceType, bool* pSupported);

    std::string m_strTag;
    CGenICam* m_pGenICam = nullptr;
    uint32_t m_nTLayerType = 0;
    std::atomic<bool>* m_pConnected = nullptr;
    CGenTLDeviceEvent* m_pEvent = nullptr;
    std::string m_strNode;  // the probe; written before the thread starts
    ZT_HANDLE m_hThread = nullptr;
    ZT_HANDLE m_hWakeEvent = nullptr;
    std::atomic<bool> m_bStop{false};
};

}  // namespace nsTessaro
