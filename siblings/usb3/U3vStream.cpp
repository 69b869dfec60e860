/*
 * Simulates the host end of a USB3 Vision stream. Between start and stop, a receive thread takes a
 * free buffer, grabs a camera frame, packs its metadata into a leader and trailer, parses these
 * back and copies the payload in. Buffers circulate from m_free to the thread, to m_ready, to
 * m_lent when getImage hands one out, and back through freeImage. A smaller extra pool follows the
 * same cycle with partial copies. m_lock guards the queues, flags and counters, m_cv signals
 * changes to them, and m_cbLock separately guards the callbacks, which run without either lock
 * held.
 */
#include "U3vStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace ztsim {

using namespace std::chrono_literals;

namespace {

// Stored low byte first, so the bytes on the wire read in the order of the quoted text.
constexpr uint32_t kLeaderMagic = 0x4C563355;   // "U3VL"
constexpr uint32_t kTrailerMagic = 0x54563355;  // "U3VT"
constexpr uint16_t kPayloadImage = 0x0001;
constexpr uint16_t kPayloadImageChunks = 0x4001;
constexpr uint16_t kTrailerIncomplete = 0xA101;
constexpr uint32_t kExBufferCount = 4;
// 64 MiB per buffer, so the extra pool holds at most 256 MiB across its four buffers.
constexpr uint32_t kMaxExPayload = 64u << 20;

// Chunk trailers are big-endian, unlike the leader and trailer fields. The casts keep a first byte
// of 0x80 or more from being shifted into the sign bit of an int.
uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Wall-clock time, which can jump when the system clock is set, so it labels a frame but does not
// suit measuring intervals.
uint64_t HostTimeMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

// Writes the metadata at the fixed offsets that ParseWireFrame reads; an offset changed here must
// change there too. With corrupt set, only the leader magic differs, which is enough for the
// parser to reject the frame.
void BuildWireFrame(const simcam::Frame& frame, uint64_t blockId, bool corrupt, WireFrame* out) {
    // Fields not stored below, such as the bytes between the magic and the size, go out as zero.
    std::memset(out, 0, sizeof(*out));
    uint8_t* l = out->leader;
    StoreLe32(l + 0, corrupt ? 0xDEADBEEF : kLeaderMagic);
    StoreLe16(l + 6, BootstrapDevice::kLeaderSize);
    StoreLe64(l + 8, blockId);
    StoreLe16(l + 18, frame.hasChunks ? kPayloadImageChunks : kPayloadImage);
    StoreLe64(l + 20, frame.timestampNs);
    StoreLe32(l + 28, frame.pixelFormat);
    StoreLe32(l + 32, frame.width);
    StoreLe32(l + 36, frame.height);
    StoreLe32(l + 40, frame.offsetX);
    StoreLe32(l + 44, frame.offsetY);
    uint8_t* t = out->trailer;
    StoreLe32(t + 0, kTrailerMagic);
    StoreLe16(t + 6, BootstrapDevice::kTrailerSize);
    StoreLe64(t + 8, blockId);
    StoreLe16(t + 16, frame.truncated ? kTrailerIncomplete : 0);
    // The byte count really present, which for a truncated frame can be below the payload size the
    // frame should have.
    StoreLe64(t + 20, frame.data.size());
    StoreLe32(t + 28, frame.height);
}

// Checks the pair before trusting its fields: real sizes first, so the loads stay in bounds, then
// magics, declared sizes, payload type and matching block ids. On false, out must be ignored,
// since blockId may already have been written.
bool ParseWireFrame(const uint8_t* leader, size_t leaderSize, const uint8_t* trailer,
                    size_t trailerSize, FrameHeader* out) {
    if (leader == nullptr || trailer == nullptr || leaderSize < BootstrapDevice::kLeaderSize ||
        trailerSize < BootstrapDevice::kTrailerSize)
        return false;
    if (LoadLe32(leader) != kLeaderMagic || LoadLe32(trailer) != kTrailerMagic)
        return false;
    uint16_t nLeader = LoadLe16(leader + 6), nTrailer = LoadLe16(trailer + 6);
    // The declared size may exceed the known layout, leaving room for longer leaders, but not the
    // bytes actually received.
    if (nLeader < BootstrapDevice::kLeaderSize || nLeader > leaderSize)
        return false;
    if (nTrailer < BootstrapDevice::kTrailerSize || nTrailer > trailerSize)
        return false;
    uint16_t type = LoadLe16(leader + 18);
    if (type != kPayloadImage && type != kPayloadImageChunks)
        return false;
    out->blockId = LoadLe64(leader + 8);
    // A leader and trailer with different block ids belong to different frames.
    if (LoadLe64(trailer + 8) != out->blockId)
        return false;
    out->chunks = type == kPayloadImageChunks;
    out->timestamp = LoadLe64(leader + 20);
    out->pixelFormat = LoadLe32(leader + 28);
    out->width = LoadLe32(leader + 32);
    out->height = LoadLe32(leader + 36);
    out->offsetX = LoadLe32(leader + 40);
    out->offsetY = LoadLe32(leader + 44);
    out->status = LoadLe16(trailer + 16);
    out->validPayload = LoadLe64(trailer + 20);
    return true;
}

// Each chunk is its data followed by an 8-byte trailer of id and length, so the layout can only be
// read from the end. The table therefore lists the last chunk first. Its addresses point into data
// and are valid only as long as that buffer is. Known ids also set fields of info.
uint32_t ParseChunks(uint8_t* data, uint64_t length, ChunkDataInfo* table, uint32_t capacity,
                     U3vFrameInfo* info) {
    uint64_t pos = length;
    uint32_t count = 0;
    while (pos >= simcam::chunk::kTrailerSize) {
        uint32_t id = LoadBe32(data + pos - 8);
        uint32_t len = LoadBe32(data + pos - 4);
        // Compared this way round because pos - 8 - len is unsigned and would wrap for an
        // oversized length.
        if (len > pos - 8)
            break;
        // With pos 100 and len 4, the data starts at 88, and the next trailer to read ends there.
        uint64_t start = pos - 8 - len;
        if (id == simcam::chunk::Image)
            break;
        const uint8_t* p = data + start;
        // Once the table is full, or with a null table, the walk goes on: later chunks still
        // update info but are neither listed nor counted.
        if (count < capacity && table != nullptr) {
            std::memset(&table[count], 0, sizeof(ChunkDataInfo));
            table[count].pChunkAddr = data + start;
            table[count].nChunkID = id;
            table[count].nChunkLen = len;
            ++count;
        }
        // Chunk values are little-endian although their trailers are big-endian. A chunk too short
        // for its value reads as 0 rather than reaching into the trailer.
        uint32_t v = len >= 4 ? LoadLe32(p) : 0;
        uint16_t h = uint16_t(len >= 2 ? LoadLe16(p) : 0);
        namespace ck = simcam::chunk;
        switch (id) {
            case ck::Timestamp:
                // Three packed fields of 5, 13 and 14 bits: 0x08004005 gives 1 second, cycle count
                // 1 and offset 5.
                info->nSeconds = v >> 27;
                info->nCycleCount = (v >> 14) & 0x1FFF;
                info->nCycleOffset = v & 0x3FFF;
                break;
            case ck::Gain:
                // The chunk carries thousandths, so 1500 becomes 1.5.
                info->fGain = float(v) / 1000.0f;
                break;
            case ck::ExposureTime:
                info->fExposureTime = float(v);
                break;
            case ck::AverageBrightness:
                info->nAverageBrightness = v;
                break;
            case ck::FrameCounter:
                info->nFrameCounter = v;
                break;
            case ck::TriggerIndex:
                info->nTriggerIndex = v;
                break;
            case ck::LineStatus:
                // Low byte is input, next byte output: 0x0203 gives input 3 and output 2.
                info->nInput = v & 0xFF;
                info->nOutput = (v >> 8) & 0xFF;
                break;
            case ck::Width:
                info->nChunkWidth = h;
                break;
            case ck::Height:
                info->nChunkHeight = h;
                break;
            case ck::OffsetX:
                info->nOffsetX = h;
                break;
            case ck::OffsetY:
                info->nOffsetY = h;
                break;
            default:
                break;
        }
        pos = start;
    }
    return count;
}

// The thread must be joined before the members go, because destroying a joinable std::thread
// terminates the program.
U3vStream::~U3vStream() {
    unbind();
}

void U3vStream::bind(std::shared_ptr<SimU3vCamera> camera) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pCamera = std::move(camera);
}

