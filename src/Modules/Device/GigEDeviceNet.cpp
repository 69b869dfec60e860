// Network configuration of GigE Vision cameras: the addresses of one camera (FORCEIP, the IP
// configuration bits), the addresses of every camera found, action commands and the multicast
// state. The configuration works with a temporary transport handle, so a device's own
// connection is never touched. Locks: the device lock for one camera's configuration; the
// action-command lock (a leaf) for the action commands, which run one after the other.
#include <cstring>
#include <vector>

#include "Modules/Device/GigEAddressPlan.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtGigEApi.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Changes camera addresses and sends action commands through short-lived library objects that are
// destroyed before the call returns. Single-camera calls build their request from the stored
// device record, and the two force calls write the new address back to it on success, so that a
// later open connects there. The call for all cameras enumerates, copies the records, builds one
// address plan per host adapter, marks the addresses in use and only then forces new ones. Action
// commands and the multicast query load the library functions first, since they can run without a
// device.
constexpr uint32_t ZT_ACCESS_EXCLUSIVE_MODE = 1;
// The library's result record: count, then the entries of one command.
struct ActionResultRecord {
    uint32_t nCount;
    uint32_t nReserved;
    // Points to entries the caller of the library owns; here that is the vector in
    // IssueActionCommand.
    ZT_TS_ACTION_COMMAND_RESULT* pResults;
};
// Two 4-byte counters and an 8-byte pointer give 16, so a build with 4-byte pointers stops here
// instead of passing a record of another layout.
static_assert(sizeof(ActionResultRecord) == 16, "action result record size");
constexpr size_t ZT_ACTION_RESULT_BYTES = 9216;
static_assert(ZT_GIGE_MAX_ACTION_RESULTS * sizeof(ZT_TS_ACTION_COMMAND_RESULT) ==
                  ZT_ACTION_RESULT_BYTES,
              "the library fills 9216 bytes of entries");

// Index 0 is the most significant byte. For 0xC0A8010A, index 0 shifts by 24 and gives 192, index
// 3 shifts by 0 and gives 10, so the four read 192.168.1.10.
inline int Octet(uint32_t nIp, int nIndex) {
    return static_cast<int>((nIp >> (24 - 8 * nIndex)) & 0xFF);
}

// Commands run one after the other: the library's result buffer is filled by one at a time.
CZTMutex& ActionCommandLock() {
    // Created at the first call; the language makes that initialisation thread-safe, so two first
    // commands cannot get different locks.
    static CZTMutex s_lock;
    return s_lock;
}

// On ZT_OK the caller owns the handle and must destroy it. On failure *phHandle is not written,
// and the library's own code appears only in the log, because the caller gets ZT_E_NO_RESOURCE in
// each case.
uint32_t CreateTemporaryHandle(const char* pTag, void** phHandle) {
    void* hHandle = nullptr;
    const uint32_t nLogSwitch = GetSdkContext()->IsLogEnabled() ? 1 : 0;
    const uint32_t nStatus = ZT_GEV_CreateHandle(&hHandle, nLogSwitch, pTag);
    if (nStatus != ZT_OK || hHandle == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "ZT_GEV_CreateHandle fail! nRet[0x%x]", nStatus);
        return ZT_E_NO_RESOURCE;
    }
    *phHandle = hHandle;
    return ZT_OK;
}

// FORCEIP to the camera of the record; the record is not changed.
uint32_t ForceIpOfRecord(const ZT_TS_DEVICE_INFO& info, uint32_t nIp, uint32_t nMask,
                         uint32_t nGateway, const char* pTag) {
    void* hTemp = nullptr;
    const uint32_t nCreate = CreateTemporaryHandle(pTag, &hTemp);
    if (nCreate != ZT_OK) {
        return nCreate;
    }
    const ZT_GIGE_DEVICE_INFO& gige = info.SpecialInfo.stGigEInfo;
    // FORCEIP picks the camera by its MAC address, so it also works when the present IP address
    // lies outside the adapter's subnet. The address is 48 bits long: 16 in the high part, 32 in
    // the low one.
    const uint32_t nStatus =
        ZT_GEV_ForceIp(hTemp, static_cast<uint16_t>(info.nMacAddrHigh), info.nMacAddrLow, nIp,
                       nMask, nGateway, gige.nNetExport, gige.nCurrentIp);
    // Destroyed whether or not the command worked, so the status is kept in a variable first.
    ZT_GEV_DestroyHandle(hTemp);
    return nStatus;
}

