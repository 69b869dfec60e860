// A network namespace of the test process's own, whose loopback interface carries multicast:
// nothing leaves the machine and the host's loopback flags stay as they are. Entered before
// the process makes any thread or socket (both keep the namespace they were made in).
#pragma once

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace tessaro_test {

// Moves the process into a fresh network namespace with its loopback up and multicast on;
// an empty text when that worked, else why not.
inline std::string EnterPrivateNetwork() {
    static const std::string result = []() -> std::string {
        if (::unshare(CLONE_NEWNET) != 0)
            return std::string("no network namespace of its own (unshare: ") +
                   std::strerror(errno) + ")";
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return "no socket in the new namespace";
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
        ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
        ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
        ::close(fd);
        return ok ? std::string()
                  : std::string("loopback of the namespace cannot be set up: ") +
                        std::strerror(errno);
    }();
    return result;
}

// Whether the loopback interface of this namespace is a member of the group.
inline bool LoopbackInGroup(uint32_t group) {
    std::ifstream in("/proc/thread-self/net/igmp");
    std::string line;
    bool onLo = false;
    char want[9];
    // The kernel prints the address as the 32-bit word it holds in network order.
    std::snprintf(want, sizeof want, "%08X", __builtin_bswap32(group));
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '\t' && line[0] != ' ')
            onLo = line.find("lo") != std::string::npos;
        else if (onLo && line.find(want) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace tessaro_test
