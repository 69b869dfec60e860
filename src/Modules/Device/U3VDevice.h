// USB3 Vision camera on the USB3 transport library; one embedded grabbing engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Modules/Device/DeviceAccess.h"
#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"
#include "Modules/Device/StreamDevice.h"
#include "Modules/Stream/StreamGrab.h"

namespace nsTessaro {

class CU3VDevice : public CStreamDeviceDefaults {
  public:
    CU3VDevice() : m_streamGrab(this, 0) {}

    // Binds the object to its device record; the class keeps a copy.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // Asks the USB3 library about the record's camera; the access mode is not passed on. A
    // local bus answers for every camera: only a missing library or entry leaves it unknown.
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

    // CStreamDevice
    uint32_t GetStreamChannelNum(uint32_t* pCount) override;
    uint32_t GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) override;
    CStreamGrab* GetStreamGrab() override;
    uint32_t StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) override;
    uint32_t StopMultiGrabbing() override;
    uint32_t GetTLayerType() override;

  private:
    CDeviceState& State() override { return m_state; }

    CDeviceState m_state;
    CStreamGrab m_streamGrab;
};

}  // namespace nsTessaro
