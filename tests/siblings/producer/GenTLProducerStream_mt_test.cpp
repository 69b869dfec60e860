// Data streams, buffers and events of the producer, driven as the library's GenTL stream and
// event objects drive them: the producer's worker thread fills the buffers, the test's
// threads wait for them.
#include "ProducerHarness.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace producer_test;

namespace {

// Layout that EventGetData fills for a new-buffer event: the buffer handle, then the user pointer
// given when the buffer was announced. The bytes are copied straight into it, so field order and
// size must match the producer's record; the queue test checks that the producer asks for exactly
// sizeof(NewBuffer).
struct NewBuffer {
    BUFFER_HANDLE buffer;
    void* priv;
};

// Opens the first device of the first interface and its stream, and sets a 64 x 8 image, which is
// 512 bytes in Mono8. A typical test calls Start, takes buffers with Next, gives them back with
// DSQueueBuffer and ends with StopAndRevoke, which leaves the stream open so that Start can be
// called again.
class StreamTest : public ::testing::Test {
  protected:
    // The file name selects the producer library that is loaded, so a derived fixture can run the
    // same setup against another one.
    explicit StreamTest(const char* file = "libZtProducerVIR.so") : o(file) {}
    void SetUp() override {
        ASSERT_TRUE(o.p.ok());
        h = o.OpenInterface(0);
        dev = o.OpenDevice(h, 0);
        port = o.Port(dev);
        ds = o.OpenStream(dev);
        cam = o.p.Cam(0, 0);
        ASSERT_EQ(cam->setInt("Width", 64), ZT_OK);
        ASSERT_EQ(cam->setInt("Height", 8), ZT_OK);
        // Read after Width and Height are set, because the payload size follows from them. Tests
        // that switch on chunk data must read it again.
        int64_t payload = 0;
        ASSERT_EQ(cam->getInt("PayloadSize", &payload), ZT_OK);
        payloadSize = static_cast<size_t>(payload);
    }

