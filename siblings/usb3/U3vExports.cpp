// The entries of libZtUsb3vTL.so, declared from the library's own entry table so that their
// signatures cannot drift from what the library resolves.
#include "Modules/LoadLibrary/U3VEntries.h"
#include "U3vHandle.h"
#include "common/HandleRegistry.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

// The definitions below carry no linkage or export mark of their own, unlike the ZTSIM_ block at
// the end, so this expansion has to come before them.
ZT_U3V_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                   ZT_SIB_DECLARE_EXPORT)

using namespace ztsim;

namespace {

// Passed to the registry as its limit; when Add() then gives null, ZT_U3V_CreateHandle answers
// ZT_E_NO_RESOURCE.
constexpr size_t kMaxHandles = 1024;

// State shared by the entries of the whole library. The lock covers just the two log fields; the
// handle registry is used without it.
struct Globals {
    std::mutex lock;  // the log settings
    std::string logPath;
    uint32_t logLevel = 0;
    // Members are destroyed in reverse order of declaration, so this one has to stay last.
    standin::HandleRegistry<U3vHandle> handles;  // destroyed first
};

Globals& G() {
    // Destroyed when the library unloads or the process ends: handles still held then are
    // closed, their threads joined.
    static Globals g;
    return g;
}

// Handles are looked up, never dereferenced on trust: an unknown pointer gives ZT_E_HANDLE.
std::shared_ptr<U3vHandle> Lookup(void* h) {
    // The returned reference keeps the handle alive for the length of the call, even if
    // ZT_U3V_DestroyHandle removes it on another thread meanwhile.
    return G().handles.Find(h);
}

uint32_t Set(void* h, U3vSetting which, uint32_t value) {
    auto p = Lookup(h);
    return p ? p->set(which, value) : ZT_E_HANDLE;
}

uint32_t Get(void* h, U3vSetting which, uint32_t* pValue) {
    auto p = Lookup(h);
    return p ? p->get(which, pValue) : ZT_E_HANDLE;
}

// Leaves pHandle in the calling function's scope, holding its reference until that function
// returns. It returns a status code on failure, so it fits only the uint32_t entries; the bool
// entry that takes a handle calls Lookup() itself and answers false.
#define ZTSIM_HANDLE(h)       \
    auto pHandle = Lookup(h); \
    if (!pHandle)             \
        return ZT_E_HANDLE;

}  // namespace

uint32_t ZT_U3V_GetSDKVersion() {
    return ZTSIM_U3V_SDK_VERSION;
}
uint32_t ZT_U3V_GetDriverVersion() {
    return ZTSIM_U3V_DRIVER_VERSION;
}

uint32_t ZT_U3V_EnumDevice(ZT_U3V_DEVICE_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    // nDeviceNum serves as the write index below, so it must start at 0 whatever the caller left
    // in the record.
    std::memset(pList, 0, sizeof(*pList));
    for (auto& cam : U3vBus::Get().plugged()) {
        // Tested before the write, so the highest index used is 63. With 70 cameras plugged in,
        // the first 64 are listed and the result is still ZT_OK.
        if (pList->nDeviceNum >= 64)
            break;
        pList->stDevices[pList->nDeviceNum++] = cam->info;
    }
    return ZT_OK;
}

// A snapshot only: another handle may claim the camera before the caller connects, and the
// exchange on owner in U3vHandle::connect() decides. A camera held by the caller's own handle also
// counts as not accessible.
bool ZT_U3V_IsDeviceAccessible(ZT_U3V_LIB_DEVICE_INFO* pInfo) {
    if (pInfo == nullptr)
        return false;
    auto cam = U3vBus::Get().find(*pInfo);
    return cam != nullptr && !cam->device->unplugged() && cam->owner.load() == nullptr;
}

