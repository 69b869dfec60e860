// CGenTLManager: cameras, unloading and clean-up.
#include <string.h>

#include <new>
#include <set>

#include "Modules/Base/TextField.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Keeps a per-producer cache of camera records and serves listing, opening, closing and lookups
// from it. Enumeration asks the producer library for the cameras of one interface, merges the
// answers into m_devices and returns copies of the records seen; opening and lookups find only
// cameras recorded this way. Locks nest in one order: the producer's lock from GetCtiLock first,
// then m_managerLock for short map accesses. m_listLock guards the separate lists of open objects,
// which decide whether a producer may be unloaded. Teardown goes from devices to interfaces to the
// producer itself.
CGenTLLibrary* Lib() {
    return CGenTLLibrary::GetInstance();
}

// Passed to IFUpdateDeviceList as its time limit, so one refresh may hold the producer's lock for
// about a second.
constexpr uint32_t kDeviceListTimeoutMs = 1000;

// Says for which transport a table row is queried. GetDeviceInfos tests it against the chTLType
// text it has just read, because SpecialInfo is a union and only one of its parts applies to a
// camera.
enum class DevInfoWhen { Always, GigE, U3V };

// One row ties a producer query to the place in the record that receives its answer, so a new
// field needs a row and no new code.
struct DeviceCommand {
    DEVICE_INFO_CMD nCmd;
    const char* pName;
    DevInfoWhen eWhen;
    // Byte offset from the start of GENTL_DEVICE_INFO_INTER, union members included.
    size_t nOffset;
    // Serves both as the buffer size offered to the producer and as the number of bytes copied
    // into the record; it must not exceed the 64 bytes of nBuffer in GetDeviceInfos.
    size_t nSize;
};

// Expands to two initialisers, offset and size, which fill the last two members of a row. For
// chSerialNumber that is 484 and 64.
#define ZT_DEV_FIELD(field) \
    offsetof(GENTL_DEVICE_INFO_INTER, field), sizeof(GENTL_DEVICE_INFO_INTER::field)
// The offset is taken through the union, the size from the part's own type. For nMacAddress this
// gives 640 and 8.
#define ZT_DEV_GIGE(field)                                           \
    offsetof(GENTL_DEVICE_INFO_INTER, SpecialInfo.stGigEInfo.field), \
        sizeof(GENTL_GIGE_PART_INTER::field)
// Same scheme for the other union part. idVendor follows four single-byte end points, so it gives
// 616 + 4 = 620 and size 2.
#define ZT_DEV_U3V(field)                                           \
    offsetof(GENTL_DEVICE_INFO_INTER, SpecialInfo.stU3VInfo.field), \
        sizeof(GENTL_U3V_PART_INTER::field)

