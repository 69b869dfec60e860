#include "proto/StreamReceiver.h"

#include "proto/GvcpWire.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace gevproto {

namespace {
constexpr size_t kMaxDatagram = GvspBatch::kMaxDatagram;
// Slots past the predicted data packets: the trailer and the next frame's leader.
constexpr size_t kUnaimedTail = 2;
constexpr size_t kExtraHeader = kGvspExtHeaderSize - kGvspHeaderSize;
constexpr int kTickMs = 2;
// Naps between drains of the socket, adapted so that a drain finds about a batch waiting.
constexpr int64_t kMinNapNs = 100000, kMaxNapNs = 2000000;

int64_t RealtimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
}  // namespace

StreamReceiver::~StreamReceiver() {
    Close();
}

Status StreamReceiver::Open(const StreamConfig& cfg) {
    if (m_bRunning.load())
        return kErrBadState;
    if (cfg.deviceIp == 0 || cfg.payloadSize == 0 || cfg.payloadSize > 0xFFFFFFFFull)
        return kErrInvalidParam;
    if (cfg.packetSize && (cfg.packetSize <= kIpUdpOverhead + kGvspExtHeaderSize ||
                           cfg.packetSize > kMaxDatagram + kIpUdpOverhead))
        return kErrInvalidParam;
    if (cfg.multicastGroup && (!IsMulticastIp(cfg.multicastGroup) || cfg.localPort == 0))
        return kErrInvalidParam;
    Status st = cfg.multicastGroup ? m_socket.Open(0, cfg.localPort, true)
                                   : m_socket.Open(cfg.localIp, cfg.localPort);
    if (st != kOk)
        return st;
    if (cfg.multicastGroup) {
        st = m_socket.JoinGroup(cfg.multicastGroup, cfg.localIp);
        if (st != kOk) {
            m_socket.Close();
            return st;
        }
    }
    SizeSocketBuffer(cfg);
    if (!m_batch)
        m_batch = std::make_unique<GvspBatch>();
    const uint32_t count = cfg.bufferCount ? cfg.bufferCount : 1;
    if (!m_pool.HasExternal() &&
        (m_pool.InternalCount() != count || m_pool.InternalSize() != cfg.payloadSize)) {
        // Buffers of an earlier, different frame size would drop every frame.
        st = m_pool.Allocate(count, cfg.payloadSize);
        if (st != kOk) {
            m_socket.Close();
            return st;
        }
    }
    m_cfg = cfg;
    m_bOpen = true;
    return kOk;
}

Status StreamReceiver::Start() {
    if (!m_bOpen)
        return kErrBadState;
    if (m_bRunning.load())
        return kErrBadState;
    for (Assembly& a : m_window)
        a.active = false;
    m_expander.Reset();
    m_nLastFinished = 0;
    m_nStride =
        m_cfg.packetSize ? m_cfg.packetSize - uint32_t(kIpUdpOverhead + kGvspHeaderSize) : 0;
    m_bStop.store(false);
    m_pool.Resume();
    m_bRunning.store(true);
    try {
        m_thread = std::thread(&StreamReceiver::Loop, this);
    } catch (...) {
        m_bRunning.store(false);
        return kErrNoResource;
    }
    return kOk;
}

Status StreamReceiver::Stop() {
    if (!m_bRunning.load())
        return kErrBadState;
    // From the event callback, on the receive thread: it cannot wait for itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        return kErrBadState;
    m_bStop.store(true);
    m_socket.Interrupt();
    if (m_thread.joinable())
        m_thread.join();
    for (Assembly& a : m_window) {
        if (a.active && a.buf)
            m_pool.Discard(a.buf);
        a.active = a.done = false;
        a.buf = nullptr;
    }
    Publish();
    m_pool.Abort();  // a caller waiting for a frame returns now
    m_bRunning.store(false);
    return kOk;
}

void StreamReceiver::Close() {
    if (m_thread.get_id() == std::this_thread::get_id())
        return;  // see Stop
    if (m_bRunning.load())
        Stop();
    m_socket.Close();
    m_bOpen = false;
}

