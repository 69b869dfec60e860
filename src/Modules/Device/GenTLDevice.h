// Camera reached through a GenTL producer (frame grabbers, virtual devices); one embedded grabbing engine.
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

class CGenTLDevice : public CStreamDeviceDefaults {
public:
    CGenTLDevice() : m_streamGrab(this, 0) {}

    // Binds the object to its device record; the class keeps a copy.
    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo);
    // The producer's own test, reached through its device proxy; unknown until the producers
    // are served. A producer's yes/no cannot say "held".
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

    // CStreamDevice
    uint32_t GetStreamChannelNum(uint32_t* pCount) override;
    uint32_t GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) override;
    CStreamGrab* GetStreamGrab() override;
    uint32_t StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) override;
    uint32_t StopMultiGrabbing() override;
    uint32_t GetTLayerType() override;
    uint32_t GetCtiIndex() override;
    bool IsCreatedByGenTL() override;

private:
    CDeviceState& State() override { return m_state; }

    CDeviceState m_state;
    CStreamGrab m_streamGrab;
    uint32_t m_nTLayerType = 0;
    uint32_t m_nCtiIndex = ZT_NO_CTI_INDEX;
    bool m_bCreatedByGenTL = false;
};

}  // namespace nsTessaro