void U3vStream::unbind() {
    // Comes before the lock, since stop takes m_lock itself and the mutex is not recursive, and
    // before the reset, since stop still needs the camera to switch its stream off.
    stop();
    std::lock_guard<std::mutex> guard(m_lock);
    m_pCamera.reset();
}

bool U3vStream::started() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bStarted;
}

// Programs the camera's stream registers, rebuilds the buffer pool and launches the receive
// thread. A failure in the register phase returns with the stream still stopped and the old pools
// untouched, so the call can be repeated. m_stats is not reset, so the counters run on across
// restarts.
uint32_t U3vStream::start(uint32_t chunkCapacity, const StreamSettings& settings) {
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_pCamera == nullptr || m_bStarted)
        return ZT_E_BAD_STATE;
    BootstrapDevice& dev = *m_pCamera->device;
    uint8_t raw[8];
    uint32_t s = dev.read(boot::kSirm + boot::kSiRequiredPayloadSize, raw, 8);
    if (s != ZT_OK)
        return s;
    uint64_t payload = LoadLe64(raw);
    // Frame lengths are reported in 32 bits, so a larger payload could not be described.
    if (payload == 0 || payload > 0xFFFFFFFFu)
        return ZT_E_BAD_STATE;
    uint32_t transfer = settings.transferSize;
    struct Reg {
        uint64_t offset;
        uint32_t value;
    };
    // The payload is split into whole transfers plus a remainder: 2500000 bytes at 0x100000 give 2
    // transfers and a final one of 402848. The control register comes last so that the sizes are
    // in place before the stream is switched on.
    const Reg regs[] = {{boot::kSiMaxLeaderSize, BootstrapDevice::kLeaderSize},
                        {boot::kSiPayloadTransferSize, transfer},
                        {boot::kSiPayloadTransferCount, uint32_t(payload / transfer)},
                        {boot::kSiPayloadFinalTransfer1Size, uint32_t(payload % transfer)},
                        {boot::kSiPayloadFinalTransfer2Size, 0},
                        {boot::kSiMaxTrailerSize, BootstrapDevice::kTrailerSize},
                        {boot::kSiControl, 1}};
    for (const Reg& r : regs) {
        uint8_t v[4];
        StoreLe32(v, r.value);
        s = dev.write(boot::kSirm + r.offset, v, 4);
        if (s != ZT_OK)
            return s;
    }

    // Buffers still lent from an earlier start stay valid until they come back.
    for (auto& b : m_pool)
        if (std::find(m_lent.begin(), m_lent.end(), b.get()) != m_lent.end())
            m_retired.push_back(std::move(b));
    // Destroys the buffers that were not lent. m_free and m_ready hold raw pointers into the pool,
    // so they must be emptied along with it.
    m_pool.clear();
    m_free.clear();
    m_ready.clear();
    // Registered buffers replace the stream's own entirely, and nodeNum is then ignored. One
    // smaller than the payload is accepted here; deliver cuts the frame to fit and marks it
    // incomplete.
    if (!m_userBuffers.empty()) {
        for (const UserBuffer& u : m_userBuffers) {
            auto b = std::make_unique<Buffer>();
            b->data = static_cast<uint8_t*>(u.address);
            b->capacity = u.length;
            b->userValue = u.userValue;
            m_pool.push_back(std::move(b));
        }
    } else {
        for (uint32_t i = 0; i < settings.nodeNum; ++i) {
            auto b = std::make_unique<Buffer>();
            b->own.assign(payload, 0);
            b->data = b->own.data();
            b->capacity = payload;
            m_pool.push_back(std::move(b));
        }
    }
    for (auto& b : m_pool) {
        // Sized once per start, because info.pChunkList points into this vector and a later
        // reallocation would leave it dangling.
        b->chunks.assign(chunkCapacity, ChunkDataInfo{});
        m_free.push_back(b.get());
    }
    m_exReady.clear();
    m_exFree.clear();
    // The extra pool survives a restart; buffers still lent are left out until freeExImage returns
    // them.
    for (auto& b : m_exPool)
        if (std::find(m_exLent.begin(), m_exLent.end(), b.get()) == m_exLent.end())
            m_exFree.push_back(b.get());
    m_nStrategy = settings.strategy;
    m_nOutputQueue = settings.outputQueueSize;
    // 0 means no block seen yet, so the first frame of a start never counts as a gap.
    m_nLastBlock = 0;
    m_nAcqState = 1;
    m_bStarted = true;
    m_bStopping = false;
    // The new thread first waits for m_lock, so it sees the state only after start has returned
    // and released it.
    m_thread = std::thread([this] { receiveLoop(); });
    return ZT_OK;
}

