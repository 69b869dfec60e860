// The camera's registers for callers that set the camera up behind the client's back.
#include "SimGigECamera.h"
#include "ZtSimGigECamera.h"

#include <arv.h>

namespace simgige {
namespace {

constexpr uint32_t kMinPeriodUs = 1000;  // as the description's frame period bounds
constexpr uint32_t kMaxPeriodUs = 1000000;

// The formats the camera's pattern generator fills (the description's entries).
constexpr uint32_t kFormats[] = {0x01080001u, 0x01100007u, 0x01080008u, 0x01080009u, 0x0108000Au,
                                 0x0108000Bu, 0x02180014u, 0x80180001u, 0x81080001u, 0x81100007u,
                                 0x81080008u, 0x81080009u, 0x8108000Au, 0x8108000Bu, 0x82180014u};

// A refused read leaves *value as it was, so callers must check the status before they use it.
uint32_t Read(Camera& cam, uint32_t address, uint32_t* value) {
    guint32 v = 0;
    if (!arv_fake_camera_read_register(cam.pInner, address, &v))
        return ZT_E_INVALID_PARAM;
    *value = v;
    return ZT_OK;
}

uint32_t Write(Camera& cam, uint32_t address, uint32_t value) {
    return arv_fake_camera_write_register(cam.pInner, address, value) ? ZT_OK : ZT_E_INVALID_PARAM;
}

// Registers are 32 bits wide, so only multiples of 4 are taken: 0x0104 passes, 0x0106 does not.
bool Addressable(uint32_t address) {
    return address % 4 == 0 && address < ARV_FAKE_CAMERA_MEMORY_SIZE;
}

}  // namespace
}  // namespace simgige

using namespace simgige;

// The arguments are checked before the registry's lock is taken, so a bad address is reported as
// such even for a handle that is no longer live.
extern "C" uint32_t ZTSIM_ReadGigERegister(void* handle, uint32_t address, uint32_t* value) {
    if (value == nullptr || !Addressable(address))
        return ZT_E_INVALID_PARAM;
    return WithCamera(handle, [&](Camera& cam) { return Read(cam, address, value); });
}

extern "C" uint32_t ZTSIM_WriteGigERegister(void* handle, uint32_t address, uint32_t value) {
    if (!Addressable(address))
        return ZT_E_INVALID_PARAM;
    return WithCamera(handle, [&](Camera& cam) { return Write(cam, address, value); });
}

extern "C" uint32_t ZTSIM_SetGigEImageSize(void* handle, uint32_t width, uint32_t height) {
    // The four reads and both writes run in one WithCamera call, so no other call through the
    // registry comes between them. The camera's own thread does not take that lock and can see the
    // new width with the old height.
    return WithCamera(handle, [&](Camera& cam) -> uint32_t {
        uint32_t sw = 0, sh = 0, ox = 0, oy = 0;
        if (Read(cam, ZTSIM_GEV_REG_SENSOR_WIDTH, &sw) != ZT_OK ||
            Read(cam, ZTSIM_GEV_REG_SENSOR_HEIGHT, &sh) != ZT_OK ||
            Read(cam, ZTSIM_GEV_REG_OFFSET_X, &ox) != ZT_OK ||
            Read(cam, ZTSIM_GEV_REG_OFFSET_Y, &oy) != ZT_OK)
            return ZT_E_NO_RESOURCE;
        // The sums are made in 64 bits so that a huge width cannot wrap to a small one. With a
        // sensor width of 1920 and an offset of 100, a width of 1820 is accepted and 1821 refused.
        if (width == 0 || height == 0 || uint64_t(width) + ox > sw || uint64_t(height) + oy > sh)
            return ZT_E_INVALID_PARAM;
        uint32_t st = Write(cam, ZTSIM_GEV_REG_WIDTH, width);
        return st == ZT_OK ? Write(cam, ZTSIM_GEV_REG_HEIGHT, height) : st;
    });
}

extern "C" uint32_t ZTSIM_GetGigEImageSize(void* handle, uint32_t* width, uint32_t* height) {
    if (width == nullptr || height == nullptr)
        return ZT_E_INVALID_PARAM;
    // Both values are read under one hold of the lock, so a concurrent ZTSIM_SetGigEImageSize
    // cannot leave the caller with a width and height from different settings.
    return WithCamera(handle, [&](Camera& cam) -> uint32_t {
        uint32_t st = Read(cam, ZTSIM_GEV_REG_WIDTH, width);
        return st == ZT_OK ? Read(cam, ZTSIM_GEV_REG_HEIGHT, height) : st;
    });
}

extern "C" uint32_t ZTSIM_SetGigEFramePeriod(void* handle, uint32_t periodUs) {
    // Both bounds are allowed: 1000 us is 1000 frames a second, 1000000 us is one.
    if (periodUs < kMinPeriodUs || periodUs > kMaxPeriodUs)
        return ZT_E_INVALID_PARAM;
    return WithCamera(
        handle, [&](Camera& cam) { return Write(cam, ZTSIM_GEV_REG_FRAME_PERIOD_US, periodUs); });
}

extern "C" uint32_t ZTSIM_SetGigEPixelFormat(void* handle, uint32_t pixelFormat) {
    bool known = false;
    // The whole 32-bit code must match an entry. A new format needs its entry here as well as
    // support in the frame fill, which picks the encoder or the ramp from the same code.
    for (uint32_t f : kFormats)
        known = known || f == pixelFormat;
    if (!known)
        return ZT_E_INVALID_PARAM;
    return WithCamera(
        handle, [&](Camera& cam) { return Write(cam, ZTSIM_GEV_REG_PIXEL_FORMAT, pixelFormat); });
}

extern "C" uint32_t ZTSIM_GetGigEPayloadSize(void* handle, uint32_t* payloadSize) {
    if (payloadSize == nullptr)
        return ZT_E_INVALID_PARAM;
    return WithCamera(handle, [&](Camera& cam) -> uint32_t {
        *payloadSize = uint32_t(arv_fake_camera_get_payload(cam.pInner));
        return ZT_OK;
    });
}
