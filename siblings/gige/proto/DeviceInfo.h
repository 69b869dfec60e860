// What a device tells about itself in a DISCOVERY_ACK (the first 248 bootstrap bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gevproto {

inline constexpr size_t kDiscoveryAckSize = 248;

struct DeviceInfo {
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    uint32_t deviceMode = 0;
    uint16_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ipConfigOptions = 0;
    uint32_t ipConfigCurrent = 0;
    uint32_t ip = 0;  // host order
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    char manufacturer[33] = {};
    char model[33] = {};
    char deviceVersion[33] = {};
    char manufacturerInfo[49] = {};
    char serialNumber[17] = {};
    char userName[17] = {};
    // Where the answer came from and through which local interface.
    uint32_t interfaceIp = 0;
    uint32_t interfaceMask = 0;
    uint16_t controlPort = 0;
};

// Parses the payload of a DISCOVERY_ACK; false when it is shorter than the fixed layout.
bool ParseDiscoveryPayload(const uint8_t* payload, size_t size, DeviceInfo* out);
// Writes the fixed layout (the test responders answer with it).
void WriteDiscoveryPayload(const DeviceInfo& in, uint8_t* out /* kDiscoveryAckSize */);

}  // namespace gevproto
