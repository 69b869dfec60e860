// The frame shared by every export that takes a handle: argument checks, lookup and entry of
// the handle, the operation, release of the handle on every path, the operation's status.
// A handle export never starts the SDK; global exports take GlobalExport instead.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <new>

#include "Modules/Base/HandleFactory.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// The pointers an export requires; any null one refuses the call.
using RequiredPointers = std::initializer_list<const volatile void*>;

namespace export_frame {

inline bool AnyNull(RequiredPointers required) {
    for (const volatile void* p : required) {
        if (p == nullptr) {
            return true;
        }
    }
    return false;
}

// Releases an entered handle when the call leaves its scope, however it leaves.
class HandleRelease {
  public:
    HandleRelease(CHandleFactory* pFactory, void* hHandle)
        : m_pFactory(pFactory), m_hHandle(hHandle) {}
    ~HandleRelease() { m_pFactory->UnlockHandleObj(m_hHandle); }
    HandleRelease(const HandleRelease&) = delete;
    HandleRelease& operator=(const HandleRelease&) = delete;

  private:
    CHandleFactory* m_pFactory;
    void* m_hHandle;
};

// No exception may leave a C entry point.
template <class Fn, class... A>
uint32_t Guarded(Fn& fn, A*... pArgs) {
    try {
        return static_cast<uint32_t>(fn(pArgs...));
    } catch (const std::bad_alloc&) {
        return ZT_E_NO_RESOURCE;
    } catch (...) {
        return ZT_E_UNKNOWN;
    }
}

}  // namespace export_frame

// Device or interface handle of class T: fn(T*) runs with the handle entered.
template <class T, class Fn>
uint32_t WithHandle(void* hHandle, RequiredPointers required, Fn fn) {
    if (hHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    if (export_frame::AnyNull(required)) {
        return ZT_E_INVALID_PARAM;
    }
    uint32_t nStatus = ZT_OK;
    CHandleFactory* pFactory = GetDeviceHandleFactory();
    T* pObject = pFactory->GetHandleObjAndLock<T>(hHandle, &nStatus);
    if (pObject == nullptr) {
        return nStatus;
    }
    export_frame::HandleRelease release(pFactory, hHandle);
    return export_frame::Guarded(fn, pObject);
}

template <class T, class Fn>
uint32_t WithHandle(void* hHandle, Fn fn) {
    return WithHandle<T>(hHandle, RequiredPointers{}, fn);
}

// As WithHandle, and a handle that names no device of class T may be a stream handle:
// fnStream(CStreamGrab*) then runs on the grabbing object it names.
template <class T, class Fn, class FnStream>
uint32_t WithHandleOrStream(void* hHandle, RequiredPointers required, Fn fn, FnStream fnStream) {
    if (hHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    if (export_frame::AnyNull(required)) {
        return ZT_E_INVALID_PARAM;
    }
    uint32_t nStatus = ZT_OK;
    CHandleFactory* pDevices = GetDeviceHandleFactory();
    if (T* pObject = pDevices->GetHandleObjAndLock<T>(hHandle, &nStatus)) {
        export_frame::HandleRelease release(pDevices, hHandle);
        return export_frame::Guarded(fn, pObject);
    }
    CHandleFactory* pStreams = GetStreamHandleFactory();
    void* pGrab = pStreams->LockHandleObj(hHandle, &nStatus);
    if (pGrab == nullptr) {
        return ZT_E_HANDLE;  // a device of another class is no stream either
    }
    export_frame::HandleRelease release(pStreams, hHandle);
    return export_frame::Guarded(fnStream, static_cast<CStreamGrab*>(pGrab));
}

// fn(T*, channel): a device handle of class T for its channel 0, or a stream handle whose
// owning device is of class T for the stream's channel. A value that is neither answers
// ZT_E_NOT_SUPPORTED, and nothing is released for it.
template <class T, class Fn>
uint32_t OnDeviceOrStreamOwner(void* hHandle, RequiredPointers required, Fn fn) {
    if (hHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    if (export_frame::AnyNull(required)) {
        return ZT_E_INVALID_PARAM;
    }
    bool bFound = false;
    const uint32_t nStatus = WithHandleOrStream<T>(
        hHandle, {},
        [&](T* pDevice) {
            bFound = true;
            return fn(pDevice, 0u);
        },
        [&](CStreamGrab* pGrab) {
            bFound = true;
            auto* pDevice = dynamic_cast<T*>(pGrab->GetDevice());
            return pDevice != nullptr ? fn(pDevice, pGrab->GetStreamIndex()) : ZT_E_NOT_SUPPORTED;
        });
    return bFound ? nStatus : ZT_E_NOT_SUPPORTED;
}

// Global exports: the argument checks come first and are returned without starting anything;
// then the SDK starts (once), and fn() does the work.
template <class Fn>
uint32_t GlobalExport(uint32_t nArgumentStatus, Fn fn) {
    if (nArgumentStatus != ZT_OK) {
        return nArgumentStatus;
    }
    const uint32_t nStart = GetSdkContext()->Init();
    if (nStart != ZT_OK) {
        return nStart;
    }
    return export_frame::Guarded(fn);
}

}  // namespace nsTessaro
