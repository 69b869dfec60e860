// Entries without a device handle: versions, net objects, discovery, device queries, action
// commands and the library-wide settings.
#include "Exports.h"
#include "Registries.h"
#include "SdkGlobals.h"

#include "proto/ActionCommand.h"
#include "proto/Discovery.h"
#include "proto/GevDevice.h"

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <vector>

using namespace gevsdk;
using namespace gevproto;

namespace {

// Copies a fixed-width text field whose source may lack a terminator: strnlen stops at srcCap, so
// nothing past the source array is read. At most N bytes are written, and the zeroing first means
// that shorter text is followed by zeros.
template <size_t N>
void CopyText(char (&dst)[N], const char* src, size_t srcCap) {
    // The whole array is cleared, not just one byte after the text, so nothing of an earlier
    // record stays behind in the caller's memory.
    std::memset(dst, 0, N);
    size_t n = strnlen(src, srcCap);
    std::memcpy(dst, src, n < N ? n : N);
}

// Turns one discovered device into the caller's record, for the list of EnumDevice and for the
// single device of GetDeviceInfo alike. The record is zeroed first, so fields not assigned below
// read as 0.
void FillEnumRecord(const DeviceInfo& d, ZT_GEV_ENUM_DEVICE_INFO* out) {
    std::memset(out, 0, sizeof *out);
    out->nNetExport = d.interfaceIp;
    out->nMajorVer = d.versionMajor;
    out->nMinorVer = d.versionMinor;
    out->nMacAddrHigh = d.macHigh;
    out->nMacAddrLow = d.macLow;
    out->nIpCfgOption = d.ipConfigOptions;
    out->nIpCfgCurrent = d.ipConfigCurrent;
    out->nCurrentIp = d.ip;
    out->nCurrentSubNetMask = d.subnetMask;
    out->nDefultGateWay = d.gateway;
    CopyText(out->chManufacturerName, d.manufacturer, sizeof d.manufacturer);
    CopyText(out->chModelName, d.model, sizeof d.model);
    CopyText(out->chDeviceVersion, d.deviceVersion, sizeof d.deviceVersion);
    CopyText(out->chManufacturerSpecificInfo, d.manufacturerInfo, sizeof d.manufacturerInfo);
    CopyText(out->chSerialNumber, d.serialNumber, sizeof d.serialNumber);
    CopyText(out->chUserDefinedName, d.userName, sizeof d.userName);
    // This field carries the device's control port, whatever its name suggests.
    out->nPassThrough = d.controlPort;
    out->nDevTypeInfo = d.deviceMode;
}

// Built anew for each discovery from the library-wide settings, so a changed timeout or interface
// list counts from the next call on.
DiscoveryOptions Options() {
    DiscoveryOptions opt;
    opt.timeoutMs = EnumTimeout();
    opt.interfaces = DiscoveryInterfaces();
    return opt;
}

}  // namespace

uint32_t ZT_GEV_GetSDKVersion() {
    return kLibraryVersion;
}

uint32_t ZT_GEV_GetDriverVersion() {
    return kDriverVersion;
}

void* ZT_GEV_CreateNetObject() {
    // An exception must not cross the exported entry into the caller, so a failed allocation comes
    // back as a null handle.
    try {
        return NetObjects().Add(std::make_shared<NetObject>());
    } catch (...) {
        return nullptr;
    }
}

uint32_t ZT_GEV_DestroyNetObject(void* pNetObject) {
    // A handle that is unknown or already removed gives ZT_E_HANDLE, so a second destroy is
    // reported.
    return NetObjects().Remove(pNetObject) ? ZT_OK : ZT_E_HANDLE;
}

