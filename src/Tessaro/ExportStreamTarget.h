// Which grabbing object an acquisition export runs on: a device handle stands for its stream
// channel 0; where the export also takes stream handles, a handle that names no device with
// streams is looked up as the grabbing object of one channel.
#pragma once

#include "Modules/Device/StreamDevice.h"
#include "Tessaro/ExportFrame.h"

namespace nsTessaro {

// fn(CStreamGrab*) on channel 0 of a device handle.
template <class Fn>
uint32_t OnChannel0(void* hHandle, RequiredPointers required, Fn fn) {
    return WithHandle<CStreamDevice>(
        hHandle, required, [&fn](CStreamDevice* pDevice) { return fn(pDevice->GetStreamGrab()); });
}

// fn(CStreamGrab*) on channel 0 of a device handle or on the channel a stream handle names.
template <class Fn>
uint32_t OnChannel0OrStream(void* hHandle, RequiredPointers required, Fn fn) {
    return WithHandleOrStream<CStreamDevice>(
        hHandle, required, [&fn](CStreamDevice* pDevice) { return fn(pDevice->GetStreamGrab()); },
        fn);
}

}  // namespace nsTessaro
