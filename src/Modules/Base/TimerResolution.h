// The finer system timer period asked for by SetTimeFlag.
#pragma once

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// Linux timers need no request: succeeds and changes nothing.
ZT_STATUS RaiseTimerResolution();

}  // namespace nsTessaro
