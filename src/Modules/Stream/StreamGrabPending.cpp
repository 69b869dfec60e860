// Engine operations whose machinery is not built yet answer "not supported"; each moves to its
// own file when it is.
#include "Modules/Stream/StreamGrab.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CStreamGrab::Display(void*) { return ZT_E_NOT_SUPPORTED; }

}  // namespace nsTessaro
