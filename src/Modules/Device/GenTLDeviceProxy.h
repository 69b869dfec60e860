// The GenTL device's link to the GenTL manager: finds the device among the records the manager
// enumerated and opens and closes it through the manager. Ownership: holds copies of the IDs
// and the interface handle; the owner (the device) outlives it. Locks: none of its own; every
// call takes the manager's locks inside (device lock before manager lock).
#pragma once

#include <cstdint>
#include <string>

#include "Modules/Device/DeviceAccess.h"
#include "Modules/LoadLibrary/GenTL.h"
#include "Modules/LoadLibrary/GenTLOpenObjects.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

struct GENTL_DEVICE_INFO_INTER;

class CGenTLDeviceProxy {
  public:
    explicit CGenTLDeviceProxy(IGenTLOpenDevice* pOwner) : m_pOwner(pOwner) {}

    uint32_t Init(const ZT_TS_DEVICE_INFO* pInfo, uint32_t* pCtiIndex, std::string& strDeviceID,
                  std::string& strInterfaceID, IF_HANDLE* phInterface);
    // Always binds: a device the manager does not list is offline and refused at open.
    uint32_t Init(const ZT_GENTL_DEV_INFO* pInfo, uint32_t* pCtiIndex, IF_HANDLE* phInterface);
    uint32_t OpenDevice(DEV_HANDLE* phDevice, uint32_t nAccessMode);
    uint32_t CloseDevice();
    // Asks the producer for the device's access status.
    static EDeviceAccess IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);
    static uint32_t AccessMode2GenTLAccessMode(uint32_t nAccessMode, DEVICE_ACCESS_FLAGS* pFlag);

    bool IsOffline() const { return m_bOffline; }

  private:
    void Take(const GENTL_DEVICE_INFO_INTER& stRecord);

    bool m_bCreatedByGenTL = false;
    bool m_bOffline = false;
    uint32_t m_nCtiIndex = 0;
    uint32_t m_nTLayerType = 0;
    IF_HANDLE m_hInterface = nullptr;
    std::string m_strDeviceID;
    std::string m_strInterfaceID;
    IGenTLOpenDevice* const m_pOwner;
};

}  // namespace nsTessaro
