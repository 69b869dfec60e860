// The serial-port list of the Camera Link stand-in: the layout behind the library's
// ZT_CAML_SERIAL_PORT_LIST, the system's serial devices, and the ports chosen for search.
#pragma once

#include "Modules/LoadLibrary/CamLEntries.h"
#include "ZtSimCamL.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ztsim {

struct CamLPortEntry {
    char chPortName[128];  // device path, NUL-terminated
    uint32_t nFlags;
    uint8_t nReserved[28];
};
struct CamLPortList {
    uint32_t nPortNum;
    CamLPortEntry stPorts[32];
    uint8_t nReserved[16];
};
static_assert(sizeof(CamLPortEntry) == 160, "port entry");
static_assert(offsetof(CamLPortList, stPorts) == 4, "port entries");
static_assert(sizeof(CamLPortList) == sizeof(ZT_CAML_SERIAL_PORT_LIST), "port list");

constexpr uint32_t kMaxPorts = 32;

// Serial devices backed by hardware: USB and ACM adapters, and UARTs the driver knows.
std::vector<std::string> SystemSerialPorts();

// The chosen ports (empty: search the system's).
uint32_t SetChosenPorts(const ZT_CAML_SERIAL_PORT_LIST* pList);
std::vector<std::string> ChosenPorts();
void ClearChosenPorts();

// System ports and chosen ports, each once.
uint32_t FillPortList(ZT_CAML_SERIAL_PORT_LIST* pList);

}  // namespace ztsim
