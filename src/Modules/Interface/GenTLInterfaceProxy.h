// The GenTL interface's link to the GenTL manager: finds the interface's producer, opens and
// closes the producer interface through the manager, and lists the cameras behind it.
// Ownership: the device records handed out by EnumDevices are the proxy's (256 slots, reused
// by every enumeration); the owner outlives the proxy. Locks: the proxy lock serialises the
// enumerations of one interface; the manager's locks are taken inside (owner lock first).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Modules/Discovery/InfoSlotArray.h"
#include "Modules/LoadLibrary/GenTL.h"
#include "Modules/LoadLibrary/GenTLOpenObjects.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

class CGenTLInterfaceProxy {
  public:
    explicit CGenTLInterfaceProxy(IGenTLOpenInterface* pOwner) : m_pOwner(pOwner) {}

    uint32_t Init(const ZT_INTERFACE_INFO* pInfo, uint32_t* pCtiIndex);
    uint32_t Init(const ZT_GENTL_IF_INFO* pInfo, uint32_t* pCtiIndex);
    uint32_t OpenInterface(IF_HANDLE* phInterface);
    uint32_t CloseInterface();
    // The records stay the proxy's and are overwritten by the next enumeration.
    uint32_t EnumDevices(uint32_t nCtiIndex, IF_HANDLE hInterface, ZT_TS_DEVICE_INFO_LIST* pList);

  private:
    uint32_t Bind(const char* pInterfaceID, size_t nSize, bool bByGenTL, uint32_t* pCtiIndex);

    bool m_bOpenedByGenTL = false;
    uint32_t m_nCtiIndex = 0;
    std::string m_strInterfaceID;
    IGenTLOpenInterface* const m_pOwner;
    CInfoSlotArray<ZT_TS_DEVICE_INFO, ZT_MAX_DEVICE_NUM, 4> m_deviceInfos;
    uint32_t m_nDeviceCount = 0;
    std::mutex m_lock;
};

}  // namespace nsTessaro
