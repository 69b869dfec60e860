// CGenTLManager: the process-wide bookkeeper of the GenTL producers that CGenTLLibrary loads.
// It counts who uses each producer, keeps one record per producer interface and per camera,
// refreshes them from the producer, opens and closes interfaces and cameras with usage
// counters, and lists the open GenTL device and interface objects.
//
// Locks: a producer's lock is held for every refresh, read-out, open and close on it, and is
// the only lock under which its records are used or freed; the manager lock guards the maps
// and is taken briefly (never while taking a producer lock); the list lock guards the open
// lists and may be held while the manager lock is taken briefly. Order: producer, list,
// manager, record.
#pragma once

#include <stdint.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Modules/LoadLibrary/GenTLOpenObjects.h"
#include "Modules/LoadLibrary/GenTLRecords.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

// Lists handed out are copies of the records, taken under the producer lock, so that a later
// refresh or unload on another thread cannot free what a caller still reads.
using GenTLInterfaceList = std::vector<GENTL_INTERFACE_INFO_INTER>;
using GenTLDeviceList = std::vector<GENTL_DEVICE_INFO_INTER>;

// Interface types given by the frame-grabber board and by the producers' TL type names.
uint32_t BoardTypeToTLayerType(uint32_t nBoardType);
uint32_t GetTLayerTypeOfInterface(const GENTL_INTERFACE_INFO_INTER& stInterface);

class CGenTLManager {
  public:
    CGenTLManager() = default;
    ~CGenTLManager();
    CGenTLManager(const CGenTLManager&) = delete;
    CGenTLManager& operator=(const CGenTLManager&) = delete;

    // ---- producers ----
    uint32_t LoadCtiInter(bool bGenTL, const char* pCtiPath, uint32_t* pCtiIndex);
    uint32_t UnloadCtiInter(bool bGenTL, uint32_t nCtiIndex);
    // Load counts of a producer; false when the manager does not count it.
    bool GetLoadCounts(uint32_t nCtiIndex, uint32_t* pByEnum, uint32_t* pByGenTLEnum);

    // ---- interfaces ----
    uint32_t EnumInterfacesFG(uint32_t nBoardType, const char* pCtiPath, GenTLInterfaceList& list) {
        return EnumInterfaceInter(false, nBoardType, pCtiPath, list);
    }
    uint32_t EnumInterfacesVirtual(const char* pCtiPath, GenTLInterfaceList& list) {
        return EnumInterfaceInter(false, 0, pCtiPath, list);
    }
    uint32_t EnumInterfacesGenTL(const char* pCtiPath, GenTLInterfaceList& list) {
        return EnumInterfaceInter(true, 0, pCtiPath, list);
    }
    uint32_t OpenInterface(bool bGenTL, uint32_t nCtiIndex, const char* pInterfaceID,
                           IF_HANDLE* phInterface);
    uint32_t CloseInterface(bool bGenTL, uint32_t nCtiIndex, const char* pInterfaceID,
                            bool bCloseDevices);
    uint32_t GetInterfaceExtralInfo(const ZT_GENTL_IF_INFO* pInfo, uint32_t nInfoType,
                                    uint8_t* pBuffer, uint32_t* pSize);
    uint32_t GetCtiIndexByInterfaceID(const char* pInterfaceID, uint32_t* pCtiIndex,
                                      IF_HANDLE* phInterface);
    uint32_t GenTLInterfaceOpend(IGenTLOpenInterface* pInterface);
    uint32_t GenTLInterfaceClosed(IGenTLOpenInterface* pInterface);
    // A copy of an interface record; false when the producer has no such interface.
    bool GetInterfaceRecord(uint32_t nCtiIndex, const char* pInterfaceID,
                            GENTL_INTERFACE_INFO_INTER* pOut);

