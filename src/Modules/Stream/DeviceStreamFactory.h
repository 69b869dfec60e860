// Makes the transport stream of one stream channel by the device's transport layer type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Stream/DeviceStream.h"

namespace nsTessaro {

struct DeviceStreamArgs {
    uint32_t nTLayerType = 0;
    std::string strLogTag;        // the device's log context
    uint32_t nChannel = 0;        // GigE Vision stream channel
    int32_t nProducerIndex = -1;  // GenTL producer slot
    bool bProducer = false;       // the device is reached through a GenTL producer
};

// Null for a layer type that has no stream (Camera Link, debug device, unknown) or when the
// stream cannot be allocated; the caller tells the two apart by the layer type.
std::unique_ptr<IDeviceStream> CreateDeviceStream(const DeviceStreamArgs& stArgs);

}  // namespace nsTessaro