// Row order matters: DEVICE_INFO_TLTYPE must stay ahead of the GigE and U3V rows, since their
// condition reads the chTLType it fills. Numbers from 1000 upwards lie in GenTL's range for custom
// commands, so a producer may well not know them; such a failure costs only that field.
const DeviceCommand kDeviceCommands[] = {
    {1, "DEVICE_INFO_VENDOR", DevInfoWhen::Always, ZT_DEV_FIELD(chVendorName)},
    {2, "DEVICE_INFO_MODEL", DevInfoWhen::Always, ZT_DEV_FIELD(chModelName)},
    {3, "DEVICE_INFO_TLTYPE", DevInfoWhen::Always, ZT_DEV_FIELD(chTLType)},
    {4, "DEVICE_INFO_DISPLAYNAME", DevInfoWhen::Always, ZT_DEV_FIELD(chDisplayName)},
    {6, "DEVICE_INFO_USER_DEFINED_NAME", DevInfoWhen::Always, ZT_DEV_FIELD(chUserDefinedName)},
    {7, "DEVICE_INFO_SERIAL_NUMBER", DevInfoWhen::Always, ZT_DEV_FIELD(chSerialNumber)},
    {8, "DEVICE_INFO_VERSION", DevInfoWhen::Always, ZT_DEV_FIELD(chDeviceVersion)},
    {1010, "DEVICE_INFO_TYPE_INFO", DevInfoWhen::Always, ZT_DEV_FIELD(nDevTypeInfo)},
    {1002, "DEVICE_INFO_GEV_SUPPORTED_IP_CONFIG", DevInfoWhen::GigE, ZT_DEV_GIGE(nIpCfgOption)},
    {1003, "DEVICE_INFO_GEV_CURRENT_IP_CONFIG", DevInfoWhen::GigE, ZT_DEV_GIGE(nIpCfgCurrent)},
    {1004, "DEVICE_INFO_GEV_CURRENT_IP", DevInfoWhen::GigE, ZT_DEV_GIGE(nCurrentIp)},
    {1005, "DEVICE_INFO_GEV_CURRENT_SUBNETMASK", DevInfoWhen::GigE,
     ZT_DEV_GIGE(nCurrentSubNetMask)},
    {1006, "DEVICE_INFO_GEV_DEFAULT_GATEWAY", DevInfoWhen::GigE, ZT_DEV_GIGE(nDefultGateWay)},
    {1007, "DEVICE_INFO_GEV_NET_EXPORT", DevInfoWhen::GigE, ZT_DEV_GIGE(nNetExport)},
    {1008, "DEVICE_INFO_GEV_MAC_ADDRESS", DevInfoWhen::GigE, ZT_DEV_GIGE(nMacAddress)},
    {2009, "DEVICE_INFO_U3V_GUID", DevInfoWhen::U3V, ZT_DEV_U3V(chDeviceGUID)},
    {2010, "DEVICE_INFO_U3V_CRTL_IN_END_POINT", DevInfoWhen::U3V, ZT_DEV_U3V(CrtlInEndPoint)},
    {2011, "DEVICE_INFO_U3V_CRTL_OUT_END_POINT", DevInfoWhen::U3V, ZT_DEV_U3V(CrtlOutEndPoint)},
    {2012, "DEVICE_INFO_U3V_STREAM_END_POINT", DevInfoWhen::U3V, ZT_DEV_U3V(StreamEndPoint)},
    {2013, "DEVICE_INFO_U3V_EVENT_END_POINT", DevInfoWhen::U3V, ZT_DEV_U3V(EventEndPoint)},
    {2014, "DEVICE_INFO_U3V_ID_VENDOR", DevInfoWhen::U3V, ZT_DEV_U3V(idVendor)},
    {2015, "DEVICE_INFO_U3V_ID_PRODUCT", DevInfoWhen::U3V, ZT_DEV_U3V(idProduct)},
    {2016, "DEVICE_INFO_U3V_DEVICE_NUMBER", DevInfoWhen::U3V, ZT_DEV_U3V(nDeviceNumber)},
    {2017, "DEVICE_INFO_U3V_FAMILY_NAME", DevInfoWhen::U3V, ZT_DEV_U3V(chFamilyName)},
    {2018, "DEVICE_INFO_U3V_BCD_USB", DevInfoWhen::U3V, ZT_DEV_U3V(nbcdUSB)},
    {2019, "DEVICE_INFO_U3V_DEVICE_ADDRESS", DevInfoWhen::U3V, ZT_DEV_U3V(nDeviceAddress)},
};

#undef ZT_DEV_FIELD
#undef ZT_DEV_GIGE
#undef ZT_DEV_U3V

// Links a camera to its interface by ID text and not by handle, so the link still holds after the
// interface has been closed and reopened under another handle.
bool SameInterface(const GENTL_DEVICE_INFO_INTER* pDevice,
                   const GENTL_INTERFACE_INFO_INTER* pInterface) {
    return FieldView(pDevice->chInterfaceID, sizeof(pDevice->chInterfaceID)) ==
           FieldView(pInterface->chInterfaceID, sizeof(pInterface->chInterfaceID));
}

}  // namespace

// ---- listing ----

uint32_t CGenTLManager::EnumDevices(bool bGenTL, uint32_t nCtiIndex, const char* pInterfaceID,
                                    GenTLDeviceList& list) {
    if (pInterfaceID == nullptr)
        return ZT_E_INVALID_PARAM;
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    // Held until the return, because pRecord is used after the manager lock is released. DeInit
    // deletes records under this same lock, so the pointer stays valid meanwhile.
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    GENTL_INTERFACE_INFO_INTER* pRecord = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        pRecord = FindInterface(nCtiIndex, pInterfaceID);
    }
    if (pRecord == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "InterfaceID[%s] not found!", pInterfaceID);
        return ZT_E_INVALID_PARAM;
    }
    // For a producer the caller did not name, an interface with network protocol support yields
    // success and adds nothing to the list. With bGenTL true the same interface is enumerated.
    if (!bGenTL && pRecord->nSupportNetProtocol) {
        ZT_LOG(ZT_LOG_INFO, pInterfaceID,
               "Refuse to enum devices, bIsGenTL[%d] , pIFInfo->nSupportNetProtocol[%d]",
               bGenTL ? 1 : 0, static_cast<int>(pRecord->nSupportNetProtocol));
        return ZT_OK;
    }
    // Must come before EnumDeviceInter, which takes the handle from the record. The interface is
    // not closed again here; OpenDevice later reads the same handle.
    uint32_t nRet = OpenInterfaceInter(bGenTL, true, pRecord);
    if (nRet != ZT_OK)
        return nRet;
    return EnumDeviceInter(pRecord, list);
}

