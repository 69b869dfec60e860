// Interfaces and cameras of a GenTL producer that the caller names by path. Runs on the
// caller's thread; the enumeration manager serialises its calls.
#pragma once

#include <string>

#include "Modules/Discovery/FGDeviceEnumerator.h"
#include "Modules/Discovery/InfoSlotArray.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

class CGenTLDeviceEnumerator {
  public:
    explicit CGenTLDeviceEnumerator(const std::string& strCtiPath) : m_strCtiPath(strCtiPath) {}
    virtual ~CGenTLDeviceEnumerator() = default;
    CGenTLDeviceEnumerator(const CGenTLDeviceEnumerator&) = delete;
    CGenTLDeviceEnumerator& operator=(const CGenTLDeviceEnumerator&) = delete;

    uint32_t GetCtiIndex() const { return m_nCtiIndex; }
    uint32_t EnumInterfaces(ZT_GENTL_IF_INFO_LIST* pList);
    uint32_t EnumDevices(const ZT_GENTL_IF_INFO* pInterface, ZT_GENTL_DEV_INFO_LIST* pList);

  private:
    std::string m_strCtiPath;
    uint32_t m_nCtiIndex = kNoCtiIndex;
    CInfoSlotArray<ZT_GENTL_IF_INFO, ZT_MAX_DEVICE_NUM, 5> m_interfaceInfos;
    CInfoSlotArray<ZT_GENTL_DEV_INFO, ZT_MAX_DEVICE_NUM, 10> m_deviceInfos;
};

}  // namespace nsTessaro
