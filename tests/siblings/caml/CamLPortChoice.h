// A serial-port list that names the given ports, as a caller chooses the ports of discovery.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "CamLPorts.h"

namespace tessaro_test {

inline ZT_CAML_SERIAL_PORT_LIST PortList(const std::vector<std::string>& paths) {
    ZT_CAML_SERIAL_PORT_LIST list;
    std::memset(&list, 0, sizeof(list));
    auto* l = reinterpret_cast<ztsim::CamLPortList*>(&list);
    l->nPortNum = uint32_t(paths.size());
    for (size_t i = 0; i < paths.size() && i < 32; ++i)
        std::strncpy(l->stPorts[i].chPortName, paths[i].c_str(),
                     sizeof(l->stPorts[i].chPortName) - 1);
    return list;
}

}  // namespace tessaro_test
