// The library's handle and what every entry does with it: the handle check and the guard
// that turns an exception into a status before it reaches the C boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

#include "Record.h"
#include "Settings.h"
#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

constexpr uint32_t kHandleMagic = 0x504D4C48;  // "PMLH"

// Owned by the caller between ZT_MP_CreateHandle and ZT_MP_DestroyHandle; any number of
// threads may use one handle at once (the settings are atomic or under their lock, the
// recording under its own). Destroying a handle that records finishes the file.
struct Handle {
    uint32_t nMagic = kHandleMagic;
    Settings settings;
    std::mutex recordLock;
    std::unique_ptr<Recorder> recorder;  // under recordLock
};

inline Handle* AsHandle(void* h) {
    Handle* p = static_cast<Handle*>(h);
    return p && p->nMagic == kHandleMagic ? p : nullptr;
}

// Work that allocates answers a status instead of letting an exception cross the C entry.
template <class Fn>
uint32_t Guarded(Fn&& fn) noexcept {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return ZT_E_NO_RESOURCE;
    } catch (...) {
        return ZT_E_UNKNOWN;
    }
}

}  // namespace pixmill