Status StreamReceiver::SetResend(const ResendConfig& rc) {
    if (rc.maxPercent > 100)
        return kErrInvalidParam;
    if (m_bRunning.load())
        return kErrBadState;
    std::lock_guard<std::mutex> lock(m_setMutex);
    m_resend = rc;
    return kOk;
}

ResendConfig StreamReceiver::Resend() const {
    std::lock_guard<std::mutex> lock(m_setMutex);
    return m_resend;
}

Status StreamReceiver::SetFrameTimeout(uint32_t ms) {
    if (ms == 0)
        return kErrInvalidParam;
    m_nFrameTimeoutMs.store(ms);
    return kOk;
}

Status StreamReceiver::SetPacketTimeout(uint32_t ms) {
    if (ms == 0)
        return kErrInvalidParam;
    m_nPacketTimeoutMs.store(ms);
    return kOk;
}

void StreamReceiver::SetEventCallback(EventCallback cb) {
    std::lock_guard<std::mutex> lock(m_setMutex);
    m_callback = std::move(cb);
}

void StreamReceiver::SetLeaderCallback(LeaderCallback cb) {
    std::lock_guard<std::mutex> lock(m_setMutex);
    m_bHasLeaderCallback.store(cb != nullptr);
    m_leaderCallback = std::move(cb);
}

void StreamReceiver::Notify(StreamEvent ev, uint64_t frame) {
    EventCallback cb;
    {
        std::lock_guard<std::mutex> lock(m_setMutex);
        cb = m_callback;
    }
    if (cb)
        cb(ev, frame);
}

StreamStats StreamReceiver::Stats() const {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    return m_stats;
}

void StreamReceiver::Publish() {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    m_stats = m_local;
}

void StreamReceiver::Loop() {
    pollfd pf{m_socket.Fd(), POLLIN, 0};
    auto lastHouse = Clock::now();
    int64_t napNs = kMinNapNs * 2;
    while (!m_bStop.load(std::memory_order_relaxed)) {
        int r = ::poll(&pf, 1, kTickMs);
        if (r > 0 && (pf.revents & POLLIN)) {
            size_t got = 0;
            for (;;) {
                const size_t want = AimBatch();
                int n = m_batch->Receive(m_socket.Fd(), want);
                if (n <= 0)
                    break;
                got += size_t(n);
                TakeBatch(size_t(n));
                if (size_t(n) < want)
                    break;
            }
            // Packets trickle in when the sender is slower than we are: waking for each costs
            // more than the packets themselves (every call has its price), so let about a
            // batch gather first. The socket buffer holds far more than arrives meanwhile.
            napNs = std::clamp<int64_t>(
                napNs * int64_t(GvspBatch::kSlots) / int64_t(std::max<size_t>(got, 1)), kMinNapNs,
                kMaxNapNs);
            struct timespec nap = {0, long(napNs)};
            nanosleep(&nap, nullptr);
        }
        auto now = Clock::now();
        if (now - lastHouse >= std::chrono::milliseconds(kTickMs)) {
            Housekeep(now);
            lastHouse = now;
            Publish();
        }
    }
}

void StreamReceiver::SizeSocketBuffer(const StreamConfig& cfg) {
    // Two frames as the kernel counts them: every datagram costs its buffer, rounded up to a
    // power of two, and its bookkeeping.
    const size_t packet = cfg.packetSize ? cfg.packetSize : 1500;
    const size_t stride = packet - kIpUdpOverhead - kGvspHeaderSize;
    const size_t perFrame = cfg.payloadSize / stride + 3;
    size_t perPacket = 1024;
    while (perPacket < packet + 320)
        perPacket *= 2;
    const size_t twoFrames = 2 * perFrame * (perPacket + 256);
    const size_t want = std::max<size_t>(size_t(std::max(cfg.socketBufferBytes, 0)), twoFrames);
    const int ask = int(std::min<size_t>(want, INT32_MAX / 2));
    m_socket.SetReceiveBuffer(ask);  // best effort; what was granted is read back
    m_nSocketBuffer = m_socket.ReceiveBufferBytes();
    // The kernel reports (and allows) twice the request, its bookkeeping counting against
    // it: less than the ask means the system capped the request below two frames.
    if (m_nSocketBuffer < ask) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            std::fprintf(stderr,
                         "GVSP receive buffer capped at %d bytes (%zu wanted for two frames): "
                         "raise net.core.rmem_max\n",
                         m_nSocketBuffer, twoFrames);
    }
}