uint32_t ZT_U3V_SetU3VLogPath(const char* pLogPath) {
    if (pLogPath == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(G().lock);
    // Reads at most 4096 bytes, so a longer path is cut without an error and an unterminated one
    // is not read further.
    G().logPath.assign(pLogPath, strnlen(pLogPath, 4096));
    return ZT_OK;
}

uint32_t ZT_U3V_SetLogDebugLevel(uint32_t nLevel) {
    std::lock_guard<std::mutex> guard(G().lock);
    G().logLevel = nLevel;
    return ZT_OK;
}

// The log switch must be 0 or 1. *phHandle is written only on success, so after an error the
// caller's variable keeps its old value.
uint32_t ZT_U3V_CreateHandle(void** phHandle, uint32_t nLogSwitch, const char* pDeviceKey) {
    if (phHandle == nullptr || nLogSwitch > 1)
        return ZT_E_INVALID_PARAM;
    // A null key becomes an empty string; a longer one is cut to 256 bytes.
    auto p = std::make_shared<U3vHandle>(
        nLogSwitch, pDeviceKey ? std::string(pDeviceKey, strnlen(pDeviceKey, 256)) : "");
    void* h = G().handles.Add(std::move(p), kMaxHandles);
    if (h == nullptr)
        return ZT_E_NO_RESOURCE;
    *phHandle = h;
    return ZT_OK;
}

// Removal comes first, so new calls with this pointer get ZT_E_HANDLE while calls already running
// finish on their own reference. The object goes away when the last of these references is
// dropped.
uint32_t ZT_U3V_DestroyHandle(void* hHandle) {
    std::shared_ptr<U3vHandle> p = G().handles.Remove(hHandle);
    if (p == nullptr)
        return ZT_E_HANDLE;
    // Not left to the destructor, which may run later if another call still holds a reference. A
    // handle that was not connected gives an error here, which is ignored.
    p->disconnect();
    return ZT_OK;
}

uint32_t ZT_U3V_ConnectDevice(void* hHandle, ZT_U3V_LIB_DEVICE_INFO* pInfo) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->connect(pInfo, false);
}

// The handle gets no events in this mode, and startStream() refuses it with ZT_E_BAD_STATE.
uint32_t ZT_U3V_ConnectDeviceForUpgrade(void* hHandle, ZT_U3V_LIB_DEVICE_INFO* pInfo) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->connect(pInfo, true);
}

uint32_t ZT_U3V_DisConnectDevice(void* hHandle) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->disconnect();
}

bool ZT_U3V_IsDeviceConnected(void* hHandle) {
    auto p = Lookup(hHandle);
    return p != nullptr && p->connected();
}

// A call with a null pBuffer stores the size in *pLength and returns ZT_E_BUFFER_TOO_SMALL; a
// second call with that much room gets the file. The ZIP entry works the same way.
uint32_t ZT_U3V_GetGenICamXML(void* hHandle, void* pBuffer, uint32_t nBufferSize,
                              uint32_t* pLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->description(false, pBuffer, nBufferSize, pLength);
}

uint32_t ZT_U3V_GetGenICamZIP(void* hHandle, void* pBuffer, uint32_t nBufferSize,
                              uint32_t* pLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->description(true, pBuffer, nBufferSize, pLength);
}

// Goes through the handle rather than straight to the stream, because the connection state and
// stream settings must be read under the handle's lock. nSize may be at most 4096.
uint32_t ZT_U3V_StartAcquisition(void* hHandle, uint32_t nSize) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->startStream(nSize);
}

uint32_t ZT_U3V_GetImageBuffer(void* hHandle, void* pFrameOut, void* pFrameInfo,
                               uint32_t nTimeoutMs) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().getImage(pFrameOut, pFrameInfo, nullptr, nTimeoutMs);
}

uint32_t ZT_U3V_GetImageBufferEx(void* hHandle, void* pFrameOut, void* pFrameInfo,
                                 uint64_t* pUserValue, uint32_t nTimeoutMs) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().getImage(pFrameOut, pFrameInfo, pUserValue, nTimeoutMs);
}

uint32_t ZT_U3V_FreeImageBuffer(void* hHandle, void* pFrame) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().freeImage(pFrame);
}

uint32_t ZT_U3V_StopAcquisition(void* hHandle) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().stop();
}

uint32_t ZT_U3V_ReadMem(void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->readMem(pBuffer, nAddress, nLength);
}

uint32_t ZT_U3V_WriteMem(void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->writeMem(pBuffer, nAddress, nLength);
}

// The callback runs on the handle's watcher thread. A null pCallback ends the reports.
uint32_t ZT_U3V_RegisterExceptionCallBack(void* hHandle, ZT_SIB_EXCEPTION_CB pCallback,
                                          void* pUser) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->setExceptionCallback(pCallback, pUser);
}

uint32_t ZT_U3V_RegisterStreamExceptionCallBack(void* hHandle, ZT_SIB_STREAM_EXCEPTION_CB pCallback,
                                                void* pUser) {
    ZTSIM_HANDLE(hHandle);
    pHandle->stream().setExceptionCallback(0, pCallback, pUser);
    return ZT_OK;
}

