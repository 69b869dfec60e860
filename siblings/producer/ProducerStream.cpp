// Data stream entries: buffers, queues, acquisition and buffer information. A worker thread
// per acquiring stream takes frames from the simulated camera into queued buffers.
#include "ProducerIdentity.h"
#include "ProducerModules.h"

#include "ZtProducerSim.h"

#include <chrono>
#include <cstdlib>

namespace ztprod {

namespace {

using namespace std::chrono_literals;

// Used for the memory allocated here and also reported as STREAM_INFO_BUF_ALIGNMENT.
constexpr size_t kBufferAlignment = 64;
constexpr size_t kMaxChunks = 16;
constexpr int32_t kFlushOutputToInput = 1001;  // the library's custom flush operation

// PFNC codes as CoaXPress pixel format codes; others unchanged.
uint32_t ToCxpPixelFormat(uint32_t pfnc) {
    static const uint32_t kTable[][2] = {
        {0x01080001, 0x0101}, {0x01100003, 0x0102}, {0x01100005, 0x0103}, {0x01100007, 0x0106},
        {0x01080008, 0x0311}, {0x0110000C, 0x0312}, {0x01100010, 0x0313}, {0x01080009, 0x0321},
        {0x0110000D, 0x0322}, {0x01100011, 0x0323}, {0x0108000A, 0x0331}, {0x0110000E, 0x0332},
        {0x01100012, 0x0333}, {0x0108000B, 0x0341}, {0x0110000F, 0x0342}, {0x01100013, 0x0343},
        {0x02180014, 0x0401}, {0x02180015, 0x8401}, {0x02100032, 0x0621},
    };
    for (const auto& row : kTable)
        if (row[0] == pfnc)
            return row[1];
    return pfnc;
}

// The frame as the stack of `subImages` images of equal height it is scripted to be.
void SetSubImages(BufferEntry& b, uint32_t subImages) {
    const bool stacked = subImages >= 2 && b.height >= subImages;
    b.subImages = stacked ? subImages : 0;
    b.subImageHeight = stacked ? b.height / subImages : 0;
}

// Takes one scripted drop, if any is left.
bool TakeDrop(std::atomic<uint32_t>& drops) {
    uint32_t n = drops.load();
    while (n > 0 && !drops.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}

// A frame of the camera's current sizes without pixels: the buffer keeps what it held.
simcam::Frame EmptyFrame(simcam::Camera& cam, uint64_t frameId) {
    simcam::Frame f;
    // Zero is the starting value, so a size the camera does not supply does not leave random
    // numbers in the frame.
    int64_t width = 0, height = 0, pixel = 0;
    cam.getInt("Width", &width);
    cam.getInt("Height", &height);
    cam.getInt("PixelFormat", &pixel);
    f.width = static_cast<uint32_t>(width);
    f.height = static_cast<uint32_t>(height);
    f.pixelFormat = static_cast<uint32_t>(pixel);
    // Bits 16 to 23 of the pixel format hold the bits per pixel: 0x01080001 gives 8, so 640 x 480
    // takes 307200 bytes, and 0x01100003 gives 16 and twice as much. The product is formed in 64
    // bits so that it does not overflow before the division by 8.
    f.imageSize =
        static_cast<uint32_t>(uint64_t{f.width} * f.height * ((f.pixelFormat >> 16) & 0xFF) / 8);
    f.payloadSize = f.imageSize;
    f.frameId = frameId;
    f.timestampNs =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return f;
}

// Copies a frame and its description into a buffer, with the stream lock held by the worker.
// Without content nothing is copied, but the sizes are set as if the image had arrived. When the
// frame is larger than the buffer, the rest is cut: 1500 bytes into a 1000 byte buffer give
// sizeFilled 1000, with larger and incomplete both set.
void Fill(BufferEntry& b, const simcam::Frame& f, bool withContent) {
    // The smaller of the two sizes bounds the copy, so it neither reads past the frame nor writes
    // past the buffer.
    const size_t n = std::min<size_t>(withContent ? f.data.size() : f.imageSize, b.size);
    if (withContent)
        std::memcpy(b.base, f.data.data(), n);
    b.filled = true;
    b.newData = true;
    b.sizeFilled = n;
    b.dataSize = withContent ? f.data.size() : f.imageSize;
    b.larger = b.dataSize > b.size;
    // Two separate causes make a frame incomplete: the camera cut it short, or the buffer was too
    // small.
    b.incomplete = f.truncated || b.larger;
    b.imageSize = f.imageSize;
    b.frameId = f.frameId;
    b.timestampNs = f.timestampNs;
    b.width = f.width;
    b.height = f.height;
    b.offsetX = f.offsetX;
    b.offsetY = f.offsetY;
    b.pixelFormat = f.pixelFormat;
    // Bytes per line, used to count the whole lines that arrived. With 10 lines in 1000 bytes a
    // line has 100, so 550 filled bytes make 5 lines. Chunk bytes behind the image do not count,
    // and a height of 0 gives 0 without dividing.
    const size_t line = f.height != 0 ? f.imageSize / f.height : 0;
    b.deliveredHeight =
        line != 0 ? std::min<size_t>(f.height, std::min<size_t>(n, f.imageSize) / line) : 0;
    b.hasChunks = f.hasChunks;
    b.chunks.clear();
    // Only chunks that lie entirely within the filled bytes are listed, so no listed offset points
    // past the data. The sum is formed in size_t to keep it from wrapping at 32 bits.
    for (const simcam::ChunkInfo& c : f.chunks)
        if (static_cast<size_t>(c.offset) + c.length <= n)
            b.chunks.push_back(SINGLE_CHUNK_DATA{c.id, static_cast<ptrdiff_t>(c.offset), c.length});
}

// Thread body of one acquisition run. It holds the stream lock except while it grabs a frame,
// waits or runs the exception callback, so other entries can work on the queues meanwhile. For
// that reason the stop flag and the input queue are tested again after such gaps. The stream
// pointer is plain: StopWorker must join this thread before the module goes away.
void Worker(StreamModule* ds) {
    std::shared_ptr<simcam::Camera> cam = ds->entry->cam;
    bool lost = false;
    uint64_t emptyFrames = 0;
    simcam::Frame empty;
    std::unique_lock<std::mutex> l(ds->m);
    while (!ds->stopRequested) {
        // No frame is taken from the camera while no buffer is queued. DSQueueBuffer and
        // DSFlushQueue wake this wait through cv.
        if (ds->input.empty()) {
            ds->cv.wait_for(l, 100ms);
            continue;
        }
        const bool withContent = ds->entry->noContent.load() == 0;
        // Grabbing can block, and the entries that queue, flush or stop need this lock.
        l.unlock();
        simcam::Frame f;
        uint32_t st = ZT_OK;
        if (withContent) {
            st = cam->grabFrame(f, 100);
        } else {
            // The sizes are read once per run and reused for later frames without content. The
            // frame number counts up from 1, separately from the camera's own numbers.
            if (emptyFrames == 0)
                empty = EmptyFrame(*cam, 1);  // the sizes of the first frame
            empty.frameId = ++emptyFrames;
            f = empty;
        }
        l.lock();
        // A stop during the grab throws the frame away without counting it as delivered or lost.
        if (ds->stopRequested)
            break;
        // The grab ended without a frame, which is no error. The loop simply tests for a stop and
        // tries again.
        if (st == ZT_E_NO_DATA)
            continue;
        if (st == ZT_E_BAD_STATE) {  // the camera does not acquire (yet)
            ds->cv.wait_for(l, 10ms);
            continue;
        }
        if (st != ZT_OK) {
            // One report per loss: the flag stays set through the retries below and is cleared by
            // the next frame that arrives, so a later loss is reported again.
            if (!lost) {
                lost = true;
                // The callback may call stream entries that take this lock, so it must not be held
                // here.
                l.unlock();
                RaiseStreamException(*ds, ZTSIM_STREAM_EXCEPTION_DEVICE_LOST, 0);
                l.lock();
            }
            ds->cv.wait_for(l, 50ms);
            continue;
        }
        lost = false;
        // A scripted drop uses up the frame before it touches a buffer. The queue stays as it is
        // and only the lost count grows.
        if (TakeDrop(ds->entry->dropFrames)) {
            ++ds->lostFrames;
            continue;
        }
        // The wait gives up the stream lock, so buffers can be queued or flushed meanwhile. Its
        // predicate ignores those wake-ups, and only a stop ends the delay early.
        if (const uint32_t delay = ds->entry->frameDelayMs.load()) {
            CountedWait counted(Wait::FrameDelay);
            ds->cv.wait_for(l, std::chrono::milliseconds(delay), [&] { return ds->stopRequested; });
            if (ds->stopRequested)
                break;
        }
        if (ds->input.empty()) {  // flushed meanwhile
            // The frame had no buffer to go to, so it counts both as lost and as an underrun. A
            // scripted drop counts only as lost.
            ++ds->lostFrames;
            ++ds->underrun;
            continue;
        }
        BufferEntry* b = ds->input.front();
        ds->input.pop_front();
        Fill(*b, f, withContent);
        SetSubImages(*b, ds->entry->subImages.load());
        if (b->incomplete) {
            // Reported before the buffer is handed out, so a consumer that got the buffer
            // has already been told.
            l.unlock();
            RaiseStreamException(*ds, ZTSIM_STREAM_EXCEPTION_INCOMPLETE_FRAME, f.frameId);
            l.lock();
        }
        // State and queue change together under the lock: a buffer marked Output belongs in the
        // output queue, which is what the revoke and queue entries rely on.
        b->state = BufferState::Output;
        ds->output.push_back(b);
        // This total runs on across acquisitions, while deliveredThisRun starts at 0 with each run
        // and is compared with the requested number.
        ++ds->delivered;
        ++ds->deliveredThisRun;
        ds->receivedBytes += b->sizeFilled;
        // With 3 frames requested the run ends after the third delivery. Lost frames do not count
        // towards it, so they are made up by later ones.
        const bool done = ds->toAcquire != GENTL_INFINITE && ds->deliveredThisRun >= ds->toAcquire;
        ds->cv.notify_all();
        if (done)
            break;
    }
    // Every way out of the loop arrives here with the lock held. acquiring stays true, so a run
    // that reached its count must still be stopped with DSStopAcquisition before a new one can
    // start.
    ds->running = false;
    ds->cv.notify_all();
}

// The stream and one of its buffers, both still valid; the stream lock is not held.
GC_ERROR FindStreamBuffer(DS_HANDLE hDS, BUFFER_HANDLE hBuf, std::shared_ptr<StreamModule>* ds,
                          std::shared_ptr<BufferEntry>* buf) {
    *ds = Find<StreamModule>(hDS, Kind::Stream);
    if (!*ds)
        return GC_ERR_INVALID_HANDLE;
    *buf = Find<BufferEntry>(hBuf, Kind::Buffer);
    // A valid buffer handle of another stream is refused as well.
    if (!*buf || (*buf)->owner != ds->get())
        return GC_ERR_INVALID_HANDLE;
    return GC_ERR_SUCCESS;
}

// Needs the stream lock. It compares addresses only and does not read through b.
bool StillAnnounced(StreamModule& ds, const BufferEntry* b) {
    for (const auto& x : ds.buffers)
        if (x.get() == b)
            return true;
    return false;
}

// Adds a buffer to the stream for both announce entries. On failure the memory remains the
// caller's, which is why DSAllocAndAnnounceBuffer frees it then.
GC_ERROR Announce(StreamModule& ds, uint8_t* base, size_t size, void* priv, bool allocated,
                  BUFFER_HANDLE* phBuffer) {
    auto b = std::make_shared<BufferEntry>();
    b->owner = &ds;
    b->base = base;
    b->size = size;
    b->priv = priv;
    b->allocated = allocated;
    {
        std::lock_guard<std::mutex> l(ds.m);
        // The stream may have been closed after the caller looked it up. CloseStream sets this
        // flag under the same lock.
        if (ds.killed)
            return GC_ERR_INVALID_HANDLE;
        // One memory block can be announced only once per stream, judged by its start address.
        for (const auto& x : ds.buffers)
            if (x->base == base)
                return GC_ERR_RESOURCE_IN_USE;
        ds.buffers.push_back(b);
    }
    RegisterHandle(b);
    *phBuffer = b.get();
    return GC_ERR_SUCCESS;
}

}  // namespace

// Frees only memory that DSAllocAndAnnounceBuffer obtained. Announced user memory stays with its
// owner, and revoked buffers are no longer in the list.
StreamModule::~StreamModule() {
    for (const auto& b : buffers)
        if (b->allocated)
            std::free(b->base);
}

// Ends a run and returns the stream to idle. The caller holds the control lock but must not hold
// the stream lock, since the worker needs it to finish and the join would then never return.
// Without a worker it only resets the flags.
void StopWorker(StreamModule& ds) {
    {
        std::lock_guard<std::mutex> l(ds.m);
        // Set under the lock so that the worker cannot miss it between testing the flag and
        // starting to wait.
        ds.stopRequested = true;
    }
    ds.cv.notify_all();
    if (ds.worker.joinable())
        ds.worker.join();
    std::lock_guard<std::mutex> l(ds.m);
    ds.running = false;
    ds.acquiring = false;
    ds.stopRequested = false;
}

// Runs the user callback with callbackLock held, which lets DSRegisterExceptionCallback and
// CloseStream wait for it to finish. The callback must therefore not register or clear a callback
// on the same stream, as the lock is not recursive.
void RaiseStreamException(StreamModule& ds, uint32_t code, uint64_t frameId) {
    std::lock_guard<std::mutex> l(ds.callbackLock);
    if (ds.callback == nullptr)
        return;
    // The record lives on this stack frame, so a callback that wants the data later must copy it.
    ZTSIM_STREAM_EXCEPTION rec{code, 0, frameId};
    ds.callback(reinterpret_cast<uint32_t*>(&rec), ds.callbackUser);
}

// Takes a stream down step by step: its handle goes first so that new calls cannot find it, then
// the worker, the buffer handles, the event and the callback. Without a stream it returns at once,
// so a second call does no harm. DSClose calls it with the state lock already held, so that lock
// has to be re-entrant.
void CloseStream(DeviceModule& dev) {
    StateGuard g(StateLock());
    // This copy keeps the module alive until the function returns, although the device lets go of
    // it at the end.
    std::shared_ptr<StreamModule> ds = dev.stream;
    if (!ds)
        return;
    UnregisterHandle(ds.get());
    {
        std::lock_guard<std::mutex> c(ds->control);
        StopWorker(*ds);
    }
    std::shared_ptr<EventObject> ev;
    {
        std::lock_guard<std::mutex> l(ds->m);
        // Calls that looked the stream up earlier still hold it. Announcing and starting test this
        // flag and answer GC_ERR_INVALID_HANDLE.
        ds->killed = true;
        for (const auto& b : ds->buffers)
            UnregisterHandle(b.get());
        // Taken out of the stream under its lock, then killed below after the lock is released.
        ev.swap(ds->newBufferEvent);
    }
    ds->cv.notify_all();
    if (ev)
        KillEvent(ev);
    {
        // Waits for a callback that is still running, for instance one raised by
        // ZTSIM_GenTL_RaiseStreamException on another thread.
        std::lock_guard<std::mutex> l(ds->callbackLock);
        ds->callback = nullptr;
    }
    dev.stream.reset();
}

}  // namespace ztprod

using namespace ztprod;

ZTP_EXPORT GC_ERROR DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize,
                                     void* pPrivate, BUFFER_HANDLE* phBuffer) {
    ZTP_ENTER("DSAnnounceBuffer");
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    if (pBuffer == nullptr || iSize == 0 || phBuffer == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // The false marks the memory as the caller's: it is never freed here and DSRevokeBuffer hands
    // it back.
    return Announce(*ds, static_cast<uint8_t*>(pBuffer), iSize, pPrivate, false, phBuffer);
}

ZTP_EXPORT GC_ERROR DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                             BUFFER_HANDLE* phBuffer) {
    ZTP_ENTER("DSAllocAndAnnounceBuffer");
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    if (iSize == 0 || phBuffer == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    void* p = nullptr;
    // More than 4 GiB is answered as out of memory without trying. Memory from posix_memalign is
    // released with plain free.
    if (iSize > (size_t{1} << 32) || posix_memalign(&p, kBufferAlignment, iSize) != 0)
        return GC_ERR_OUT_OF_MEMORY;
    // Frames without content leave a buffer's bytes alone, so a reader then sees zeros and not
    // leftover heap data.
    std::memset(p, 0, iSize);
    GC_ERROR e = Announce(*ds, static_cast<uint8_t*>(p), iSize, pPrivate, true, phBuffer);
    if (e != GC_ERR_SUCCESS)
        std::free(p);
    return e;
}

ZTP_EXPORT GC_ERROR DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** ppBuffer,
                                   void** ppPrivate) {
    ZTP_ENTER("DSRevokeBuffer");
    std::shared_ptr<StreamModule> ds;
    std::shared_ptr<BufferEntry> b;
    if (GC_ERROR e = FindStreamBuffer(hDataStream, hBuffer, &ds, &b))
        return e;
    {
        std::lock_guard<std::mutex> l(ds->m);
        if (!StillAnnounced(*ds, b.get()))
            return GC_ERR_INVALID_HANDLE;
        // A buffer in either queue cannot be revoked, as the queues hold plain pointers that would
        // be left dangling. It has to be flushed or delivered first.
        if (b->state == BufferState::Input || b->state == BufferState::Output)
            return GC_ERR_BUSY;
        for (auto it = ds->buffers.begin(); it != ds->buffers.end(); ++it)
            if (it->get() == b.get()) {
                // Removal happens under the lock, so of two simultaneous revokes the second fails
                // StillAnnounced and the memory is freed once. The local shared pointer keeps the
                // entry usable below.
                ds->buffers.erase(it);
                break;
            }
    }
    UnregisterHandle(b.get());
    // Null tells the caller that the producer owned the memory and that there is nothing to free.
    if (ppBuffer != nullptr)
        *ppBuffer = b->allocated ? nullptr : b->base;
    if (ppPrivate != nullptr)
        *ppPrivate = b->priv;
    if (b->allocated) {
        std::free(b->base);
        b->base = nullptr;
        b->allocated = false;
    }
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
    ZTP_ENTER("DSQueueBuffer");
    std::shared_ptr<StreamModule> ds;
    std::shared_ptr<BufferEntry> b;
    if (GC_ERROR e = FindStreamBuffer(hDataStream, hBuffer, &ds, &b))
        return e;
    {
        std::lock_guard<std::mutex> l(ds->m);
        if (!StillAnnounced(*ds, b.get()))
            return GC_ERR_INVALID_HANDLE;
        // A buffer may sit in only one queue at a time. Queuing it twice would let two frames go
        // into the same memory.
        if (b->state == BufferState::Input || b->state == BufferState::Output)
            return GC_ERR_RESOURCE_IN_USE;
        b->state = BufferState::Input;
        // Only the new-data mark is cleared. The description of the last frame stays readable
        // until the next fill.
        b->newData = false;
        ds->input.push_back(b.get());
    }
    ds->cv.notify_all();
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
    ZTP_ENTER("DSFlushQueue");
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> l(ds->m);
        // Appends without removing the buffer from where it was, so each case below must first
        // empty the old queue or pick only buffers that are in none.
        auto toInput = [&](BufferEntry* b) {
            b->state = BufferState::Input;
            b->newData = false;
            ds->input.push_back(b);
        };
        switch (iOperation) {
            case ACQ_QUEUE_INPUT_TO_OUTPUT:
                // These buffers reach the output without a frame, so newData is false. They line
                // up behind the filled ones already there, in their queued order.
                for (BufferEntry* b : ds->input) {
                    b->state = BufferState::Output;
                    b->newData = false;
                    ds->output.push_back(b);
                }
                ds->input.clear();
                break;
            case ACQ_QUEUE_OUTPUT_DISCARD:
                for (BufferEntry* b : ds->output)
                    b->state = BufferState::Announced;
                ds->output.clear();
                break;
            case ACQ_QUEUE_ALL_TO_INPUT:
                // Both queues are emptied first, because the loop queues every announced buffer
                // whatever its state. The new order is the order of announcement.
                ds->input.clear();
                ds->output.clear();
                for (const auto& b : ds->buffers)
                    toInput(b.get());
                break;
            case ACQ_QUEUE_UNQUEUED_TO_INPUT:
                // Announced and Delivered are the states outside the queues, so no buffer ends up
                // queued twice.
                for (const auto& b : ds->buffers)
                    if (b->state == BufferState::Announced || b->state == BufferState::Delivered)
                        toInput(b.get());
                break;
            case ACQ_QUEUE_ALL_DISCARD:
                // Delivered buffers keep their state. The others go back to Announced, and both
                // queues are emptied to match.
                for (const auto& b : ds->buffers)
                    if (b->state != BufferState::Delivered)
                        b->state = BufferState::Announced;
                ds->input.clear();
                ds->output.clear();
                break;
            case kFlushOutputToInput: {
                std::deque<BufferEntry*> out;
                // Swapping empties the output queue before its buffers are queued again, and their
                // order is kept.
                out.swap(ds->output);
                for (BufferEntry* b : out)
                    toInput(b);
                break;
            }
            default:
                return GC_ERR_INVALID_PARAMETER;
        }
    }
    // Wakes a worker that is waiting for an input buffer, and whoever else waits on this stream.
    ds->cv.notify_all();
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                       uint64_t iNumToAcquire) {
    ZTP_ENTER("DSStartAcquisition");
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    // Zero frames is refused. The worker tests its count after a delivery, so it would otherwise
    // hand out one frame.
    if (iStartFlags != ACQ_START_FLAGS_DEFAULT || iNumToAcquire == 0)
        return GC_ERR_INVALID_PARAMETER;
    // The control lock keeps starting and stopping apart. It is taken before the stream lock, as
    // on the stop path, and reversing the order could deadlock.
    std::lock_guard<std::mutex> c(ds->control);
    std::lock_guard<std::mutex> l(ds->m);
    if (ds->killed)
        return GC_ERR_INVALID_HANDLE;
    // Tests acquiring and not running: a run that reached its frame count still has to be stopped
    // first.
    if (ds->acquiring)
        return GC_ERR_RESOURCE_IN_USE;
    if (ds->worker.joinable())
        ds->worker.join();  // a run that ended by itself
    ds->acquiring = true;
    ds->running = true;
    ds->stopRequested = false;
    ds->toAcquire = iNumToAcquire;
    ds->deliveredThisRun = 0;
    // The new thread blocks on the stream lock until this call returns, so it sees all of the
    // values set above.
    ds->worker = std::thread(Worker, ds.get());
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
    ZTP_ENTER("DSStopAcquisition");
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    // Both flags are accepted and take the same path.
    if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL)
        return GC_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> c(ds->control);
    {
        std::lock_guard<std::mutex> l(ds->m);
        // Only acquiring is tested, so stopping a run that has already ended by itself succeeds.
        // The inner block releases the stream lock before StopWorker takes it and joins.
        if (!ds->acquiring)
            return GC_ERR_RESOURCE_IN_USE;
    }
    StopWorker(*ds);
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd,
                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    ZTP_ENTER("DSGetInfo");
    ZTP_INFO_FAULT("DSGetInfo", iInfoCmd);
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // Asked of the camera before the stream lock is taken, so the answer follows its current
    // settings and a slow camera does not hold up the worker.
    if (iInfoCmd == STREAM_INFO_PAYLOAD_SIZE) {
        int64_t payload = 0;
        uint32_t st = ds->entry->cam->getInt("PayloadSize", &payload);
        if (st != ZT_OK)
            return FromStatus(st);
        return PutValue<size_t>(INFO_DATATYPE_SIZET, static_cast<size_t>(payload), piType, pBuffer,
                                piSize);
    }
    std::lock_guard<std::mutex> l(ds->m);
    auto u64 = [&](uint64_t v) {
        return PutValue<uint64_t>(INFO_DATATYPE_UINT64, v, piType, pBuffer, piSize);
    };
    auto sz = [&](size_t v) {
        return PutValue<size_t>(INFO_DATATYPE_SIZET, v, piType, pBuffer, piSize);
    };
    switch (iInfoCmd) {
        case STREAM_INFO_ID:
            return PutString("Stream0", piType, pBuffer, piSize);
        case STREAM_INFO_NUM_DELIVERED:
            return u64(ds->delivered);
        case STREAM_INFO_NUM_UNDERRUN:
            return u64(ds->underrun);
        case STREAM_INFO_NUM_ANNOUNCED:
            return sz(ds->buffers.size());
        case STREAM_INFO_NUM_QUEUED:
            return sz(ds->input.size());
        case STREAM_INFO_NUM_AWAIT_DELIVERY:
            return sz(ds->output.size());
        case STREAM_INFO_NUM_STARTED:
            // Each frame ends up either delivered or lost, so 5 delivered and 2 lost make 7
            // started.
            return u64(ds->delivered + ds->lostFrames);
        case STREAM_INFO_IS_GRABBING:
            // False once a run has reached its count, even though it has not been stopped yet.
            return PutBool(ds->acquiring && ds->running, piType, pBuffer, piSize);
        case STREAM_INFO_DEFINES_PAYLOADSIZE:
            return PutBool(true, piType, pBuffer, piSize);
        case STREAM_INFO_TLTYPE:
            return PutString(ds->tlType, piType, pBuffer, piSize);
        case STREAM_INFO_NUM_CHUNKS_MAX:
            return sz(kMaxChunks);
        case STREAM_INFO_BUF_ANNOUNCE_MIN:
            return sz(1);
        case STREAM_INFO_BUF_ALIGNMENT:
            return sz(kBufferAlignment);
        case 1001:
            return u64(ds->receivedBytes);
        case 1002:
            return u64(0);  // packets asked again
        case 1003:
            return u64(0);  // packets resent
        case 1004:
            return u64(ds->lostFrames);
        case 1005:
            return u64(0);  // packets lost
        default:
            return GC_ERR_INVALID_ID;
    }
}