uint32_t ZT_GEV_EnumDevice(void* pNetObject, uint32_t* pFoundNum, ZT_GEV_ENUM_DEVICE_INFO* pDevices,
                           uint32_t nCapacity, uint32_t nDiscoveryMode, uint32_t nLayerSelector) {
    // The shared pointer is held until the entry returns, so a destroy on another thread cannot
    // free the object meanwhile. Beyond proving the handle valid, the object plays no part in the
    // discovery.
    std::shared_ptr<NetObject> net = NetObjects().Find(pNetObject);
    if (!net)
        return ZT_E_HANDLE;
    // The layer selector is only checked: both accepted values lead to the same discovery.
    if (pFoundNum == nullptr || pDevices == nullptr || nCapacity == 0 || nDiscoveryMode > 1 ||
        (nLayerSelector != 1 && nLayerSelector != 0x10000000u))
        return ZT_E_INVALID_PARAM;
    *pFoundNum = 0;
    DiscoveryOptions opt = Options();
    // Mode 1 also hears devices outside the adapter's subnet, which answer by broadcast.
    opt.allowBroadcastAck = nDiscoveryMode == 1;
    std::vector<DeviceInfo> found;
    Status st = DiscoverAll(opt, &found);
    if (st != kOk)
        return st;
    // Counts the records written, not the devices found: with a capacity of 2 and five devices
    // found, two records are filled, *pFoundNum is 2 and the result is still ZT_OK.
    uint32_t n = 0;
    for (const DeviceInfo& d : found) {
        if (n == nCapacity)
            break;  // the caller's array is full: the rest is not reported
        FillEnumRecord(d, &pDevices[n++]);
    }
    *pFoundNum = n;
    return ZT_OK;
}

uint32_t ZT_GEV_SetEnumDevTimeout(uint32_t nTimeoutMs) {
    // Accepts 1 to 60000 ms. The value is shared by every net object, as Options reads it for each
    // of them.
    if (nTimeoutMs == 0 || nTimeoutMs > 60000)
        return ZT_E_INVALID_PARAM;
    SetEnumTimeout(nTimeoutMs);
    return ZT_OK;
}

uint32_t ZT_GEV_GetDeviceInfo(void* pNetObject, uint32_t nCurrentIp,
                              ZT_GEV_ENUM_DEVICE_INFO* pInfo) {
    std::shared_ptr<NetObject> net = NetObjects().Find(pNetObject);
    if (!net)
        return ZT_E_HANDLE;
    // Neither 0 nor the limited broadcast address names a single device, and this query asks
    // exactly one.
    if (pInfo == nullptr || nCurrentIp == 0 || nCurrentIp == 0xFFFFFFFFu)
        return ZT_E_INVALID_PARAM;
    DeviceInfo d;
    Status st = DiscoverOne(nCurrentIp, Options(), &d);
    if (st != kOk)
        return st;
    FillEnumRecord(d, pInfo);
    return ZT_OK;
}

uint32_t ZT_GEV_IsDeviceAccessible(uint32_t nNetExport, uint32_t nDeviceIp, uint32_t nAccessMode) {
    Access access;
    // The order of the test matters little for the address, but access is read below only once
    // MapAccessMode has accepted the mode.
    if (nDeviceIp == 0 || !MapAccessMode(nAccessMode, &access))
        return ZT_E_INVALID_PARAM;
    bool accessible = false;
    // 3956 is the standard GigE Vision control port.
    Status st = IsDeviceAccessible({nDeviceIp, 3956, nNetExport}, access, &accessible);
    if (st != kOk)
        return st;
    // A query that failed has already returned its own status, so ZT_E_ACCESS_DENIED means the
    // query worked and the answer was no.
    return accessible ? ZT_OK : ZT_E_ACCESS_DENIED;
}

uint32_t ZT_GEV_GetMulticastStatus(uint32_t nNetExport, uint32_t nDeviceIp, uint32_t* pMulticastIp,
                                   uint32_t* pMulticastPort, bool* pStatus) {
    if (pMulticastIp == nullptr || pMulticastPort == nullptr || pStatus == nullptr ||
        nDeviceIp == 0)
        return ZT_E_INVALID_PARAM;
    *pMulticastIp = 0;
    *pMulticastPort = 0;
    *pStatus = false;
    // The query fills locals, so the caller's outputs keep the zeros and false set above when it
    // fails.
    uint32_t ip = 0, port = 0;
    bool multicast = false;
    Status st = GetMulticastStatus({nDeviceIp, 3956, nNetExport}, &ip, &port, &multicast);
    if (st != kOk)
        return st;
    // Address and port are handed out only for a multicast stream; otherwise both stay 0.
    if (multicast) {
        *pMulticastIp = ip;
        *pMulticastPort = port;
    }
    *pStatus = multicast;
    return ZT_OK;
}

