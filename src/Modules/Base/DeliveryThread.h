// Threads of the library that run callers' callbacks (frame delivery, stream exceptions,
// events) mark themselves for their whole life. A destroy made from such a thread must not
// wait for the calls in flight on its handle: one of them may be waiting for this very thread.
#pragma once

namespace nsTessaro {

class CDeliveryThreadScope {
  public:
    CDeliveryThreadScope();
    ~CDeliveryThreadScope();
    CDeliveryThreadScope(const CDeliveryThreadScope&) = delete;
    CDeliveryThreadScope& operator=(const CDeliveryThreadScope&) = delete;
};

// The calling thread is inside a CDeliveryThreadScope.
bool IsDeliveryThread();

}  // namespace nsTessaro
