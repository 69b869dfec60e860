// A GenTL interface (frame-grabber card or producer interface) behind an interface handle.
#pragma once

#include <cstdint>
#include <string>

#include "Modules/Device/DeviceBase.h"
#include "Modules/Device/DeviceDefaults.h"
#include "Modules/Device/DeviceState.h"

namespace nsTessaro {

class CGenTLInterface : public CDeviceBaseDefaults<CDeviceBase> {
  public:
    // Binds the object to its interface record.
    uint32_t Init(const ZT_INTERFACE_INFO* pInfo);
    bool IsOpenedByGenTL() const { return m_bOpenedByGenTL; }
    uint32_t GetCtiIndex() const { return m_nCtiIndex; }
    // The producer interface record it was opened from; ZT_E_INVALID_PARAM for an interface
    // not opened from a caller-named producer.
    uint32_t GetGenTLInterfaceInfo(ZT_GENTL_IF_INFO* pInfo) const;

    // CHandleObject
    int32_t OnDestroy() override;

  private:
    CDeviceState& State() override { return m_state; }

    CDeviceState m_state;
    uint32_t m_nCtiIndex = ZT_NO_CTI_INDEX;
    bool m_bOpenedByGenTL = false;
    ZT_GENTL_IF_INFO m_stGenTLInfo{};
};

}  // namespace nsTessaro
