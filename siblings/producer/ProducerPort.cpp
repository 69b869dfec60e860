// Port entries: the remote device port over the simulated camera (with its description held
// in a port address range), the interface port, and the module ports without registers.
#include "ProducerModules.h"

#include <cinttypes>
#include <cstdio>

namespace ztprod {
namespace {

// Splits the remote port's address space: from here up reads are served from the description,
// below it they go to the camera, except for the debug URL window.
constexpr uint64_t kDeviceXmlAddress = 0x100000;
constexpr uint64_t kDebugUrlAddress = 0x11340;  // URL text read in the library's debug mode
constexpr uint32_t kDebugUrlLength = 64;

// The data pointer is borrowed, not a copy: it points into the camera entry's override or simcam's
// own description, so use it before either changes.
struct Description {
    const uint8_t* data;
    size_t size;
    std::string fileName;
};

// Picks the bytes a remote port serves and a file name to match. An override wins over the
// built-in description and is served as it stands; plainXml then decides just the name. Without
// one, the XML is used if plainXml is set or there is no zip. Swapping in ".zip" relies on the
// name ending in a four-character extension such as ".xml".
Description DeviceDescription(const CameraEntry& c) {
    const std::string& xml = simcam::Camera::descriptionXml();
    const std::vector<uint8_t>& zip = simcam::Camera::descriptionZip();
    std::string name = simcam::Camera::descriptionFileName();
    if (!c.descriptionOverride.empty()) {
        if (!c.plainXml)
            name.replace(name.size() - 4, 4, ".zip");
        return {c.descriptionOverride.data(), c.descriptionOverride.size(), name};
    }
    if (c.plainXml || zip.empty())
        return {reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), name};
    name.replace(name.size() - 4, 4, ".zip");
    return {zip.data(), zip.size(), name};
}

// Address and size are written in hex without a prefix: a 1000-byte a.xml at 0x100000 gives
// "local:a.xml;100000;3E8", plus the schema query if asked for.
std::string LocalUrl(const std::string& name, uint64_t address, size_t size, bool query) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "local:%s;%" PRIX64 ";%zX%s", name.c_str(), address, size,
                  query ? "?SchemaVersion=1.1.0" : "");
    return buf;
}

struct UrlInfo {
    std::string url, fileName;
    uint64_t address;
    uint64_t size;
};

// The one URL of a port, false for ports without a description.
bool PortUrl(const Object& port, UrlInfo* out) {
    if (port.kind == Kind::RemotePort) {
        const CameraEntry& entry = *static_cast<const RemotePort&>(port).entry;
        const Description d = DeviceDescription(entry);
        // The override replaces the URL text alone; file name, address and size still describe
        // what ReadRemote serves.
        if (!entry.urlOverride.empty()) {
            *out = {entry.urlOverride, d.fileName, kDeviceXmlAddress, d.size};
            return true;
        }
        *out = {LocalUrl(d.fileName, kDeviceXmlAddress, d.size, true), d.fileName,
                kDeviceXmlAddress, d.size};
        return true;
    }
    if (port.kind == Kind::Interface) {
        const std::string name = "Tessaro_SimInterface.xml";
        const size_t size = InterfaceXml().size();
        *out = {LocalUrl(name, ifreg::kXmlAddress, size, true), name, ifreg::kXmlAddress, size};
        return true;
    }
    return false;
}

// System, device and stream handles pass too, though they have no registers: reads and writes on
// them end in GC_ERR_INVALID_ADDRESS and their URL count is 0.
bool IsPort(Kind k) {
    return k != Kind::Event && k != Kind::Buffer;
}

