// The node-map exports run on the CGenICam of any device or GenTL interface handle.
#pragma once

#include "Modules/Device/DeviceBase.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ExportFrame.h"

namespace nsTessaro {

// fn(CGenICam*) of the handle's object, with the listed pointers required.
template <class Fn>
uint32_t OnNodeMap(void* hHandle, RequiredPointers required, Fn fn) {
    return WithHandle<CDeviceBase>(
        hHandle, required, [&fn](CDeviceBase* pObject) { return fn(pObject->GetGenICam()); });
}

}  // namespace nsTessaro
