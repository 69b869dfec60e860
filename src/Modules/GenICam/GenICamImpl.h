// Node access of one device, interface or stream owner. This holds the calls the device
// family makes today; the node map behind them arrives with the GenICam access layer, and
// until a description is loaded every node call is refused with ZT_E_BAD_STATE.
#pragma once

#include <cstdint>

namespace nsTessaro {

class CGenICam {
public:
    // TLParamsLocked := 1, then AcquisitionStart.
    uint32_t SetAcquisitionStart();
    // AcquisitionStop, then TLParamsLocked := 0.
    uint32_t SetAcquisitionStop();
};

}  // namespace nsTessaro
