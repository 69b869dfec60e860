/*
 * Runs a receive thread that takes event messages from one device, acknowledges them on request
 * and passes the events to a callback. Listen sets up the socket and the thread, Open also writes
 * the registers that aim the device at them, and Close undoes both. Loop hands each datagram to
 * Handle, which checks, acknowledges, drops repeats and delivers, all on the receive thread. A
 * slow callback therefore delays the acknowledges of later messages.
 */
#include "proto/MessageChannel.h"

#include "proto/Bootstrap.h"
#include "proto/GvcpWire.h"

#include <algorithm>

namespace gevproto {

MessageChannel::~MessageChannel() {
    Close();
}

Status MessageChannel::Listen(uint32_t localIp, uint32_t deviceIp, Callback cb) {
    // Close must come first: assigning to a std::thread that is still joinable ends the program.
    if (m_thread.joinable())
        return kErrBadState;
    if (!cb || deviceIp == 0)
        return kErrInvalidParam;
    Status st = m_socket.Open(localIp, 0);
    if (st != kOk)
        return st;
    // Set before the thread starts, so Loop and Handle can read these without a lock. The
    // statistics are not cleared and run on across a reopening.
    m_nDeviceIp = deviceIp;
    m_cb = std::move(cb);
    m_recent.clear();
    m_bStop.store(false);
    try {
        m_thread = std::thread(&MessageChannel::Loop, this);
    } catch (...) {
        m_socket.Close();
        return kErrNoResource;
    }
    return kOk;
}

Status MessageChannel::Open(GvcpClient& control, uint32_t localIp, Callback cb,
                            uint32_t deviceTimeoutMs, uint32_t deviceRetries) {
    uint32_t ip = localIp ? localIp : control.Local().ip;
    if (ip == 0)
        return kErrInvalidParam;  // the device needs an address to send to
    Status st = Listen(ip, control.Device().ip, std::move(cb));
    if (st != kOk)
        return st;
    m_pControl = &control;
    st = control.WriteReg(reg::kMcda, m_socket.Local().ip);
    if (st == kOk)
        control.WriteReg(reg::kMctt, deviceTimeoutMs);  // optional registers
    if (st == kOk)
        control.WriteReg(reg::kMcrc, deviceRetries);
    // The port goes last, so the address is in place and the thread is already listening when the
    // device learns where to send.
    if (st == kOk)
        st = control.WriteReg(reg::kMcp, m_socket.Local().port);
    if (st != kOk) {
        // Cleared first, so that Close only ends the thread and the socket and writes no further
        // register.
        m_pControl = nullptr;
        Close();
    }
    return st;
}

void MessageChannel::Close() {
    // From the event callback, on the receive thread: refused, it cannot wait for itself.
    if (m_thread.get_id() == std::this_thread::get_id())
        return;
    // The client given to Open must still exist here, also when the destructor makes this call.
    // The thread is still running, so messages sent before the write takes effect can be
    // acknowledged.
    if (m_pControl) {
        m_pControl->WriteReg(reg::kMcp, 0);  // the device stops sending
        m_pControl = nullptr;
    }
    // The flag is set before the wake-up so that Loop sees it and leaves. The socket is closed
    // only after the join, because Loop uses it until then.
    m_bStop.store(true);
    m_socket.Interrupt();
    if (m_thread.joinable())
        m_thread.join();
    m_socket.Close();
}

MessageStats MessageChannel::Stats() const {
    std::lock_guard<std::mutex> lock(m_statsMutex);
    return m_stats;
}

void MessageChannel::Loop() {
    uint8_t buf[1500];
    while (!m_bStop.load()) {
        size_t got = 0;
        Endpoint from;
        Status st = m_socket.Receive(buf, sizeof buf, &got, &from, 200);
        if (st == kOk) {
            Handle(buf, got, from);
        } else if (st == kErrBufferTooSmall) {
            std::lock_guard<std::mutex> lock(m_statsMutex);
            ++m_stats.malformed;
        }
    }
}

void MessageChannel::Handle(const uint8_t* d, size_t n, const Endpoint& from) {
    // The lock covers the increment alone and is not held during the callback, which may therefore
    // call Stats.
    auto count = [this](uint64_t MessageStats::*field) {
        std::lock_guard<std::mutex> lock(m_statsMutex);
        ++(m_stats.*field);
    };
    if (from.ip != m_nDeviceIp)
        return count(&MessageStats::foreign);
    GvcpCmdHeader h;
    if (!ParseCmdHeader(d, n, &h) || (h.command != kEventCmd && h.command != kEventDataCmd))
        return count(&MessageStats::malformed);
    const uint8_t* p = d + kGvcpHeaderSize;
    size_t len = h.length;
    // Check the whole message before any of it is acknowledged or delivered.
    // 2.x devices in extended-id mode use 24-byte event entries with 64-bit block ids.
    const bool ext = (h.flags & kFlagExtendedId) != 0;
    const size_t entry = ext ? 24 : 16;
    // EVENT_CMD must hold whole entries: 48 bytes are three short or two extended ones, 40 bytes
    // fit neither form. EVENTDATA_CMD needs one entry, and the data after it may be empty.
    if (h.command == kEventCmd ? (len == 0 || len % entry != 0) : len < entry)
        return count(&MessageStats::malformed);
    // Comes before the check for repeats: a device that missed the first acknowledge needs another
    // one, or it would go on repeating. Status and length keep their defaults, success and no
    // payload.
    if (h.flags & kFlagAckRequired) {
        uint8_t ack[kGvcpHeaderSize];
        GvcpAckHeader a;
        a.answer = h.command == kEventCmd ? kEventAck : kEventDataAck;
        a.ackId = h.reqId;
        WriteAckHeader(ack, a);
        m_socket.SendTo(from, ack, sizeof ack);
    }
    // A device repeats a message whose acknowledge it missed: deliver it once.
    if (std::find(m_recent.begin(), m_recent.end(), h.reqId) != m_recent.end())
        return count(&MessageStats::repeats);
    m_recent.push_back(h.reqId);
    // Keeps the last 32 ids, oldest first. An id that returns after that many newer ones, as when
    // a counter wraps, counts as a new message.
    if (m_recent.size() > 32)
        m_recent.erase(m_recent.begin());
    auto parse = [ext](const uint8_t* e) {
        GevEvent ev;
        ev.eventId = Rd16(e + 2);
        ev.streamChannel = Rd16(e + 4);
        ev.blockId = ext ? Rd64(e + 8) : Rd16(e + 6);
        ev.timestamp = ext ? Rd64(e + 16) : Rd64(e + 8);
        return ev;
    };
    if (h.command == kEventCmd) {
        for (size_t off = 0; off + entry <= len; off += entry) {
            GevEvent ev = parse(p + off);
            count(&MessageStats::events);
            m_cb(ev);
        }
    } else {
        GevEvent ev = parse(p);
        ev.data = p + entry;
        ev.size = len - entry;
        count(&MessageStats::events);
        m_cb(ev);
    }
}

}  // namespace gevproto
