/*
 * Converts between DeviceInfo and the fixed discovery layout, using the same offsets for reading
 * and writing.
 */
#include "proto/DeviceInfo.h"

#include "proto/GvcpWire.h"

#include <cstring>

namespace gevproto {

bool ParseDiscoveryPayload(const uint8_t* p, size_t size, DeviceInfo* out) {
    if (!p || size < kDiscoveryAckSize)
        return false;
    // Starting from a fresh struct leaves interfaceIp, interfaceMask and controlPort at zero,
    // since the payload does not carry them; the caller fills them in afterwards.
    DeviceInfo d;
    d.versionMajor = Rd16(p + 0);
    d.versionMinor = Rd16(p + 2);
    d.deviceMode = Rd32(p + 4);
    // The upper two MAC bytes sit in the low half of the word at offset 8, hence offset 10.
    d.macHigh = Rd16(p + 10);
    d.macLow = Rd32(p + 12);
    d.ipConfigOptions = Rd32(p + 16);
    d.ipConfigCurrent = Rd32(p + 20);
    d.ip = Rd32(p + 36);
    d.subnetMask = Rd32(p + 52);
    d.gateway = Rd32(p + 68);
    CopyWireText(d.manufacturer, p + 72, 32);
    CopyWireText(d.model, p + 104, 32);
    CopyWireText(d.deviceVersion, p + 136, 32);
    CopyWireText(d.manufacturerInfo, p + 168, 48);
    CopyWireText(d.serialNumber, p + 216, 16);
    CopyWireText(d.userName, p + 232, 16);
    *out = d;
    return true;
}

void WriteDiscoveryPayload(const DeviceInfo& d, uint8_t* p) {
    std::memset(p, 0, kDiscoveryAckSize);
    Wr16(p + 0, d.versionMajor);
    Wr16(p + 2, d.versionMinor);
    Wr32(p + 4, d.deviceMode);
    Wr16(p + 10, d.macHigh);
    Wr32(p + 12, d.macLow);
    Wr32(p + 16, d.ipConfigOptions);
    Wr32(p + 20, d.ipConfigCurrent);
    Wr32(p + 36, d.ip);
    Wr32(p + 52, d.subnetMask);
    Wr32(p + 68, d.gateway);
    auto put = [](uint8_t* dst, const char* s, size_t n) {
        // Text that fills its field gets no terminator: a 16-character serial number occupies
        // bytes 216 to 231 completely.
        size_t len = strnlen(s, n);
        std::memcpy(dst, s, len);
    };
    put(p + 72, d.manufacturer, 32);
    put(p + 104, d.model, 32);
    put(p + 136, d.deviceVersion, 32);
    put(p + 168, d.manufacturerInfo, 48);
    put(p + 216, d.serialNumber, 16);
    put(p + 232, d.userName, 16);
}

}  // namespace gevproto