// Ends the receive thread, puts undelivered frames back on the free lists and switches the
// camera's stream off. Lent buffers stay lent and can be freed afterwards. Must not be called on
// the receive thread, for example from an exception callback, because a thread cannot join itself.
uint32_t U3vStream::stop() {
    std::unique_lock<std::mutex> lk(m_lock);
    if (!m_bStarted)
        return ZT_OK;
    m_bStopping = true;
    m_cv.notify_all();
    std::thread t = std::move(m_thread);
    // The loop needs m_lock to notice m_bStopping, so joining with it held would deadlock.
    // m_bStarted stays true meanwhile, which makes a concurrent start fail.
    lk.unlock();
    if (t.joinable())
        t.join();
    lk.lock();
    m_bStarted = false;
    m_bStopping = false;
    for (Buffer* b : m_ready)
        m_free.push_back(b);
    m_ready.clear();
    for (Buffer* b : m_exReady)
        m_exFree.push_back(b);
    m_exReady.clear();
    // Wakes getImage and getExImage callers, who now find the stream stopped and return
    // ZT_E_BAD_STATE.
    m_cv.notify_all();
    std::shared_ptr<SimU3vCamera> cam = m_pCamera;
    lk.unlock();
    if (cam != nullptr) {
        uint8_t zero[4] = {0, 0, 0, 0};
        cam->device->write(boot::kSirm + boot::kSiControl, zero,
                           4);  // a removed camera cannot hear it
    }
    return ZT_OK;
}

