// Finding devices: DISCOVERY on every interface (broadcast; unicast to the loopback address,
// which has no broadcast), DISCOVERY of one address, and FORCEIP.
#pragma once

#include "proto/DeviceInfo.h"
#include "proto/GevStatus.h"

#include <cstdint>
#include <vector>

namespace gevproto {

struct DiscoveryOptions {
    uint32_t timeoutMs = 1000;
    uint16_t port = 3956;              // device GVCP port
    bool allowBroadcastAck = true;     // lets a device on a foreign subnet answer
    std::vector<uint32_t> interfaces;  // local addresses to ask on; empty: every interface
};

// Asks on every IPv4 interface and collects the answers until the time-out; one entry per
// device and interface, in order of arrival. Malformed answers are dropped.
Status DiscoverAll(const DiscoveryOptions& opt, std::vector<DeviceInfo>* out);
// Asks the device at `ip` directly (unicast).
Status DiscoverOne(uint32_t ip, const DiscoveryOptions& opt, DeviceInfo* out);

struct ForceIpRequest {
    uint16_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ip = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    uint32_t localIp = 0;        // interface to send from; 0 any
    uint32_t destinationIp = 0;  // 0: the interface's broadcast (255.255.255.255 without)
    uint16_t port = 3956;
    uint32_t timeoutMs = 1000;
    uint32_t retries = 2;
};

// FORCEIP_CMD with acknowledge; the device answers from its new address.
Status ForceIp(const ForceIpRequest& req);

}  // namespace gevproto
