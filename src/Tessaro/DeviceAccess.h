// Whether another process holds a camera: the question behind the debug-device choice of
// handle creation. A yes/no accessibility answer cannot tell a camera that is held from one
// that is absent or silent, so only an answer that says "held" counts.
#pragma once

#include <cstdint>

#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

enum class EDeviceAccess {
    Accessible,
    Held,     // there, and opened by someone else
    Unknown,  // no answer, no library, or no test for this transport
};

// By the record's effective layer type.
EDeviceAccess ProbeDeviceAccess(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nAccessMode);

}  // namespace nsTessaro