// Body of the receive thread. The buffer is secured before the grab, so no frame is taken from the
// camera without a place to put it. The grab and the payload copy run unlocked, which is possible
// because a buffer taken off m_free is reachable by no other thread.
void U3vStream::receiveLoop() {
    std::shared_ptr<SimU3vCamera> cam;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The loop's own reference keeps the camera alive for as long as the thread runs.
        cam = m_pCamera;
    }
    bool reportedLoss = false;
    for (;;) {
        Buffer* buffer = nullptr;
        {
            std::unique_lock<std::mutex> lk(m_lock);
            m_cv.wait_for(lk, 50ms,
                          [&] { return m_bStopping || (m_nAcqState == 1 && !m_free.empty()); });
            if (m_bStopping)
                return;
            if (m_nAcqState != 1 || m_free.empty())
                continue;
            buffer = m_free.front();
            m_free.pop_front();
        }
        simcam::Frame frame;
        uint32_t s = cam->device->unplugged() ? uint32_t(ZT_E_COMM)
                                              : cam->device->camera().grabFrame(frame, 50);
        bool ok = false;
        if (s == ZT_OK) {
            // Rearms the report, so each outage raises one disconnect exception rather than one
            // per attempt. No data and bad state do not count as a loss.
            reportedLoss = false;
            if (cam->device->streamSetup().enabled)
                ok = deliver(*cam, frame, buffer);
        } else if (s != ZT_E_NO_DATA && s != ZT_E_BAD_STATE && !reportedLoss) {
            reportedLoss = true;
            raise(ZTSIM_U3V_STREAM_DISCONNECTED);
        }
        std::unique_lock<std::mutex> lk(m_lock);
        if (!ok) {
            // An unused buffer returns to the front and is the next one tried. After a failed grab
            // the pause keeps an unplugged camera, which fails at once, from turning this into a
            // busy loop; a stop cuts it short.
            m_free.push_front(buffer);
            if (s != ZT_OK)
                m_cv.wait_for(lk, 10ms, [&] { return m_bStopping; });
            continue;
        }
        ++m_stats.nReceivedFrames;
        // Number of waiting frames to keep before adding the new one. Latest-only keeps 0, so one
        // is ready afterwards; latest with a queue of 3 keeps 2; other strategies drop nothing,
        // and the loop waits once the free buffers run out.
        size_t keep = m_nStrategy == ZTSIM_U3V_GRAB_LATEST_ONLY ? 0
                      : m_nStrategy == ZTSIM_U3V_GRAB_LATEST    ? m_nOutputQueue - 1
                                                                : m_ready.size();
        while (m_ready.size() > keep) {
            // Oldest frames go first; their buffers are reused and they count as lost.
            m_free.push_back(m_ready.front());
            m_ready.pop_front();
            ++m_stats.nLostFrames;
        }
        m_ready.push_back(buffer);
        // The extra stream gets the frame's first bytes when it has room.
        if (m_nExPayload != 0 && !m_exFree.empty()) {
            Buffer* ex = m_exFree.front();
            m_exFree.pop_front();
            uint64_t n = std::min<uint64_t>(ex->capacity, buffer->info.nFrameLen);
            if (n != 0)
                std::memcpy(ex->data, buffer->data, n);
            ex->info = buffer->info;
            ex->info.nFrameLen = uint32_t(n);
            // The chunk table belongs to the main buffer and points into its data, so the extra
            // copy must not refer to it.
            ex->info.nChunkCount = 0;
            ex->info.pChunkList = nullptr;
            m_exReady.push_back(ex);
        }
        m_cv.notify_all();
    }
}

