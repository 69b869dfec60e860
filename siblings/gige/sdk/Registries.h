// The process-wide registries of device handles and net objects.
#pragma once

#include "SdkDevice.h"
#include "common/HandleRegistry.h"

#include <atomic>
#include <cstdint>

namespace gevsdk {

using standin::HandleRegistry;

struct NetObject {
    uint32_t nReserved = 0;  // nothing of its own yet: discovery settings are library-wide
};

HandleRegistry<SdkDevice>& Devices();
HandleRegistry<NetObject>& NetObjects();

}  // namespace gevsdk
