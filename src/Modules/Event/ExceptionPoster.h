// The caller's device exception callback and its delivery: each exception is posted on a
// thread of its own (the poster returns at once), counted, and waited for by a cancel and by
// the owner's teardown. Locks: one mutex for the callback and its user value; a job never
// holds it while it calls the callback, so a callback may cancel or destroy its own owner.
#pragma once

#include <cstdint>
#include <mutex>

#include "Modules/Event/DeviceEventGrab.h"
#include "Modules/Event/PostedThreads.h"

namespace nsTessaro {

class CExceptionPoster {
  public:
    // Null cancels; once a cancel is back no exception of this poster runs any more (from
    // the callback itself the cancel does not wait for that callback).
    void Register(ExceptionCallBack pCallback, void* pUser);
    bool HasCallback();
    // Nothing without a callback; a thread that cannot be made drops the exception.
    void Post(uint32_t nCode);
    // Waits for the exceptions in delivery (the owner's teardown).
    void Drain() { m_threads.Drain(); }

  private:
    std::mutex m_mutex;
    ExceptionCallBack m_pCallback = nullptr;
    void* m_pUser = nullptr;
    CPostedThreads m_threads;  // last: drained before the rest goes
};

}  // namespace nsTessaro