// Passes a frame through the wire format and fills buffer and its info. Returns false only for a
// rejected leader or trailer; an incomplete frame is still delivered, with its shorter length.
// Called without m_lock, which it takes just for the counters, so that exceptions are raised with
// the lock free.
bool U3vStream::deliver(SimU3vCamera& cam, const simcam::Frame& frame, Buffer* buffer) {
    bool corrupt = false;
    // Takes one from the pending count without going below zero. A failed exchange reloads n, so
    // the loop retries with the current value or ends at 0.
    for (uint32_t n = cam.corruptLeaders.load(); n != 0;)
        if (cam.corruptLeaders.compare_exchange_weak(n, n - 1)) {
            corrupt = true;
            break;
        }
    WireFrame wire;
    BuildWireFrame(frame, frame.frameId, corrupt, &wire);
    FrameHeader head;
    if (!ParseWireFrame(wire.leader, sizeof(wire.leader), wire.trailer, sizeof(wire.trailer),
                        &head)) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_stats.nTransferErrors;
        }
        raise(ZTSIM_U3V_STREAM_BAD_LEADER);
        // m_nLastBlock stays as it was, so the next good frame also reports this block as a gap.
        return false;
    }
    // The smallest of what the trailer claims, what is present and what fits bounds the copy on
    // both sides.
    uint64_t n = std::min<uint64_t>({head.validPayload, frame.data.size(), buffer->capacity});
    if (n != 0)
        std::memcpy(buffer->data, frame.data.data(), n);
    bool incomplete = head.status != 0 || n < head.validPayload || n < frame.payloadSize;
    bool lost = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With last block 5 and now 9, blocks 6 to 8 are missing and 3 are added.
        if (m_nLastBlock != 0 && head.blockId > m_nLastBlock + 1) {
            m_stats.nLostFrames += uint32_t(head.blockId - m_nLastBlock - 1);
            lost = true;
        }
        m_nLastBlock = head.blockId;
        if (incomplete)
            ++m_stats.nIncompleteFrames;
    }
    U3vFrameInfo& info = buffer->info;
    // Clears chunk values left by the buffer's previous frame, which this frame might not
    // overwrite.
    std::memset(&info, 0, sizeof(info));
    info.nWidth = head.width;
    info.nHeight = head.height;
    info.nPixelType = head.pixelFormat;
    info.nFrameLen = uint32_t(n);
    info.nFrameNum = head.blockId;
    info.nDevTimeStampHigh = uint32_t(head.timestamp >> 32);
    info.nDevTimeStampLow = uint32_t(head.timestamp);
    info.nHostTime = HostTimeMs();
    // Leader offsets are narrowed to 16 bits; offset chunks parsed below replace them.
    info.nOffsetX = uint16_t(head.offsetX);
    info.nOffsetY = uint16_t(head.offsetY);
    // Chunks are found from the payload's end, so a cut payload would have image bytes read as a
    // chunk trailer.
    if (head.chunks && !incomplete) {
        info.nChunkCount = ParseChunks(buffer->data, n, buffer->chunks.data(),
                                       uint32_t(buffer->chunks.size()), &info);
        info.pChunkList = info.nChunkCount != 0 ? buffer->chunks.data() : nullptr;
    }
    if (lost)
        raise(ZTSIM_U3V_STREAM_FRAME_LOST);
    if (incomplete)
        raise(ZTSIM_U3V_STREAM_INCOMPLETE_FRAME);
    return true;
}

