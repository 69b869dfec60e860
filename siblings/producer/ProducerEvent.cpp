// Event entries: new buffers of a data stream, remote device events of a camera, and the
// interface events (the library's type 1002, also offered as EVENT_MODULE).
#include "ProducerModules.h"

#include <chrono>

namespace ztprod {

namespace {

// Registers, kills and waits for events of three sources, each with its own wait. GCRegisterEvent
// ties an EventObject to a stream, a camera or an interface, and EventGetData picks its wait by
// which of ev->stream and ev->cam is set. Stream waits use the stream's mutex and output queue,
// camera waits poll the camera in short slices, and interface waits use the event's own queue.
// KillEvent must reach all three, so a killed event ends its waits with GC_ERR_ABORT.
constexpr EVENT_TYPE kInterfaceEvent = 1002;
constexpr size_t kNewBufferSize = sizeof(BUFFER_HANDLE) + sizeof(void*);
constexpr size_t kRemoteEventSize = 96;
constexpr size_t kInterfaceEventSize = 16;

using Clock = std::chrono::steady_clock;

// Waits up to the deadline (none for an infinite time-out); false when it passed.
template <class Lock, class Pred>
bool WaitUntil(std::condition_variable& cv, Lock& l, bool infinite, Clock::time_point deadline,
               Pred pred) {
    // An infinite wait takes the plain form, because waiting until time_point::max can overflow
    // inside the library.
    if (infinite) {
        cv.wait(l, pred);
        return true;
    }
    // At the deadline the predicate is tested once more, so data that is ready then still counts
    // as success.
    return cv.wait_until(l, deadline, pred);
}

// The 96-byte remote device event record: u16 id, u16 0, u32 frame id low, u32 frame id
// high, u32 time stamp high, u32 time stamp low (little-endian), then the event's bytes.
void RemoteRecord(const simcam::Event& e, uint8_t* out) {
    // Clearing first pads short data with zeros. The header takes 4 + 16 = 20 bytes, which leaves
    // 76 for the event's bytes; longer data is cut there.
    std::memset(out, 0, kRemoteEventSize);
    std::memcpy(out, &e.id, 2);
    const uint32_t words[4] = {
        static_cast<uint32_t>(e.frameId), static_cast<uint32_t>(e.frameId >> 32),
        static_cast<uint32_t>(e.timestampNs >> 32), static_cast<uint32_t>(e.timestampNs)};
    std::memcpy(out + 4, words, sizeof words);
    if (!e.data.empty())  // an event without data (the serial port's) has no bytes to copy
        std::memcpy(out + 20, e.data.data(),
                    std::min<size_t>(e.data.size(), kRemoteEventSize - 20));
}

}  // namespace

// Withdraws the handle first, so that later EventGetData calls no longer find the event, then
// wakes the waits already running. The caller must not hold the event's or the stream's mutex,
// since both are taken here.
void KillEvent(const std::shared_ptr<EventObject>& ev) {
    UnregisterHandle(ev.get());
    // The flag is set before each mutex is briefly taken and released. A waiter has then either
    // seen the flag or is already asleep when the notify comes; without the lock it could miss the
    // wake-up between its test and its sleep.
    ev->killed = true;
    { std::lock_guard<std::mutex> l(ev->m); }
    ev->cv.notify_all();
    // Waits for new buffers sleep on the stream's condition variable, not the event's. A camera
    // wait needs no notify, as it tests the flag between slices.
    if (ev->stream) {
        { std::lock_guard<std::mutex> l(ev->stream->m); }
        ev->stream->cv.notify_all();
    }
}

}  // namespace ztprod

using namespace ztprod;

