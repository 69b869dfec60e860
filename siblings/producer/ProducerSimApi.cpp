// The ZTSIM_ entries through which tests script the simulated interfaces and cameras.
#include "ProducerModules.h"

#include "ZtProducerSim.h"

#include <cstring>

using namespace ztprod;

// These records cross the C boundary, so their layout is fixed. A changed size or offset stops the
// build here instead of making the library read a caller's fields from the wrong place.
static_assert(sizeof(ZTSIM_CAMERA_CONFIG) == 64, "camera config size");
static_assert(offsetof(ZTSIM_CAMERA_CONFIG, nSensorWidth) == 48, "camera config sensor width");
static_assert(offsetof(ZTSIM_CAMERA_CONFIG, nPlainXml) == 56, "camera config xml kind");
// Stream callbacks receive this record through a uint32_t pointer, so its size is part of what
// they rely on.
static_assert(sizeof(ZTSIM_STREAM_EXCEPTION) == 16, "stream exception size");

namespace {

// The caller holds the state lock. An index past the end gives null, which the entries turn into
// ZT_E_INVALID_PARAM.
std::shared_ptr<InterfaceEntry> InterfaceAt(uint32_t i) {
    Model& m = TheModel();
    return i < m.interfaces.size() ? m.interfaces[i] : nullptr;
}

// Either index may be out of range. A missing interface short-circuits before its camera list is
// touched.
std::shared_ptr<CameraEntry> CameraAt(uint32_t i, uint32_t c) {
    std::shared_ptr<InterfaceEntry> ifc = InterfaceAt(i);
    return ifc && c < ifc->cams.size() ? ifc->cams[c] : nullptr;
}

// A text field of a caller record, never read past its end.
std::string Field(const char* p, size_t n) {
    // strnlen stops at the terminator or at n, so a field filled to its last byte without a
    // terminator still yields exactly n characters.
    return std::string(p, strnlen(p, n));
}

}  // namespace