uint32_t StreamReceiver::StrideOf(bool extendedId) const {
    if (!extendedId)
        return m_nStride;
    // The extended header takes its room from the payload.
    return m_nStride > kExtraHeader ? m_nStride - uint32_t(kExtraHeader) : (m_nStride ? 1 : 0);
}

size_t StreamReceiver::AimBatch() {
    // The newest frame being assembled: its next missing packets are what arrives next.
    Assembly* a = nullptr;
    for (Assembly& w : m_window)
        if (w.active && (!a || w.frameNumber > a->frameNumber))
            a = &w;
    const bool ext = a && a->extendedId;
    const size_t headerLen = ext ? kGvspExtHeaderSize : kGvspHeaderSize;
    const uint32_t stride = StrideOf(ext);
    size_t aimed = 0;
    bool toEnd = true;  // every packet the frame still lacks is aimed for
    if (a && !a->done && a->buf && stride) {
        size_t last = std::min((a->buf->capacity + stride - 1) / stride, a->got.size() - 1);
        if (a->haveTrailer)
            last = std::min<size_t>(last, a->trailerId - 1);
        for (size_t id = size_t(a->highest) + 1; id <= last; ++id) {
            if (a->got[id])
                continue;
            const size_t off = (id - 1) * stride;
            if (off >= a->buf->capacity)
                break;
            if (aimed == GvspBatch::kSlots) {
                toEnd = false;
                break;
            }
            // A place shorter than a full packet (the frame's end) passes the rest of a
            // longer datagram on to the spill area; a full one takes any datagram that is
            // not too long for the stream anyway.
            const size_t room = std::min<size_t>(stride, a->buf->capacity - off);
            m_batch->Aim(aimed, headerLen, a->buf->data + off, room, room < stride);
            m_aims[aimed++] = {a->blockId, uint32_t(id)};
        }
    }
    // Nothing to predict while a frame without a buffer runs, or before the stride is known:
    // a full batch, copied. Past the frame's end the trailer and the next leader follow, whose
    // frame is not known yet.
    const bool blind = a && !a->done && (!a->buf || !stride);
    const size_t total = blind   ? GvspBatch::kSlots
                         : toEnd ? std::min(aimed + kUnaimedTail, GvspBatch::kSlots)
                                 : aimed;
    for (size_t i = aimed; i < total; ++i)
        m_batch->Aim(i, 0, nullptr, 0, false);
    return total;
}

bool StreamReceiver::InPlace(size_t i, GvspPacket* p) const {
    const size_t hl = m_batch->HeaderLength(i);
    const size_t n = m_batch->Length(i);
    if (hl == 0 || m_batch->Truncated(i) || n <= hl || n - hl > m_batch->Room(i))
        return false;
    if (m_batch->From(i) != m_cfg.deviceIp)
        return false;
    if (!ParseGvspPacket(m_batch->Header(i), hl, p))
        return false;
    const size_t ownHeader = p->extendedId ? kGvspExtHeaderSize : kGvspHeaderSize;
    if (ownHeader != hl || p->format != kGvspPayload)
        return false;
    if (p->blockId != m_aims[i].blockId || p->packetId != m_aims[i].packetId)
        return false;
    p->data = m_batch->AimedAt(i);
    p->size = n - hl;
    return true;
}