// One host adapter of the cameras found, with what its cameras are given.
struct AdapterPlan {
    CSubnetAddressPlan plan;
    // The mask and gateway are fixed when the plan is made, so cameras behind one adapter all get
    // the same pair, even if their present settings differ.
    uint32_t nMask;
    uint32_t nGateway;
};

}  // namespace

// Describes the camera from its stored record, for the normal connection as well as for
// SetIpConfig. The record's address must therefore be current.
void CGigEDevice::FillConnectInfo(ZT_GEV_CONNECT_INFO* pConnect) const {
    const ZT_GIGE_DEVICE_INFO& gige = m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo;
    std::memset(pConnect, 0, sizeof(*pConnect));
    for (int i = 0; i < 4; ++i) {
        // The lowest byte goes first: 0xC0A8010A is stored as 10, 1, 168, 192, the reverse of the
        // order Octet uses.
        pConnect->nCurrentIp[i] = static_cast<uint8_t>(gige.nCurrentIp >> (8 * i));
    }
    pConnect->nMacAddrHigh = m_state.m_stDeviceInfo.nMacAddrHigh;
    pConnect->nMacAddrLow = m_state.m_stDeviceInfo.nMacAddrLow;
    pConnect->nControlPort = m_nControlPort.load();
    pConnect->nNetExport = gige.nNetExport;
}

