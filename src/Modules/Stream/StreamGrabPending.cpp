// Engine operations whose machinery is not built yet answer "not supported"; each moves to its
// own file when it is.
#include "Modules/Stream/StreamGrab.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CStreamGrab::RegisterImageCallBackForRGB(ImageCallBackForRGB, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterImageCallBackForBGR(ImageCallBackForBGR, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::GetImageForRGB(uint8_t*, uint32_t, ZT_TS_FRAME_INFO*, uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::GetImageForBGR(uint8_t*, uint32_t, ZT_TS_FRAME_INFO*, uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::Display(void*) { return ZT_E_NOT_SUPPORTED; }

}  // namespace nsTessaro
