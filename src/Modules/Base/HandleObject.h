// Root of every object behind a device or interface handle. The handle is the object's
// address; the registry creates the object, calls OnCreate, later OnDestroy, then deletes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Modules/Base/AddressQuarantine.h"

namespace nsTessaro {

class CHandleObject {
  public:
    CHandleObject() = default;
    CHandleObject(const CHandleObject&) = delete;
    CHandleObject& operator=(const CHandleObject&) = delete;

    virtual ~CHandleObject() = default;
    // Non-zero refuses the new object.
    virtual int32_t OnCreate() { return 0; }
    // Teardown before deletion: a device closes itself here, never in its destructor.
    virtual int32_t OnDestroy() = 0;
    // Once, when destruction starts and before it waits for the calls in flight: ends the
    // waits that would hold it up (a frame wait with a long or no time-out).
    virtual void OnDestroyBegin() {}

    // Freed memory is held back so that a stale handle cannot name a new object.
    static void* operator new(std::size_t nSize) { return QuarantineAlloc(nSize); }
    static void operator delete(void* pBlock, std::size_t nSize) { QuarantineFree(pBlock, nSize); }
};

}  // namespace nsTessaro