void StreamReceiver::TakeBatch(size_t count) {
    // Read once a batch: the datagrams of one arrived together.
    m_now = Clock::now();
    m_bExternal = m_pool.HasExternal();
    GvspPacket placed[GvspBatch::kSlots];
    size_t first = count;  // first datagram not where it was aimed
    for (size_t i = 0; i < count && first == count; ++i)
        if (!InPlace(i, &placed[i]))
            first = i;
    // Every datagram from there on is taken out of the frame buffers before any is handled:
    // handling one may move data onto the place another still lies in.
    const uint8_t* whole[GvspBatch::kSlots];
    for (size_t i = first; i < count; ++i)
        whole[i] = m_batch->Gather(i);
    for (size_t i = 0; i < count; ++i) {
        if (m_batch->Truncated(i)) {
            if (m_batch->From(i) != m_cfg.deviceIp)
                ++m_local.foreignPackets;
            else
                ++m_local.malformedPackets;
            continue;
        }
        if (i < first) {
            OnPacket(placed[i], m_batch->Length(i));
        } else {
            OnDatagram(whole[i], m_batch->Length(i), m_batch->From(i));
        }
    }
}

StreamReceiver::Assembly* StreamReceiver::FindOrStart(const GvspPacket& p, uint64_t frameNumber) {
    for (Assembly& a : m_window)
        if (a.active && a.frameNumber == frameNumber)
            return &a;
    if (frameNumber <= m_nLastFinished)
        return nullptr;  // late packet of a finished frame
    Assembly* slot = nullptr;
    Assembly* oldest = nullptr;
    for (Assembly& a : m_window) {
        if (!a.active) {
            if (!slot)
                slot = &a;
        } else {
            if (a.frameNumber < frameNumber)
                a.newerSeen = true;
            if (!oldest || a.frameNumber < oldest->frameNumber)
                oldest = &a;
        }
    }
    if (!slot) {
        Finish(*oldest, false);  // the window is full: the oldest frame is given up
        slot = oldest;
    }
    Assembly& a = *slot;
    a.active = true;
    a.done = a.complete = false;
    a.lost = 0;
    a.buf = m_pool.Take(m_bExternal ? 0 : m_cfg.payloadSize);
    a.blockId = p.blockId;
    a.frameNumber = frameNumber;
    a.extendedId = p.extendedId;
    a.haveLeader = a.haveTrailer = a.newerSeen = a.overflow = false;
    a.leader = {};
    a.trailerId = 0;
    a.trailerHeight = 0;
    a.highest = 0;
    a.dataCount = 0;
    a.dataEnd = 0;
    a.requested = 0;
    size_t cap = a.buf ? a.buf->capacity : m_cfg.payloadSize;
    size_t stride = m_nStride ? StrideOf(p.extendedId) : 64;  // smallest plausible until learnt
    size_t maxId = cap / stride + 3;
    a.got.assign(maxId, 0);
    a.tries.assign(maxId, 0);
    a.first = a.last = m_now;
    a.lastResend = a.firstResend = Clock::time_point{};
    if (!a.buf) {
        ++m_local.noBufferFrames;
        ++m_local.lostFrames;
        Notify(StreamEvent::FrameDroppedNoBuffer, frameNumber);
    }
    return &a;
}

Status StreamReceiver::Feed(const uint8_t* d, size_t n, uint32_t fromIp) {
    if (!m_bOpen || m_bRunning.load())
        return kErrBadState;
    // The receive thread's path, with the kernel's scatter done here.
    AimBatch();
    m_batch->Emulate(0, d, n, fromIp);
    TakeBatch(1);
    return kOk;
}

Status StreamReceiver::Age(uint32_t ms) {
    if (!m_bOpen || m_bRunning.load())
        return kErrBadState;
    Housekeep(Clock::now() + std::chrono::milliseconds(ms));
    return kOk;
}

void StreamReceiver::OnDatagram(const uint8_t* d, size_t n, uint32_t fromIp) {
    if (fromIp != m_cfg.deviceIp) {
        ++m_local.foreignPackets;
        return;
    }
    GvspPacket p;
    if (!ParseGvspPacket(d, n, &p)) {
        ++m_local.malformedPackets;
        return;
    }
    OnPacket(p, n);
}

