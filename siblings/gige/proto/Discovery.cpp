/*
 * Sends discovery and force-IP commands from short-lived UDP sockets and polls for the
 * acknowledges until a deadline. DiscoverAll sends on each usable interface first and then
 * collects from all of them under one shared time-out, while DiscoverOne sends to a single address
 * and stops at the first valid answer. ForceIp runs its own send and wait loop, because it repeats
 * the command when nothing comes back. An Asker ties the sockets of one interface to the request
 * id that its discovery answers must carry.
 */
#include "proto/Discovery.h"

#include "proto/GvcpWire.h"
#include "proto/NetInterfaces.h"
#include "proto/UdpSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>

namespace gevproto {

namespace {
using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative time-out as "wait forever"; once the deadline has
// passed, poll only checks what has already arrived.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Sends from a socket bound to the interface; a wildcard companion on the same port takes
// answers that a device sends by broadcast (a device outside our subnet cannot reach our
// address directly), which a socket bound to one address never sees.
struct Asker {
    UdpSocket socket;
    UdpSocket wildcard;
    NetInterface ni;
    uint16_t reqId = 0;

    // The wildcard socket has to share the first one's port, so it can be opened only once that
    // port is known. With ip 0 the first socket already listens on the wildcard address.
    Status Open(uint32_t ip) {
        Status st = socket.Open(ip, 0, true);
        if (st == kOk && ip != 0)
            wildcard.Open(0, socket.Local().port, true);  // best effort
        return st;
    }
};

size_t BuildDiscovery(uint8_t* out, uint16_t reqId, bool broadcastAck) {
    GvcpCmdHeader h;
    h.flags = uint8_t(kFlagAckRequired | (broadcastAck ? kFlagBroadcastAck : 0));
    h.command = kDiscoveryCmd;
    h.length = 0;
    h.reqId = reqId;
    WriteCmdHeader(out, h);
    return kGvcpHeaderSize;
}

// Reads one datagram and, if it is a well-formed DISCOVERY_ACK to reqId, fills info.
bool ReadDiscoveryAck(Asker& a, UdpSocket& s, uint16_t reqId, DeviceInfo* info) {
    uint8_t buf[1500];
    size_t got = 0;
    Endpoint from;
    if (s.Receive(buf, sizeof buf, &got, &from, 0) != kOk)
        return false;
    GvcpAckHeader ack;
    if (!ParseAckHeader(buf, got, &ack))
        return false;
    // The id check keeps an answer to some other request from being taken for this one.
    if (ack.answer != kDiscoveryAck || ack.ackId != reqId || ack.status != kGvcpSuccess)
        return false;
    if (!ParseDiscoveryPayload(buf + kGvcpHeaderSize, ack.length, info))
        return false;
    // The interface is the one the question was sent on, even when the answer came in through the
    // wildcard socket.
    info->interfaceIp = a.ni.ip;
    info->interfaceMask = a.ni.mask;
    info->controlPort = from.port;
    return true;
}

void Collect(std::vector<std::unique_ptr<Asker>>& askers, Clock::time_point deadline,
             std::vector<DeviceInfo>* out, bool stopAtFirst) {
    std::vector<pollfd> fds;
    // Both vectors grow in step, so index i means the same socket in each. A broken socket is
    // therefore disabled with -1, which poll skips, and not erased.
    std::vector<std::pair<Asker*, UdpSocket*>> owners;
    for (auto& a : askers) {
        fds.push_back({a->socket.Fd(), POLLIN, 0});
        owners.push_back({a.get(), &a->socket});
        if (a->wildcard.IsOpen()) {
            fds.push_back({a->wildcard.Fd(), POLLIN, 0});
            owners.push_back({a.get(), &a->wildcard});
        }
    }
    // Without a single socket to watch, this returns at once and does not sit out the time-out.
    while (!fds.empty()) {
        int r = ::poll(fds.data(), fds.size(), RemainingMs(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLERR | POLLNVAL)) {
                fds[i].fd = -1;  // a broken socket stops being asked, instead of spinning
                continue;
            }
            if (!(fds[i].revents & POLLIN))
                continue;
            DeviceInfo info;
            Asker& a = *owners[i].first;
            if (!ReadDiscoveryAck(a, *owners[i].second, a.reqId, &info))
                continue;
            // A device can be heard twice on one interface, for example through both sockets. The
            // interface address is part of the comparison, so a device reached through two
            // interfaces keeps two entries.
            bool dup = false;
            for (const DeviceInfo& d : *out)
                dup |= d.macHigh == info.macHigh && d.macLow == info.macLow &&
                       d.interfaceIp == info.interfaceIp && d.ip == info.ip;
            if (!dup)
                out->push_back(info);
            if (stopAtFirst)
                return;
        }
    }
}
}  // namespace