// Variant for an interface that is already open: it finds the record by handle and opens nothing
// itself.
uint32_t CGenTLManager::EnumDevices(uint32_t nCtiIndex, IF_HANDLE hInterface,
                                    GenTLDeviceList& list) {
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    GENTL_INTERFACE_INFO_INTER* pRecord = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        auto it = m_interfaces.find(nCtiIndex);
        if (it == m_interfaces.end()) {
            ZT_LOG(ZT_LOG_ERROR, "", "CTI not found in interface map! CtiIndex[%d]",
                   static_cast<int>(nCtiIndex));
            return ZT_E_BAD_STATE;
        }
        for (GENTL_INTERFACE_INFO_INTER* pCandidate : it->second) {
            // hInterface is read under the record's own lock, taken inside the manager lock.
            ScopedLock recordGuard(pCandidate->pLock);
            // Closed records have a null handle, so without the null test a null argument would
            // match the first closed interface.
            if (hInterface != nullptr && pCandidate->hInterface == hInterface) {
                pRecord = pCandidate;
                break;
            }
        }
    }
    if (pRecord == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Interface handle not found in interface map!");
        return ZT_E_BAD_STATE;
    }
    return EnumDeviceInter(pRecord, list);
}

// Refreshes the cached records of one interface and appends copies to the list. The interface must
// already be open. Both EnumDevices variants end here.
uint32_t CGenTLManager::EnumDeviceInter(GENTL_INTERFACE_INFO_INTER* pRecord,
                                        GenTLDeviceList& list) {
    const uint32_t nCtiIndex = pRecord->nCtiIndex;
    // The callers already hold this lock on the same thread, so it has to be re-entrant.
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    const std::string strID(FieldView(pRecord->chInterfaceID, sizeof(pRecord->chInterfaceID)));
    const char* pContext = strID.c_str();
    IF_HANDLE hInterface = nullptr;
    {
        ScopedLock recordGuard(pRecord->pLock);
        hInterface = pRecord->hInterface;
    }

    // The producer sets this when its list differs from the previous update. The code below may
    // also force it to 1, after which it simply means that the records must be read again.
    bool8_t bChanged = 0;
    uint32_t nRet =
        Lib()->IFUpdateDeviceList(nCtiIndex, hInterface, &bChanged, kDeviceListTimeoutMs);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pContext, "IFUpdateDeviceList failed! Ret[0x%x]", nRet);
        return nRet;
    }
    uint32_t nCount = 0;
    nRet = Lib()->IFGetNumDevices(nCtiIndex, hInterface, &nCount);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pContext, "IFGetNumDevices failed! Ret[0x%x]", nRet);
        return nRet;
    }
    if (nCount == 0) {
        ZT_LOG(ZT_LOG_DEBUG, pContext, "The number of devices is 0");
        return ZT_OK;
    }
    // Interfaces with this text in their display name are read again on each call that finds
    // cameras, whatever the producer reported in bChanged.
    if (FieldView(pRecord->chDisplayName, sizeof(pRecord->chDisplayName)).find("Euresys") !=
        std::string_view::npos)
        bChanged = 1;

    DeviceRecords* pDevices = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        // The subscript creates an empty list on the first enumeration of a producer. The pointer
        // is used after the manager lock is released; DeInit, which erases the entry, needs the
        // producer's lock held here.
        pDevices = &m_devices[nCtiIndex];
    }
    // No record of this interface yet: read it whatever the producer says (see the interfaces).
    bool bKnown = false;
    for (const GENTL_DEVICE_INFO_INTER* pDevice : *pDevices)
        bKnown = bKnown || SameInterface(pDevice, pRecord);
    if (!bKnown)
        bChanged = 1;
    // When nothing changed, the block is skipped and the cached records answer the call without a
    // query for each camera.
    if (bChanged) {
        // Mark and sweep: clear the marks of this interface, let GetDeviceInfos set them for
        // cameras still present, then drop the unmarked ones. If A and B were known and the
        // producer now lists B and C, B is updated, C is added and A is deleted. Cameras of the
        // producer's other interfaces are left alone.
        for (GENTL_DEVICE_INFO_INTER* pDevice : *pDevices)
            if (SameInterface(pDevice, pRecord))
                pDevice->bSeen = 0;
        nRet = Lib()->IFGetNumDevices(nCtiIndex, hInterface, &nCount);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, pContext, "IFGetNumDevices failed! Ret[0x%x]", nRet);
            return nRet;
        }
        for (uint32_t i = 0; i < nCount; ++i)
            GetDeviceInfos(pRecord, hInterface, i, *pDevices);
        // Cameras gone from the list are forgotten unless they are held open.
        for (auto it = pDevices->begin(); it != pDevices->end();) {
            GENTL_DEVICE_INFO_INTER* pDevice = *it;
            // A record with hDevice set must survive, because CloseDevice needs it to find the
            // handle. It stays in the cache with bSeen 0.
            if (SameInterface(pDevice, pRecord) && !pDevice->bSeen && pDevice->hDevice == nullptr) {
                delete pDevice;
                it = pDevices->erase(it);
            } else {
                ++it;
            }
        }
    }
    // Only marked records are handed out, so a camera that is gone but still held open is not
    // listed. The list is appended to, not cleared, which lets a caller gather several interfaces
    // in it.
    for (const GENTL_DEVICE_INFO_INTER* pDevice : *pDevices)
        if (SameInterface(pDevice, pRecord) && pDevice->bSeen)
            list.push_back(*pDevice);
    return ZT_OK;
}

