// Told by a device's event object that the camera announced received serial characters.
#pragma once

#include <cstdint>

namespace nsTessaro {

// The camera's serial-port data event.
constexpr uint16_t ZT_SERIAL_PORT_EVENT_ID = 0x9018;

class ISerialObserver {
  public:
    virtual ~ISerialObserver() = default;
    // On the event delivery thread; only signals.
    virtual int32_t Notify() = 0;
};

}  // namespace nsTessaro
