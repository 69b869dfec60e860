#include "Modules/Stream/DeviceStreamFactory.h"

#include <new>

#include "Modules/Stream/GenTLStream.h"
#include "Modules/Stream/GigEStream.h"
#include "Modules/Stream/U3VStream.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

std::unique_ptr<IDeviceStream> CreateDeviceStream(const DeviceStreamArgs& stArgs) {
    switch (stArgs.nTLayerType) {
        case ZT_TLAYER_GIGE:
            return std::unique_ptr<IDeviceStream>(new (std::nothrow)
                                                      CGigEStream(stArgs.strLogTag, stArgs.nChannel));
        case ZT_TLAYER_USB3:
            return std::unique_ptr<IDeviceStream>(new (std::nothrow) CU3VStream(stArgs.strLogTag));
        case ZT_TLAYER_VIR_GIGE:
        case ZT_TLAYER_VIR_USB3:
        case ZT_TLAYER_FG_GIGE:
        case ZT_TLAYER_FG_CAML:
        case ZT_TLAYER_FG_CXP:
        case ZT_TLAYER_FG_XOF:
        case ZT_TLAYER_VIR_FG:
            return std::unique_ptr<IDeviceStream>(new (std::nothrow) CGenTLStream(
                stArgs.nProducerIndex, stArgs.strLogTag, stArgs.nTLayerType));
        default:
            return nullptr;
    }
}

}  // namespace nsTessaro