// Reads the camera at one position of the producer's list and creates or updates its record. It
// returns nothing: a failure is logged and the caller goes on with the next position.
void CGenTLManager::GetDeviceInfos(GENTL_INTERFACE_INFO_INTER* pRecord, IF_HANDLE hInterface,
                                   uint32_t nPosition, DeviceRecords& records) {
    const uint32_t nCtiIndex = pRecord->nCtiIndex;
    const std::string strIfID(FieldView(pRecord->chInterfaceID, sizeof(pRecord->chInterfaceID)));
    char chID[65] = {};
    // One byte less than the buffer, which keeps chID[64] free for a terminator even if the
    // producer fills all 64 bytes.
    size_t nSize = 64;
    uint32_t nRet = Lib()->IFGetDeviceID(nCtiIndex, hInterface, nPosition, chID, &nSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, strIfID.c_str(), "IFGetDeviceID failed! Ret[0x%x]", nRet);
        return;
    }
    chID[64] = '\0';

    GENTL_DEVICE_INFO_INTER* pDevice = nullptr;
    // The device ID alone is the key within a producer. A camera that turns up on another
    // interface therefore reuses its record, which is then bound to that interface below.
    for (GENTL_DEVICE_INFO_INTER* pCandidate : records)
        if (FieldEquals(pCandidate->chDeviceID, chID)) {
            pDevice = pCandidate;
            break;
        }
    if (pDevice == nullptr) {
        // The braces zero the whole record, so hDevice starts as null and a field whose query
        // fails reads as empty or 0.
        pDevice = new (std::nothrow) GENTL_DEVICE_INFO_INTER{};
        if (pDevice == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, strIfID.c_str(), "Alloc GENTL_DEVICE_INFO_INTER failed!");
            return;
        }
        records.push_back(pDevice);
    }
    pDevice->bSeen = 1;
    pDevice->nCtiIndex = nCtiIndex;
    pDevice->nTLayerType = GetTLayerTypeOfInterface(*pRecord);
    // Set again on every read, since the interface may have a new handle after being reopened.
    pDevice->hInterface = hInterface;
    // Copies 64 of the 65 bytes. An ID of exactly 64 characters fills the field with no
    // terminator, so the record's text must be read with a bound, as FieldView does.
    memcpy(pDevice->chDeviceID, chID, sizeof(pDevice->chDeviceID));
    memcpy(pDevice->chInterfaceID, pRecord->chInterfaceID, sizeof(pDevice->chInterfaceID));

    uint8_t* pBase = reinterpret_cast<uint8_t*>(pDevice);
    for (const DeviceCommand& cmd : kDeviceCommands) {
        // A camera of type "GEV" gets the GigE rows and one of type "VIRU3V" the U3V rows; for any
        // other type the union stays as it was.
        if (cmd.eWhen == DevInfoWhen::GigE && !FieldEquals(pDevice->chTLType, "GEV") &&
            !FieldEquals(pDevice->chTLType, "VIRGEV"))
            continue;
        if (cmd.eWhen == DevInfoWhen::U3V && !FieldEquals(pDevice->chTLType, "VIRU3V"))
            continue;
        // Read aside: a failing producer leaves the field as it was.
        uint8_t nBuffer[64] = {};
        // Reset for each row, because the call takes the size by pointer and may change it.
        size_t nFieldSize = cmd.nSize;
        INFO_DATATYPE nType = 0;
        nRet = Lib()->IFGetDeviceInfo(nCtiIndex, hInterface, chID, cmd.nCmd, &nType, nBuffer,
                                      &nFieldSize);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_WARNING, strIfID.c_str(), "IFGetDeviceInfo[%s] failed, Ret[0x%x]",
                   cmd.pName, nRet);
            continue;
        }
        // Copies the full field, not just the length the producer returned. As nBuffer starts
        // zeroed, a shorter new text also clears the tail of a longer old one.
        memcpy(pBase + cmd.nOffset, nBuffer, cmd.nSize);
    }
}

