// The entries of libZtCamLVision.so, declared from the library's own entry table.
#include "CamLHandle.h"
#include "CamLPorts.h"
#include "Modules/LoadLibrary/CamLEntries.h"
#include "common/HandleRegistry.h"

#include <Tessaro/ZtErrorCode.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

// The four slots of the table get the same declaring macro, so an entry is declared here whichever
// slot the table lists it under.
ZT_CAML_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                    ZT_SIB_DECLARE_EXPORT)

using namespace ztsim;

namespace {

// Ports are probed one after another, so each silent port adds its own wait to the whole
// enumeration.
constexpr uint32_t kProbeTimeoutMs = 200;
constexpr size_t kMaxHandles = 256;

// Members are destroyed in reverse order of declaration, so handles has to stay last to go before
// the lock and the log settings.
struct Globals {
    std::mutex lock;  // the log settings
    std::string logPath;
    uint32_t logLevel = 0;
    standin::HandleRegistry<CamLHandle> handles;  // destroyed first
};

// The static is built on the first call. C++ guards that construction, so entries called at once
// from several threads share one instance.
Globals& G() {
    // Destroyed when the library unloads or the process ends: handles still held then are
    // closed, their threads joined.
    static Globals g;
    return g;
}

// The returned shared_ptr keeps the handle object alive for the length of a call, even if another
// thread destroys the handle meanwhile.
std::shared_ptr<CamLHandle> Lookup(void* h) {
    return G().handles.Find(h);
}

// Declares pHandle in the calling function and returns from that function when the lookup fails,
// so it fits only functions that return an error code, once per scope.
#define ZTSIM_HANDLE(h)       \
    auto pHandle = Lookup(h); \
    if (!pHandle)             \
        return ZT_E_HANDLE;

}  // namespace

uint32_t ZT_CamL_GetSDKVersion() {
    return ZTSIM_CAML_SDK_VERSION;
}
uint32_t ZT_CamL_GetDriverVersion() {
    return ZTSIM_CAML_SDK_VERSION;
}

// Succeeds even when no camera answers: the list is cleared first, and a port that fails its probe
// is passed over, leaving nDeviceNum at 0.
uint32_t ZT_CamL_EnumDevice(ZT_CAML_DEVICE_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    std::memset(pList, 0, sizeof(*pList));
    // Chosen ports replace the system's ports rather than add to them; the system is searched only
    // when none are chosen.
    std::vector<std::string> ports = ChosenPorts();
    if (ports.empty())
        ports = SystemSerialPorts();
    // A port that a handle holds open cannot be probed; its camera is the handle's.
    std::map<std::string, ZT_CAML_LIB_DEVICE_INFO> held;
    // A handle whose line has hung up does not count as connected, so its port is left out of this
    // map and gets probed again. For the others the record is the one given when the handle was
    // created.
    for (auto& h : G().handles.All())
        if (h->connected())
            held[h->portPath()] = h->info();
    for (const std::string& port : ports) {
        // Ends the search at sixteen cameras; ports further along are not probed.
        if (pList->nDeviceNum >= 16)
            break;
        ZT_CAML_LIB_DEVICE_INFO info;
        auto it = held.find(port);
        if (it != held.end())
            info = it->second;
        else if (ProbePort(port, kProbeTimeoutMs, &info) != ZT_OK)
            continue;
        pList->stDevices[pList->nDeviceNum++] = info;
    }
    return ZT_OK;
}

// Opens nothing: the record is stored and its port path checked, and the line is first touched by
// ZT_CamL_ConnectDevice. The caller's handle is written only on success.
uint32_t ZT_CamL_CreateHandle(void** phHandle, uint32_t nLogSwitch,
                              ZT_CAML_LIB_DEVICE_INFO* pInfo) {
    if (phHandle == nullptr || pInfo == nullptr || nLogSwitch > 1)
        return ZT_E_INVALID_PARAM;
    auto p = std::make_shared<CamLHandle>(nLogSwitch, *pInfo);
    // The path is taken from the new handle because portPath() stops at the end of the field, even
    // when the record's text has no terminator.
    if (!IsAcceptablePortPath(p->portPath()))
        return ZT_E_INVALID_PARAM;
    // A null result means the registry took no handle; the object is then released with its last
    // shared_ptr.
    void* h = G().handles.Add(std::move(p), kMaxHandles);
    if (h == nullptr)
        return ZT_E_NO_RESOURCE;
    *phHandle = h;
    return ZT_OK;
}

// Removal comes first, so later lookups fail and, of two calls for one handle, only one gets the
// object. The result of disconnect() is ignored, since a handle that was never connected reports a
// bad state there.
uint32_t ZT_CamL_DestroyHandle(void* hHandle) {
    std::shared_ptr<CamLHandle> p = G().handles.Remove(hHandle);
    if (p == nullptr)
        return ZT_E_HANDLE;
    p->disconnect();
    return ZT_OK;
}