// Hands over the buffer's address, not its pixels; the caller borrows the memory until it frees
// it. Only the address field of pFrameOut is written, bytewise, so the record needs no particular
// alignment. Callers hold m_lock.
void U3vStream::copyOut(Buffer* buffer, void* pFrameOut, void* pFrameInfo) {
    uint8_t* address = buffer->data;
    std::memcpy(static_cast<uint8_t*>(pFrameOut) + kFrameOutBufAddr, &address, sizeof(address));
    std::memcpy(pFrameInfo, &buffer->info, sizeof(U3vFrameInfo));
}

// Waits up to timeoutMs for the oldest ready frame and lends its buffer out; 0 just polls.
// ZT_E_NO_DATA means the time ran out on a running stream, ZT_E_BAD_STATE that it is stopped or
// stopping. Each success needs a freeImage, or the pool runs dry.
uint32_t U3vStream::getImage(void* pFrameOut, void* pFrameInfo, uint64_t* pUserValue,
                             uint32_t timeoutMs) {
    if (pFrameOut == nullptr || pFrameInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    std::unique_lock<std::mutex> lk(m_lock);
    if (!m_bStarted)
        return ZT_E_BAD_STATE;
    // Frames finished before the call are discarded, so the one returned completes after it. These
    // discards are not counted as lost.
    if (m_nStrategy == ZTSIM_U3V_GRAB_UPCOMING) {
        for (Buffer* b : m_ready)
            m_free.push_back(b);
        m_ready.clear();
        m_cv.notify_all();
    }
    m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                  [&] { return !m_ready.empty() || m_bStopping || !m_bStarted; });
    if (m_ready.empty())
        return m_bStarted && !m_bStopping ? ZT_E_NO_DATA : ZT_E_BAD_STATE;
    Buffer* b = m_ready.front();
    m_ready.pop_front();
    m_lent.push_back(b);
    copyOut(b, pFrameOut, pFrameInfo);
    if (pUserValue != nullptr)
        *pUserValue = b->userValue;
    return ZT_OK;
}

