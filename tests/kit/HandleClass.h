// Whether the object behind a device handle is a T, asked of the device registry as an export
// would look it up.
#pragma once

#include "Modules/Base/HandleFactory.h"
#include "Tessaro/ZtErrorCode.h"

namespace tessaro_test {

template <class T>
bool HandleIs(void* hHandle) {
    uint32_t nStatus = ZT_OK;
    nsTessaro::CHandleFactory* pFactory = nsTessaro::GetDeviceHandleFactory();
    T* pObject = pFactory->GetHandleObjAndLock<T>(hHandle, &nStatus);
    if (pObject != nullptr)
        pFactory->UnlockHandleObj(hHandle);
    return pObject != nullptr;
}

}  // namespace tessaro_test