uint32_t ZT_CamL_ConnectDevice(void* hHandle) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->connect();
}

uint32_t ZT_CamL_DisConnectDevice(void* hHandle) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->disconnect();
}

// Does the lookup by hand: this function returns bool, and a nonzero error code from the macro
// would turn into true.
bool ZT_CamL_IsDeviceConnected(void* hHandle) {
    auto p = Lookup(hHandle);
    return p != nullptr && p->connected();
}

// Camera Link images travel over the frame grabber, not this library.
uint32_t ZT_CamL_StartAcquisition(void*) {
    return ZT_E_NOT_SUPPORTED;
}
uint32_t ZT_CamL_StopAcquisition(void*) {
    return ZT_E_NOT_SUPPORTED;
}
uint32_t ZT_CamL_GetOneFrameTimeout(void*, void*, uint32_t, void*, uint32_t) {
    return ZT_E_NOT_SUPPORTED;
}
uint32_t ZT_CamL_GetOneFrameCopy(void*, void*, uint32_t, void*, uint32_t) {
    return ZT_E_NOT_SUPPORTED;
}

uint32_t ZT_CamL_GetGenICamZIP(void* hHandle, void* pBuffer, uint32_t nBufferSize,
                               uint32_t* pLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->description(true, pBuffer, nBufferSize, pLength);
}

uint32_t ZT_CamL_GetGenICamXML(void* hHandle, void* pBuffer, uint32_t nBufferSize,
                               uint32_t* pLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->description(false, pBuffer, nBufferSize, pLength);
}

uint32_t ZT_CamL_ReadMem(void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->readMem(pBuffer, nAddress, nLength);
}

uint32_t ZT_CamL_WriteMem(void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->writeMem(pBuffer, nAddress, nLength);
}

uint32_t ZT_CamL_RegisterExceptionCallBack(void* hHandle, ZT_SIB_EXCEPTION_CB pCallback,
                                           void* pUser) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->setExceptionCallback(pCallback, pUser);
}

uint32_t ZT_CamL_SetDeviceBaudrate(void* hHandle, uint32_t nBaudrate) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->setBaudrate(nBaudrate);
}

uint32_t ZT_CamL_GetDeviceBaudrate(void* hHandle, uint32_t* pBaudrate) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->getBaudrate(pBaudrate);
}

uint32_t ZT_CamL_GetSupportDeviceBaudrate(void* hHandle, uint32_t* pBaudrateMask) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->supportedBaudrates(pBaudrateMask);
}

uint32_t ZT_CamL_LocalUpgrade(void* hHandle, const char* pFilePath) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->upgrade(pFilePath);
}

uint32_t ZT_CamL_GetUpgradeProcess(void* hHandle, uint32_t* pProgress) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->upgradeProgress(pProgress);
}

uint32_t ZT_CamL_SetSerialTimeOut(void* hHandle, uint32_t nTimeoutMs) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->setTimeout(nTimeoutMs);
}

// Keeps at most 4096 characters; a longer path is cut, not refused.
uint32_t ZT_CamL_SetCamLinkLogPath(const char* pLogPath) {
    if (pLogPath == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(G().lock);
    G().logPath.assign(pLogPath, strnlen(pLogPath, 4096));
    return ZT_OK;
}

uint32_t ZT_CamL_GetSerialPortList(ZT_CAML_SERIAL_PORT_LIST* pList) {
    return FillPortList(pList);
}

// Needs no handle, and takes effect at the next enumeration.
uint32_t ZT_CamL_SetEnumSerialPorts(ZT_CAML_SERIAL_PORT_LIST* pList) {
    return SetChosenPorts(pList);
}

uint32_t ZT_CamL_SetLogDebugLevel(uint32_t nLevel) {
    std::lock_guard<std::mutex> guard(G().lock);
    G().logLevel = nLevel;
    return ZT_OK;
}

extern "C" {

// Forgets the chosen ports and the log settings.
ZT_SIB_EXPORT_ATTR void ZTSIM_CAML_Reset(void) {
    // Takes and releases the port list's own lock before the settings lock is taken, so the two
    // are not held together. Open handles are left alone.
    ClearChosenPorts();
    std::lock_guard<std::mutex> guard(G().lock);
    G().logPath.clear();
    G().logLevel = 0;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_CAML_GetLogLevel(void) {
    std::lock_guard<std::mutex> guard(G().lock);
    return G().logLevel;
}

// Counts created handles, connected or not. The settings lock is not taken, as it does not cover
// the registry.
ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_CAML_GetHandleCount(void) {
    return uint32_t(G().handles.Size());
}

}  // extern "C"