// Identifies the buffer by its data address and works after stop as well. A buffer of the current
// pool goes back into circulation; one retired by a later start is destroyed here, as its last use
// has ended.
uint32_t U3vStream::freeImage(void* pBuffer) {
    if (pBuffer == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it =
        std::find_if(m_lent.begin(), m_lent.end(), [&](Buffer* b) { return b->data == pBuffer; });
    if (it == m_lent.end())
        return ZT_E_BUFFER_NOT_FOUND;
    Buffer* b = *it;
    m_lent.erase(it);
    bool current = std::any_of(m_pool.begin(), m_pool.end(), [&](auto& p) { return p.get() == b; });
    if (current) {
        m_free.push_back(b);
        // The receive loop may be waiting for a free buffer.
        m_cv.notify_all();
    } else {
        m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(),
                                       [&](auto& p) { return p.get() == b; }),
                        m_retired.end());
    }
    return ZT_OK;
}

// Drops frames not yet fetched, without counting them as lost. Lent buffers and the extra stream
// are untouched.
uint32_t U3vStream::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (Buffer* b : m_ready)
        m_free.push_back(b);
    m_ready.clear();
    m_cv.notify_all();
    return ZT_OK;
}

uint32_t U3vStream::validCount(uint32_t* pCount) {
    if (pCount == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    *pCount = uint32_t(m_ready.size());
    return ZT_OK;
}

// Records caller-owned memory for the next start. The caller must keep it alive until it is
// unregistered, as frames are written straight into it.
uint32_t U3vStream::registerBuffer(void* pBuffer, uint64_t length, uint64_t userValue) {
    if (pBuffer == nullptr || length == 0)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStarted)
        return ZT_E_BAD_STATE;
    if (m_userBuffers.size() >= 1024)
        return ZT_E_NO_RESOURCE;
    uint8_t* p = static_cast<uint8_t*>(pBuffer);
    for (const UserBuffer& u : m_userBuffers) {
        uint8_t* q = static_cast<uint8_t*>(u.address);
        // Half-open ranges: one ending at 200 and one starting at 200 are accepted, while any
        // shared byte, including a repeated registration, is refused.
        if (p < q + u.length && q < p + length)
            return ZT_E_BUFFER_REGISTERED;
    }
    m_userBuffers.push_back({pBuffer, length, userValue});
    return ZT_OK;
}

uint32_t U3vStream::unregisterBuffer(void* pBuffer) {
    if (pBuffer == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStarted)
        return ZT_E_BAD_STATE;
    auto it = std::find_if(m_userBuffers.begin(), m_userBuffers.end(),
                           [&](auto& u) { return u.address == pBuffer; });
    if (it == m_userBuffers.end())
        return ZT_E_BUFFER_NOT_FOUND;
    // A frame fetched before stop may still be in use, so it has to be freed first.
    if (std::any_of(m_lent.begin(), m_lent.end(), [&](Buffer* b) { return b->data == pBuffer; }))
        return ZT_E_BAD_STATE;
    m_userBuffers.erase(it);
    return ZT_OK;
}

// Only state 1 lets the loop take buffers; other values pause it, though a frame already being
// grabbed is still delivered. start sets the state back to 1.
void U3vStream::setAcquisitionState(uint32_t state) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nAcqState = state;
    m_cv.notify_all();
}

// Applies from the next frame on. start overwrites both values with its settings, so a change made
// before it does not last.
void U3vStream::setStrategy(uint32_t strategy, uint32_t outputQueueSize) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_nStrategy = strategy;
    m_nOutputQueue = outputQueueSize;
}

