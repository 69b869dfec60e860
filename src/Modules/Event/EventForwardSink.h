// Where a device's event object hands every received event besides the caller's callbacks
// (a debug tool's forwarder). The sink's own records keep the inner callback registered.
#pragma once

#include "Tessaro/ZtFrameInfo.h"

namespace nsTessaro {

class IEventForwardSink {
  public:
    // On the event delivery thread, before the caller's callback runs.
    virtual void Push(const ZT_TS_EVENT_INFO& stInfo) = 0;
    virtual bool HasRecords() = 0;

  protected:
    ~IEventForwardSink() = default;
};

}  // namespace nsTessaro
