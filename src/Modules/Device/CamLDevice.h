// Camera Link camera behind a serial port; no stream channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Device/DeviceAccess.h"
#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/ZtDevice.h"
#include "Modules/MediaProcess/MediaProcess.h"

namespace nsTessaro {

class CCamLDevice : public CZtDeviceDefaults<CZtDevice> {
  public:
    // Binds the object to its device record; the class keeps a copy.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // The library has no accessibility test: never accessible, never known to be held.
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

    // The device's own image processing, for the image exports on its handle.
    CMediaProcess* GetMediaProcess() override { return &m_mediaProcess; }

  private:
    CDeviceState& State() override { return m_state; }

    CDeviceState m_state;
    CMediaProcess m_mediaProcess;  // owned; its own locks, taken by no other of this class
};

}  // namespace nsTessaro
