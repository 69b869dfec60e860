// Start and stop of the simulated camera: the port's lock, aravis's fake camera with our
// description, and the first URL naming that description.
#include "SimGigECamera.h"
#include "ZtSimGigECamera.h"

#include <arv.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace simgige {

namespace {

constexpr uint32_t kLockWaitMs = 60000;
constexpr uint32_t kFirstUrl = 0x0200;
constexpr uint32_t kUrlSize = 512;
constexpr const char* kDefaultSerial = "SIMGEV01";

Camera* g_pCamera = nullptr;  // under RegistryMutex()
bool g_bStarting = false;     // under RegistryMutex(): a start waits for the port

bool ValidSerial(const char* serial) {
    size_t n = std::strlen(serial);
    if (n == 0 || n > ZTSIM_GEV_SERIAL_MAX)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (serial[i] < 0x21 || serial[i] > 0x7E)
            return false;
    return true;
}

// aravis names every description it serves "arv-fake-camera.xml" (a zip too): the URL must
// carry our file's name, whose extension tells readers whether to unzip.
uint32_t NameDescriptionInUrl(ArvFakeCamera* cam, const std::string& path, uint32_t size) {
    char url[kUrlSize + 1] = {};
    if (!arv_fake_camera_read_memory(cam, kFirstUrl, kUrlSize, url))
        return ZT_E_NO_RESOURCE;
    const char* first = std::strchr(url, ';');
    const char* second = first ? std::strchr(first + 1, ';') : nullptr;
    if (first == nullptr || second == nullptr)
        return ZT_E_NO_RESOURCE;
    unsigned long address = std::strtoul(first + 1, nullptr, 16);
    unsigned long length = std::strtoul(second + 1, nullptr, 16);
    // A description aravis could not take in shows as a zero length.
    if (length != size)
        return ZT_E_FILE;
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char text[kUrlSize] = {};
    int n = std::snprintf(text, sizeof text, "Local:%s;%lx;%lx", name.c_str(), address, length);
    if (n <= 0 || size_t(n) >= sizeof text || name.find(';') != std::string::npos)
        return ZT_E_INVALID_PARAM;
    return arv_fake_camera_write_memory(cam, kFirstUrl, kUrlSize, text) ? ZT_OK : ZT_E_NO_RESOURCE;
}

// The camera's power-on trigger source (0) is a line the description does not offer: start
// with the one source it does, so that every feature reads a listed value.
uint32_t ApplyDescriptionDefaults(ArvFakeCamera* cam) {
    return arv_fake_camera_write_register(cam, ZTSIM_GEV_REG_TRIGGER_SOURCE, 1) ? ZT_OK
                                                                                : ZT_E_NO_RESOURCE;
}

void Destroy(Camera* cam) {
    if (cam->pGvCamera)
        g_object_unref(cam->pGvCamera);  // its thread ends before the generator goes
    if (cam->pGenerator)
        g_object_unref(cam->pGenerator);
    delete cam;  // the lock goes with it, after the port is closed
}

}  // namespace

std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}

Camera* LiveCamera(void* handle) {
    return handle != nullptr && handle == g_pCamera ? g_pCamera : nullptr;
}

}  // namespace simgige

using namespace simgige;

extern "C" uint32_t ZTSIM_StartGigECamera(const char* serial, const char* descriptionPath,
                                          void** handle) {
    return ZTSIM_StartGigECameraEx(serial, descriptionPath, kLockWaitMs, handle);
}

extern "C" uint32_t ZTSIM_StartGigECameraEx(const char* serial, const char* descriptionPath,
                                            uint32_t lockWaitMs, void** handle) {
    if (handle == nullptr)
        return ZT_E_INVALID_PARAM;
    *handle = nullptr;
    if (serial == nullptr)
        serial = kDefaultSerial;
    if (!ValidSerial(serial))
        return ZT_E_INVALID_PARAM;
    auto cam = std::make_unique<Camera>();
    bool zipped = false;
    uint32_t size = 0;
    uint32_t st = ResolveDescription(descriptionPath, &cam->strDescription, &zipped, &size);
    if (st != ZT_OK)
        return st;
    {
        std::lock_guard<std::mutex> guard(RegistryMutex());
        if (g_pCamera != nullptr || g_bStarting)
            return ZT_E_BAD_STATE;  // one port, one camera
        g_bStarting = true;
    }
    st = cam->lock.Acquire(lockWaitMs);
    if (st == ZT_OK) {
        cam->pGvCamera = arv_gv_fake_camera_new_full("lo", serial, cam->strDescription.c_str());
        if (cam->pGvCamera == nullptr || !arv_gv_fake_camera_is_running(cam->pGvCamera))
            st = ZT_E_NO_RESOURCE;
    }
    if (st == ZT_OK) {
        cam->pInner = arv_gv_fake_camera_get_fake_camera(cam->pGvCamera);
        st = cam->pInner ? NameDescriptionInUrl(cam->pInner, cam->strDescription, size)
                         : ZT_E_NO_RESOURCE;
        if (st == ZT_OK)
            st = ApplyDescriptionDefaults(cam->pInner);
        if (st == ZT_OK)
            st = InstallFrameFill(*cam);
    }
    std::lock_guard<std::mutex> guard(RegistryMutex());
    g_bStarting = false;
    if (st != ZT_OK) {
        Destroy(cam.release());
        return st;
    }
    g_pCamera = cam.release();
    *handle = g_pCamera;
    return ZT_OK;
}

extern "C" uint32_t ZTSIM_StopGigECamera(void* handle) {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    Camera* cam = LiveCamera(handle);
    if (cam == nullptr)
        return ZT_E_HANDLE;
    g_pCamera = nullptr;
    Destroy(cam);
    return ZT_OK;
}

extern "C" uint32_t ZTSIM_GetGigEDescriptionPath(void* handle, char* buffer, uint32_t size,
                                                 uint32_t* length) {
    if (length == nullptr)
        return ZT_E_INVALID_PARAM;
    return WithCamera(handle, [&](Camera& cam) -> uint32_t {
        const std::string& p = cam.strDescription;
        *length = uint32_t(p.size() + 1);
        if (buffer == nullptr || size < p.size() + 1)
            return ZT_E_BUFFER_TOO_SMALL;
        std::memcpy(buffer, p.c_str(), p.size() + 1);
        return ZT_OK;
    });
}