// ---- opening and closing ----

uint32_t CGenTLManager::OpenDevice(uint32_t nCtiIndex, const char* pDeviceID,
                                   DEVICE_ACCESS_FLAGS nAccessFlags, DEV_HANDLE* phDevice) {
    if (pDeviceID == nullptr || phDevice == nullptr)
        return ZT_E_INVALID_PARAM;
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    // Keeps both records alive across the producer call below, which is made without the manager
    // lock.
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    GENTL_DEVICE_INFO_INTER* pDevice = nullptr;
    GENTL_INTERFACE_INFO_INTER* pRecord = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        pDevice = FindDevice(nCtiIndex, pDeviceID);
        if (pDevice != nullptr) {
            // The bounded copy adds the terminator that FindInterface needs and the record field
            // may lack.
            std::string strIfID(FieldView(pDevice->chInterfaceID, sizeof(pDevice->chInterfaceID)));
            pRecord = FindInterface(nCtiIndex, strIfID.c_str());
        }
    }
    if (pDevice == nullptr || pRecord == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pDeviceID, "Device not found! CtiIndex[%d], DeviceID[%s]",
               static_cast<int>(nCtiIndex), pDeviceID);
        return ZT_E_UNKNOWN;
    }
    IF_HANDLE hInterface = nullptr;
    {
        ScopedLock recordGuard(pRecord->pLock);
        hInterface = pRecord->hInterface;
    }
    // Received in a local first, so a failed open changes neither the record nor the caller's
    // output.
    DEV_HANDLE hDevice = nullptr;
    uint32_t nRet = Lib()->IFOpenDevice(nCtiIndex, hInterface, pDeviceID, nAccessFlags, &hDevice);
    if (nRet != ZT_OK) {
        std::string strIfID(FieldView(pRecord->chInterfaceID, sizeof(pRecord->chInterfaceID)));
        ZT_LOG(ZT_LOG_ERROR, pDeviceID, "IFOpenDevice failed! Ret[0x%x], InterfaceID[%s]", nRet,
               strIfID.c_str());
        return nRet;
    }
    // Remembered for CloseDevice and DeInit. While it is not null, enumeration keeps the record
    // even if the camera disappears.
    pDevice->hDevice = hDevice;
    *phDevice = hDevice;
    return ZT_OK;
}

// Closes the handle that OpenDevice stored in the record. The caller names the camera by its ID
// and does not pass the handle.
uint32_t CGenTLManager::CloseDevice(uint32_t nCtiIndex, const char* pDeviceID) {
    if (pDeviceID == nullptr)
        return ZT_E_INVALID_PARAM;
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    GENTL_DEVICE_INFO_INTER* pDevice = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        pDevice = FindDevice(nCtiIndex, pDeviceID);
    }
    if (pDevice == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pDeviceID, "Device not found! CtiIndex[%d], DeviceID[%s]",
               static_cast<int>(nCtiIndex), pDeviceID);
        return ZT_E_UNKNOWN;
    }
    uint32_t nRet = Lib()->DevClose(nCtiIndex, pDevice->hDevice);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, pDeviceID, "DevClose failed! Ret[0x%x]", nRet);
        return nRet;
    }
    // Cleared only after a successful close, so after a failure the handle is still there for
    // another try. Once null, the next refresh may drop the record if the camera is gone.
    pDevice->hDevice = nullptr;
    return ZT_OK;
}