    // Announces n buffers of the given size (library memory), queues them all and starts.
    void Start(size_t n, size_t size, uint64_t toAcquire = GENTL_INFINITE) {
        for (size_t i = 0; i < n; ++i) {
            // The address of the list element goes to the producer as the user pointer and is cast
            // back when a frame arrives. A std::list keeps its elements in place while it grows;
            // in a vector, adding the next buffer could leave earlier user pointers dangling.
            mem.emplace_back(size, 0);
            BUFFER_HANDLE b = nullptr;
            ASSERT_EQ(o.p.DSAnnounceBuffer(ds, mem.back().data(), size, &mem.back(), &b),
                      GC_ERR_SUCCESS);
            buffers.push_back(b);
        }
        ASSERT_EQ(o.p.DSFlushQueue(ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
        // The event is registered before acquisition starts, so it exists when the first frame is
        // delivered. The camera is started last, once the stream is ready to take its frames.
        ASSERT_EQ(o.p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
        ASSERT_EQ(o.p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, toAcquire), GC_ERR_SUCCESS);
        ASSERT_EQ(o.WriteFeature(port, "AcquisitionStart", 1), GC_ERR_SUCCESS);
    }
    // Returns the code instead of asserting, so that tests can also expect a timeout or an abort.
    // The size is both input and output of EventGetData and is therefore set afresh on each call.
    GC_ERROR Next(NewBuffer* nb, uint64_t timeoutMs = 5000) {
        size_t n = sizeof *nb;
        return o.p.EventGetData(ev, nb, &n, timeoutMs);
    }
    // T must have exactly the size the producer reports for cmd, which the second check enforces:
    // asking for a size_t where a bool8_t is delivered fails here. EXPECT is used because the
    // ASSERT macros cannot be used in a function that returns a value.
    template <class T>
    T Info(BUFFER_HANDLE b, BUFFER_INFO_CMD cmd) {
        T v{};
        size_t n = sizeof v;
        EXPECT_EQ(o.p.DSGetBufferInfo(ds, b, cmd, nullptr, &v, &n), GC_ERR_SUCCESS) << cmd;
        EXPECT_EQ(n, sizeof v) << cmd;
        return v;
    }
    // Counterpart of Info for the stream. The producer's own numbers have a separate meaning here:
    // 1004 is the count of lost frames for the stream, but the lines per part when asked of a
    // buffer.
    template <class T>
    T StreamInfo(STREAM_INFO_CMD cmd) {
        T v{};
        size_t n = sizeof v;
        EXPECT_EQ(o.p.DSGetInfo(ds, cmd, nullptr, &v, &n), GC_ERR_SUCCESS) << cmd;
        return v;
    }
    // Undoes Start, with the camera stopped before the stream. The discard has to come before the
    // revokes, because revoking a buffer that is still queued returns GC_ERR_BUSY. It expects an
    // acquisition that was started and not yet stopped by a call, since DSStopAcquisition fails
    // otherwise.
    void StopAndRevoke() {
        ASSERT_EQ(o.WriteFeature(port, "AcquisitionStop", 1), GC_ERR_SUCCESS);
        ASSERT_EQ(o.p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        ASSERT_EQ(o.p.GCUnregisterEvent(ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
        ASSERT_EQ(o.p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        for (BUFFER_HANDLE b : buffers) {
            void* base = nullptr;
            void* priv = nullptr;
            ASSERT_EQ(o.p.DSRevokeBuffer(ds, b, &base, &priv), GC_ERR_SUCCESS);
            // The producer must hand back the same pair it was given: the user pointer leads to
            // the vector whose data is the base address.
            EXPECT_EQ(static_cast<std::vector<uint8_t>*>(priv)->data(), base);
        }
        // Forgets the revoked handles so that a later Start and StopAndRevoke deal with new
        // buffers only. The memory in mem stays until the fixture is destroyed.
        buffers.clear();
        EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_ANNOUNCED), 0u);
    }

    OpenProducer o;
    IF_HANDLE h = nullptr;
    DEV_HANDLE dev = nullptr;
    PORT_HANDLE port = nullptr;
    DS_HANDLE ds = nullptr;
    EVENT_HANDLE ev = nullptr;
    // The simulated camera behind dev, reached directly. Tests use it to set features and cause
    // faults without going through the GenTL port.
    simcam::Camera* cam = nullptr;
    size_t payloadSize = 0;
    std::list<std::vector<uint8_t>> mem;
    std::vector<BUFFER_HANDLE> buffers;
};

TEST_F(StreamTest, DeliversFramesIntoQueuedBuffersWithTheirInformation) {
    EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_PAYLOAD_SIZE), payloadSize);
    EXPECT_EQ(StreamInfo<bool8_t>(STREAM_INFO_DEFINES_PAYLOADSIZE), 1);
    EXPECT_GT(StreamInfo<size_t>(STREAM_INFO_BUF_ALIGNMENT), 0u);
    // Three buffers serve eight frames, so the loop depends on giving each buffer back; without
    // the DSQueueBuffer at its end the fourth Next would time out.
    ASSERT_NO_FATAL_FAILURE(Start(3, payloadSize));
    EXPECT_EQ(StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 1);
    uint64_t lastId = 0, lastTs = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        NewBuffer nb{};
        ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
        auto* block = static_cast<std::vector<uint8_t>*>(nb.priv);
        EXPECT_EQ(Info<void*>(nb.buffer, BUFFER_INFO_BASE), block->data());
        EXPECT_EQ(Info<void*>(nb.buffer, BUFFER_INFO_USER_PTR), nb.priv);
        EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_SIZE), payloadSize);
        EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_WIDTH), 64u);
        EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_HEIGHT), 8u);
        EXPECT_EQ(Info<uint64_t>(nb.buffer, BUFFER_INFO_PIXELFORMAT), simcam::pf::Mono8);
        EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_SIZE_FILLED), payloadSize);
        EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_IS_INCOMPLETE), 0);
        EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_NEW_DATA), 1);
        // A delivered buffer has left the queues and belongs to the test until it is queued again,
        // so its contents can be read without the worker writing to them.
        EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_IS_QUEUED), 0);
        EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_CONTAINS_CHUNKDATA), 0);
        const uint64_t id = Info<uint64_t>(nb.buffer, BUFFER_INFO_FRAMEID);
        const uint64_t ts = Info<uint64_t>(nb.buffer, BUFFER_INFO_TIMESTAMP);
        // IDs must rise strictly, and the first must be above zero because lastId starts there.
        // Timestamps may repeat, so they are only required not to go back.
        EXPECT_GT(id, lastId);
        EXPECT_GE(ts, lastTs);
        lastId = id;
        lastTs = ts;
        // The image is the camera's pattern: not all one value.
        EXPECT_NE(std::count(block->begin(), block->end(), (*block)[0]),
                  static_cast<long>(block->size()));
        ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);
    }
    // Lower bounds, because the worker goes on filling requeued buffers and may have delivered
    // more frames than the eight taken here.
    EXPECT_GE(StreamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED), 8u);
    EXPECT_GE(StreamInfo<uint64_t>(1001), 8 * payloadSize);
    StopAndRevoke();
    EXPECT_EQ(StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 0);
}

TEST_F(StreamTest, StopsByItselfAfterTheFramesAskedFor) {
    ASSERT_NO_FATAL_FAILURE(Start(5, payloadSize, 3));
    NewBuffer nb{};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    // Five buffers for three frames leave two in the input queue, so this timeout comes from the
    // frame limit and not from a lack of buffers.
    EXPECT_EQ(Next(&nb, 200), GC_ERR_TIMEOUT);
    EXPECT_EQ(StreamInfo<bool8_t>(STREAM_INFO_IS_GRABBING), 0);
    EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 2u);
    // DSStopAcquisition inside this call must still succeed although the stream has already ended
    // grabbing by itself.
    StopAndRevoke();
}