    // ---- devices ----
    uint32_t EnumDevices(bool bGenTL, uint32_t nCtiIndex, const char* pInterfaceID,
                         GenTLDeviceList& list);
    // Lists the cameras of an interface that is already open, by its handle.
    uint32_t EnumDevices(uint32_t nCtiIndex, IF_HANDLE hInterface, GenTLDeviceList& list);
    uint32_t OpenDevice(uint32_t nCtiIndex, const char* pDeviceID, DEVICE_ACCESS_FLAGS nAccessFlags,
                        DEV_HANDLE* phDevice);
    uint32_t CloseDevice(uint32_t nCtiIndex, const char* pDeviceID);
    uint32_t GenTLDeviceOpened(IGenTLOpenDevice* pDevice);
    uint32_t GenTLDeviceClosed(IGenTLOpenDevice* pDevice);
    // By serial number within a layer type (0: any) and MAC (0: any); a serial found in more
    // than one place is refused.
    uint32_t FindDeviceBySerialNumber(const char* pSerialNumber, uint32_t nTLayerType,
                                      uint64_t nMac, uint32_t* pCtiIndex, std::string& strDeviceID,
                                      std::string& strInterfaceID, IF_HANDLE* phInterface);
    uint32_t GetDeviceInfoBySerialNumber(const char* pSerialNumber, uint32_t nTLayerType,
                                         uint64_t nMac, GENTL_DEVICE_INFO_INTER* pOut);
    uint32_t GetDeviceInfoByID(const char* pInterfaceID, const char* pDeviceID,
                               GENTL_DEVICE_INFO_INTER* pOut);
    uint32_t GetDeviceInfoByGenTLInfo(const ZT_GENTL_DEV_INFO* pInfo,
                                      GENTL_DEVICE_INFO_INTER* pOut);
    uint32_t CloseDevicesOfInterface(const char* pInterfaceID);

    // ---- unloading and clean-up ----
    uint32_t UnloadGenTLLibrary(const char* pCtiPath);
    uint32_t DeInit(bool bRelease);

  private:
    using InterfaceRecords = std::vector<GENTL_INTERFACE_INFO_INTER*>;
    using DeviceRecords = std::vector<GENTL_DEVICE_INFO_INTER*>;
    struct LoadCount {
        uint32_t nLoadCountByEnum = 0;
        uint32_t nLoadCountByGenTLEnum = 0;
    };

    uint32_t EnumInterfaceInter(bool bGenTL, uint32_t nBoardType, const char* pCtiPath,
                                GenTLInterfaceList& list);
    void GetInterfaceInfos(uint32_t nCtiIndex, uint32_t nBoardType, uint32_t nPosition,
                           InterfaceRecords& records);
    uint32_t OpenInterfaceInter(bool bGenTL, bool bByEnum, GENTL_INTERFACE_INFO_INTER* pRecord);
    uint32_t CloseInterfaceInter(bool bGenTL, bool bByEnum, GENTL_INTERFACE_INFO_INTER* pRecord);
    uint32_t EnumDeviceInter(GENTL_INTERFACE_INFO_INTER* pRecord, GenTLDeviceList& list);
    void GetDeviceInfos(GENTL_INTERFACE_INFO_INTER* pRecord, IF_HANDLE hInterface,
                        uint32_t nPosition, DeviceRecords& records);
    uint32_t UnloadCtiLocked(uint32_t nCtiIndex);
    uint32_t FindUniqueBySerial(const char* pSerialNumber, uint32_t nTLayerType, uint64_t nMac,
                                GENTL_DEVICE_INFO_INTER* pOut);
    void EraseCtiRecords(uint32_t nCtiIndex);

    // Under the producer's lock and the manager lock.
    GENTL_INTERFACE_INFO_INTER* FindInterface(uint32_t nCtiIndex, const char* pInterfaceID);
    GENTL_DEVICE_INFO_INTER* FindDevice(uint32_t nCtiIndex, const char* pDeviceID);
    // Made on first use and kept for the life of the manager, so a thread that waits for one
    // never finds it destroyed.
    CZTMutex* GetCtiLock(uint32_t nCtiIndex);
    // Calls fn for every producer with records, in ascending index order, holding that
    // producer's lock and the manager lock; stops when fn returns true.
    bool ForEachCti(const std::function<bool(uint32_t)>& fn);

    CZTMutex m_managerLock;
    std::map<uint32_t, std::unique_ptr<LoadCount>> m_loadCounts;
    std::map<uint32_t, InterfaceRecords> m_interfaces;
    std::map<uint32_t, DeviceRecords> m_devices;
    std::map<uint32_t, std::unique_ptr<CZTMutex>> m_ctiLocks;
    std::list<IGenTLOpenDevice*> m_openDevices;
    std::list<IGenTLOpenInterface*> m_openInterfaces;
    CZTMutex m_listLock;
};

CGenTLManager* GetGenTLManager();

}  // namespace nsTessaro