ZTP_EXPORT uint32_t ZTSIM_GenTL_Reset(void) {
    StateGuard g(StateLock());
    // Refused while a system is open, because its open devices and streams still refer to the
    // camera entries that the reset replaces.
    if (OpenSystem())
        return ZT_E_BAD_STATE;
    ClearInjectedFaults(true);
    ResetModel();
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_GetInterfaceCount(uint32_t* pCount) {
    if (pCount == nullptr)
        return ZT_E_INVALID_PARAM;
    // Counts interfaces that are marked absent too: ZTSIM_GenTL_SetInterfacePresent only changes a
    // flag, so indices stay stable until a reset.
    StateGuard g(StateLock());
    *pCount = static_cast<uint32_t>(TheModel().interfaces.size());
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_GetCameraCount(uint32_t nIfIndex, uint32_t* pCount) {
    if (pCount == nullptr)
        return ZT_E_INVALID_PARAM;
    StateGuard g(StateLock());
    std::shared_ptr<InterfaceEntry> ifc = InterfaceAt(nIfIndex);
    if (!ifc)
        return ZT_E_INVALID_PARAM;
    *pCount = static_cast<uint32_t>(ifc->cams.size());
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_AddInterface(const char* pTLType, uint32_t* pIfIndex) {
    // Accepts 1 to 15 characters. The null test must come first, as the other two read the string.
    if (pTLType == nullptr || *pTLType == '\0' || std::strlen(pTLType) > 15)
        return ZT_E_INVALID_PARAM;
    StateGuard g(StateLock());
    AddInterface(pTLType);
    // The index is optional. The new interface is the last one, and the state lock is still held,
    // so size minus one is its index.
    if (pIfIndex != nullptr)
        *pIfIndex = static_cast<uint32_t>(TheModel().interfaces.size() - 1);
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_AddCamera(uint32_t nIfIndex, const ZTSIM_CAMERA_CONFIG* pConfig,
                                          uint32_t* pCamIndex) {
    StateGuard g(StateLock());
    std::shared_ptr<InterfaceEntry> ifc = InterfaceAt(nIfIndex);
    if (!ifc)
        return ZT_E_INVALID_PARAM;
    // A null configuration counts as all zeros: empty serial and model names, zero sensor sizes
    // and nPlainXml off. AddCamera receives these values as they are.
    ZTSIM_CAMERA_CONFIG cfg{};
    if (pConfig != nullptr)
        cfg = *pConfig;
    const std::string serial = Field(cfg.chSerialNumber, sizeof cfg.chSerialNumber);
    // Serial numbers name the devices: they must stay unique.
    for (const auto& other : TheModel().interfaces)
        for (const auto& cam : other->cams)
            if (!serial.empty() && cam->cam->config().id.serial == serial)
                return ZT_E_INVALID_PARAM;
    // The width must be a multiple of 4 and the height even: 640 x 480 passes, 642 x 480 fails
    // because 642 % 4 is 2. Zero passes both tests.
    if ((cfg.nSensorWidth % 4) != 0 || (cfg.nSensorHeight % 2) != 0)
        return ZT_E_INVALID_PARAM;
    AddCamera(*ifc, serial, Field(cfg.chModelName, sizeof cfg.chModelName), cfg.nSensorWidth,
              cfg.nSensorHeight, cfg.nPlainXml != 0);
    if (pCamIndex != nullptr)
        *pCamIndex = static_cast<uint32_t>(ifc->cams.size() - 1);
    // Announced last, when the camera is already in the list and its index has been written, and
    // only if the arrival event is enabled on this interface.
    if (InterfaceEventEnabled(*ifc, InterfaceEventIndex(ZTSIM_IF_EVENT_DEVICE_ARRIVAL)))
        EmitInterfaceEvent(*ifc, ZTSIM_IF_EVENT_DEVICE_ARRIVAL);
    return ZT_OK;
}

// Returns a borrowed pointer, or null for a bad index. It does not keep the camera alive, so the
// caller must not free it or use it after the camera is gone.
ZTP_EXPORT void* ZTSIM_GenTL_GetCamera(uint32_t nIfIndex, uint32_t nCamIndex) {
    StateGuard g(StateLock());
    std::shared_ptr<CameraEntry> cam = CameraAt(nIfIndex, nCamIndex);
    return cam ? cam->cam.get() : nullptr;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetCameraPresent(uint32_t nIfIndex, uint32_t nCamIndex,
                                                 uint32_t bPresent) {
    StateGuard g(StateLock());
    std::shared_ptr<CameraEntry> cam = CameraAt(nIfIndex, nCamIndex);
    if (!cam)
        return ZT_E_INVALID_PARAM;
    const bool present = bPresent != 0;
    // Setting the state it already has does nothing, so a repeated call neither disconnects the
    // camera again nor emits a second event.
    if (cam->present == present)
        return ZT_OK;
    // The flag and the camera's connection change before the event goes out, so whoever reacts to
    // the event finds the new state.
    cam->present = present;
    if (present)
        cam->cam->reconnect();
    else
        cam->cam->disconnect(ZT_E_COMM);
    // Needs no null check: CameraAt found a camera under this index, and the state lock has been
    // held since.
    InterfaceEntry& ifc = *InterfaceAt(nIfIndex);
    const uint64_t id = present ? ZTSIM_IF_EVENT_DEVICE_ARRIVAL : ZTSIM_IF_EVENT_DEVICE_REMOVAL;
    if (InterfaceEventEnabled(ifc, InterfaceEventIndex(id)))
        EmitInterfaceEvent(ifc, id);
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetInterfacePresent(uint32_t nIfIndex, uint32_t bPresent) {
    StateGuard g(StateLock());
    std::shared_ptr<InterfaceEntry> ifc = InterfaceAt(nIfIndex);
    if (!ifc)
        return ZT_E_INVALID_PARAM;
    // Changes the interface flag alone. No event is emitted and the cameras keep their own present
    // flags.
    ifc->present = bPresent != 0;
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetAccessStatus(uint32_t nIfIndex, uint32_t nCamIndex,
                                                int32_t nStatus) {
    // Valid values run from 0 to DEVICE_ACCESS_STATUS_OPEN_READONLY inclusive. The value is only
    // stored for the camera here.
    if (nStatus < 0 || nStatus > DEVICE_ACCESS_STATUS_OPEN_READONLY)
        return ZT_E_INVALID_PARAM;
    StateGuard g(StateLock());
    std::shared_ptr<CameraEntry> cam = CameraAt(nIfIndex, nCamIndex);
    if (!cam)
        return ZT_E_INVALID_PARAM;
    cam->accessStatus = nStatus;
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetInterfaceInfo(uint32_t nIfIndex, int32_t nInfoCmd,
                                                 uint32_t nValue) {
    StateGuard g(StateLock());
    std::shared_ptr<InterfaceEntry> ifc = InterfaceAt(nIfIndex);
    if (!ifc)
        return ZT_E_INVALID_PARAM;
    // Only these four commands can be scripted. Any other number is refused and leaves the
    // interface unchanged.
    switch (nInfoCmd) {
        case 1002:
            ifc->info1002 = nValue;
            break;
        case 1003:
            ifc->info1003 = nValue;
            break;
        case 1004:
            ifc->info1004 = nValue;
            break;
        case 1009:
            ifc->netProtocol = nValue;
            break;
        default:
            return ZT_E_INVALID_PARAM;
    }
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_EmitInterfaceEvent(uint32_t nIfIndex, uint64_t nEventId) {
    StateGuard g(StateLock());
    std::shared_ptr<InterfaceEntry> ifc = InterfaceAt(nIfIndex);
    if (!ifc)
        return ZT_E_INVALID_PARAM;
    // Unlike the arrival and removal paths, this one does not ask whether the event is enabled.
    // The caller gets EmitInterfaceEvent's own result.
    return EmitInterfaceEvent(*ifc, nEventId);
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_RaiseStreamException(uint32_t nIfIndex, uint32_t nCamIndex,
                                                     uint32_t nCode) {
    // Declared outside the locked block, so the stream stays alive after the state lock is
    // released and the user callback runs without that lock.
    std::shared_ptr<StreamModule> ds;
    {
        StateGuard g(StateLock());
        std::shared_ptr<CameraEntry> cam = CameraAt(nIfIndex, nCamIndex);
        if (!cam)
            return ZT_E_INVALID_PARAM;
        // The model does not know its streams, so the search goes from the open system through its
        // interfaces and devices to the one opened on this camera entry.
        std::shared_ptr<SystemModule> tl = OpenSystem();
        if (tl)
            for (const auto& ifm : tl->open)
                for (const auto& dev : ifm.second->open)
                    if (dev.second->entry == cam && dev.second->stream)
                        ds = dev.second->stream;
    }
    // The camera exists but has no open stream, which is told apart from a bad index.
    if (!ds)
        return ZT_E_BAD_STATE;
    RaiseStreamException(*ds, nCode, 0);
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_FailCall(const char* pFunction, int32_t nGCError, uint32_t nSkip,
                                         uint32_t nCount) {
    // A null name is the way to clear the injected faults. The other arguments are then ignored.
    if (pFunction == nullptr) {
        ClearInjectedFaults();
        return ZT_OK;
    }
    // A success code would not be a failure, so it cannot be injected.
    if (nGCError == GC_ERR_SUCCESS)
        return ZT_E_INVALID_PARAM;
    SetInjectedFault(pFunction, nGCError, nSkip, nCount);
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_FailCallOnThisThread(const char* pFunction, int32_t nGCError,
                                                     uint32_t nSkip, uint32_t nCount) {
    // Null is an error here and does not clear anything, unlike in ZTSIM_GenTL_FailCall.
    if (pFunction == nullptr || nGCError == GC_ERR_SUCCESS)
        return ZT_E_INVALID_PARAM;
    SetInjectedFault(pFunction, nGCError, nSkip, nCount, true);
    return ZT_OK;
}

namespace {
// Upper limit for both call and frame delays: 10000 ms is accepted, 10001 ms is refused.
constexpr uint32_t kMaxScriptedDelayMs = 10000;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_FailInfo(const char* pFunction, int32_t nInfoCmd, int32_t nGCError,
                                         uint32_t nCount) {
    if (pFunction == nullptr || nGCError == GC_ERR_SUCCESS)
        return ZT_E_INVALID_PARAM;
    // Narrower than ZTSIM_GenTL_FailCall: the fault is tied to one info command of the function,
    // as in the entries that use ZTP_INFO_FAULT.
    SetInjectedInfoFault(pFunction, nInfoCmd, nGCError, nCount);
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetCallDelay(const char* pFunction, uint32_t nDelayMs) {
    if (nDelayMs > kMaxScriptedDelayMs)
        return ZT_E_INVALID_PARAM;
    SetCallDelay(pFunction, nDelayMs);
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_GetCallCount(const char* pFunction, uint64_t* pCount) {
    if (pFunction == nullptr || pCount == nullptr)
        return ZT_E_INVALID_PARAM;
    // The name is tried as a wait counter first. Only if WaitingCount does not accept it is it
    // taken as a function name.
    if (!WaitingCount(pFunction, pCount))
        *pCount = CallCount(pFunction);
    return ZT_OK;
}

namespace {

// Sets one scripting value of a camera.
uint32_t ScriptCamera(uint32_t nIfIndex, uint32_t nCamIndex,
                      std::atomic<uint32_t> CameraEntry::*field, uint32_t value) {
    StateGuard g(StateLock());
    std::shared_ptr<CameraEntry> cam = CameraAt(nIfIndex, nCamIndex);
    if (!cam)
        return ZT_E_INVALID_PARAM;
    ((*cam).*field).store(value);
    return ZT_OK;
}

}  // namespace

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetFrameDelay(uint32_t nIfIndex, uint32_t nCamIndex,
                                              uint32_t nDelayMs) {
    if (nDelayMs > kMaxScriptedDelayMs)
        return ZT_E_INVALID_PARAM;
    // The worker reads the delay once per frame, so a frame already being held back keeps its old
    // delay.
    return ScriptCamera(nIfIndex, nCamIndex, &CameraEntry::frameDelayMs, nDelayMs);
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_DropFrames(uint32_t nIfIndex, uint32_t nCamIndex, uint32_t nCount) {
    // Replaces what is left of an earlier count and does not add to it: 3 followed by 2 leaves at
    // most 2 drops.
    return ScriptCamera(nIfIndex, nCamIndex, &CameraEntry::dropFrames, nCount);
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetSubImages(uint32_t nIfIndex, uint32_t nCamIndex,
                                             uint32_t nCount) {
    // Values 0 and 1 turn stacking off. The worker checks the count against each frame's height.
    return ScriptCamera(nIfIndex, nCamIndex, &CameraEntry::subImages, nCount);
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_TruncateFrames(uint32_t nIfIndex, uint32_t nCamIndex,
                                               uint32_t nCount, uint32_t nKeepBytes) {
    StateGuard g(StateLock());
    std::shared_ptr<CameraEntry> cam = CameraAt(nIfIndex, nCamIndex);
    if (!cam)
        return ZT_E_INVALID_PARAM;
    // The two numbers belong together, so they go to the camera in one call and not through
    // ScriptCamera, which sets a single value.
    cam->cam->truncateFrames(nCount, nKeepBytes);
    return ZT_OK;
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetNoImageContent(uint32_t nIfIndex, uint32_t nCamIndex,
                                                  uint32_t bOn) {
    return ScriptCamera(nIfIndex, nCamIndex, &CameraEntry::noContent, bOn != 0 ? 1u : 0u);
}

ZTP_EXPORT uint32_t ZTSIM_GenTL_SetDescription(uint32_t nIfIndex, uint32_t nCamIndex,
                                               const char* pUrl, const void* pData,
                                               uint32_t nSize) {
    // Null data is allowed only with size 0, which empties the override.
    if (pData == nullptr && nSize != 0)
        return ZT_E_INVALID_PARAM;
    StateGuard g(StateLock());
    std::shared_ptr<CameraEntry> cam = CameraAt(nIfIndex, nCamIndex);
    if (!cam)
        return ZT_E_INVALID_PARAM;
    cam->urlOverride = pUrl != nullptr ? pUrl : "";
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // The bytes are copied, so the caller may free its memory after the call. With null data the
    // range is empty and no offset is added to the null pointer.
    cam->descriptionOverride.assign(p, p + (p != nullptr ? nSize : 0));
    return ZT_OK;
}