// Registers an open device object, which then blocks UnloadGenTLLibrary for its producer.
// Registering it twice leaves one entry and still returns success.
uint32_t CGenTLManager::GenTLDeviceOpened(IGenTLOpenDevice* pDevice) {
    if (pDevice == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_listLock);
    if (AddOpenObject(m_openDevices, pDevice))
        ZT_LOG(ZT_LOG_DEBUG, pDevice->GetDevID().c_str(), "Add device to list");
    return ZT_OK;
}

// Also succeeds for an object that is not listed, as happens when CloseDevicesOfInterface has
// already taken it off the list.
uint32_t CGenTLManager::GenTLDeviceClosed(IGenTLOpenDevice* pDevice) {
    if (pDevice == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_listLock);
    if (RemoveOpenObject(m_openDevices, pDevice))
        ZT_LOG(ZT_LOG_DEBUG, pDevice->GetDevID().c_str(), "Remove device from list");
    return ZT_OK;
}

// ---- lookups ----

GENTL_DEVICE_INFO_INTER* CGenTLManager::FindDevice(uint32_t nCtiIndex, const char* pDeviceID) {
    if (pDeviceID == nullptr)
        return nullptr;
    // Takes no lock itself; callers here hold the manager lock around it. It uses find and not the
    // subscript, so a lookup never adds an empty entry.
    auto it = m_devices.find(nCtiIndex);
    if (it == m_devices.end())
        return nullptr;
    for (GENTL_DEVICE_INFO_INTER* pDevice : it->second)
        if (FieldEquals(pDevice->chDeviceID, pDeviceID))
            return pDevice;
    return nullptr;
}

// A serial number alone may name cameras of several producers (simulated and cloned cameras
// share them): the layer type and the MAC, when given, narrow the match, and a match in more
// than one place is refused instead of guessed.
uint32_t CGenTLManager::FindUniqueBySerial(const char* pSerialNumber, uint32_t nTLayerType,
                                           uint64_t nMac, GENTL_DEVICE_INFO_INTER* pOut) {
    uint32_t nMatches = 0;
    ForEachCti([&](uint32_t nIndex) {
        auto it = m_devices.find(nIndex);
        if (it == m_devices.end())
            return false;
        for (const GENTL_DEVICE_INFO_INTER* pDevice : it->second) {
            if (!FieldEquals(pDevice->chSerialNumber, pSerialNumber))
                continue;
            // Zero means any layer type; the MAC test below treats zero the same way.
            if (nTLayerType != 0 && pDevice->nTLayerType != nTLayerType)
                continue;
            if (nMac != 0 && pDevice->SpecialInfo.stGigEInfo.nMacAddress != nMac)
                continue;
            // Only the first match is copied, while later ones just raise the count. With two
            // matches the count ends at 2 and pOut holds the first although the call fails, so
            // callers must go by the return code.
            if (nMatches++ == 0)
                *pOut = *pDevice;
        }
        // False lets the walk go on to the next producer; stopping early would hide a duplicate.
        return false;
    });
    if (nMatches > 1) {
        ZT_LOG(ZT_LOG_ERROR, pSerialNumber, "Serial number found in %u places, TLayerType[0x%x]",
               nMatches, nTLayerType);
        return ZT_E_INVALID_PARAM;
    }
    // No match and several matches return the same code; only the latter is logged.
    return nMatches == 1 ? ZT_OK : ZT_E_INVALID_PARAM;
}

