/*
 * Finds the system's serial devices and keeps one process-wide list of ports chosen for search. A
 * new choice is checked in full before it replaces the old one, and readers get a copy, so g_lock
 * is held only for the swap, the copy or the clear. The list given to callers merges both sources
 * and flags where each port came from.
 */
#include "CamLPorts.h"

#include "SerialPort.h"

#include <Tessaro/ZtErrorCode.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ztsim {

namespace {

std::mutex g_lock;
std::vector<std::string> g_chosen;

// The non-blocking open avoids waiting for a carrier signal, and O_NOCTTY keeps the port from
// becoming the controlling terminal. A port that cannot be opened counts as no UART.
bool IsUart(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    bool ok = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return ok;
}

}  // namespace

std::vector<std::string> SystemSerialPorts() {
    std::vector<std::string> out;
    DIR* dir = opendir("/sys/class/tty");
    if (dir == nullptr)
        return out;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        struct stat st;
        if (stat(("/sys/class/tty/" + name + "/device").c_str(), &st) != 0)
            continue;  // virtual
        std::string path = "/dev/" + name;
        if (!IsAcceptablePortPath(path) || stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        bool adapter = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
        // Only ttyS names are opened for a check, because such nodes can exist with no UART behind
        // them; the other kinds are accepted by name.
        if (adapter || (name.rfind("ttyS", 0) == 0 && IsUart(path)) || name.rfind("ttyAMA", 0) == 0)
            out.push_back(path);
    }
    closedir(dir);
    // readdir() promises no order, so sorting before the cut makes the same ports survive each
    // time. The order is by text: ttyS10 comes before ttyS2.
    std::sort(out.begin(), out.end());
    if (out.size() > kMaxPorts)
        out.resize(kMaxPorts);
    return out;
}

uint32_t SetChosenPorts(const ZT_CAML_SERIAL_PORT_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    const auto* list = reinterpret_cast<const CamLPortList*>(pList);
    if (list->nPortNum > kMaxPorts)
        return ZT_E_INVALID_PARAM;
    // Built aside, so one bad entry leaves the earlier choice in place. An empty list is valid and
    // sends the search back to the system's ports.
    std::vector<std::string> chosen;
    for (uint32_t i = 0; i < list->nPortNum; ++i) {
        const char* name = list->stPorts[i].chPortName;
        size_t n = strnlen(name, sizeof(list->stPorts[i].chPortName));
        // strnlen() returns the full field size, 128, only when it finds no terminator.
        if (n == sizeof(list->stPorts[i].chPortName))
            return ZT_E_INVALID_PARAM;  // not terminated
        std::string path(name, n);
        if (!IsAcceptablePortPath(path))
            return ZT_E_INVALID_PARAM;
        if (std::find(chosen.begin(), chosen.end(), path) == chosen.end())
            chosen.push_back(path);
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_chosen = std::move(chosen);
    return ZT_OK;
}

std::vector<std::string> ChosenPorts() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_chosen;
}

void ClearChosenPorts() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_chosen.clear();
}

uint32_t FillPortList(ZT_CAML_SERIAL_PORT_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    auto* list = reinterpret_cast<CamLPortList*>(pList);
    std::memset(list, 0, sizeof(*list));
    auto add = [&](const std::string& path, uint32_t flag) {
        // A port in both sources keeps one slot and carries both flags.
        for (uint32_t i = 0; i < list->nPortNum; ++i)
            if (path == list->stPorts[i].chPortName) {
                list->stPorts[i].nFlags |= flag;
                return;
            }
        // System ports are added first, so when they fill the list, a port that was only chosen is
        // left out.
        if (list->nPortNum >= kMaxPorts)
            return;
        CamLPortEntry& e = list->stPorts[list->nPortNum++];
        // Copies at most 127 bytes; the terminator comes from the earlier memset.
        std::memcpy(e.chPortName, path.c_str(), std::min(path.size(), sizeof(e.chPortName) - 1));
        e.nFlags = flag;
    };
    for (const std::string& p : SystemSerialPorts())
        add(p, ZTSIM_CAML_PORT_SYSTEM);
    for (const std::string& p : ChosenPorts())
        add(p, ZTSIM_CAML_PORT_CHOSEN);
    return ZT_OK;
}

}  // namespace ztsim