// Port 1 turns the extra stream on with the given buffer size; port 0 turns it off and ignores the
// size. Refused while running or while an extra buffer is lent, because rebuilding the pool frees
// that memory.
uint32_t U3vStream::setExConfig(uint32_t port, uint32_t payloadSize) {
    if (port > 1 || (port == 1 && (payloadSize == 0 || payloadSize > kMaxExPayload)))
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStarted || !m_exLent.empty())
        return ZT_E_BAD_STATE;
    m_exPool.clear();
    m_exFree.clear();
    m_exReady.clear();
    m_nExPayload = port == 1 ? payloadSize : 0;
    for (uint32_t i = 0; m_nExPayload != 0 && i < kExBufferCount; ++i) {
        auto b = std::make_unique<Buffer>();
        b->own.assign(m_nExPayload, 0);
        b->data = b->own.data();
        b->capacity = m_nExPayload;
        m_exFree.push_back(b.get());
        m_exPool.push_back(std::move(b));
    }
    return ZT_OK;
}

// Counterpart of getImage for the extra pool; the grab strategy plays no part, so frames come out
// oldest first.
uint32_t U3vStream::getExImage(void* pFrameOut, void* pFrameInfo, uint32_t timeoutMs) {
    if (pFrameOut == nullptr || pFrameInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    std::unique_lock<std::mutex> lk(m_lock);
    if (m_nExPayload == 0 || !m_bStarted)
        return ZT_E_BAD_STATE;
    m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                  [&] { return !m_exReady.empty() || m_bStopping || !m_bStarted; });
    if (m_exReady.empty())
        return m_bStarted && !m_bStopping ? ZT_E_NO_DATA : ZT_E_BAD_STATE;
    Buffer* b = m_exReady.front();
    m_exReady.pop_front();
    m_exLent.push_back(b);
    copyOut(b, pFrameOut, pFrameInfo);
    return ZT_OK;
}

uint32_t U3vStream::freeExImage(void* pBuffer) {
    if (pBuffer == nullptr)
        return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = std::find_if(m_exLent.begin(), m_exLent.end(),
                           [&](Buffer* b) { return b->data == pBuffer; });
    if (it == m_exLent.end())
        return ZT_E_BUFFER_NOT_FOUND;
    // No wake-up is needed, since the receive loop never waits for extra buffers.
    m_exFree.push_back(*it);
    m_exLent.erase(it);
    return ZT_OK;
}

// The slot must be 0 or 1, as it indexes the arrays directly. A null callback silences the slot.
// Both values change under one lock, so raise never pairs a callback with another's user pointer.
void U3vStream::setExceptionCallback(int slot, ZT_SIB_STREAM_EXCEPTION_CB cb, void* user) {
    std::lock_guard<std::mutex> guard(m_cbLock);
    m_cb[slot] = cb;
    m_cbUser[slot] = user;
}

// Copies the callbacks and calls them unlocked, so a callback may itself change the registration.
// One replaced at that moment can still run once with its old user pointer. The record lives on
// this stack and is valid only during the call.
void U3vStream::raise(uint32_t code) {
    ZT_SIB_STREAM_EXCEPTION_CB cb[2];
    void* user[2];
    {
        std::lock_guard<std::mutex> guard(m_cbLock);
        for (int i = 0; i < 2; ++i) {
            cb[i] = m_cb[i];
            user[i] = m_cbUser[i];
        }
    }
    // The record: the code first, then the stand-in's own words.
    uint32_t record[4] = {code, 0, 0, 0};
    for (int i = 0; i < 2; ++i)
        if (cb[i] != nullptr)
            cb[i](record, user[i]);
}

// Returns a copy taken under the lock, so the counters belong to one moment.
ZTSIM_U3V_TRANSFER_INFO U3vStream::stats() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_stats;
}

}  // namespace ztsim