// Sub-images: the counts the library reads (custom buffer information 1003 and 1004) as of
// the frame that filled the buffer. One buffer, so every frame is taken after the script.
TEST_F(StreamTest, SubImagesDescribeEachBufferAsAStackOfEqualParts) {
    // Set before Start so that the first frame already carries it: 8 lines in 4 parts give 2 lines
    // each, which is what the first step expects.
    ASSERT_EQ(o.p.SetSubImages(0, 0, 4), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Start(1, payloadSize));
    struct Step {
        uint32_t scripted;      // for the next frame
        uint64_t count, lines;  // what the frame after it reports
    };
    // 8 lines: 4 x 2; 3 x 2 (the remainder stays with the frame); more parts than lines and
    // a single part are no stack.
    const Step steps[] = {{3, 4, 2}, {16, 3, 2}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.scripted);
        NewBuffer nb{};
        ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
        // The height stays that of the whole frame, whatever the number of parts.
        EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_HEIGHT), 8u);
        EXPECT_EQ(Info<uint64_t>(nb.buffer, 1003), st.count);
        EXPECT_EQ(Info<uint64_t>(nb.buffer, 1004), st.lines);
        // Must come before the buffer is queued: with a single buffer the worker can fill nothing
        // until then, so the new value is sure to apply to the next frame.
        ASSERT_EQ(o.p.SetSubImages(0, 0, st.scripted), ZT_OK);
        ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);
    }
    NewBuffer nb{};
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<uint64_t>(nb.buffer, 1003), 2u);
    EXPECT_EQ(Info<uint64_t>(nb.buffer, 1004), 4u);
    StopAndRevoke();
}

TEST_F(StreamTest, ScriptedFramesAreLostDelayedOrCut) {
    // With one buffer, the worker has nowhere to put a frame while the test holds it. Each script
    // below is set in that pause and so meets the next frame for certain.
    ASSERT_NO_FATAL_FAILURE(Start(1, payloadSize));
    NewBuffer nb{};
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    const uint64_t first = Info<uint64_t>(nb.buffer, BUFFER_INFO_FRAMEID);
    EXPECT_EQ(StreamInfo<uint64_t>(1004), 0u);

    // Lost: taken from the camera, never put into a buffer, counted.
    ASSERT_EQ(o.p.DropFrames(0, 0, 2), ZT_OK);
    ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    // Two frames are lost between the two deliveries: if the first ID was 1, then 2 and 3 are gone
    // and the next is at least 4. It is a lower bound, leaving room for IDs that pass while no
    // buffer is queued.
    EXPECT_GE(Info<uint64_t>(nb.buffer, BUFFER_INFO_FRAMEID), first + 3);
    EXPECT_EQ(StreamInfo<uint64_t>(1004), 2u);
    // Lost frames count as started but not as delivered, hence the difference of 2. The two reads
    // agree because the only buffer is with the test and no frame is being filled.
    EXPECT_EQ(StreamInfo<uint64_t>(STREAM_INFO_NUM_STARTED),
              StreamInfo<uint64_t>(STREAM_INFO_NUM_DELIVERED) + 2);

    // Delayed: the buffer is filled no earlier than the delay after it was queued.
    ASSERT_EQ(o.p.SetFrameDelay(0, 0, 300), ZT_OK);
    // Taken before the call that queues the buffer, so the measured span includes the full delay.
    const auto queued = std::chrono::steady_clock::now();
    ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_GE(std::chrono::steady_clock::now() - queued, std::chrono::milliseconds(300));

    // Cut: incomplete, with what was kept.
    ASSERT_EQ(o.p.SetFrameDelay(0, 0, 0), ZT_OK);
    // One frame is cut to 100 of its 512 bytes; the filled size must then report the 100.
    ASSERT_EQ(o.p.TruncateFrames(0, 0, 1, 100), ZT_OK);
    ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_IS_INCOMPLETE), 1);
    EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_SIZE_FILLED), 100u);

    // A long delay does not hold up the stop.
    ASSERT_EQ(o.p.SetFrameDelay(0, 0, 10000), ZT_OK);
    ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);
    // Waits until the worker is really inside the delay. Otherwise the stop could come before the
    // frame was held, and the time measured below would prove nothing.
    ASSERT_TRUE(o.p.WaitingIn("FrameDelay:waiting")) << "the frame is held in its delay";
    const auto stop = std::chrono::steady_clock::now();
    ASSERT_EQ(o.p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(5));
    // Started again so that StopAndRevoke finds an acquisition to stop; a stop without a start
    // returns an error. The long delay is still set, so that second stop may have to cut it short
    // as well.
    ASSERT_EQ(o.p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    StopAndRevoke();
}

