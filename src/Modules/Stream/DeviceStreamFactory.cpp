/*
 * Picks the stream class for a device's transport layer and hands the new object to the caller,
 * who owns it.
 */
#include "Modules/Stream/DeviceStreamFactory.h"

#include <new>

#include "Modules/Base/Common.h"
#include "Modules/Stream/GenTLStream.h"
#include "Modules/Stream/GigEStream.h"
#include "Modules/Stream/U3VStream.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

std::unique_ptr<IDeviceStream> CreateDeviceStream(const DeviceStreamArgs& stArgs) {
    // Tested before the switch, so a GigE device reached through a producer gets a CGenTLStream,
    // not a CGigEStream.
    if (stArgs.bProducer || IsGenTLTLayerType(stArgs.nTLayerType)) {
        return std::unique_ptr<IDeviceStream>(new (std::nothrow) CGenTLStream(
            stArgs.nProducerIndex, stArgs.strLogTag, stArgs.nTLayerType));
    }
    switch (stArgs.nTLayerType) {
        case ZT_TLAYER_GIGE:
            // A failed allocation gives an empty pointer here, not an exception.
            return std::unique_ptr<IDeviceStream>(
                new (std::nothrow) CGigEStream(stArgs.strLogTag, stArgs.nChannel));
        case ZT_TLAYER_USB3:
            return std::unique_ptr<IDeviceStream>(new (std::nothrow) CU3VStream(stArgs.strLogTag));
        default:
            return nullptr;
    }
}

}  // namespace nsTessaro