uint32_t ZT_U3V_RegisterStreamExceptionCallBackEx(void* hHandle,
                                                  ZT_SIB_STREAM_EXCEPTION_CB pCallback,
                                                  void* pUser) {
    ZTSIM_HANDLE(hHandle);
    pHandle->stream().setExceptionCallback(1, pCallback, pUser);
    return ZT_OK;
}

// Returns only when the upload has ended. Progress can be polled meanwhile with
// ZT_U3V_GetUpgradeProcess from another thread; a second upgrade on the same handle is refused.
uint32_t ZT_U3V_LocalUpgrade(void* hHandle, const char* pFilePath) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->upgrade(pFilePath);
}

uint32_t ZT_U3V_GetUpgradeProcess(void* hHandle, uint32_t* pProgress) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->upgradeProgress(pProgress);
}

uint32_t ZT_U3V_WriteEP0Info(void* hHandle, uint32_t nAddress, const void* pBuffer,
                             uint32_t nLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->writeEp0(nAddress, pBuffer, nLength);
}

uint32_t ZT_U3V_ReadEP0Info(void* hHandle, uint32_t nAddress, void* pBuffer, uint32_t nLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->readEp0(nAddress, pBuffer, nLength);
}

// pInfo must have room for a whole ZTSIM_U3V_TRANSFER_INFO, as no size is passed to check against.
uint32_t ZT_U3V_GetU3VTranferInfo(void* hHandle, void* pInfo) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->transferInfo(pInfo);
}

// This and the other entries built on Set() and Get() work without a connected camera; values are
// checked in U3vHandle::set(), where each setting has its own range.
uint32_t ZT_U3V_SetStreamPayloadTimeout(void* hHandle, uint32_t nTimeoutMs) {
    return Set(hHandle, U3vSetting::StreamPayloadTimeout, nTimeoutMs);
}
uint32_t ZT_U3V_GetStreamPayloadTimeout(void* hHandle, uint32_t* pTimeoutMs) {
    return Get(hHandle, U3vSetting::StreamPayloadTimeout, pTimeoutMs);
}
uint32_t ZT_U3V_SetSIControlRegTimeout(void* hHandle, uint32_t nTimeoutMs) {
    return Set(hHandle, U3vSetting::SIControlRegTimeout, nTimeoutMs);
}
uint32_t ZT_U3V_SetImageNodeNum(void* hHandle, uint32_t nNum) {
    return Set(hHandle, U3vSetting::ImageNodeNum, nNum);
}
uint32_t ZT_U3V_GetValidImageNum(void* hHandle, uint32_t* pNum) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().validCount(pNum);
}
// Refused with ZT_E_BAD_STATE while the stream is started, as is ZT_U3V_SetTransferWays.
uint32_t ZT_U3V_SetTransferSize(void* hHandle, uint32_t nSize) {
    return Set(hHandle, U3vSetting::TransferSize, nSize);
}
uint32_t ZT_U3V_GetTransferSize(void* hHandle, uint32_t* pSize) {
    return Get(hHandle, U3vSetting::TransferSize, pSize);
}
uint32_t ZT_U3V_SetTransferWays(void* hHandle, uint32_t nWays) {
    return Set(hHandle, U3vSetting::TransferWays, nWays);
}
uint32_t ZT_U3V_GetTransferWays(void* hHandle, uint32_t* pWays) {
    return Get(hHandle, U3vSetting::TransferWays, pWays);
}
uint32_t ZT_U3V_SetEventBufferNum(void* hHandle, uint32_t nNum) {
    return Set(hHandle, U3vSetting::EventBufferNum, nNum);
}
uint32_t ZT_U3V_SetGrabStrategy(void* hHandle, uint32_t nStrategy) {
    return Set(hHandle, U3vSetting::GrabStrategy, nStrategy);
}
uint32_t ZT_U3V_GetGrabStrategy(void* hHandle, uint32_t* pStrategy) {
    return Get(hHandle, U3vSetting::GrabStrategy, pStrategy);
}
uint32_t ZT_U3V_SetOutputQueueSize(void* hHandle, uint32_t nSize) {
    return Set(hHandle, U3vSetting::OutputQueueSize, nSize);
}
uint32_t ZT_U3V_ClearImageBuffer(void* hHandle) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().clear();
}
uint32_t ZT_U3V_SetAcquisitionState(void* hHandle, uint32_t nState) {
    return Set(hHandle, U3vSetting::AcquisitionState, nState);
}
uint32_t ZT_U3V_SetFastQuit(void* hHandle, uint32_t nSwitch) {
    return Set(hHandle, U3vSetting::FastQuit, nSwitch);
}