void StreamReceiver::OnPacket(const GvspPacket& p, size_t n) {
    if (p.extendedId && p.blockId == 0) {
        ++m_local.malformedPackets;
        return;
    }
    uint64_t frameNumber = p.extendedId ? p.blockId : m_expander.Expand(uint16_t(p.blockId));
    if (p.format == kGvspLeader && frameNumber + 2 * kWindow < m_nLastFinished) {
        // A leader far behind the last frame: the device started counting again (a new
        // acquisition). Without this every later packet would look late.
        Restart();
        frameNumber = p.extendedId ? p.blockId : m_expander.Expand(uint16_t(p.blockId));
    }
    // Everything a packet says about itself is checked before it may start a frame (and
    // take a buffer): a malformed packet is dropped, never trusted.
    GvspLeader leader;
    GvspTrailer trailer;
    const size_t limit = m_bExternal ? SIZE_MAX : m_cfg.payloadSize;
    switch (p.format) {
        case kGvspLeader:
            if (p.packetId != 0 || !ParseLeader(p.data, p.size, &leader)) {
                ++m_local.malformedPackets;
                return;
            }
            break;
        case kGvspPayload:
            if (p.packetId == 0 || p.size == 0 || (m_nStride && p.size > StrideOf(p.extendedId)) ||
                (m_nStride && size_t(p.packetId - 1) * StrideOf(p.extendedId) + p.size > limit)) {
                ++m_local.malformedPackets;
                return;
            }
            break;
        case kGvspTrailer:
            if (p.packetId == 0 || !ParseTrailer(p.data, p.size, &trailer)) {
                ++m_local.malformedPackets;
                return;
            }
            break;
        default:  // all-in and the rest are not served by this receiver
            ++m_local.malformedPackets;
            return;
    }
    Assembly* a = FindOrStart(p, frameNumber);
    if (!a || a->done) {
        ++m_local.latePackets;
        return;
    }
    ++m_local.receivedPackets;
    m_local.receivedBytes += n;
    if (!a->buf)
        return;  // frame already lost; its packets are only counted
    if (p.packetId >= a->got.size()) {
        ++m_local.malformedPackets;
        return;
    }
    if (a->got[p.packetId]) {
        ++m_local.duplicatePackets;
        return;
    }
    if (p.format == kGvspLeader) {
        a->leader = leader;
        a->haveLeader = true;
        if (m_bHasLeaderCallback.load(std::memory_order_relaxed)) {
            LeaderCallback cb;
            {
                std::lock_guard<std::mutex> lock(m_setMutex);
                cb = m_leaderCallback;
            }
            if (cb)
                cb(a->frameNumber, leader);
        }
    } else if (p.format == kGvspPayload) {
        if (a->haveTrailer && p.packetId >= a->trailerId) {
            ++m_local.malformedPackets;
            return;
        }
        // Learnt from the first data packet, as if under a standard header.
        if (m_nStride == 0)
            m_nStride = uint32_t(p.size + (p.extendedId ? kExtraHeader : 0));
        const uint32_t stride = StrideOf(p.extendedId);
        if (p.size > stride) {
            ++m_local.malformedPackets;
            return;
        }
        size_t off = size_t(p.packetId - 1) * stride;
        if (off + p.size > a->buf->capacity) {
            a->overflow = true;  // the frame is larger than the buffer
            ++m_local.malformedPackets;
            return;
        }
        uint8_t* place = a->buf->data + off;
        if (place != p.data) {
            // Places are whole strides apart, so a payload never overlaps another place.
            std::memmove(place, p.data, p.size);
            ++m_local.movedPackets;
        }
        a->dataEnd = std::max(a->dataEnd, off + p.size);
        ++a->dataCount;
    } else {
        if (a->highest >= p.packetId) {  // data beyond the trailer: inconsistent
            ++m_local.malformedPackets;
            return;
        }
        a->haveTrailer = true;
        a->trailerId = p.packetId;
        a->trailerHeight = trailer.height;
    }
    a->got[p.packetId] = 1;
    if (p.status == kGvcpPacketResend)
        ++m_local.resentPackets;
    if (p.packetId > a->highest && p.format != kGvspTrailer)
        a->highest = p.packetId;
    a->last = m_now;
    if (IsComplete(*a))
        Finish(*a, true);
}