ZTP_EXPORT GC_ERROR DSClose(DS_HANDLE hDataStream) {
    ZTP_ENTER("DSClose");
    StateGuard g(StateLock());
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    // Closing goes through the owning device, since that is where the stream is held.
    CloseStream(*ds->owner);
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                    BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                    size_t* piSize) {
    ZTP_ENTER("DSGetBufferInfo");
    ZTP_INFO_FAULT("DSGetBufferInfo", iInfoCmd);
    std::shared_ptr<StreamModule> ds;
    std::shared_ptr<BufferEntry> bp;
    if (GC_ERROR e = FindStreamBuffer(hDataStream, hBuffer, &ds, &bp))
        return e;
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> l(ds->m);
    if (!StillAnnounced(*ds, bp.get()))
        return GC_ERR_INVALID_HANDLE;
    const BufferEntry& b = *bp;
    auto ptr = [&](const void* p) {
        return PutValue<const void*>(INFO_DATATYPE_PTR, p, piType, pBuffer, piSize);
    };
    auto sz = [&](size_t v) {
        return PutValue<size_t>(INFO_DATATYPE_SIZET, v, piType, pBuffer, piSize);
    };
    auto u64 = [&](uint64_t v) {
        return PutValue<uint64_t>(INFO_DATATYPE_UINT64, v, piType, pBuffer, piSize);
    };
    auto flag = [&](bool v) { return PutBool(v, piType, pBuffer, piSize); };
    // These facts hold for any announced buffer. The second switch describes a frame, so it is
    // reached only when a frame has been filled in.
    switch (iInfoCmd) {
        case BUFFER_INFO_BASE:
            return ptr(b.base);
        case BUFFER_INFO_SIZE:
            return sz(b.size);
        case BUFFER_INFO_USER_PTR:
            return ptr(b.priv);
        case BUFFER_INFO_NEW_DATA:
            return flag(b.newData);
        case BUFFER_INFO_IS_QUEUED:
            return flag(b.state == BufferState::Input || b.state == BufferState::Output);
        case BUFFER_INFO_IS_ACQUIRING:
            return flag(false);
        case BUFFER_INFO_TLTYPE:
            return PutString(ds->tlType, piType, pBuffer, piSize);
        default:
            break;
    }
    // Still true for a buffer that was queued again, whose earlier frame can be read until the
    // next one replaces it.
    if (!b.filled)
        return GC_ERR_NO_DATA;
    const bool cxp = Identity().cxpPixelCodes;
    switch (iInfoCmd) {
        case BUFFER_INFO_TIMESTAMP:
        case BUFFER_INFO_TIMESTAMP_NS:
            return u64(b.timestampNs);
        case BUFFER_INFO_IS_INCOMPLETE:
            return flag(b.incomplete);
        case BUFFER_INFO_SIZE_FILLED:
            return sz(b.sizeFilled);
        case BUFFER_INFO_WIDTH:
            return sz(b.width);
        case BUFFER_INFO_HEIGHT:
            return sz(b.height);
        case BUFFER_INFO_XOFFSET:
            return sz(b.offsetX);
        case BUFFER_INFO_YOFFSET:
            return sz(b.offsetY);
        case BUFFER_INFO_XPADDING:
        case BUFFER_INFO_YPADDING:
        case BUFFER_INFO_IMAGEOFFSET:
            return sz(0);
        case BUFFER_INFO_FRAMEID:
            return u64(b.frameId);
        case BUFFER_INFO_IMAGEPRESENT:
            return flag(b.sizeFilled > 0);
        case BUFFER_INFO_PAYLOADTYPE:
            return sz(1);  // image
        case BUFFER_INFO_PIXELFORMAT:
            // The code and its namespace are chosen by the same test, so they always match: a
            // translated code reports 1000, an unchanged one reports 4.
            return u64(cxp ? ToCxpPixelFormat(b.pixelFormat) : b.pixelFormat);
        case BUFFER_INFO_PIXELFORMAT_NAMESPACE:
            return u64(cxp && ToCxpPixelFormat(b.pixelFormat) != b.pixelFormat ? 1000 : 4);
        case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
            return sz(b.deliveredHeight);
        case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
            // What was filled beyond the image: 1100 bytes with an image of 1000 give 100. The
            // comparison keeps a cut frame from wrapping the unsigned difference.
            return sz(b.sizeFilled > b.imageSize ? b.sizeFilled - b.imageSize : 0);
        case BUFFER_INFO_CHUNKLAYOUTID: {
            uint64_t id = 0;
            // Folds the chunk ids in order, so the same ids in another order generally give
            // another number: ids 1 and 2 give 1 * 31 + 2 = 33, ids 2 and 1 give 63. Without
            // chunks the result is 0.
            for (const SINGLE_CHUNK_DATA& c : b.chunks)
                id = id * 31 + c.ChunkID;
            return u64(id);
        }
        case BUFFER_INFO_FILENAME:
            return GC_ERR_NOT_AVAILABLE;
        case BUFFER_INFO_PIXEL_ENDIANNESS:
            return PutValue<int32_t>(INFO_DATATYPE_INT32, 1, piType, pBuffer, piSize);
        case BUFFER_INFO_DATA_SIZE:
            return sz(b.sizeFilled);
        case BUFFER_INFO_DATA_LARGER_THAN_BUFFER:
            return flag(b.larger);
        case BUFFER_INFO_CONTAINS_CHUNKDATA:
            return flag(b.hasChunks);
        case 1002:
            return u64(0);  // packets lost in this buffer
        case 1003:
            return u64(b.subImages);  // stacked sub-images
        case 1004:
            return u64(b.subImageHeight);  // lines of each
        case 1005:
            return u64(b.frameId);
        case 1006:
            return u64(b.sizeFilled);
        default:
            return GC_ERR_INVALID_ID;
    }
}