uint32_t ZT_U3V_RegisterEventCallBack(void* hHandle, const char* pEventName,
                                      ZT_SIB_EVENT_CB pCallback, void* pUser, void* pEventList) {
    ZTSIM_HANDLE(hHandle);
    // A null name is what the all-events entries pass to registerCallback(), so it must be refused
    // here or a missing name would register for all events.
    if (pEventName == nullptr)
        return ZT_E_INVALID_PARAM;
    // connected() is also false for an unplugged camera, so registration needs one that is held
    // and present.
    if (!pHandle->connected())
        return ZT_E_BAD_STATE;
    return pHandle->events().registerCallback(pEventName, pCallback, nullptr, pUser, pEventList);
}

uint32_t ZT_U3V_RegisterAllEventCallBack(void* hHandle, ZT_SIB_EVENT_CB pCallback, void* pUser,
                                         void* pEventList) {
    ZTSIM_HANDLE(hHandle);
    if (!pHandle->connected())
        return ZT_E_BAD_STATE;
    return pHandle->events().registerCallback(nullptr, pCallback, nullptr, pUser, pEventList);
}

uint32_t ZT_U3V_RegisterEventCallBackJava(void* hHandle, const char* pEventName,
                                          ZT_SIB_EVENT_JAVA_CB pCallback, void* pUser,
                                          void* pEventList) {
    ZTSIM_HANDLE(hHandle);
    if (pEventName == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!pHandle->connected())
        return ZT_E_BAD_STATE;
    // Java callbacks have their own parameter; the native one stays null, the reverse of
    // ZT_U3V_RegisterEventCallBack.
    return pHandle->events().registerCallback(pEventName, nullptr, pCallback, pUser, pEventList);
}

uint32_t ZT_U3V_RegisterAllEventCallBackJava(void* hHandle, ZT_SIB_EVENT_JAVA_CB pCallback,
                                             void* pUser, void* pEventList) {
    ZTSIM_HANDLE(hHandle);
    if (!pHandle->connected())
        return ZT_E_BAD_STATE;
    return pHandle->events().registerCallback(nullptr, nullptr, pCallback, pUser, pEventList);
}

// The hooks belong to the library, not to one handle. The pointers arrive untyped, so the
// functions behind them must match the two signatures in the casts; nothing here can check that.
uint32_t ZT_U3V_JavaAttachDetach(void* pAttach, void* pDetach, void* pContext) {
    JavaHooks hooks;
    hooks.attach = reinterpret_cast<void* (*)(void*)>(pAttach);
    hooks.detach = reinterpret_cast<void (*)(void*)>(pDetach);
    hooks.context = pContext;
    SetJavaHooks(hooks);
    return ZT_OK;
}

// Limits how long a register read or write may take before it is reported as timed out; 0 turns
// the check off.
uint32_t ZT_U3V_SetSyncTimeOut(void* hHandle, uint32_t nTimeoutMs) {
    return Set(hHandle, U3vSetting::SyncTimeout, nTimeoutMs);
}
uint32_t ZT_U3V_GetSyncTimeOut(void* hHandle, uint32_t* pTimeoutMs) {
    return Get(hHandle, U3vSetting::SyncTimeout, pTimeoutMs);
}

uint32_t ZT_U3V_GetPayloadSize(void* hHandle, uint64_t* pPayloadSize, uint32_t* pAlignment) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->payloadSize(pPayloadSize, pAlignment);
}

uint32_t ZT_U3V_RegisterBuffer(void* hHandle, void* pBuffer, uint64_t nLength) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().registerBuffer(pBuffer, nLength, 0);
}

uint32_t ZT_U3V_RegisterBufferEx(void* hHandle, void* pBuffer, uint64_t nLength,
                                 uint64_t nUserValue) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().registerBuffer(pBuffer, nLength, nUserValue);
}

uint32_t ZT_U3V_UnRegisterBuffer(void* hHandle, void* pBuffer) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().unregisterBuffer(pBuffer);
}

