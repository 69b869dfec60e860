// Interface module entries: device list, device information, device open and the custom
// network entries.
#include "ProducerIdentity.h"
#include "ProducerModules.h"

#include <cstdio>

namespace ztprod {

// Closes interfaces and serves the IF entries, which list, describe, open and configure cameras.
// IFUpdateDeviceList takes a snapshot of the cameras present, and the other device calls work on
// that snapshot, not on the live set, so it has to run before they can find a camera. State lives
// in shared CameraEntry objects, changed under the re-entrant StateLock. CloseInterface closes the
// devices first, because each keeps a plain pointer to its interface, then kills the event and
// withdraws the handle.
void CloseInterface(SystemModule& tl, const std::string& ifaceId) {
    StateGuard g(StateLock());
    auto it = tl.open.find(ifaceId);
    if (it == tl.open.end())
        return;
    std::shared_ptr<InterfaceModule> ifm = it->second;
    // CloseDevice erases the entry it is given, so the loop takes the first one afresh each time;
    // an iterator kept across the call would be invalid.
    while (!ifm->open.empty())
        CloseDevice(*ifm, ifm->open.begin()->first);
    if (ifm->event)
        KillEvent(ifm->event);
    ifm->event.reset();
    ifm->entry->event.reset();
    UnregisterHandle(ifm.get());
    tl.open.erase(ifaceId);
}

}  // namespace ztprod

using namespace ztprod;