GC_ERROR ReadRemote(CameraEntry& c, uint64_t address, void* buffer, size_t size) {
    const Description d = DeviceDescription(c);
    if (address >= kDeviceXmlAddress) {
        const uint64_t off = address - kDeviceXmlAddress;
        // Testing the offset first keeps the subtraction from wrapping. With a 1000-byte
        // description, 10 bytes at offset 990 pass and 11 are refused; there are no partial reads.
        if (off > d.size || size > d.size - off)
            return GC_ERR_INVALID_ADDRESS;
        std::memcpy(buffer, d.data + off, size);
        return GC_ERR_SUCCESS;
    }
    if (address >= kDebugUrlAddress && address < kDebugUrlAddress + kDebugUrlLength) {
        if (size > kDebugUrlAddress + kDebugUrlLength - address)
            return GC_ERR_INVALID_ADDRESS;
        // The zero fill and the 63-byte copy limit keep the text terminated within the window.
        // Reads may start inside it: at 0x11378, 8 bytes remain.
        char text[kDebugUrlLength] = {};
        const std::string url = LocalUrl(d.fileName, kDeviceXmlAddress, d.size, false);
        std::memcpy(text, url.data(), std::min<size_t>(url.size(), kDebugUrlLength - 1));
        std::memcpy(buffer, text + (address - kDebugUrlAddress), size);
        return GC_ERR_SUCCESS;
    }
    // The camera takes a 32-bit length, so a larger size would be cut by the cast below.
    if (size > UINT32_MAX)
        return GC_ERR_INVALID_PARAMETER;
    return FromStatus(c.cam->readMemory(address, buffer, static_cast<uint32_t>(size)));
}

GC_ERROR WriteRemote(RemotePort& port, uint64_t address, const void* buffer, size_t size) {
    // The description and the debug URL exist just for reading, so these ranges are refused
    // whatever the port's access, including addresses past the description's end.
    if (address >= kDeviceXmlAddress ||
        (address >= kDebugUrlAddress && address < kDebugUrlAddress + kDebugUrlLength))
        return GC_ERR_ACCESS_DENIED;
    if (port.readOnly)
        return GC_ERR_ACCESS_DENIED;
    if (size > UINT32_MAX)
        return GC_ERR_INVALID_PARAMETER;
    return FromStatus(port.entry->cam->writeMemory(address, buffer, static_cast<uint32_t>(size)));
}

}  // namespace
}  // namespace ztprod

using namespace ztprod;

ZTP_EXPORT GC_ERROR GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                               size_t* piSize) {
    ZTP_ENTER("GCReadPort");
    std::shared_ptr<Object> port = FindHandle(hPort);
    if (!port || !IsPort(port->kind))
        return GC_ERR_INVALID_HANDLE;
    if (pBuffer == nullptr || piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    if (*piSize == 0)
        return GC_ERR_SUCCESS;
    if (port->kind == Kind::RemotePort) {
        std::shared_ptr<CameraEntry> cam;
        {
            StateGuard g(StateLock());
            // The copied shared_ptr keeps the camera entry alive after the guard ends, even if the
            // device is closed during the read.
            cam = static_cast<RemotePort&>(*port).entry;
        }
        // The camera may be slow (injected delays): no producer lock held while it answers.
        GC_ERROR e = ReadRemote(*cam, iAddress, pBuffer, *piSize);
        // A failed transfer reports zero bytes, while success leaves the requested size in place.
        // The early returns above do not touch *piSize.
        if (e != GC_ERR_SUCCESS)
            *piSize = 0;
        return e;
    }
    StateGuard g(StateLock());
    GC_ERROR e = port->kind == Kind::Interface
                     ? ReadInterfacePort(*static_cast<InterfaceModule&>(*port).entry, iAddress,
                                         pBuffer, *piSize)
                     : GC_ERR_INVALID_ADDRESS;
    if (e != GC_ERR_SUCCESS)
        *piSize = 0;
    return e;
}

ZTP_EXPORT GC_ERROR GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer,
                                size_t* piSize) {
    ZTP_ENTER("GCWritePort");
    std::shared_ptr<Object> port = FindHandle(hPort);
    if (!port || !IsPort(port->kind))
        return GC_ERR_INVALID_HANDLE;
    if (pBuffer == nullptr || piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    if (*piSize == 0)
        return GC_ERR_SUCCESS;
    GC_ERROR e;
    if (port->kind == Kind::RemotePort) {
        e = WriteRemote(static_cast<RemotePort&>(*port), iAddress, pBuffer, *piSize);
    } else {
        // Interface registers live in the model, so this branch needs the state lock; the remote
        // branch runs without it, as the camera may answer slowly.
        StateGuard g(StateLock());
        e = port->kind == Kind::Interface
                ? WriteInterfacePort(*static_cast<InterfaceModule&>(*port).entry, iAddress, pBuffer,
                                     *piSize)
                : GC_ERR_INVALID_ADDRESS;
    }
    if (e != GC_ERR_SUCCESS)
        *piSize = 0;
    return e;
}

ZTP_EXPORT GC_ERROR GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
    ZTP_ENTER("GCGetPortURL");
    StateGuard g(StateLock());
    std::shared_ptr<Object> port = FindHandle(hPort);
    if (!port || !IsPort(port->kind))
        return GC_ERR_INVALID_HANDLE;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    UrlInfo u;
    // Ports without a description get GC_ERR_NOT_AVAILABLE here, but GC_ERR_INVALID_INDEX from
    // GCGetPortURLInfo.
    if (!PortUrl(*port, &u))
        return GC_ERR_NOT_AVAILABLE;
    return PutString(u.url, nullptr, sURL, piSize);
}