void StreamReceiver::Restart() {
    for (Assembly& a : m_window)
        if (a.active)
            Finish(a, false);  // every frame of the old count goes out now
    m_expander.Reset();
    m_nLastFinished = 0;
}

bool StreamReceiver::IsComplete(const Assembly& a) const {
    // Data packets are only placed below the trailer's id, each once.
    return a.haveLeader && a.haveTrailer && !a.overflow && a.dataCount + 1 == a.trailerId;
}

uint32_t StreamReceiver::MissingUpper(const Assembly& a) const {
    // Highest packet id that is known to be due.
    if (a.haveTrailer)
        return a.trailerId;
    if (a.newerSeen && m_nStride) {
        const size_t stride = StrideOf(a.extendedId);
        size_t expected = (m_cfg.payloadSize + stride - 1) / stride;  // data packets
        size_t upper = std::min(expected + 1, a.got.size() - 1);      // and the trailer
        return uint32_t(std::max<size_t>(upper, a.highest));
    }
    return a.highest;
}

void StreamReceiver::RequestMissing(Assembly& a, Clock::time_point now, bool* canStillResend) {
    *canStillResend = false;
    ResendConfig rc;
    {
        std::lock_guard<std::mutex> lock(m_setMutex);
        rc = m_resend;
    }
    if (!rc.enable || !a.buf)
        return;
    if (rc.timeoutMs && a.firstResend != Clock::time_point{} &&
        now - a.firstResend > std::chrono::milliseconds(rc.timeoutMs))
        return;  // given up: what is still missing stays missing
    uint32_t upper = MissingUpper(a);
    if (upper == 0)
        return;
    uint32_t budget = uint32_t(uint64_t(upper + 1) * rc.maxPercent / 100);
    bool due = now - a.lastResend >= std::chrono::milliseconds(rc.intervalMs);
    // Packets before `highest` (or before the trailer) that are still missing, in ranges.
    uint32_t lastNeeded = a.haveTrailer || a.newerSeen ? upper : (upper ? upper - 1 : 0);
    uint32_t rangeStart = 0;
    bool inRange = false;
    bool sentAny = false;
    auto flush = [&](uint32_t first, uint32_t last) {
        uint8_t cmd[kGvcpHeaderSize + 20];
        if (++m_nReqId == 0)
            m_nReqId = 1;
        size_t len =
            BuildPacketResend(cmd, m_nReqId, m_cfg.channel, a.blockId, first, last, a.extendedId);
        if (len && m_socket.SendTo({m_cfg.deviceIp, m_cfg.deviceControlPort}, cmd, len) == kOk) {
            ++m_local.resendRequests;
            m_local.resendRequestedPackets += last - first + 1;
        }
        sentAny = true;
    };
    for (uint32_t id = 0; id <= lastNeeded && id < a.got.size(); ++id) {
        bool want =
            !a.got[id] && a.tries[id] < rc.maxRetries && (a.tries[id] > 0 || a.requested < budget);
        if (want)
            *canStillResend = true;
        bool take = want && due;
        if (take) {
            if (a.tries[id] == 0)
                ++a.requested;
            ++a.tries[id];
            if (!inRange) {
                rangeStart = id;
                inRange = true;
            }
        } else if (inRange) {
            flush(rangeStart, id - 1);
            inRange = false;
        }
    }
    if (inRange)
        flush(rangeStart, std::min<uint32_t>(lastNeeded, uint32_t(a.got.size() - 1)));
    if (sentAny) {
        if (a.firstResend == Clock::time_point{})
            a.firstResend = now;
        a.lastResend = now;
    }
}

