/*
 * Walks the host's interface list for the one that holds an IPv4 address, asks the kernel for that
 * interface's MTU through a throwaway socket, and separately fits a packet size under a set of
 * limits.
 */
#include "Modules/Base/HostMtu.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace nsTessaro {

uint32_t HostInterfaceMtu(uint32_t nHostIp) {
    if (nHostIp == 0) {
        return 0;
    }
    struct ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) {
        return 0;
    }
    char chName[IF_NAMESIZE + 1] = {};
    for (struct ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET || p->ifa_name == nullptr) {
            continue;
        }
        const auto* pAddr = reinterpret_cast<const sockaddr_in*>(p->ifa_addr);
        if (ntohl(pAddr->sin_addr.s_addr) == nHostIp) {
            std::strncpy(chName, p->ifa_name, IF_NAMESIZE);
            break;
        }
    }
    // The name was copied out of the list because this call frees the strings that ifa_name points
    // to.
    freeifaddrs(pList);
    if (chName[0] == '\0') {
        return 0;
    }
    const int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (nSocket < 0) {
        return 0;
    }
    struct ifreq request;
    std::memset(&request, 0, sizeof(request));
    // Copying one byte less than the field holds keeps the zero from memset as the terminator.
    std::memcpy(request.ifr_name, chName, std::min(sizeof(request.ifr_name) - 1, sizeof(chName)));
    const int nRet = ioctl(nSocket, SIOCGIFMTU, &request);
    close(nSocket);
    return nRet == 0 && request.ifr_mtu > 0 ? static_cast<uint32_t>(request.ifr_mtu) : 0;
}

int64_t FitPacketSize(int64_t nMin, int64_t nMax, int64_t nInc, int64_t nCap, uint32_t nMtu) {
    int64_t nLimit = std::min(nMax, nCap);
    if (nMtu != 0) {
        nLimit = std::min<int64_t>(nLimit, nMtu);
    }
    if (nLimit <= nMin) {
        return nMin;
    }
    if (nInc > 1) {
        // Rounds down to the step grid, which starts at nMin and not at 0: with nMin 64, nInc 16
        // and a limit of 1500, 1436 % 16 is 12, giving 1488.
        nLimit -= (nLimit - nMin) % nInc;
    }
    return nLimit;
}

}  // namespace nsTessaro
