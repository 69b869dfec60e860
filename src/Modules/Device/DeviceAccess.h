// Whether a camera can be opened, asked without a device object: by ZT_TS_IsDeviceAccessible
// and by the debug-device choice of handle creation. A yes/no answer cannot tell a camera that
// is held from one that is absent or silent, so each transport's test says which it found.
#pragma once

#include <cstdint>

#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

enum class EDeviceAccess {
    Accessible,
    Held,     // there, and opened by someone else
    Unknown,  // no answer, no library, or no test for this transport
};

// The test of the device class that serves the record's effective layer type.
EDeviceAccess ProbeDeviceAccess(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

}  // namespace nsTessaro
