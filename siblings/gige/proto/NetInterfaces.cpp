/*
 * Lists the host's active IPv4 interfaces and finds the one whose subnet holds a given address.
 * FindInterfaceFor takes a fresh list from ListInterfaces on each call, so it follows changes to
 * the interfaces at the price of a system query.
 */
#include "proto/NetInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace gevproto {

std::vector<NetInterface> ListInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    // A failed query looks to the caller like a host without interfaces.
    if (::getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // The system's list may hold entries without an address. An interface with several IPv4
        // addresses gives one entry for each.
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(it->ifa_flags & IFF_UP))
            continue;
        NetInterface ni;
        ni.name = it->ifa_name ? it->ifa_name : "";
        ni.ip = ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        if (it->ifa_netmask)
            ni.mask = ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        ni.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        if ((it->ifa_flags & IFF_BROADCAST) && it->ifa_broadaddr)
            ni.broadcast =
                ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_broadaddr)->sin_addr.s_addr);
        out.push_back(ni);
    }
    ::freeifaddrs(list);
    return out;
}

bool FindInterfaceFor(uint32_t remoteIp, NetInterface* out) {
    for (const NetInterface& ni : ListInterfaces()) {
        // A mask of 0 would match every address, so it is ruled out. The first match in system
        // order wins, even if a later one has a narrower mask.
        bool match = ni.loopback ? (remoteIp >> 24) == 127
                                 : ni.mask != 0 && (ni.ip & ni.mask) == (remoteIp & ni.mask);
        if (match) {
            *out = ni;
            return true;
        }
    }
    return false;
}

}  // namespace gevproto