// A delayed entry waits without the producer's lock: other calls go on meanwhile.
TEST_F(StreamTest, ADelayedCallHoldsUpOnlyItsCaller) {
    ASSERT_EQ(o.p.SetCallDelay("DevGetNumDataStreams", 1500), ZT_OK);
    std::atomic<bool> done{false};
    std::thread slow([&] {
        uint32_t n = 0;
        EXPECT_EQ(o.p.DevGetNumDataStreams(dev, &n), GC_ERR_SUCCESS);
        done = true;
    });
    uint64_t calls = 0;
    // The call is counted before its delay ends, so a count above zero shows that the slow thread
    // has entered the function. Only then do the calls below compete with it.
    while (calls == 0) {
        ASSERT_EQ(o.p.GetCallCount("DevGetNumDataStreams", &calls), ZT_OK);
        std::this_thread::yield();
    }
    uint32_t count = 0;
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &count), GC_ERR_SUCCESS);
    // Reads from the same device the delayed call is using, so the wait must not block that device
    // either.
    uint32_t v = 0;
    EXPECT_EQ(o.ReadFeature(port, "Width", &v), GC_ERR_SUCCESS);
    EXPECT_FALSE(done.load()) << "the other calls waited for the delayed one";
    slow.join();
    EXPECT_TRUE(done.load());
}

TEST_F(StreamTest, ChunkDataListsTheCamerasChunksInsideTheBuffer) {
    ASSERT_EQ(cam->setInt("ChunkModeActive", 1), ZT_OK);
    // Switches each chunk off first, so that exactly the two enabled below appear and the count of
    // 2 holds whatever the camera's defaults are.
    for (const simcam::EnumDef& e : simcam::findFeature("ChunkSelector")->entries) {
        ASSERT_EQ(cam->setInt("ChunkSelector", e.value), ZT_OK);
        ASSERT_EQ(cam->setInt("ChunkEnable", 0), ZT_OK);
    }
    for (const char* kind : {"FrameID", "Width"}) {
        // Stays -1 if the camera has no chunk of that name; setInt is then expected to refuse it,
        // and the message names the missing kind.
        int64_t entry = -1;
        for (const simcam::EnumDef& e : simcam::findFeature("ChunkSelector")->entries)
            if (std::strcmp(e.name, kind) == 0)
                entry = e.value;
        ASSERT_EQ(cam->setInt("ChunkSelector", entry), ZT_OK) << kind;
        ASSERT_EQ(cam->setInt("ChunkEnable", 1), ZT_OK);
    }
    // The chunks are added to the image, so the payload size from SetUp would now give buffers
    // that are too small.
    int64_t payload = 0;
    ASSERT_EQ(cam->getInt("PayloadSize", &payload), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Start(2, static_cast<size_t>(payload)));
    NewBuffer nb{};
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_CONTAINS_CHUNKDATA), 1);
    size_t count = 0;
    // Without an array the call only reports how many chunks there are. With an array that is too
    // short it fails but still sets the count to the number needed, as checked with small.
    ASSERT_EQ(o.p.DSGetBufferChunkData(ds, nb.buffer, nullptr, &count), GC_ERR_SUCCESS);
    ASSERT_EQ(count, 2u);
    SINGLE_CHUNK_DATA chunks[2] = {};
    size_t small = 1;
    EXPECT_EQ(o.p.DSGetBufferChunkData(ds, nb.buffer, chunks, &small), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, 2u);
    ASSERT_EQ(o.p.DSGetBufferChunkData(ds, nb.buffer, chunks, &count), GC_ERR_SUCCESS);
    const uint8_t* base = static_cast<std::vector<uint8_t>*>(nb.priv)->data();
    bool sawFrameId = false, sawWidth = false;
    for (const SINGLE_CHUNK_DATA& c : chunks) {
        ASSERT_LE(size_t(c.ChunkOffset) + c.ChunkLength, size_t(payload));
        uint32_t word = 0;
        // Copied rather than read through a cast pointer, because a chunk need not start at an
        // aligned address.
        std::memcpy(&word, base + c.ChunkOffset, 4);
        if (c.ChunkID == simcam::chunk::FrameCounter) {
            sawFrameId = true;
            EXPECT_EQ(word, uint32_t(Info<uint64_t>(nb.buffer, BUFFER_INFO_FRAMEID)));
        } else if (c.ChunkID == simcam::chunk::Width) {
            sawWidth = true;
            // Only the low 16 bits of the word are compared with the width.
            EXPECT_EQ(word & 0xFFFF, 64u);
        }
    }
    EXPECT_TRUE(sawFrameId && sawWidth);
    // What remains of the payload after the 64 x 8 = 512 image bytes is the chunk part.
    EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE),
              size_t(payload) - 64 * 8);
    StopAndRevoke();
}

// Collects the codes of stream exceptions. The producer calls Callback on its own threads while
// the test reads the counts, so both sides take the mutex. The object is passed as the user
// pointer and must stay alive for as long as the producer may call back.
struct ExceptionLog {
    std::mutex m;
    std::vector<uint32_t> codes;
    static void Callback(uint32_t* record, void* user) {
        auto* self = static_cast<ExceptionLog*>(user);
        std::lock_guard<std::mutex> l(self->m);
        // Only the first word of the record, the exception code, is kept, because the record
        // belongs to the caller.
        self->codes.push_back(record[0]);
    }
    size_t Count(uint32_t code) {
        std::lock_guard<std::mutex> l(m);
        return size_t(std::count(codes.begin(), codes.end(), code));
    }
};

