// CDeviceEnumManager: the one object through which the library discovers cameras and
// frame-grabber interfaces. One enumerator per transport; a call starts every selected one on
// its worker thread at once and merges their records in a fixed order.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Modules/Discovery/CamLDeviceEnumerator.h"
#include "Modules/Discovery/FGDeviceEnumerator.h"
#include "Modules/Discovery/GenTLDeviceEnumerator.h"
#include "Modules/Discovery/GigEDeviceEnumerator.h"
#include "Modules/Discovery/U3VDeviceEnumerator.h"
#include "Modules/Discovery/VirtualDeviceEnumerator.h"

namespace nsTessaro {

constexpr uint32_t kNoSort = 0xFFFFFFFFu;

class CDeviceEnumManager {
  public:
    CDeviceEnumManager();
    CDeviceEnumManager(const CDeviceEnumManager&) = delete;
    CDeviceEnumManager& operator=(const CDeviceEnumManager&) = delete;

    uint32_t Init();
    void DeInit();

    // Legacy form: virtual and frame-grabber GigE and virtual USB3 cameras come with the
    // native masks and are reported with the native codes.
    uint32_t EnumDevices(uint32_t nMask, ZT_TS_DEVICE_INFO_LIST* pList, const char* pManufacturer,
                         uint32_t nSortMode);
    uint32_t EnumDevicesEx2(uint32_t nMask, ZT_TS_DEVICE_INFO_LIST* pList,
                            const char* pManufacturer, uint32_t nSortMode);
    uint32_t EnumIDDevices(ZT_TS_DEVICE_INFO_LIST* pList);
    uint32_t EnumFGInterfaces(uint32_t nMask, ZT_INTERFACE_INFO_LIST* pList);
    uint32_t GetInterfaceInfoByID(const char* pText, ZT_INTERFACE_INFO* pOut);
    uint32_t EnumInterfacesByGenTL(ZT_GENTL_IF_INFO_LIST* pList, const char* pCtiPath);
    uint32_t EnumDevicesByGenTL(const ZT_GENTL_IF_INFO* pInterface, ZT_GENTL_DEV_INFO_LIST* pList);

    uint32_t SetDiscoveryMode(uint32_t nMode) { return m_gigeEnumerator.SetDiscoveryMode(nMode); }
    uint32_t SetEnumDevTimeout(uint32_t nTimeoutMs) {
        return m_gigeEnumerator.SetEnumDevTimeout(nTimeoutMs);
    }
    uint32_t CheckIpConflict(const ZT_TS_DEVICE_INFO* pInfo) {
        return m_gigeEnumerator.CheckIpConflict(pInfo);
    }
    // Extra time every enumerator's worker gets beyond its transport's time-out.
    void SetEnumWaitMargin(uint32_t nMarginMs);
    uint32_t GetSerialPortList(uint8_t* pBuffer);
    uint32_t SetEnumSerialPorts(const ZT_CAML_SERIAL_PORT_LIST* pList);

  private:
    template <typename Fn>
    void ForEachEnumerator(Fn fn);

    CGigEDeviceEnumerator m_gigeEnumerator;
    CU3VDeviceEnumerator m_u3vEnumerator;
    CVirtualDeviceEnumerator m_virGigEEnumerator;
    CVirtualDeviceEnumerator m_virU3VEnumerator;
    CCamLDeviceEnumerator m_camlEnumerator;
    CFGDeviceEnumerator m_fgGigEEnumerator;
    CFGDeviceEnumerator m_fgCXPEnumerator;
    CFGDeviceEnumerator m_fgCamLEnumerator;
    CFGDeviceEnumerator m_fgXoFEnumerator;
    CVirtualDeviceEnumerator m_virInterfaceEnumerator;
    CVirtualDeviceEnumerator m_virFGEnumerator;
    CFGDeviceEnumerator m_fgWQEnumerator;
    std::map<std::string, std::unique_ptr<CGenTLDeviceEnumerator>> m_genTLEnumerators;
    CZTMutex m_lock;
};

CDeviceEnumManager* GetDeviceEnumManager();

// Merging, filtering and sorting of device lists.
void AppendDeviceList(const ZT_TS_DEVICE_INFO_LIST& src, ZT_TS_DEVICE_INFO_LIST* pDst);
void AppendInterfaceList(const ZT_INTERFACE_INFO_LIST& src, ZT_INTERFACE_INFO_LIST* pDst);
void FilterByManufacturer(const char* pManufacturer, ZT_TS_DEVICE_INFO_LIST* pList);
void SortDeviceList(uint32_t nMode, ZT_TS_DEVICE_INFO_LIST* pList);

}  // namespace nsTessaro