ZTP_EXPORT GC_ERROR GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
    ZTP_ENTER("GCGetNumPortURLs");
    if (piNumURLs == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    StateGuard g(StateLock());
    std::shared_ptr<Object> port = FindHandle(hPort);
    if (!port || !IsPort(port->kind))
        return GC_ERR_INVALID_HANDLE;
    // Needed just to satisfy PortUrl; the return value alone decides the count.
    UrlInfo u;
    *piNumURLs = PortUrl(*port, &u) ? 1 : 0;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                                     INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    ZTP_ENTER("GCGetPortURLInfo");
    StateGuard g(StateLock());
    std::shared_ptr<Object> port = FindHandle(hPort);
    if (!port || !IsPort(port->kind))
        return GC_ERR_INVALID_HANDLE;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    UrlInfo u;
    // A port has at most one URL, so index 0 is the sole valid one, and not even that when PortUrl
    // finds none.
    if (!PortUrl(*port, &u) || iURLIndex != 0)
        return GC_ERR_INVALID_INDEX;
    switch (iInfoCmd) {
        case URL_INFO_URL:
            return PutString(u.url, piType, pBuffer, piSize);
        // Schema 1.1 agrees with the query that LocalUrl appends. This and the file version 1.0.0
        // are fixed and do not follow a description or URL override.
        case URL_INFO_SCHEMA_VER_MAJOR:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
        case URL_INFO_SCHEMA_VER_MINOR:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
        case URL_INFO_FILE_VER_MAJOR:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
        case URL_INFO_FILE_VER_MINOR:
        case URL_INFO_FILE_VER_SUBMINOR:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, 0, piType, pBuffer, piSize);
        case URL_INFO_FILE_REGISTER_ADDRESS:
            return PutValue<uint64_t>(INFO_DATATYPE_UINT64, u.address, piType, pBuffer, piSize);
        case URL_INFO_FILE_SIZE:
            return PutValue<uint64_t>(INFO_DATATYPE_UINT64, u.size, piType, pBuffer, piSize);
        // 0 is GenTL's local scheme, reported even when an override supplies the URL text.
        case URL_INFO_SCHEME:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, 0, piType, pBuffer, piSize);
        case URL_INFO_FILENAME:
            return PutString(u.fileName, piType, pBuffer, piSize);
        case URL_INFO_FILE_SHA1_HASH:
            // A known command without a value, kept apart from unknown ones, which get
            // GC_ERR_INVALID_ID.
            return GC_ERR_NOT_AVAILABLE;
        default:
            return GC_ERR_INVALID_ID;
    }
}