ZTP_EXPORT GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID,
                                    EVENT_HANDLE* phEvent) {
    ZTP_ENTER("GCRegisterEvent");
    StateGuard g(StateLock());
    std::shared_ptr<Object> src = FindHandle(hEventSrc);
    // Events and buffers have handles too but are not event sources.
    if (!src || src->kind == Kind::Event || src->kind == Kind::Buffer)
        return GC_ERR_INVALID_HANDLE;
    if (phEvent == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    auto ev = std::make_shared<EventObject>();
    ev->type = iEventID;
    if (src->kind == Kind::Stream && iEventID == EVENT_NEW_BUFFER) {
        auto ds = std::static_pointer_cast<StreamModule>(src);
        std::lock_guard<std::mutex> l(ds->m);
        if (ds->newBufferEvent)
            return GC_ERR_RESOURCE_IN_USE;
        // Stream and event refer to each other from here on, and ev->stream is what sends
        // EventGetData down the buffer route.
        ev->stream = ds;
        ds->newBufferEvent = ev;
    } else if (src->kind == Kind::Device && iEventID == EVENT_REMOTE_DEVICE) {
        auto dev = std::static_pointer_cast<DeviceModule>(src);
        if (dev->event)
            return GC_ERR_RESOURCE_IN_USE;
        ev->cam = dev->entry->cam;
        // Only what the camera sends from now on.
        simcam::Event old;
        // A zero wait empties the queue without blocking; the first status other than ZT_OK ends
        // the loop.
        while (ev->cam->popEvent(old, 0) == ZT_OK) {
        }
        dev->event = ev;
    } else if (src->kind == Kind::Interface &&
               (iEventID == kInterfaceEvent || iEventID == EVENT_MODULE)) {
        auto ifm = std::static_pointer_cast<InterfaceModule>(src);
        if (ifm->event)
            return GC_ERR_RESOURCE_IN_USE;
        ifm->event = ev;
        // The interface entry shares the event, so closing or unregistering has to clear both
        // places.
        ifm->entry->event = ev;
    } else {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    // The handle is published only after the event is attached, so a refused registration leaves
    // none behind.
    RegisterHandle(ev);
    *phEvent = ev.get();
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
    ZTP_ENTER("GCUnregisterEvent");
    StateGuard g(StateLock());
    std::shared_ptr<Object> src = FindHandle(hEventSrc);
    if (!src || src->kind == Kind::Event || src->kind == Kind::Buffer)
        return GC_ERR_INVALID_HANDLE;
    std::shared_ptr<EventObject> ev;
    if (src->kind == Kind::Stream && iEventID == EVENT_NEW_BUFFER) {
        auto ds = std::static_pointer_cast<StreamModule>(src);
        std::lock_guard<std::mutex> l(ds->m);
        // The swap empties the slot under the stream's mutex, and that lock ends with this block.
        // KillEvent takes the same mutex, so calling it in here would deadlock.
        ev.swap(ds->newBufferEvent);
    } else if (src->kind == Kind::Device && iEventID == EVENT_REMOTE_DEVICE) {
        ev.swap(static_cast<DeviceModule&>(*src).event);
    } else if (src->kind == Kind::Interface &&
               (iEventID == kInterfaceEvent || iEventID == EVENT_MODULE)) {
        auto& ifm = static_cast<InterfaceModule&>(*src);
        // The type must match the registration: an event registered as 1002 is not removed by
        // EVENT_MODULE, and the call answers GC_ERR_NOT_AVAILABLE.
        if (ifm.event && ifm.event->type == iEventID) {
            ev.swap(ifm.event);
            ifm.entry->event.reset();
        }
    } else {
        return GC_ERR_NOT_IMPLEMENTED;
    }
    if (!ev)
        return GC_ERR_NOT_AVAILABLE;
    KillEvent(ev);
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                 uint64_t iTimeout) {
    ZTP_ENTER("EventGetData");
    // The wait below runs without StateLock; otherwise GCUnregisterEvent could not get in to end
    // it.
    auto ev = Find<EventObject>(hEvent, Kind::Event);
    if (!ev)
        return GC_ERR_INVALID_HANDLE;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    const size_t need = ev->stream ? kNewBufferSize
                        : ev->cam  ? kRemoteEventSize
                                   : kInterfaceEventSize;
    // A null buffer only asks for the record size and takes nothing from a queue.
    if (pBuffer == nullptr) {
        *piSize = need;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < need) {
        *piSize = need;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    const bool infinite = iTimeout == GENTL_INFINITE;
    // The cap of 2^40 ms, about 34 years, keeps the sum within a 64-bit nanosecond clock.
    const Clock::time_point deadline =
        infinite
            ? Clock::time_point::max()
            : Clock::now() + std::chrono::milliseconds(std::min<uint64_t>(iTimeout, 1ull << 40));

    if (ev->stream) {
        StreamModule& ds = *ev->stream;
        std::unique_lock<std::mutex> l(ds.m);
        CountedWait counted(Wait::EventGetData);
        const bool ready = WaitUntil(ds.cv, l, infinite, deadline,
                                     [&] { return ev->killed || ds.killed || !ds.output.empty(); });
        // A kill wins over buffers still queued.
        if (ev->killed || ds.killed)
            return GC_ERR_ABORT;
        if (!ready)
            return GC_ERR_TIMEOUT;
        BufferEntry* b = ds.output.front();
        ds.output.pop_front();
        b->state = BufferState::Delivered;
        void* rec[2] = {b, b->priv};
        std::memcpy(pBuffer, rec, sizeof rec);
        *piSize = kNewBufferSize;
        return GC_ERR_SUCCESS;
    }
    if (ev->cam) {
        // The camera's own queue, in slices so that a kill ends the wait.
        CountedWait counted(Wait::EventGetData);
        for (;;) {
            if (ev->killed)
                return GC_ERR_ABORT;
            const Clock::time_point now = Clock::now();
            if (!infinite && now >= deadline)
                return GC_ERR_TIMEOUT;
            uint32_t slice = 50;
            // The added 1 makes up for the rounding down: with 20.4 ms left the slice is 21, with
            // 200 ms it is 50. Without it, the last fraction of a millisecond would be spent
            // spinning on zero waits.
            if (!infinite)
                slice = static_cast<uint32_t>(std::min<int64_t>(
                    50,
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() +
                        1));
            simcam::Event e;
            const uint32_t st = ev->cam->popEvent(e, slice);
            if (st == ZT_OK) {
                // An event that arrives while the registration is being killed is dropped.
                if (ev->killed)
                    return GC_ERR_ABORT;
                RemoteRecord(e, static_cast<uint8_t*>(pBuffer));
                *piSize = kRemoteEventSize;
                return GC_ERR_SUCCESS;
            }
            if (st != ZT_E_NO_DATA)
                return FromStatus(st);
        }
    }
    std::unique_lock<std::mutex> l(ev->m);
    CountedWait counted(Wait::EventGetData);
    const bool ready =
        WaitUntil(ev->cv, l, infinite, deadline, [&] { return ev->killed || !ev->queue.empty(); });
    if (ev->killed)
        return GC_ERR_ABORT;
    if (!ready)
        return GC_ERR_TIMEOUT;
    // A fixed 16 bytes are copied, so each queued record has to hold that many.
    std::memcpy(pBuffer, ev->queue.front().data(), kInterfaceEventSize);
    ev->queue.pop_front();
    *piSize = kInterfaceEventSize;
    return GC_ERR_SUCCESS;
}