namespace {

// Searches the last snapshot. A camera that has since appeared is not found until the next
// IFUpdateDeviceList, and one that has gone is still found until then. A null ID gives no camera,
// like an unknown one.
std::shared_ptr<CameraEntry> ListedDevice(InterfaceModule& ifm, const char* id) {
    if (id == nullptr)
        return nullptr;
    for (const auto& cam : ifm.list)
        if (cam->deviceId == id)
            return cam;
    return nullptr;
}

// Reads a text register straight from camera memory. An unknown feature, a register over 256 bytes
// or a failed read gives an empty string, so the caller reports an empty text rather than an
// error.
std::string ReadText(simcam::Camera& cam, const char* feature) {
    uint64_t address = 0;
    uint32_t length = 0;
    if (!simcam::Camera::registerOf(feature, &address, &length) || length > 256)
        return "";
    // One byte more than the largest read, all zero, so the text is terminated even when the
    // register fills 256 bytes.
    char buf[257] = {};
    if (cam.readMemory(address, buf, length) != ZT_OK)
        return "";
    return std::string(buf);
}

// An open device outranks the entry's preset status, and a preset of 0 means nothing special,
// which reads as read-write.
int32_t AccessStatus(const CameraEntry& cam) {
    if (cam.open)
        return DEVICE_ACCESS_STATUS_OPEN_READWRITE;
    if (cam.accessStatus != 0)
        return cam.accessStatus;
    return DEVICE_ACCESS_STATUS_READWRITE;
}

bool IsGev(const CameraEntry& cam) {
    return cam.tlType == "GEV" || cam.tlType == "VIRGEV";
}

// Answers in two stages: commands common to all cameras first, then numeric ones that depend on
// the transport type. An unmatched command falls through each switch to GC_ERR_INVALID_ID, so
// asking for 1004 on a camera that is not GEV or VIRGEV fails that way. PutString and PutValue
// fill in type, size and data.
GC_ERROR DeviceInfo(CameraEntry& cam, DEVICE_INFO_CMD cmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize) {
    const simcam::Identity& id = cam.cam->config().id;
    switch (cmd) {
        case DEVICE_INFO_ID:
            return PutString(cam.deviceId, piType, pBuffer, piSize);
        case DEVICE_INFO_VENDOR:
            return PutString(id.vendor, piType, pBuffer, piSize);
        case DEVICE_INFO_MODEL:
            return PutString(id.model, piType, pBuffer, piSize);
        case DEVICE_INFO_TLTYPE:
            return PutString(cam.tlType, piType, pBuffer, piSize);
        case DEVICE_INFO_DISPLAYNAME:
            return PutString(id.model + " (" + id.serial + ")", piType, pBuffer, piSize);
        case DEVICE_INFO_ACCESS_STATUS:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, AccessStatus(cam), piType, pBuffer,
                                     piSize);
        case DEVICE_INFO_USER_DEFINED_NAME:
            return PutString(ReadText(*cam.cam, "DeviceUserID"), piType, pBuffer, piSize);
        case DEVICE_INFO_SERIAL_NUMBER:
            return PutString(id.serial, piType, pBuffer, piSize);
        case DEVICE_INFO_VERSION:
            return PutString(id.version, piType, pBuffer, piSize);
        case DEVICE_INFO_TIMESTAMP_FREQUENCY:
            // Ticks are nanoseconds, the unit of the camera events' timestampNs, hence
            // 1,000,000,000 per second.
            return PutValue<uint64_t>(INFO_DATATYPE_UINT64, 1000000000ull, piType, pBuffer, piSize);
        // This number is answered for every camera, before the transport type is looked at.
        case 1010:
            return PutValue<uint32_t>(INFO_DATATYPE_UINT32, id.boardDeviceType, piType, pBuffer,
                                      piSize);
        default:
            break;
    }
    if (IsGev(cam)) {
        switch (cmd) {
            case 1002:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, cam.ipConfigSupported, piType,
                                          pBuffer, piSize);
            case 1003:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, cam.ipConfigCurrent, piType,
                                          pBuffer, piSize);
            case 1004:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, cam.ip, piType, pBuffer, piSize);
            case 1005:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, cam.mask, piType, pBuffer, piSize);
            case 1006:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, cam.gateway, piType, pBuffer,
                                          piSize);
            case 1007:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, 0, piType, pBuffer, piSize);
            case 1008:
                return PutValue<uint64_t>(INFO_DATATYPE_UINT64, cam.mac, piType, pBuffer, piSize);
            default:
                break;
        }
    }
    if (cam.tlType == "VIRU3V") {
        switch (cmd) {
            case 2009: {
                char guid[40];
                // Fixed widths of 4, 4 and 8 hex digits give 16 characters plus the terminator.
                // Vendor 0x12AB, product 0x34 and number 5 become "12AB003400000005".
                std::snprintf(guid, sizeof guid, "%04X%04X%08X", cam.usbVendor, cam.usbProduct,
                              cam.usbDeviceNumber);
                return PutString(guid, piType, pBuffer, piSize);
            }
            case 2010:
                return PutValue<uint8_t>(INFO_DATATYPE_BUFFER, 0x81, piType, pBuffer, piSize);
            case 2011:
                return PutValue<uint8_t>(INFO_DATATYPE_BUFFER, 0x01, piType, pBuffer, piSize);
            case 2012:
                return PutValue<uint8_t>(INFO_DATATYPE_BUFFER, 0x82, piType, pBuffer, piSize);
            case 2013:
                return PutValue<uint8_t>(INFO_DATATYPE_BUFFER, 0x83, piType, pBuffer, piSize);
            case 2014:
                return PutValue<uint16_t>(INFO_DATATYPE_UINT16, cam.usbVendor, piType, pBuffer,
                                          piSize);
            case 2015:
                return PutValue<uint16_t>(INFO_DATATYPE_UINT16, cam.usbProduct, piType, pBuffer,
                                          piSize);
            case 2016:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, cam.usbDeviceNumber, piType,
                                          pBuffer, piSize);
            case 2017:
                return PutString(id.model, piType, pBuffer, piSize);
            case 2018:
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, 0x0300, piType, pBuffer, piSize);
            case 2019:
                // Keeps the low seven bits, so the result is 0 to 127: device number 0x185 gives
                // 5.
                return PutValue<uint32_t>(INFO_DATATYPE_UINT32, cam.usbDeviceNumber & 0x7F, piType,
                                          pBuffer, piSize);
            default:
                break;
        }
    }
    return GC_ERR_INVALID_ID;
}

}  // namespace