uint32_t ZT_GEV_IssueActionCommand(void* pNetObject, void* pActionInfo, void* pResult) {
    std::shared_ptr<NetObject> net = NetObjects().Find(pNetObject);
    if (!net)
        return ZT_E_HANDLE;
    if (pActionInfo == nullptr || pResult == nullptr)
        return ZT_E_INVALID_PARAM;
    const auto* info = static_cast<const ActionCommandInfo*>(pActionInfo);
    auto* result = static_cast<ActionResultRecord*>(pResult);
    // The result array is needed only when acknowledgements are asked for; without them pResults
    // may be null.
    if (info->pBroadcastAddress == nullptr || (info->bAckRequired && result->pResults == nullptr))
        return ZT_E_INVALID_PARAM;
    char text[16] = {};
    size_t len = strnlen(info->pBroadcastAddress, sizeof text);
    if (len == sizeof text)
        return ZT_E_INVALID_PARAM;
    std::memcpy(text, info->pBroadcastAddress, len);
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1)
        return ZT_E_INVALID_PARAM;
    ActionRequest req;
    req.deviceKey = info->nDeviceKey;
    req.groupKey = info->nGroupKey;
    req.groupMask = info->nGroupMask;
    req.scheduled = info->bActionTimeEnable != 0;
    req.actionTime = info->nActionTime;
    req.destinationIp = ntohl(a.s_addr);
    req.ackRequired = info->bAckRequired != 0;
    // A timeout of 0 selects 500 ms; anything above 10000 ms is refused before a command is sent.
    req.timeoutMs = info->nTimeoutMs ? info->nTimeoutMs : 500;
    if (req.timeoutMs > 10000)
        return ZT_E_INVALID_PARAM;
    std::vector<ActionAck> acks;
    // Cleared before sending, so a failure or a command without acknowledgement leaves a count of
    // 0.
    result->nCount = 0;
    Status st = IssueAction(req, &acks);
    if (st != kOk)
        return st;
    if (!req.ackRequired)
        return ZT_OK;
    uint32_t n = 0;
    for (const ActionAck& ack : acks) {
        // The caller's array is taken to hold kActionResultMax entries; acknowledgements beyond
        // that are dropped without an error.
        if (n == kActionResultMax)
            break;
        ActionResultEntry& e = result->pResults[n++];
        std::memset(&e, 0, sizeof e);
        char ipText[16];
        std::string_view v = IpText(ack.deviceIp, ipText);
        // At most 15 characters are copied, and the zeroed entry supplies the terminator.
        std::memcpy(e.chDeviceAddress, v.data(), v.size() < 15 ? v.size() : 15);
        e.nStatus = ack.status;
    }
    result->nCount = n;
    return ZT_OK;
}

uint32_t ZT_GEV_SetGigELogPath(const char* pLogPath) {
    if (pLogPath == nullptr)
        return ZT_E_INVALID_PARAM;
    // The bound limits how far an unterminated path is read; the longest path accepted has 4095
    // characters.
    size_t n = strnlen(pLogPath, 4096);
    if (n == 4096)
        return ZT_E_INVALID_PARAM;
    SetLogPath(std::string(pLogPath, n));
    return ZT_OK;
}

uint32_t ZT_GEV_SetLogDebugLevel(uint32_t nLevel) {
    SetLogLevel(nLevel);
    return ZT_OK;
}

uint32_t ZT_GEV_JavaAttachDetach(void* pAttach, void* pDetach, void* pContext) {
    // Both functions or neither: an attach without its detach would leak attached threads.
    if ((pAttach == nullptr) != (pDetach == nullptr))
        return ZT_E_INVALID_PARAM;
    // Two null functions pass the check above and replace the stored hooks with empty ones.
    JavaHooks hooks;
    hooks.attach = reinterpret_cast<JavaAttachFn>(pAttach);
    hooks.detach = reinterpret_cast<JavaDetachFn>(pDetach);
    hooks.context = pContext;
    SetJavaHooks(hooks);
    return ZT_OK;
}

uint32_t ZTSIM_GEV_SetDiscoveryInterfaces(const uint32_t* pIps, uint32_t nCount) {
    if (nCount > 64 || (nCount && pIps == nullptr))
        return ZT_E_INVALID_PARAM;
    // The addresses are copied into a vector, so the caller's array may go away after the call. A
    // null pointer with a count of 0 gives an empty list.
    SetDiscoveryInterfaces(std::vector<uint32_t>(pIps, pIps + nCount));
    return ZT_OK;
}
