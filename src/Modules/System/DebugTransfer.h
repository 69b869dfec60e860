// A device's side of the debug sharing as the debug manager drives it: its pipe server
// started when a debug tool appears and stopped when the last one leaves.
//
// Locks: both are called under the manager's transition lock, which a device's close takes
// while holding the device lock. They, and the pipe handlers whose thread StopTransDebug
// joins, must therefore never take the device's open/close lock.
#pragma once

#include <cstdint>

namespace nsTessaro {

class IDebugTransfer {
  public:
    virtual ~IDebugTransfer() = default;
    // ZT_E_BAD_STATE when already started (or, for the stop, not started).
    virtual uint32_t StartTransDebug() = 0;
    virtual uint32_t StopTransDebug() = 0;
};

}  // namespace nsTessaro
