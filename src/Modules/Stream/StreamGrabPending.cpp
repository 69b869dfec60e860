// Engine operations whose machinery is not built yet answer "not supported"; each moves to its
// own file when it is.
#include "Modules/Stream/StreamGrab.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

uint32_t CStreamGrab::RegisterImageCallBackEx(ImageCallBackEx, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterImageCallBackEx2(ImageCallBackEx2, void*, bool) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterImageCallBackExJava(ImageCallBackExJava, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterImageCallback(ImageCallBack, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterImageCallBackForRGB(ImageCallBackForRGB, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterImageCallBackForBGR(ImageCallBackForBGR, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterStreamExceptionCallBack(StreamExceptionCallBack, void*) {
    return ZT_E_NOT_SUPPORTED;
}
uint32_t CStreamGrab::GetImageBuffer(ZT_TS_FRAME_OUT*, uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::FreeImageBuffer(ZT_TS_FRAME_OUT*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::GetOneFrameTimeout(uint8_t*, uint32_t, ZT_TS_FRAME_INFO*, uint32_t) {
    return ZT_E_NOT_SUPPORTED;
}
uint32_t CStreamGrab::GetOneFrame(uint8_t*, uint32_t, ZT_TS_FRAME_INFO_OBSOLETE*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::GetImageForRGB(uint8_t*, uint32_t, ZT_TS_FRAME_INFO*, uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::GetImageForBGR(uint8_t*, uint32_t, ZT_TS_FRAME_INFO*, uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::ClearImageBuffer() { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::GetValidImageNum(uint32_t*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::SetImageNodeNum(uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::SetGrabStrategy(uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::SetOutputQueueSize(uint32_t) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::GetPayloadSize(uint64_t*, uint32_t*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::RegisterBuffer(void*, uint64_t, void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::UnRegisterBuffer(void*) { return ZT_E_NOT_SUPPORTED; }
uint32_t CStreamGrab::Display(void*) { return ZT_E_NOT_SUPPORTED; }

}  // namespace nsTessaro
