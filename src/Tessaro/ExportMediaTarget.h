// Which image-processing object an image export runs on: a device handle stands for its
// device's own (channel 0's for devices with streams); where the export also takes stream
// handles, a handle that names no device is looked up as one channel's grabbing object,
// which lends its own.
#pragma once

#include "Modules/Device/DeviceBase.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ExportFrame.h"

namespace nsTessaro {

namespace export_media {
template <class Fn>
uint32_t OnDevice(CDeviceBase* pDevice, Fn& fn) {
    CMediaProcess* pMedia = pDevice->GetMediaProcess();
    return pMedia != nullptr ? fn(pMedia) : ZT_E_NOT_SUPPORTED;
}
}  // namespace export_media

// fn(CMediaProcess*) of a device or interface handle.
template <class Fn>
uint32_t OnMedia(void* hHandle, RequiredPointers required, Fn fn) {
    return WithHandle<CDeviceBase>(hHandle, required, [&fn](CDeviceBase* pDevice) {
        return export_media::OnDevice(pDevice, fn);
    });
}

// fn(CMediaProcess*) of a device or interface handle, or of the channel a stream handle names.
template <class Fn>
uint32_t OnMediaOrStream(void* hHandle, RequiredPointers required, Fn fn) {
    return WithHandleOrStream<CDeviceBase>(
        hHandle, required,
        [&fn](CDeviceBase* pDevice) { return export_media::OnDevice(pDevice, fn); },
        [&fn](CStreamGrab* pGrab) { return fn(pGrab->GetMediaProcess()); });
}

}  // namespace nsTessaro