TEST_F(StreamTest, ShortAndOversizedFramesAreMarkedIncompleteAndReported) {
    ExceptionLog log;
    ASSERT_EQ(o.p.DSRegisterExceptionCallback(ds, &ExceptionLog::Callback, &log), GC_ERR_SUCCESS);
    ASSERT_EQ(cam->setInt("ChunkModeActive", 1), ZT_OK);
    int64_t payload = 0;
    ASSERT_EQ(cam->getInt("PayloadSize", &payload), ZT_OK);
    // Set before Start, so the very first frame is the short one; with a count of 1 the frame
    // after it is whole again.
    cam->truncateFrames(1, 100);
    ASSERT_NO_FATAL_FAILURE(Start(1, static_cast<size_t>(payload)));
    NewBuffer nb{};
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_IS_INCOMPLETE), 1);
    EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_SIZE_FILLED), 100u);
    // A short frame is incomplete but fits the buffer, so this flag stays off. It tells the two
    // reasons for an incomplete frame apart.
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_DATA_LARGER_THAN_BUFFER), 0);
    size_t count = 0;
    // With chunk mode on, a frame cut at 100 bytes has lost its chunk part, so parsing must fail
    // instead of returning an empty list.
    EXPECT_EQ(o.p.DSGetBufferChunkData(ds, nb.buffer, nullptr, &count), GC_ERR_PARSING_CHUNK_DATA);
    ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_IS_INCOMPLETE), 0);
    // Still 1 after the second, complete frame: only the cut one was reported.
    EXPECT_EQ(log.Count(ZTSIM_STREAM_EXCEPTION_INCOMPLETE_FRAME), 1u);
    StopAndRevoke();

    // A buffer smaller than the frame keeps what fits and says so.
    ASSERT_NO_FATAL_FAILURE(Start(1, 256));
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_DATA_LARGER_THAN_BUFFER), 1);
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_IS_INCOMPLETE), 1);
    EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_SIZE_FILLED), 256u);
    // At 64 bytes per line, the 256 bytes that fit are 256 / 64 = 4 of the 8 lines. The log is
    // shared with the first half of the test, so the next count is 2.
    EXPECT_EQ(Info<size_t>(nb.buffer, BUFFER_INFO_DELIVERED_IMAGEHEIGHT), 4u);
    EXPECT_EQ(log.Count(ZTSIM_STREAM_EXCEPTION_INCOMPLETE_FRAME), 2u);
    // Scripted codes pass through unchanged; after clearing, nothing arrives.
    ASSERT_EQ(o.p.RaiseStreamException(0, 0, 0x4711), ZT_OK);
    // Read without waiting, so the callback must have run by the time RaiseStreamException
    // returns.
    EXPECT_EQ(log.Count(0x4711), 1u);
    ASSERT_EQ(o.p.DSRegisterExceptionCallback(ds, nullptr, nullptr), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.RaiseStreamException(0, 0, 0x4711), ZT_OK);
    EXPECT_EQ(log.Count(0x4711), 1u);
    StopAndRevoke();
}

TEST_F(StreamTest, LostCameraIsReportedOnceAndAcquisitionGoesOnAfterIt) {
    ExceptionLog log;
    ASSERT_EQ(o.p.DSRegisterExceptionCallback(ds, &ExceptionLog::Callback, &log), GC_ERR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(Start(2, payloadSize));
    NewBuffer nb{}, other{};
    // Takes both buffers, so the worker has nothing left to fill and no finished frame is waiting
    // when the camera goes away.
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(&other), GC_ERR_SUCCESS);
    cam->disconnect(ZT_E_COMM);
    ASSERT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_SUCCESS);  // the worker tries the camera
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (log.Count(ZTSIM_STREAM_EXCEPTION_DEVICE_LOST) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves time for a repeated report to show up; without this pause a worker that reports on
    // each failed try could still pass the check for exactly one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(log.Count(ZTSIM_STREAM_EXCEPTION_DEVICE_LOST), 1u);
    // Neither the stream nor the camera is started again: the buffer queued during the loss must
    // be filled once the camera is back.
    cam->reconnect();
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    EXPECT_EQ(Info<bool8_t>(nb.buffer, BUFFER_INFO_NEW_DATA), 1);
    StopAndRevoke();
}

