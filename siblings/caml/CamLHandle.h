// One handle of the Camera Link stand-in: the camera record it was made for, the serial link
// once connected, baud-rate negotiation, the description, upgrade and the exception callback
// (a line that hangs up is reported as a disconnect).
#pragma once

#include "GenCpLink.h"
#include "Modules/LoadLibrary/CamLEntries.h"
#include "ZtSimCamL.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace ztsim {

class CamLHandle {
  public:
    CamLHandle(uint32_t logSwitch, const ZT_CAML_LIB_DEVICE_INFO& info)
        : m_nLogSwitch(logSwitch), m_info(info) {}
    ~CamLHandle();
    CamLHandle(const CamLHandle&) = delete;
    CamLHandle& operator=(const CamLHandle&) = delete;

    std::string portPath() const;
    const ZT_CAML_LIB_DEVICE_INFO& info() const { return m_info; }

    uint32_t connect();
    uint32_t disconnect();
    bool connected();

    uint32_t readMem(void* pBuffer, uint64_t address, uint64_t length);
    uint32_t writeMem(const void* pBuffer, uint64_t address, uint64_t length);
    uint32_t description(bool zip, void* pBuffer, uint32_t size, uint32_t* pLength);

    uint32_t setBaudrate(uint32_t code);
    uint32_t getBaudrate(uint32_t* pCode);
    uint32_t supportedBaudrates(uint32_t* pMask);
    uint32_t setTimeout(uint32_t ms);

    uint32_t upgrade(const char* path);
    uint32_t upgradeProgress(uint32_t* pProgress);
    uint32_t setExceptionCallback(ZT_SIB_EXCEPTION_CB cb, void* user);

  private:
    uint32_t negotiate(uint32_t code);
    void watch();
    void stopWatch();

    const uint32_t m_nLogSwitch;
    const ZT_CAML_LIB_DEVICE_INFO m_info;
    std::mutex m_lock;  // connection state
    GenCpLink m_link;
    std::atomic<bool> m_bConnected{false};
    uint32_t m_nPendingBaud = 1;  // applied at connection
    std::thread m_watcher;
    int m_stopPipe[2] = {-1, -1};
    std::mutex m_cbLock;
    ZT_SIB_EXCEPTION_CB m_cb = nullptr;
    void* m_cbUser = nullptr;
    std::mutex m_upgradeLock;
    std::atomic<uint32_t> m_nProgress{0};
};

// Probes one port for a camera: its six texts into `out` (port path first).
uint32_t ProbePort(const std::string& path, uint32_t timeoutMs, ZT_CAML_LIB_DEVICE_INFO* out);

}  // namespace ztsim