// Resolves a serial number to what is needed to open the camera: producer index, device ID,
// interface ID and interface handle.
uint32_t CGenTLManager::FindDeviceBySerialNumber(const char* pSerialNumber, uint32_t nTLayerType,
                                                 uint64_t nMac, uint32_t* pCtiIndex,
                                                 std::string& strDeviceID,
                                                 std::string& strInterfaceID,
                                                 IF_HANDLE* phInterface) {
    if (pSerialNumber == nullptr || pCtiIndex == nullptr || phInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    // A local copy takes the search result, so the caller's outputs stay untouched when the serial
    // number is missing or ambiguous.
    GENTL_DEVICE_INFO_INTER stRecord{};
    const uint32_t nRet = FindUniqueBySerial(pSerialNumber, nTLayerType, nMac, &stRecord);
    if (nRet != ZT_OK)
        return nRet;
    *pCtiIndex = stRecord.nCtiIndex;
    strDeviceID = FieldView(stRecord.chDeviceID, sizeof(stRecord.chDeviceID));
    strInterfaceID = FieldView(stRecord.chInterfaceID, sizeof(stRecord.chInterfaceID));
    *phInterface = stRecord.hInterface;
    return ZT_OK;
}

// Hands pOut straight to the search, so after a failure its content must not be used.
uint32_t CGenTLManager::GetDeviceInfoBySerialNumber(const char* pSerialNumber, uint32_t nTLayerType,
                                                    uint64_t nMac, GENTL_DEVICE_INFO_INTER* pOut) {
    if (pSerialNumber == nullptr || pOut == nullptr)
        return ZT_E_INVALID_PARAM;
    return FindUniqueBySerial(pSerialNumber, nTLayerType, nMac, pOut);
}

uint32_t CGenTLManager::GetDeviceInfoByID(const char* pInterfaceID, const char* pDeviceID,
                                          GENTL_DEVICE_INFO_INTER* pOut) {
    if (pInterfaceID == nullptr || pDeviceID == nullptr || pOut == nullptr)
        return ZT_E_INVALID_PARAM;
    // The first producer (ascending index) with that interface decides.
    uint32_t nRet = ZT_E_INVALID_PARAM;
    ForEachCti([&](uint32_t nIndex) {
        // False moves on to the next producer. Once the interface is found the walk ends, even if
        // the camera is not there, and nRet keeps its error code.
        if (FindInterface(nIndex, pInterfaceID) == nullptr)
            return false;
        const GENTL_DEVICE_INFO_INTER* pDevice = FindDevice(nIndex, pDeviceID);
        if (pDevice != nullptr) {
            *pOut = *pDevice;
            nRet = ZT_OK;
        }
        return true;
    });
    return nRet;
}

uint32_t CGenTLManager::GetDeviceInfoByGenTLInfo(const ZT_GENTL_DEV_INFO* pInfo,
                                                 GENTL_DEVICE_INFO_INTER* pOut) {
    if (pInfo == nullptr || pOut == nullptr)
        return ZT_E_INVALID_PARAM;
    // The exported field is read with a bound, and the string supplies the terminator for c_str
    // below.
    const std::string strDeviceID(FieldView(pInfo->chDeviceID, sizeof(pInfo->chDeviceID)));
    if (pInfo->nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    ScopedLock ctiGuard(GetCtiLock(pInfo->nCtiIndex));
    // Held until the record has been copied out, after which the caller's copy no longer depends
    // on the cache.
    ScopedLock guard(&m_managerLock);
    const GENTL_DEVICE_INFO_INTER* pDevice = FindDevice(pInfo->nCtiIndex, strDeviceID.c_str());
    if (pDevice == nullptr)
        return ZT_E_INVALID_PARAM;
    *pOut = *pDevice;
    return ZT_OK;
}

// ---- closing what is open ----

uint32_t CGenTLManager::CloseDevicesOfInterface(const char* pInterfaceID) {
    if (pInterfaceID == nullptr)
        return ZT_E_INVALID_PARAM;
    // Stays held during the CloseDevice calls below, so no other thread can register or remove an
    // object meanwhile.
    ScopedLock guard(&m_listLock);
    // The devices are moved to a local list before any is closed. A CloseDevice that reports back
    // through GenTLDeviceClosed then finds its entry gone and cannot invalidate the iterator of
    // this loop.
    std::list<IGenTLOpenDevice*> closing;
    for (auto it = m_openDevices.begin(); it != m_openDevices.end();) {
        if ((*it)->GetInterfaceID() == pInterfaceID) {
            closing.push_back(*it);
            it = m_openDevices.erase(it);
        } else {
            ++it;
        }
    }
    for (IGenTLOpenDevice* pDevice : closing)
        pDevice->CloseDevice();
    return ZT_OK;
}

// ---- unloading and clean-up ----

uint32_t CGenTLManager::UnloadGenTLLibrary(const char* pCtiPath) {
    if (pCtiPath == nullptr)
        return ZT_E_INVALID_PARAM;
    uint32_t nIndex = 0;
    // The index must be looked up before locking because it selects the lock, which is why the
    // lookup is repeated once the lock is held.
    uint32_t nRet = Lib()->GetCtiIndexByCtiPath(pCtiPath, &nIndex);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "GetCtiIndexByCtiPath failed! Ret[0x%x], CTI[%s]", nRet, pCtiPath);
        return nRet;
    }
    // The producer's lock, not the manager lock, is held throughout: the close paths below
    // take the list lock and then the manager lock briefly.
    ScopedLock ctiGuard(GetCtiLock(nIndex));
    // Another thread may have unloaded the producer before we held its lock.
    uint32_t nNowIndex = 0;
    nRet = Lib()->GetCtiIndexByCtiPath(pCtiPath, &nNowIndex);
    if (nRet != ZT_OK || nNowIndex != nIndex) {
        ZT_LOG(ZT_LOG_ERROR, "", "GetCtiIndexByCtiPath failed! Ret[0x%x], CTI[%s]", nRet, pCtiPath);
        // If the path now maps to another index, the lookup itself succeeded and nRet is ZT_OK, so
        // an error code has to be supplied.
        return nRet != ZT_OK ? nRet : ZT_E_BAD_STATE;
    }
    {
        // Both lists are checked before anything is closed, so a refusal leaves the producer
        // exactly as it was.
        ScopedLock listGuard(&m_listLock);
        for (IGenTLOpenDevice* pDevice : m_openDevices)
            if (pDevice->GetCtiIndex() == nIndex) {
                ZT_LOG(ZT_LOG_ERROR, "", "Not all devices closed, unable to unload CTI[%s]",
                       pCtiPath);
                return ZT_E_NOT_READY;
            }
        // An open interface handle still uses the producer, and closing it from here would
        // take its lock under the producer's, against the order its own open takes them.
        for (IGenTLOpenInterface* pInterface : m_openInterfaces)
            if (pInterface->GetCtiIndex() == nIndex) {
                ZT_LOG(ZT_LOG_ERROR, "", "Not all interfaces closed, unable to unload CTI[%s]",
                       pCtiPath);
                return ZT_E_NOT_READY;
            }
    }
    // A copy of the pointers lets the loop run without the manager lock, which the close calls
    // take themselves.
    InterfaceRecords records;
    {
        ScopedLock guard(&m_managerLock);
        auto it = m_interfaces.find(nIndex);
        if (it != m_interfaces.end())
            records = it->second;
    }
    for (GENTL_INTERFACE_INFO_INTER* pRecord : records)
        CloseInterfaceInter(true, true, pRecord);
    // Comes last, since closing the interfaces still calls into the producer.
    UnloadCtiInter(true, nIndex);
    return ZT_OK;
}

