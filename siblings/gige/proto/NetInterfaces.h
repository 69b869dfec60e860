// The host's IPv4 interfaces, as discovery and the stream destination need them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gevproto {

struct NetInterface {
    std::string name;
    uint32_t ip = 0;  // host order
    uint32_t mask = 0;
    uint32_t broadcast = 0;  // 0 when the interface has none
    bool loopback = false;
};

std::vector<NetInterface> ListInterfaces();
// The local interface whose subnet holds `remoteIp`; loopback for 127/8; null when none.
bool FindInterfaceFor(uint32_t remoteIp, NetInterface* out);

}  // namespace gevproto
