// Creation of a handle that must be bound before anyone may use it: registers a T, runs the
// binding on it, and takes the handle back again when the binding fails, so the caller's
// output is written only on success and no half-bound handle stays registered.
#pragma once

#include <cstdint>

#include "Modules/Base/HandleFactory.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// fnBind(T*) returns the binding's status.
template <class T, class Bind>
uint32_t CreateBoundHandle(void** phHandle, Bind fnBind) {
    CHandleFactory* pFactory = GetDeviceHandleFactory();
    void* hHandle = nullptr;
    uint32_t nStatus = pFactory->CreateHandle<T>(&hHandle);
    if (nStatus != ZT_OK) {
        return nStatus;
    }
    // Entered like any call: the value is a handle from now on.
    nStatus = WithHandle<T>(hHandle, fnBind);
    if (nStatus != ZT_OK) {
        pFactory->DestroyHandle(hHandle);
        return nStatus;
    }
    *phHandle = hHandle;
    return ZT_OK;
}

// Binds by a record through a member such as T::Init.
template <class T, class Record = ZT_TS_DEVICE_INFO>
uint32_t CreateBoundDevice(void** phHandle, const Record* pInfo,
                           uint32_t (T::*pBind)(const Record*) = &T::Init) {
    return CreateBoundHandle<T>(phHandle,
                                [pInfo, pBind](T* pDevice) { return (pDevice->*pBind)(pInfo); });
}

}  // namespace nsTessaro
