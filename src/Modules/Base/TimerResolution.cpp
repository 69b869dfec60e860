/*
 * Gives callers a platform-neutral call that has no work to do on Linux.
 */
#include "Modules/Base/TimerResolution.h"

namespace nsTessaro {

ZT_STATUS RaiseTimerResolution() {
    return ZT_OK;
}

}  // namespace nsTessaro