void StreamReceiver::Housekeep(Clock::time_point now) {
    const auto frameTimeout = std::chrono::milliseconds(m_nFrameTimeoutMs.load());
    const auto packetTimeout = std::chrono::milliseconds(m_nPacketTimeoutMs.load());
    for (Assembly& a : m_window) {
        if (!a.active || a.done)
            continue;
        if (!a.buf) {
            // A dropped frame keeps its slot until its packets stop, so they are not taken
            // for a new frame.
            if (now - a.last > packetTimeout || a.newerSeen)
                Finish(a, false);
            continue;
        }
        bool canStillResend = false;
        RequestMissing(a, now, &canStillResend);
        auto quiet = now - std::max(a.last, a.lastResend);
        if (now - a.first > frameTimeout || (!canStillResend && quiet > packetTimeout) ||
            (a.newerSeen && !canStillResend && quiet > std::chrono::milliseconds(kTickMs * 5)))
            Finish(a, false);
    }
}

void StreamReceiver::Finish(Assembly& a, bool complete) {
    if (!a.active || a.done)
        return;
    a.done = true;
    a.complete = complete;
    m_nLastFinished = std::max(m_nLastFinished, a.frameNumber);
    if (a.buf) {
        FrameInfo& fi = a.buf->info;
        fi.frameNumber = a.frameNumber;
        fi.blockId = a.blockId;
        fi.payloadType = a.leader.payloadType;
        fi.pixelFormat = a.leader.pixelFormat;
        fi.width = a.leader.width;
        fi.height = a.leader.height;
        // A camera may announce the full height and end the frame early: the trailer
        // holds the lines really sent.
        if (a.haveTrailer && a.trailerHeight != 0 && a.trailerHeight < fi.height)
            fi.height = a.trailerHeight;
        fi.offsetX = a.leader.offsetX;
        fi.offsetY = a.leader.offsetY;
        fi.paddingX = a.leader.paddingX;
        fi.paddingY = a.leader.paddingY;
        fi.deviceTimestamp = a.leader.timestamp;
        fi.hostTimestampNs = RealtimeNs();
        fi.frameLength = uint32_t(a.dataEnd);
        uint32_t upper = MissingUpper(a);
        uint32_t lost = 0;
        for (uint32_t id = 0; id <= upper && id < a.got.size(); ++id)
            if (!a.got[id])
                ++lost;
        if (!complete && lost == 0)
            lost = 1;  // something never arrived (its end is unknown)
        a.lost = complete ? 0 : lost;
        fi.lostPackets = a.lost;
        fi.incomplete = !complete;
        uint16_t base = a.leader.payloadType & ~kPayloadExtendedChunkFlag;
        if (complete &&
            (base == kPayloadChunk || (a.leader.payloadType & kPayloadExtendedChunkFlag)))
            ParseChunks(a.buf->data, a.dataEnd, &a.buf->chunks);  // a bad layout: no entries
    }
    Flush();
}

void StreamReceiver::Flush() {
    // Frames go out in frame order: a frame finished early (a newer one, or one whose
    // packets all came) waits while an older one may still be repaired.
    for (;;) {
        Assembly* oldest = nullptr;
        for (Assembly& a : m_window)
            if (a.active && (!oldest || a.frameNumber < oldest->frameNumber))
                oldest = &a;
        if (!oldest || !oldest->done)
            return;
        Emit(*oldest);
    }
}

void StreamReceiver::Emit(Assembly& a) {
    a.active = false;
    a.done = false;
    FrameBuffer* b = a.buf;
    a.buf = nullptr;
    if (!b)
        return;  // dropped for lack of a buffer; counted when it started
    if (a.complete) {
        ++m_local.deliveredFrames;
        Publish();  // the counters are current when the caller sees the frame
        m_pool.Deliver(b);
        return;
    }
    ++m_local.incompleteFrames;
    m_local.lostPackets += a.lost;
    if (m_bDeliverIncomplete.load()) {
        ++m_local.deliveredFrames;
        Publish();
        m_pool.Deliver(b);
    } else {
        ++m_local.lostFrames;
        Publish();
        m_pool.Discard(b);
    }
    Notify(StreamEvent::FrameIncomplete, a.frameNumber);
}

}  // namespace gevproto