Status DiscoverAll(const DiscoveryOptions& opt, std::vector<DeviceInfo>* out) {
    if (!out || opt.port == 0)
        return kErrInvalidParam;
    out->clear();
    std::vector<std::unique_ptr<Asker>> askers;
    uint16_t reqId = 1;
    for (const NetInterface& ni : ListInterfaces()) {
        if (!opt.interfaces.empty() &&
            std::find(opt.interfaces.begin(), opt.interfaces.end(), ni.ip) == opt.interfaces.end())
            continue;
        auto a = std::make_unique<Asker>();
        a->ni = ni;
        a->reqId = reqId++;
        // An interface that cannot be opened or sent on is skipped without an error, so kOk with
        // an empty list is a possible result.
        if (a->Open(ni.ip) != kOk)
            continue;
        uint8_t cmd[kGvcpHeaderSize];
        size_t n = BuildDiscovery(cmd, a->reqId, opt.allowBroadcastAck && !ni.loopback);
        Endpoint to{ni.ip, opt.port};
        if (!ni.loopback) {
            if (a->socket.EnableBroadcast() != kOk)
                continue;
            // The subnet's own broadcast address is preferred; the limited broadcast serves
            // interfaces that report none.
            to.ip = ni.broadcast ? ni.broadcast : 0xFFFFFFFFu;
        }
        if (a->socket.SendTo(to, cmd, n) != kOk)
            continue;
        askers.push_back(std::move(a));
    }
    Collect(askers, Clock::now() + std::chrono::milliseconds(opt.timeoutMs), out, false);
    return kOk;
}

Status DiscoverOne(uint32_t ip, const DiscoveryOptions& opt, DeviceInfo* out) {
    if (!out || ip == 0 || opt.port == 0)
        return kErrInvalidParam;
    NetInterface ni;
    // With no matching interface, address 0 leaves the choice of the local address to the system.
    uint32_t local = FindInterfaceFor(ip, &ni) ? ni.ip : 0;
    std::vector<std::unique_ptr<Asker>> askers;
    auto a = std::make_unique<Asker>();
    a->ni = ni;
    a->reqId = 1;
    Status st = a->Open(local);
    if (st != kOk)
        return st;
    uint8_t cmd[kGvcpHeaderSize];
    size_t n = BuildDiscovery(cmd, a->reqId, false);
    st = a->socket.SendTo({ip, opt.port}, cmd, n);
    if (st != kOk)
        return st;
    askers.push_back(std::move(a));
    std::vector<DeviceInfo> found;
    Collect(askers, Clock::now() + std::chrono::milliseconds(opt.timeoutMs), &found, true);
    if (found.empty())
        return kErrTimeout;
    *out = found.front();
    return kOk;
}

Status ForceIp(const ForceIpRequest& req) {
    // The command is normally broadcast and the MAC address picks the device that should obey, so
    // an all-zero one is refused.
    if (req.ip == 0 || req.port == 0 || (req.macHigh == 0 && req.macLow == 0))
        return kErrInvalidParam;
    // The acknowledge comes from the new address, often by broadcast: listen on the wildcard
    // address of the same port too.
    Asker a;
    Status st = a.Open(req.localIp);
    if (st != kOk)
        return st;
    UdpSocket& s = a.socket;
    uint32_t dest = req.destinationIp;
    if (dest == 0) {
        dest = 0xFFFFFFFFu;
        for (const NetInterface& ni : ListInterfaces())
            if (ni.ip == req.localIp && ni.broadcast)
                dest = ni.broadcast;
    }
    s.EnableBroadcast();
    // Zeroed as a whole, so the gaps between the fields written below go out as zeros.
    uint8_t cmd[kGvcpHeaderSize + 56] = {};
    GvcpCmdHeader h;
    h.flags = kFlagAckRequired;
    h.command = kForceIpCmd;
    h.length = 56;
    h.reqId = 1;
    WriteCmdHeader(cmd, h);
    uint8_t* p = cmd + kGvcpHeaderSize;
    Wr16(p + 2, req.macHigh);
    Wr32(p + 4, req.macLow);
    // Each address takes the last four bytes of a 16-byte slot, which puts them at 20, 36 and 52.
    Wr32(p + 20, req.ip);
    Wr32(p + 36, req.subnetMask);
    Wr32(p + 52, req.gateway);
    // `retries` counts the repeats after the first send: 2 gives up to three sends, or about three
    // seconds of waiting at the default time-out. All carry the same id, so a late answer to an
    // earlier send still counts.
    for (uint32_t attempt = 0; attempt <= req.retries; ++attempt) {
        st = s.SendTo({dest, req.port}, cmd, sizeof cmd);
        if (st != kOk)
            return st;
        auto deadline = Clock::now() + std::chrono::milliseconds(req.timeoutMs);
        // Without a wildcard socket the second entry is -1, which poll ignores.
        pollfd fds[2] = {{s.Fd(), POLLIN, 0},
                         {a.wildcard.IsOpen() ? a.wildcard.Fd() : -1, POLLIN, 0}};
        for (;;) {
            int r = ::poll(fds, 2, RemainingMs(deadline));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                UdpSocket& from = i == 0 ? s : a.wildcard;
                uint8_t buf[1500];
                size_t got = 0;
                Endpoint src;
                if (from.Receive(buf, sizeof buf, &got, &src, 0) != kOk)
                    continue;
                GvcpAckHeader ack;
                if (!ParseAckHeader(buf, got, &ack) || ack.answer != kForceIpAck || ack.ackId != 1)
                    continue;
                // A refusal from the device is also a final answer; only silence leads to another
                // send.
                return StatusFromGvcp(ack.status);
            }
        }
    }
    return kErrTimeout;
}

}  // namespace gevproto