ZTP_EXPORT GC_ERROR DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                         SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
    ZTP_ENTER("DSGetBufferChunkData");
    std::shared_ptr<StreamModule> ds;
    std::shared_ptr<BufferEntry> b;
    if (GC_ERROR e = FindStreamBuffer(hDataStream, hBuffer, &ds, &b))
        return e;
    if (piNumChunks == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> l(ds->m);
    if (!StillAnnounced(*ds, b.get()))
        return GC_ERR_INVALID_HANDLE;
    if (!b->filled || !b->hasChunks)
        return GC_ERR_NO_DATA;
    // A cut frame lost its trailing chunk blocks: its layout cannot be trusted.
    if (b->incomplete)
        return GC_ERR_PARSING_CHUNK_DATA;
    // The count is in chunks, not bytes. A caller first passes a null array to learn it, then
    // calls again with an array of that length. An array that is too short gets the needed count
    // back and no chunks.
    const size_t n = b->chunks.size();
    if (pChunkData == nullptr) {
        *piNumChunks = n;
        return GC_ERR_SUCCESS;
    }
    if (*piNumChunks < n) {
        *piNumChunks = n;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::copy(b->chunks.begin(), b->chunks.end(), pChunkData);
    *piNumChunks = n;
    return GC_ERR_SUCCESS;
}

ZTP_EXPORT GC_ERROR DSRegisterExceptionCallback(DS_HANDLE hDataStream,
                                                PDSExceptionCallback pCallback, void* pUser) {
    ZTP_ENTER("DSRegisterExceptionCallback");
    auto ds = Find<StreamModule>(hDataStream, Kind::Stream);
    if (!ds)
        return GC_ERR_INVALID_HANDLE;
    // Waits for a running callback, so none runs after a clearing call returns.
    std::lock_guard<std::mutex> l(ds->callbackLock);
    // Both values change under the lock, so a callback never runs with the user pointer of another
    // registration. A null callback clears the pair.
    ds->callback = pCallback;
    ds->callbackUser = pCallback != nullptr ? pUser : nullptr;
    return GC_ERR_SUCCESS;
}