// With bRelease false only the lists of open objects are emptied; records, handles and loaded
// producers stay.
uint32_t CGenTLManager::DeInit(bool bRelease) {
    if (bRelease) {
        // Union of the keys of three maps, as a producer may appear in only some of them. Load
        // counts for 0 and 2, interfaces for 0 and devices for 2 give 0 and 2, each handled once.
        std::set<uint32_t> indices;
        {
            ScopedLock guard(&m_managerLock);
            for (const auto& entry : m_loadCounts)
                indices.insert(entry.first);
            for (const auto& entry : m_interfaces)
                indices.insert(entry.first);
            for (const auto& entry : m_devices)
                indices.insert(entry.first);
        }
        for (uint32_t nIndex : indices) {
            // The indices were collected first and the manager lock released, because the
            // producer's lock has to be taken before it.
            ScopedLock ctiGuard(GetCtiLock(nIndex));
            ScopedLock guard(&m_managerLock);
            auto itDev = m_devices.find(nIndex);
            if (itDev != m_devices.end()) {
                for (GENTL_DEVICE_INFO_INTER* pDevice : itDev->second) {
                    // Cameras are closed before their interfaces and interfaces before the unload:
                    // in GenTL a device handle hangs on its interface, and neither may outlive the
                    // library.
                    if (pDevice->hDevice != nullptr)
                        Lib()->DevClose(nIndex, pDevice->hDevice);
                    delete pDevice;
                }
                m_devices.erase(itDev);
            }
            auto itIf = m_interfaces.find(nIndex);
            if (itIf != m_interfaces.end()) {
                for (GENTL_INTERFACE_INFO_INTER* pRecord : itIf->second) {
                    if (pRecord->hInterface != nullptr)
                        Lib()->IFClose(nIndex, pRecord->hInterface);
                    // The mutex belongs to the record and goes with it.
                    delete pRecord->pLock;
                    delete pRecord;
                }
                m_interfaces.erase(itIf);
            }
            // erase returns 1 only if the producer had a load count, so UnloadCti is called once
            // for it, whatever number was stored.
            if (m_loadCounts.erase(nIndex) != 0)
                Lib()->UnloadCti(nIndex);
        }
    }
    ScopedLock listGuard(&m_listLock);
    // Drops the pointers only; the objects are neither closed nor deleted here.
    m_openDevices.clear();
    m_openInterfaces.clear();
    return ZT_OK;
}

}  // namespace nsTessaro
