// Stands in for a camera that another process holds open; reached over its request pipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/ZtDevice.h"
#include "Modules/MediaProcess/MediaProcess.h"

namespace nsTessaro {

class CDebugDevice : public CZtDeviceDefaults<CZtDevice> {
  public:
    // Builds the tag by the record's transport type; other types are ZT_E_NOT_SUPPORTED.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);

    // The device's own image processing, for the image exports on its handle.
    CMediaProcess* GetMediaProcess() override { return &m_mediaProcess; }

  private:
    uint32_t Bind(const ZT_TS_DEVICE_INFO* pInfo);  // the record and the tag by transport type
    CDeviceState& State() override { return m_state; }

    CDeviceState m_state;
    CMediaProcess m_mediaProcess;  // owned; its own locks, taken by no other of this class
};

}  // namespace nsTessaro