// Walks two producer-allocated buffers, a and b, through the queues with no acquisition running.
// No frame changes the counts, so each expected number follows from the calls alone.
TEST_F(StreamTest, QueueRulesAndFlushOperations) {
    BUFFER_HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(o.p.DSAllocAndAnnounceBuffer(ds, payloadSize, nullptr, &a), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.DSAllocAndAnnounceBuffer(ds, payloadSize, nullptr, &b), GC_ERR_SUCCESS);
    void* baseA = nullptr;
    size_t n = sizeof baseA;
    ASSERT_EQ(o.p.DSGetBufferInfo(ds, a, BUFFER_INFO_BASE, nullptr, &baseA, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(baseA) % StreamInfo<size_t>(STREAM_INFO_BUF_ALIGNMENT),
              0u);
    // The same memory is announced once.
    BUFFER_HANDLE twice = nullptr;
    EXPECT_EQ(o.p.DSAnnounceBuffer(ds, baseA, payloadSize, nullptr, &twice),
              GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(o.p.DSAnnounceBuffer(ds, nullptr, payloadSize, nullptr, &twice),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(o.p.DSAllocAndAnnounceBuffer(ds, 0, nullptr, &twice), GC_ERR_INVALID_PARAMETER);
    // Not filled yet: no frame information.
    uint64_t id = 0;
    n = sizeof id;
    EXPECT_EQ(o.p.DSGetBufferInfo(ds, a, BUFFER_INFO_FRAMEID, nullptr, &id, &n), GC_ERR_NO_DATA);

    ASSERT_EQ(o.p.DSQueueBuffer(ds, a), GC_ERR_SUCCESS);
    EXPECT_EQ(o.p.DSQueueBuffer(ds, a), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(o.p.DSRevokeBuffer(ds, a, nullptr, nullptr), GC_ERR_BUSY);
    EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 1u);
    // Only b is still unqueued, so the input queue grows from 1 to 2; a is not queued a second
    // time.
    ASSERT_EQ(o.p.DSFlushQueue(ds, ACQ_QUEUE_UNQUEUED_TO_INPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 2u);
    // Input to output: delivered without new data.
    ASSERT_EQ(o.p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev), GC_ERR_SUCCESS);
    EVENT_HANDLE again = nullptr;
    EXPECT_EQ(o.p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &again), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(o.p.DSFlushQueue(ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 2u);
    NewBuffer nb{};
    // A zero timeout is enough because the flush has already placed both buffers in the output
    // queue. They come out in the order they were queued, so a is first.
    ASSERT_EQ(Next(&nb, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(nb.buffer, a);
    // Preset to 1 so that the 0 checked below can only have come from the call.
    bool8_t fresh = 1;
    n = 1;
    ASSERT_EQ(o.p.DSGetBufferInfo(ds, a, BUFFER_INFO_NEW_DATA, nullptr, &fresh, &n),
              GC_ERR_SUCCESS);
    EXPECT_EQ(fresh, 0);
    // The library's own flush: output back to input.
    ASSERT_EQ(o.p.DSFlushQueue(ds, 1001), GC_ERR_SUCCESS);
    EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_QUEUED), 1u);
    EXPECT_EQ(StreamInfo<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
    EXPECT_EQ(o.p.DSFlushQueue(ds, 77), GC_ERR_INVALID_PARAMETER);
    // Event data needs room for its record.
    n = 4;
    EXPECT_EQ(o.p.EventGetData(ev, &nb, &n, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, sizeof(NewBuffer));
    n = sizeof nb;
    EXPECT_EQ(o.p.EventGetData(ev, &nb, &n, 0), GC_ERR_TIMEOUT);
    // Takes b out of the input queue. It stays announced to ds, which the check against the second
    // stream relies on.
    ASSERT_EQ(o.p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    // A non-null start value, so that the null seen afterwards shows the call has written it.
    void* base = reinterpret_cast<void*>(1);
    ASSERT_EQ(o.p.DSRevokeBuffer(ds, a, &base, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(base, nullptr);  // producer memory is not handed back
    EXPECT_EQ(o.p.DSRevokeBuffer(ds, a, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
    // A buffer of another stream is not this stream's.
    DEV_HANDLE dev2 = o.OpenDevice(o.OpenInterface(1), 0);
    DS_HANDLE ds2 = o.OpenStream(dev2);
    EXPECT_EQ(o.p.DSQueueBuffer(ds2, b), GC_ERR_INVALID_HANDLE);
    // Start and stop rules.
    EXPECT_EQ(o.p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(o.p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(o.p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_EQ(o.p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
              GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(o.p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
}

TEST_F(StreamTest, ClosingWakesWaitersWithAbort) {
    ASSERT_NO_FATAL_FAILURE(Start(1, payloadSize));
    NewBuffer nb{};
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);  // the only buffer is now ours: nothing more comes
    std::atomic<GC_ERROR> result{GC_ERR_SUCCESS};
    std::thread waiter([&] {
        NewBuffer x{};
        result = Next(&x, GENTL_INFINITE);
    });
    // The close must find the waiter already blocked. If it came first, the waiter would use a
    // closed handle and get GC_ERR_INVALID_HANDLE instead of the abort under test.
    EXPECT_TRUE(o.p.WaitingIn("EventGetData:waiting"));
    ASSERT_EQ(o.p.DSClose(ds), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result.load(), GC_ERR_ABORT) << "a waiter that was already waiting is woken";
    size_t n = sizeof nb;
    // Closing the stream also ends the handles that belong to it, the event and the buffers.
    EXPECT_EQ(o.p.EventGetData(ev, &nb, &n, 0), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(o.p.DSQueueBuffer(ds, nb.buffer), GC_ERR_INVALID_HANDLE);
    // The device can open its stream again.
    ds = o.OpenStream(dev);
    EXPECT_NE(ds, nullptr);
}

TEST_F(StreamTest, RemoteDeviceEventsCarryTheCamerasEventData) {
    EVENT_HANDLE dev_ev = nullptr;
    ASSERT_EQ(o.p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &dev_ev), GC_ERR_SUCCESS);
    EVENT_HANDLE twice = nullptr;
    EXPECT_EQ(o.p.GCRegisterEvent(dev, EVENT_REMOTE_DEVICE, &twice), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(o.p.GCRegisterEvent(dev, EVENT_NEW_BUFFER, &twice), GC_ERR_NOT_IMPLEMENTED);
    // The selector chooses which event the next write switches on, so these two writes must keep
    // their order.
    ASSERT_EQ(o.WriteFeature(port, "EventSelector", simcam::ev::Test), GC_ERR_SUCCESS);
    ASSERT_EQ(o.WriteFeature(port, "EventNotification", 1), GC_ERR_SUCCESS);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(cam->emitEvent(simcam::ev::Test, bytes, sizeof bytes), ZT_OK);
    uint8_t rec[96];
    // Too small for the 96-byte record. The failed call must keep the event, because the next call
    // fetches it, and it sets n to 96, which that call then uses as its size.
    size_t n = 50;
    EXPECT_EQ(o.p.EventGetData(dev_ev, rec, &n, 1000), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(n, 96u);
    ASSERT_EQ(o.p.EventGetData(dev_ev, rec, &n, 2000), GC_ERR_SUCCESS);
    uint16_t id = 0;
    // The record begins with the 16-bit event ID, and the camera's data starts at byte 20.
    std::memcpy(&id, rec, 2);
    EXPECT_EQ(id, simcam::ev::Test);
    EXPECT_EQ(std::memcmp(rec + 20, bytes, sizeof bytes), 0);
    EXPECT_EQ(o.p.EventGetData(dev_ev, rec, &n, 50), GC_ERR_TIMEOUT);
    // Unregistering ends a waiter.
    std::atomic<GC_ERROR> result{GC_ERR_SUCCESS};
    std::thread waiter([&] {
        uint8_t r[96];
        size_t m = sizeof r;
        result = o.p.EventGetData(dev_ev, r, &m, GENTL_INFINITE);
    });
    // As with closing a stream, the waiter has to be blocked before the event is unregistered, or
    // the abort would not be what is tested.
    EXPECT_TRUE(o.p.WaitingIn("EventGetData:waiting"));
    ASSERT_EQ(o.p.GCUnregisterEvent(dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result.load(), GC_ERR_ABORT) << "a waiter that was already waiting is woken";
    EXPECT_EQ(o.p.GCUnregisterEvent(dev, EVENT_REMOTE_DEVICE), GC_ERR_NOT_AVAILABLE);
}

TEST_F(StreamTest, InterfaceEventsFollowTheirNotificationSwitches) {
    EVENT_HANDLE if_ev = nullptr;
    ASSERT_EQ(o.p.GCRegisterEvent(h, 1002, &if_ev), GC_ERR_SUCCESS);
    EVENT_HANDLE module_ev = nullptr;  // the same events under their standard name: one at a time
    EXPECT_EQ(o.p.GCRegisterEvent(h, EVENT_MODULE, &module_ev), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(o.p.GCRegisterEvent(h, EVENT_ERROR, &module_ev), GC_ERR_NOT_IMPLEMENTED);
    // Off: not sent.
    EXPECT_EQ(o.p.EmitInterfaceEvent(0, ZTSIM_IF_EVENT_TEST), ZT_E_BAD_STATE);
    // On through the bit register, most significant bit first (the test event is the third).
    const uint8_t bits[4] = {0x20 | 0x80, 0, 0, 0};
    size_t n = 4;
    ASSERT_EQ(o.p.GCWritePort(h, 0x1100, bits, &n), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.EmitInterfaceEvent(0, ZTSIM_IF_EVENT_TEST), ZT_OK);
    ASSERT_EQ(o.p.EmitInterfaceEvent(0, 0x80), ZT_OK);  // abnormal events always go out
    // A camera arrives and one leaves: only the switched-on arrival is sent.
    ASSERT_EQ(o.p.AddCamera(0, nullptr, nullptr), ZT_OK);
    ASSERT_EQ(o.p.SetCameraPresent(0, 1, 0), ZT_OK);
    uint64_t rec[2] = {};
    // Order matters: events must come out as they were raised. The timeout after the loop then
    // shows that the departure was not sent.
    const uint64_t expected[] = {ZTSIM_IF_EVENT_TEST, 0x80, ZTSIM_IF_EVENT_DEVICE_ARRIVAL};
    uint64_t lastTs = 0;
    for (uint64_t want : expected) {
        n = sizeof rec;
        ASSERT_EQ(o.p.EventGetData(if_ev, rec, &n, 1000), GC_ERR_SUCCESS);
        EXPECT_EQ(n, 16u);
        EXPECT_EQ(rec[0], want);
        EXPECT_GE(rec[1], lastTs);
        lastTs = rec[1];
    }
    n = sizeof rec;
    EXPECT_EQ(o.p.EventGetData(if_ev, rec, &n, 20), GC_ERR_TIMEOUT);
    // Closing the interface ends a waiter.
    std::atomic<GC_ERROR> result{GC_ERR_SUCCESS};
    std::thread waiter([&] {
        uint64_t r[2];
        size_t m = sizeof r;
        result = o.p.EventGetData(if_ev, r, &m, GENTL_INFINITE);
    });
    EXPECT_TRUE(o.p.WaitingIn("EventGetData:waiting"));
    ASSERT_EQ(o.p.IFClose(h), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result.load(), GC_ERR_ABORT) << "a waiter that was already waiting is woken";
}

// Runs the same setup against the CoaXPress producer, for results that differ between the two
// libraries.
class CxpStreamTest : public StreamTest {
  protected:
    CxpStreamTest() : StreamTest("ZtFGProducerCXP.cti") {}
};

TEST_F(CxpStreamTest, ReportsCoaXPressPixelFormatCodes) {
    ASSERT_NO_FATAL_FAILURE(Start(1, payloadSize));
    NewBuffer nb{};
    ASSERT_EQ(Next(&nb), GC_ERR_SUCCESS);
    // The VIR producer reports simcam::pf::Mono8 for a frame set up in the same way; this one must
    // give the CoaXPress code instead.
    EXPECT_EQ(Info<uint64_t>(nb.buffer, BUFFER_INFO_PIXELFORMAT), 0x0101u);
    StopAndRevoke();
}

}  // namespace

namespace {

// Callers on other threads keep using a device while it is closed under them: every call
// either works or finds its handle gone, nothing else.
TEST(ProducerThreads, CallsRacingACloseSeeSuccessOrAnInvalidHandle) {
    OpenProducer o("libZtProducerVIR.so");
    ASSERT_TRUE(o.p.ok());
    IF_HANDLE h = o.OpenInterface(0);
    for (int round = 0; round < 5; ++round) {
        DEV_HANDLE dev = o.OpenDevice(h, 0);
        PORT_HANDLE port = o.Port(dev);
        DS_HANDLE ds = o.OpenStream(dev);
        BUFFER_HANDLE b = nullptr;
        ASSERT_EQ(o.p.DSAllocAndAnnounceBuffer(ds, 1 << 16, nullptr, &b), GC_ERR_SUCCESS);
        std::atomic<bool> go{true};
        std::atomic<int> unexpected{0};
        // Accepts more than success and a missing handle, because the threads also collide with
        // each other: a buffer may already be queued, acquisition may already run, or a buffer may
        // hold no frame yet. Other codes are counted in an atomic, since three threads report
        // here.
        auto check = [&](GC_ERROR e) {
            if (e != GC_ERR_SUCCESS && e != GC_ERR_INVALID_HANDLE && e != GC_ERR_RESOURCE_IN_USE &&
                e != GC_ERR_NO_DATA && e != GC_ERR_BUSY)
                ++unexpected;
        };
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
            while (go) {
                uint32_t v = 0;
                check(o.ReadFeature(port, "Width", &v));
            }
        });
        threads.emplace_back([&] {
            while (go) {
                // Without a destination the call only asks for the size of the information.
                size_t n = 0;
                check(o.p.DSGetInfo(ds, STREAM_INFO_NUM_ANNOUNCED, nullptr, nullptr, &n));
                // Queues and discards the same buffer again and again while the next thread starts
                // and stops the stream, so the close can fall on any of these states.
                check(o.p.DSQueueBuffer(ds, b));
                check(o.p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD));
                uint64_t id = 0;
                n = sizeof id;
                check(o.p.DSGetBufferInfo(ds, b, BUFFER_INFO_FRAMEID, nullptr, &id, &n));
            }
        });
        threads.emplace_back([&] {
            while (go) {
                check(o.p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE));
                check(o.p.DSStopAcquisition(ds, ACQ_STOP_FLAGS_DEFAULT));
            }
        });
        // Lets the threads work on open handles for a while; the shorter pause after the close
        // gives them time to use the closed ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Only the device is closed. The port and the stream opened from it are still in use by
        // the threads, and the next round opens new ones on the same interface.
        ASSERT_EQ(o.p.DevClose(dev), GC_ERR_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        go = false;
        // The threads hold references to this round's handles and counters, so they must end
        // before the round does, and before the counter is read.
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(unexpected.load(), 0);
    }
}

}  // namespace