uint32_t ZT_U3V_SetExStreamConfig(void* hHandle, uint32_t nPort, uint32_t nPayloadSize) {
    ZTSIM_HANDLE(hHandle);
    // Asks for a held camera only, not connected(), so an unplugged camera still passes this test.
    if (pHandle->camera() == nullptr)
        return ZT_E_BAD_STATE;
    return pHandle->stream().setExConfig(nPort, nPayloadSize);
}

uint32_t ZT_U3V_GetExImageBuffer(void* hHandle, void* pFrameOut, void* pFrameInfo,
                                 uint32_t nTimeoutMs) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().getExImage(pFrameOut, pFrameInfo, nTimeoutMs);
}

uint32_t ZT_U3V_FreeExImageBuffer(void* hHandle, void* pFrame) {
    ZTSIM_HANDLE(hHandle);
    return pHandle->stream().freeExImage(pFrame);
}

// ---- ZTSIM_ entries for tests ----

extern "C" {

// Restores the bus, the Java hooks and the log settings. It takes no handle out of the registry,
// so those still have to be destroyed one by one.
ZT_SIB_EXPORT_ATTR void ZTSIM_U3V_Reset(void) {
    U3vBus::Get().reset();
    SetJavaHooks(JavaHooks{});
    std::lock_guard<std::mutex> guard(G().lock);
    G().logPath.clear();
    G().logLevel = 0;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_AddCamera(const ZTSIM_U3V_CAMERA_CONFIG* pConfig,
                                                uint32_t* pIndex) {
    return U3vBus::Get().add(pConfig, pIndex);
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_GetCameraCount(void) {
    return U3vBus::Get().count();
}

// The result is a borrowed pointer: the local reference ends with this call, so it stays valid
// only while something else, such as a connected handle, keeps the camera alive.
ZT_SIB_EXPORT_ATTR void* ZTSIM_U3V_GetCamera(uint32_t nIndex) {
    auto cam = U3vBus::Get().at(nIndex);
    return cam ? &cam->device->camera() : nullptr;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_Unplug(uint32_t nIndex, uint32_t nStatus) {
    auto cam = U3vBus::Get().at(nIndex);
    // The status must have its top bit set: 0x80000005 is accepted, 5 is refused.
    if (cam == nullptr || (nStatus & 0x80000000u) == 0)
        return ZT_E_INVALID_PARAM;
    // The device is marked before the handles are notified, so a callback that asks whether the
    // handle is connected already gets false.
    cam->device->setUnplugged(true, nStatus);
    cam->device->camera().disconnect(nStatus);
    // Only handles holding this camera are told. notifyUnplug() just wakes the watcher, so this
    // returns without waiting for user callbacks.
    for (auto& h : G().handles.All())
        if (h->camera() == cam)
            h->notifyUnplug();
    return ZT_OK;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_Replug(uint32_t nIndex) {
    auto cam = U3vBus::Get().at(nIndex);
    if (cam == nullptr)
        return ZT_E_INVALID_PARAM;
    // The reverse of unplugging: the camera comes back before the mark is cleared, so calls that
    // test the mark keep failing until then. A handle that kept the camera through the unplug
    // counts as connected again without a new connect.
    cam->device->camera().reconnect();
    cam->device->setUnplugged(false);
    return ZT_OK;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_CorruptStream(uint32_t nIndex, uint32_t nFrames) {
    auto cam = U3vBus::Get().at(nIndex);
    if (cam == nullptr)
        return ZT_E_INVALID_PARAM;
    cam->corruptLeaders = nFrames;
    return ZT_OK;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_SetImageContent(uint32_t nIndex, uint32_t nOn) {
    auto cam = U3vBus::Get().at(nIndex);
    if (cam == nullptr)
        return ZT_E_INVALID_PARAM;
    cam->device->camera().setImageContent(nOn != 0);
    return ZT_OK;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_GetLogPath(char* pBuffer, uint32_t nSize) {
    if (pBuffer == nullptr || nSize == 0)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(G().lock);
    // Room for the terminator is needed too: a path of 10 characters needs nSize 11, and with 10
    // the buffer is left untouched.
    if (G().logPath.size() >= nSize)
        return ZT_E_BUFFER_TOO_SMALL;
    std::memcpy(pBuffer, G().logPath.c_str(), G().logPath.size() + 1);
    return ZT_OK;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_GetLogLevel(void) {
    std::lock_guard<std::mutex> guard(G().lock);
    return G().logLevel;
}

ZT_SIB_EXPORT_ATTR uint32_t ZTSIM_U3V_GetHandleCount(void) {
    return uint32_t(G().handles.Size());
}

}  // extern "C"
