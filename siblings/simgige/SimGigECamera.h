// One running simulated camera and the registry that turns callers' handles into cameras.
#pragma once

#include "PortLock.h"

#include <Tessaro/ZtErrorCode.h>

#include <cstdint>
#include <mutex>
#include <string>

typedef struct _ArvGvFakeCamera ArvGvFakeCamera;
typedef struct _ArvFakeCamera ArvFakeCamera;

namespace simgige {

struct Camera {
    ArvGvFakeCamera* pGvCamera = nullptr;
    ArvFakeCamera* pInner = nullptr;
    ArvFakeCamera* pGenerator =
        nullptr;  // makes the plain frames (aravis's ramp), camera thread only
    PortLock lock;
    std::string strDescription;
};

// Runs fn(camera) under the registry's lock when handle is the live camera: ZT_E_HANDLE
// otherwise. Stop waits for running calls, so a camera never goes away under one.
template <typename Fn>
uint32_t WithCamera(void* handle, Fn&& fn);

std::mutex& RegistryMutex();
Camera* LiveCamera(void* handle);  // under RegistryMutex()

template <typename Fn>
uint32_t WithCamera(void* handle, Fn&& fn) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Camera* cam = LiveCamera(handle);
    if (cam == nullptr)
        return ZT_E_HANDLE;
    return fn(*cam);
}

// Makes the camera fill its frames (plain and compressed); before the first frame.
uint32_t InstallFrameFill(Camera& cam);

// The description to serve: descriptionPath, or the default beside the program. ZT_E_FILE
// when it cannot be read, ZT_E_INVALID_PARAM for a name that is neither ".xml" nor ".zip".
uint32_t ResolveDescription(const char* descriptionPath, std::string* path, bool* zipped,
                            uint32_t* size);

// The directory of the program or library holding this code, with a trailing slash.
std::string ModuleDirectory();

}  // namespace simgige