ZTP_EXPORT GC_ERROR IFClose(IF_HANDLE hIface) {
    ZTP_ENTER("IFClose");
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    // The local shared pointer keeps the module, and with it the ID passed by reference, alive
    // until CloseInterface has finished.
    CloseInterface(*ifm->parent, ifm->entry->id);
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged,
                                       uint64_t /*iTimeout*/) {
    ZTP_ENTER("IFUpdateDeviceList");
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    // Builds the new snapshot aside, so the old one is still there to compare with.
    std::vector<std::shared_ptr<CameraEntry>> now;
    for (const auto& cam : ifm->entry->cams)
        if (cam->present)
            now.push_back(cam);
    // Compares the entry pointers in order, not their contents. A changed address in an entry is
    // no change here, nor is a camera that left and came back between two calls.
    const bool changed = now != ifm->list;
    ifm->list = std::move(now);
    // The changed flag is optional; the list is replaced either way.
    if (pbChanged != nullptr)
        *pbChanged = changed ? 1 : 0;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
    ZTP_ENTER("IFGetNumDevices");
    if (piNumDevices == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    *piNumDevices = static_cast<uint32_t>(ifm->list.size());
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID,
                                  size_t* piSize) {
    ZTP_ENTER("IFGetDeviceID");
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // Indexes count through the last snapshot, so an index may name another camera after an
    // update.
    if (iIndex >= ifm->list.size())
        return GC_ERR_INVALID_INDEX;
    return PutString(ifm->list[iIndex]->deviceId, nullptr, sIDeviceID, piSize);
}

ZTP_EXPORT GC_ERROR IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID,
                                    DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                    size_t* piSize) {
    ZTP_ENTER("IFGetDeviceInfo");
    ZTP_INFO_FAULT("IFGetDeviceInfo", iInfoCmd);
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    if (sDeviceID == nullptr || piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    std::shared_ptr<CameraEntry> cam = ListedDevice(*ifm, sDeviceID);
    if (!cam)
        return GC_ERR_INVALID_ID;
    return DeviceInfo(*cam, iInfoCmd, piType, pBuffer, piSize);
}

ZTP_EXPORT GC_ERROR IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID,
                                 DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice) {
    ZTP_ENTER("IFOpenDevice");
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    if (sDeviceID == nullptr || phDevice == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // The range test relies on the access flags being consecutive values from read-only to
    // exclusive.
    if (iOpenFlag < DEVICE_ACCESS_READONLY || iOpenFlag > DEVICE_ACCESS_EXCLUSIVE)
        return GC_ERR_INVALID_PARAMETER;
    std::shared_ptr<CameraEntry> cam = ListedDevice(*ifm, sDeviceID);
    if (!cam)
        return GC_ERR_INVALID_ID;
    // The flag sits in the shared entry, so a camera can be opened once at a time; CloseDevice
    // clears it.
    if (cam->open)
        return GC_ERR_RESOURCE_IN_USE;
    // Busy and no-access cameras refuse every open, while a read-only camera still accepts an open
    // that asks for read-only.
    if (cam->accessStatus == DEVICE_ACCESS_STATUS_BUSY ||
        cam->accessStatus == DEVICE_ACCESS_STATUS_NOACCESS ||
        (cam->accessStatus == DEVICE_ACCESS_STATUS_READONLY && iOpenFlag != DEVICE_ACCESS_READONLY))
        return GC_ERR_ACCESS_DENIED;
    auto dev = std::make_shared<DeviceModule>();
    dev->entry = cam;
    dev->ifc = ifm->entry;
    // A plain pointer is enough because CloseInterface closes the devices before the interface
    // goes. DevClose uses it to find the map that holds the device.
    dev->parent = ifm.get();
    dev->access = iOpenFlag;
    // The port is an object of its own with its own handle, the one DevGetPort returns, and it
    // carries the read-only choice.
    dev->port = std::make_shared<RemotePort>();
    dev->port->entry = cam;
    dev->port->readOnly = iOpenFlag == DEVICE_ACCESS_READONLY;
    // Nothing has been changed before this point, so a refused open leaves camera and interface as
    // they were.
    cam->open = true;
    ifm->open[cam->deviceId] = dev;
    RegisterHandle(dev);
    // Device and port are registered as a pair, and CloseDevice withdraws both.
    RegisterHandle(dev->port);
    *phDevice = dev.get();
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR IFSwitchAccess(IF_HANDLE hIface, uint32_t nAccessFlag) {
    ZTP_ENTER("IFSwitchAccess");
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    if (nAccessFlag < DEVICE_ACCESS_READONLY || nAccessFlag > DEVICE_ACCESS_EXCLUSIVE)
        return GC_ERR_INVALID_PARAMETER;
    // The flag is stored in the interface module; devices already open keep the access they were
    // opened with.
    ifm->accessFlag = nAccessFlag;
    return GC_ERR_SUCCESS;
}

namespace {

// A camera of the interface's last device list that takes network settings.
GC_ERROR NetworkCamera(IF_HANDLE hIface, const char* sDeviceID, std::shared_ptr<CameraEntry>* out) {
    // Shared front part of the two network setters, which hold StateLock when they call it. The
    // output is set only on success.
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    if (sDeviceID == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    std::shared_ptr<CameraEntry> cam = ListedDevice(*ifm, sDeviceID);
    if (!cam)
        return GC_ERR_INVALID_ID;
    // Other transports have no network settings, which is reported as not implemented rather than
    // as a bad ID.
    if (!IsGev(*cam))
        return GC_ERR_NOT_IMPLEMENTED;
    *out = cam;
    return GC_ERR_SUCCESS;
}

// Accepts only ones followed by zeros. For 0xFFFFFF00 the inverse is 0xFF, plus one is 0x100, and
// the two share no bit. For 0xFF00FF00 the inverse 0x00FF00FF plus one is 0x00FF0100, which shares
// 0x00FF0000, so it is refused.
bool IsNetMask(uint32_t m) {
    return m != 0 && ((~m + 1) & ~m) == 0;
}

}  // namespace

ZTP_EXPORT GC_ERROR IFSetRemoteDeviceIP(IF_HANDLE hIface, const char* sDeviceID, uint32_t nIp,
                                        uint32_t nSubnetMask) {
    ZTP_ENTER("IFSetRemoteDeviceIP");
    StateGuard g(StateLock());
    // With mask 0xFFFFFF00, a last byte of 0x0A is accepted, while 0x00 and 0xFF are refused. The
    // masks 0xFFFFFFFF and 0xFFFFFFFE leave no host value that passes.
    std::shared_ptr<CameraEntry> cam;
    if (GC_ERROR e = NetworkCamera(hIface, sDeviceID, &cam))
        return e;
    // A host address inside a proper network: not the network or broadcast address.
    if (!IsNetMask(nSubnetMask) || (nIp & ~nSubnetMask) == 0 || (nIp | nSubnetMask) == 0xFFFFFFFFu)
        return GC_ERR_INVALID_PARAMETER;
    // The address of an open camera is not changed.
    if (cam->open)
        return GC_ERR_RESOURCE_IN_USE;
    cam->ip = nIp;
    cam->mask = nSubnetMask;
    // Setting an address by hand also switches the current configuration method.
    cam->ipConfigCurrent = 0x1;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR IFSetRemoteDeviceIPConfig(IF_HANDLE hIface, const char* sDeviceID,
                                              uint32_t nIpConfig) {
    ZTP_ENTER("IFSetRemoteDeviceIPConfig");
    StateGuard g(StateLock());
    // The value must be a single bit that is also in ipConfigSupported. 4 passes the bit test,
    // since 4 & 3 is 0; 6 fails, since 6 & 5 is 4.
    std::shared_ptr<CameraEntry> cam;
    if (GC_ERROR e = NetworkCamera(hIface, sDeviceID, &cam))
        return e;
    // One supported method at a time.
    if (nIpConfig == 0 || (nIpConfig & (nIpConfig - 1)) != 0 ||
        (nIpConfig & cam->ipConfigSupported) == 0)
        return GC_ERR_INVALID_PARAMETER;
    cam->ipConfigCurrent = nIpConfig;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR IFGetVersionString(IF_HANDLE hIface, char* pProducerVersion,
                                       size_t nProducerSize, char* pDriverVersion,
                                       size_t nDriverSize) {
    ZTP_ENTER("IFGetVersionString");
    StateGuard g(StateLock());
    auto ifm = Find<InterfaceModule>(hIface, Kind::Interface);
    if (!ifm)
        return GC_ERR_INVALID_HANDLE;
    if (pProducerVersion == nullptr || pDriverVersion == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    const std::string producer = std::string(Identity().fileName) + " 1.0.0";
    const std::string driver = "SimDriver 1.0.0 (" + ifm->entry->tlType + ")";
    // Both sizes are checked before either text is written, so a short buffer leaves both
    // untouched. The added 1 is the terminator: "SimDriver 1.0.0 (GEV)" has 21 characters and
    // needs 22 bytes.
    if (producer.size() + 1 > nProducerSize || driver.size() + 1 > nDriverSize)
        return GC_ERR_BUFFER_TOO_SMALL;
    CopyText(producer, pProducerVersion, nProducerSize);
    CopyText(driver, pDriverVersion, nDriverSize);
    return GC_ERR_SUCCESS;
}