// Replaces address, mask and gateway together. It is refused while the device is open, because the
// open connection uses the address that would change.
uint32_t CGigEDevice::ForceIpEx(uint32_t nIp, uint32_t nSubnetMask, uint32_t nDefaultGateway) {
    ScopedLock guard(&m_state.m_deviceLock);
    if (m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    const uint32_t nStatus =
        ForceIpOfRecord(m_state.m_stDeviceInfo, nIp, nSubnetMask, nDefaultGateway, m_state.Tag());
    // The record follows the camera only after a success; after a failure it still names the old
    // address, where the camera is presumably found by the next connect.
    if (nStatus == ZT_OK) {
        ZT_GIGE_DEVICE_INFO& gige = m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo;
        gige.nCurrentIp = nIp;
        gige.nCurrentSubNetMask = nSubnetMask;
        gige.nDefultGateWay = nDefaultGateway;
    }
    return nStatus;
}

// Changes the address alone: the mask and gateway sent are those in the record, so a stale record
// would send stale values.
uint32_t CGigEDevice::ForceIp(uint32_t nIp) {
    ScopedLock guard(&m_state.m_deviceLock);
    if (m_state.m_bOpened.load()) {
        return ZT_E_BAD_STATE;
    }
    ZT_GIGE_DEVICE_INFO& gige = m_state.m_stDeviceInfo.SpecialInfo.stGigEInfo;
    const uint32_t nStatus = ForceIpOfRecord(m_state.m_stDeviceInfo, nIp, gige.nCurrentSubNetMask,
                                             gige.nDefultGateWay, m_state.Tag());
    if (nStatus == ZT_OK) {
        gige.nCurrentIp = nIp;
    }
    return nStatus;
}

// Sends nType to the library as given, without a range check here. The record is not touched, as
// the present address stays the same.
uint32_t CGigEDevice::SetIpConfig(uint32_t nType) {
    ScopedLock guard(&m_state.m_deviceLock);
    void* hTemp = nullptr;
    const uint32_t nCreate = CreateTemporaryHandle(m_state.Tag(), &hTemp);
    if (nCreate != ZT_OK) {
        return nCreate;
    }
    ZT_GEV_SetLogDebugLevel(GetSdkContext()->GetLogLevel());
    ZT_GEV_CONNECT_INFO stConnect;
    FillConnectInfo(&stConnect);
    const uint32_t nStatus = ZT_GEV_SetIpConfig(hTemp, nType, &stConnect);
    ZT_GEV_DestroyHandle(hTemp);
    return nStatus;
}

// A mask or gateway of 0 means that the adapter's first camera supplies it. One camera's failure
// does not stop the run: the others are still handled and the first error is returned. With no
// matching camera the result is ZT_OK.
uint32_t CGigEDevice::ForceAllIPAddressesAutomatically(uint32_t nSubnetMask,
                                                       uint32_t nDefaultGateway) {
    ZT_TS_DEVICE_INFO_LIST stList;
    std::memset(&stList, 0, sizeof(stList));
    const uint32_t nEnum =
        GetDeviceEnumManager()->EnumDevices(ZT_TLAYER_GIGE, &stList, nullptr, kNoSort);
    if (nEnum != ZT_OK) {
        return nEnum;
    }
    // Copies: the enumeration's records belong to the next enumeration.
    std::vector<ZT_TS_DEVICE_INFO> vecCameras;
    // The reported count is also limited by the size of the pointer array, so a larger count
    // cannot lead the loop past its end.
    for (uint32_t i = 0; i < stList.nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
        const ZT_TS_DEVICE_INFO* p = stList.pDeviceInfo[i];
        // Entries without a host adapter address are left out, since that address is the key for
        // the plans below.
        if (p != nullptr && p->nTLayerType == ZT_TLAYER_GIGE &&
            p->SpecialInfo.stGigEInfo.nOrigin == ZT_ORIGIN_NATIVE &&
            p->SpecialInfo.stGigEInfo.nNetExport != 0) {
            vecCameras.push_back(*p);
        }
    }
    // Each adapter plans its own subnet: its first camera decides the mask and gateway that
    // are not given, and no camera's present address is handed out.
    std::vector<uint32_t> vecAdapterIps;
    std::vector<AdapterPlan> vecPlans;
    for (const ZT_TS_DEVICE_INFO& cam : vecCameras) {
        const ZT_GIGE_DEVICE_INFO& gige = cam.SpecialInfo.stGigEInfo;
        size_t nAt = 0;
        // Ends at the matching adapter or at the size of the list, and the latter means a new
        // adapter. The two vectors grow together, so one index serves both.
        while (nAt < vecAdapterIps.size() && vecAdapterIps[nAt] != gige.nNetExport)
            ++nAt;
        if (nAt == vecAdapterIps.size()) {
            const uint32_t nMask = nSubnetMask != 0 ? nSubnetMask : gige.nCurrentSubNetMask;
            const uint32_t nGateway = nDefaultGateway != 0 ? nDefaultGateway : gige.nDefultGateWay;
            vecAdapterIps.push_back(gige.nNetExport);
            vecPlans.push_back(
                AdapterPlan{CSubnetAddressPlan(gige.nNetExport, nMask), nMask, nGateway});
        }
    }
    // Each plan learns the addresses of all cameras found, not just its own, before the first one
    // is handed out. Marking them during the forcing loop could give a camera the address of one
    // that comes later in the list.
    for (AdapterPlan& adapter : vecPlans) {
        for (const ZT_TS_DEVICE_INFO& cam : vecCameras) {
            adapter.plan.MarkUsed(cam.SpecialInfo.stGigEInfo.nCurrentIp);
        }
    }
    uint32_t nFirstFailure = ZT_OK;
    for (const ZT_TS_DEVICE_INFO& cam : vecCameras) {
        const ZT_GIGE_DEVICE_INFO& gige = cam.SpecialInfo.stGigEInfo;
        size_t nAt = 0;
        // Needs no end check: the first pass entered the adapter of each camera in the list, and
        // the list has not changed since.
        while (vecAdapterIps[nAt] != gige.nNetExport)
            ++nAt;
        AdapterPlan& adapter = vecPlans[nAt];
        // A camera someone holds keeps its address: changing it would cut that connection.
        if (IsDeviceAccessible(&cam, ZT_ACCESS_EXCLUSIVE_MODE) == EDeviceAccess::Held) {
            ZT_LOG(ZT_LOG_WARNING, "", "Force IP skipped, device in use, DeviceIP[%d.%d.%d.%d]",
                   Octet(gige.nCurrentIp, 0), Octet(gige.nCurrentIp, 1), Octet(gige.nCurrentIp, 2),
                   Octet(gige.nCurrentIp, 3));
            continue;
        }
        // A result of 0 is taken as no free address left and becomes ZT_E_NO_RESOURCE for this
        // camera.
        const uint32_t nIp = adapter.plan.Next();
        uint32_t nStatus = nIp == 0 ? ZT_E_NO_RESOURCE : ZT_OK;
        if (nStatus == ZT_OK) {
            nStatus = ForceIpOfRecord(cam, nIp, adapter.nMask, adapter.nGateway, "");
        }
        if (nStatus == ZT_OK) {
            adapter.plan.MarkUsed(nIp);  // a failed force leaves its address to the next camera
        } else {
            ZT_LOG(ZT_LOG_ERROR, "", "Force IP failed, DeviceIP[%d.%d.%d.%d], Ret[0x%x]",
                   Octet(gige.nCurrentIp, 0), Octet(gige.nCurrentIp, 1), Octet(gige.nCurrentIp, 2),
                   Octet(gige.nCurrentIp, 3), nStatus);
            // Later errors are logged but do not replace the first one.
            if (nFirstFailure == ZT_OK)
                nFirstFailure = nStatus;
        }
    }
    return nFirstFailure;
}

// Collects the answers in a local buffer of full size and copies them out after success. The
// caller's array must have room for as many entries as are answered, up to
// ZT_GIGE_MAX_ACTION_RESULTS; its size is not passed in.
uint32_t CGigEDevice::IssueActionCommand(const ZT_TS_ACTION_COMMAND_INFO* pInfo,
                                         ZT_TS_ACTION_COMMAND_RESULT_LIST* pResults) {
    if (pInfo == nullptr || pResults == nullptr || pResults->pResults == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nLoad = LoadGigEAllFunctions();
    if (nLoad != ZT_OK) {
        return nLoad;
    }
    const uint32_t nValid = IsValidIPv4String(pInfo->pBroadcastAddress);
    if (nValid != ZT_OK) {
        return nValid;
    }
    ScopedLock guard(&ActionCommandLock());
    // A net object per command: none outlives an unload of the library.
    void* pNet = ZT_GEV_CreateNetObject();
    std::vector<ZT_TS_ACTION_COMMAND_RESULT> vecEntries(ZT_GIGE_MAX_ACTION_RESULTS);
    if (pNet == nullptr) {
        return ZT_E_NO_RESOURCE;
    }
    ActionResultRecord stRecord{0, 0, vecEntries.data()};
    // The library works on a copy, so the caller's const structure is not itself handed over for
    // writing.
    ZT_TS_ACTION_COMMAND_INFO stInfo = *pInfo;
    const uint32_t nStatus = ZT_GEV_IssueActionCommand(pNet, &stInfo, &stRecord);
    ZT_GEV_DestroyNetObject(pNet);
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    // Keeps the copy below within the vector even if the library reports more answers than it has
    // entries.
    const uint32_t nCount =
        stRecord.nCount < ZT_GIGE_MAX_ACTION_RESULTS ? stRecord.nCount : ZT_GIGE_MAX_ACTION_RESULTS;
    std::memcpy(pResults->pResults, vecEntries.data(),
                nCount * sizeof(ZT_TS_ACTION_COMMAND_RESULT));
    pResults->nNumResults = nCount;
    return ZT_OK;
}

// Asks about the camera in the given record, so no device object or device lock is involved.
// *pStatus is written only on success and keeps the caller's value otherwise.
uint32_t CGigEDevice::GetMulticastStatus(const ZT_TS_DEVICE_INFO* pInfo, bool* pStatus) {
    if (pInfo == nullptr || pStatus == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nLoad = LoadGigEAllFunctions();
    if (nLoad != ZT_OK) {
        return nLoad;
    }
    const ZT_GIGE_DEVICE_INFO& gige = pInfo->SpecialInfo.stGigEInfo;
    uint32_t nMulticastIp = 0;
    uint32_t nMulticastPort = 0;
    bool bStatus = false;
    const uint32_t nStatus = ZT_GEV_GetMulticastStatus(gige.nNetExport, gige.nCurrentIp,
                                                       &nMulticastIp, &nMulticastPort, &bStatus);
    if (nStatus == ZT_OK) {
        *pStatus = bStatus;
        ZT_LOG(ZT_LOG_DEBUG, "",
               "ZT_GEV_GetMulticastStatus Success, MultIP[%d.%d.%d.%d] MultPort[%d]",
               Octet(nMulticastIp, 0), Octet(nMulticastIp, 1), Octet(nMulticastIp, 2),
               Octet(nMulticastIp, 3), static_cast<int>(nMulticastPort));
    } else {
        ZT_LOG(ZT_LOG_DEBUG, "", "ZT_GEV_GetMulticastStatus failed! Ret[0x%x]", nStatus);
    }
    return nStatus;
}

}  // namespace nsTessaro
