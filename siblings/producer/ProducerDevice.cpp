// Device module entries.
#include "ProducerModules.h"

namespace ztprod {

// Tears down an open device and serves the Dev entries: its port, its single data stream and its
// close. Entries turn a handle into a module with Find, then work under StateLock, which must be
// re-entrant because DevClose holds it when CloseDevice locks again. CloseDevice ends the stream
// and the event first, then withdraws both handles, frees the camera entry for a new open and
// drops the module from its interface. An unknown device ID is ignored.
void CloseDevice(InterfaceModule& ifm, const std::string& deviceId) {
    StateGuard g(StateLock());
    auto it = ifm.open.find(deviceId);
    if (it == ifm.open.end())
        return;
    std::shared_ptr<DeviceModule> dev = it->second;
    CloseStream(*dev);
    if (dev->event)
        KillEvent(dev->event);
    dev->event.reset();
    UnregisterHandle(dev->port.get());
    UnregisterHandle(dev.get());
    dev->entry->open = false;
    // Erasing by iterator comes last: CloseInterface passes a reference to this very map key as
    // deviceId, so the ID must not be read after this.
    ifm.open.erase(it);
}

}  // namespace ztprod

using namespace ztprod;

namespace {
constexpr const char* kStreamId = "Stream0";
}

ZTP_EXPORT GC_ERROR DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
    ZTP_ENTER("DevGetPort");
    if (phRemoteDevice == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    StateGuard g(StateLock());
    auto dev = Find<DeviceModule>(hDevice, Kind::Device);
    if (!dev)
        return GC_ERR_INVALID_HANDLE;
    *phRemoteDevice = dev->port.get();
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
    ZTP_ENTER("DevGetNumDataStreams");
    if (piNumDataStreams == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    StateGuard g(StateLock());
    if (!Find<DeviceModule>(hDevice, Kind::Device))
        return GC_ERR_INVALID_HANDLE;
    *piNumDataStreams = 1;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID,
                                       size_t* piSize) {
    ZTP_ENTER("DevGetDataStreamID");
    StateGuard g(StateLock());
    if (!Find<DeviceModule>(hDevice, Kind::Device))
        return GC_ERR_INVALID_HANDLE;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    if (iIndex != 0)
        return GC_ERR_INVALID_INDEX;
    // PutString gets no type pointer here, since this entry has none to fill.
    return PutString(kStreamId, nullptr, sDataStreamID, piSize);
}

ZTP_EXPORT GC_ERROR DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID,
                                      DS_HANDLE* phDataStream) {
    ZTP_ENTER("DevOpenDataStream");
    StateGuard g(StateLock());
    auto dev = Find<DeviceModule>(hDevice, Kind::Device);
    if (!dev)
        return GC_ERR_INVALID_HANDLE;
    if (sDataStreamID == nullptr || phDataStream == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    if (std::strcmp(sDataStreamID, kStreamId) != 0)
        return GC_ERR_INVALID_ID;
    // A device holds one stream at a time, so a second open is refused while the first is set.
    if (dev->stream)
        return GC_ERR_RESOURCE_IN_USE;
    auto ds = std::make_shared<StreamModule>();
    ds->entry = dev->entry;
    ds->tlType = dev->entry->tlType;
    // The device owns the stream; the plain pointer back avoids an ownership cycle.
    ds->owner = dev.get();
    dev->stream = ds;
    RegisterHandle(ds);
    *phDataStream = ds.get();
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DevClose(DEV_HANDLE hDevice) {
    ZTP_ENTER("DevClose");
    StateGuard g(StateLock());
    auto dev = Find<DeviceModule>(hDevice, Kind::Device);
    if (!dev)
        return GC_ERR_INVALID_HANDLE;
    CloseDevice(*dev->parent, dev->entry->deviceId);
    return GC_ERR_SUCCESS;
}
