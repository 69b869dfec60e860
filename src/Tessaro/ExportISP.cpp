// Image-signal processing of a stream channel.
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ExportStreamTarget.h"
#include "Tessaro/ZtImageApi.h"

using namespace nsTessaro;

// Switches, configures and runs image-signal processing on the CStreamGrab behind a handle.
// Enabling goes through OnChannel0, the other two calls through OnChannel0OrStream.
ZT_API uint32_t ZT_TS_SetISPEnable(void* hHandle, uint32_t bEnable) {
    return OnChannel0(hHandle, {}, [=](CStreamGrab* p) { return p->SetISPEnable(bEnable); });
}

ZT_API uint32_t ZT_TS_SetISPConfig(void* hHandle, const char* pcConfigPath) {
    return OnChannel0OrStream(hHandle, {pcConfigPath}, [=](CStreamGrab* p) {
        // This record is a local of the lambda, so SetISPConfig must not keep its address after
        // returning.
        const ISPConfigParam stParam{pcConfigPath};
        return p->SetISPConfig(&stParam);
    });
}

ZT_API uint32_t ZT_TS_ISPProcess(void* hHandle, ZT_TS_IMAGE* pstInputImage,
                                 ZT_TS_IMAGE* pstOutputImage) {
    return OnChannel0OrStream(hHandle, {pstInputImage, pstOutputImage}, [=](CStreamGrab* p) {
        return p->ISPProcess(pstInputImage, pstOutputImage);
    });
}
