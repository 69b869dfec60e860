/*
 * Sends one GigE Vision action command over UDP and, if asked, gathers the acknowledges of all
 * devices that answer before the deadline. Each call opens its own socket, so calls share no state
 * here. The result covers the sending only: silence gives kOk with an empty list, and a device's
 * refusal shows in its own entry of `acks`.
 */
#include "proto/ActionCommand.h"

#include "proto/GvcpWire.h"
#include "proto/UdpSocket.h"

#include <chrono>

namespace gevproto {

Status IssueAction(const ActionRequest& req, std::vector<ActionAck>* acks) {
    if (!acks || req.destinationIp == 0 || req.port == 0)
        return kErrInvalidParam;
    acks->clear();
    UdpSocket s;
    Status st = s.Open(req.localIp, 0);
    if (st != kOk)
        return st;
    s.EnableBroadcast();
    uint8_t cmd[kGvcpHeaderSize + 20];
    GvcpCmdHeader h;
    h.flags = uint8_t((req.ackRequired ? kFlagAckRequired : 0) |
                      (req.scheduled ? kFlagScheduledAction : 0));
    h.command = kActionCmd;
    // Two keys and a mask take 12 bytes; a scheduled action adds the 8-byte time.
    h.length = req.scheduled ? 20 : 12;
    // One command per socket, so a fixed id is enough to match answers.
    h.reqId = 1;
    WriteCmdHeader(cmd, h);
    Wr32(cmd + 8, req.deviceKey);
    Wr32(cmd + 12, req.groupKey);
    Wr32(cmd + 16, req.groupMask);
    if (req.scheduled)
        Wr64(cmd + 20, req.actionTime);
    st = s.SendTo({req.destinationIp, req.port}, cmd, kGvcpHeaderSize + h.length);
    if (st != kOk || !req.ackRequired)
        return st;
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::milliseconds(req.timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        uint8_t buf[1500];
        size_t got = 0;
        Endpoint from;
        st = s.Receive(buf, sizeof buf, &got, &from, int(left.count()));
        if (st == kErrNoData)
            break;
        // A failed receive does not end the wait; the deadline bounds the loop.
        if (st != kOk)
            continue;
        GvcpAckHeader ack;
        if (!ParseAckHeader(buf, got, &ack) || ack.answer != kActionAck || ack.ackId != h.reqId)
            continue;
        // One entry per address, the first answer winning if a device replies twice.
        bool dup = false;
        for (const ActionAck& a : *acks)
            dup |= a.deviceIp == from.ip;
        if (!dup)
            acks->push_back({from.ip, StatusFromGvcp(ack.status)});
    }
    return kOk;
}

}  // namespace gevproto
