// The display thread is not offered: showing the stream in a window answers "not supported"
// (single frames go through the display exports).
#include "Modules/Stream/StreamGrab.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CStreamGrab::Display(void*) {
    return ZT_E_NOT_SUPPORTED;
}

}  // namespace nsTessaro
