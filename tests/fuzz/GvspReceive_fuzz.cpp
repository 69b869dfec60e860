// libFuzzer target: the GigE Vision stand-in's stream receiver and wire parsers over arbitrary
// datagrams. Frames handed out must lie inside their buffers, their chunk entries inside the
// frame, and every parser must keep its results inside the datagram.
//
// Input: one byte of mode, then for the receiver three bytes of set-up (payload size - 1 as a
// big-endian u16, flags) and records of [op][length u16 big-endian][datagram]; ops: 0 from
// the device, 1 from a foreign address, 2 time passes (length = milliseconds, no bytes).
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "proto/ChunkParser.h"
#include "proto/DeviceInfo.h"
#include "proto/GvcpWire.h"
#include "proto/GvspWire.h"
#include "proto/StreamReceiver.h"

using namespace gevproto;

namespace {

constexpr uint32_t kDevice = 0x7F000001;
constexpr uint32_t kForeign = 0x7F000002;

void Check(bool ok) {
    if (!ok)
        abort();
}

volatile uint8_t g_sink;

void Touch(const uint8_t* p, size_t n) {
    uint8_t x = 0;
    for (size_t i = 0; i < n; ++i)
        x ^= p[i];
    g_sink = x;
}

void Drain(StreamReceiver& rx) {
    FrameBuffer* f = nullptr;
    while (rx.GetFrame(0, &f) == kOk && f != nullptr) {
        Check(f->info.frameLength <= f->capacity);
        Touch(f->data, f->info.frameLength);
        for (const ChunkEntry& c : f->chunks) {
            Check(uint64_t(c.offset) + c.length + 8 <= f->info.frameLength);
            Touch(f->data + c.offset, c.length);
        }
        Check(rx.ReleaseFrame(f->data) == kOk);
        f = nullptr;
    }
}

void RunReceiver(const uint8_t* d, size_t n, bool external) {
    if (n < 3)
        return;
    const size_t payload = ((size_t(d[0]) << 8) | d[1]) + 1;
    const uint8_t flags = d[2];
    d += 3;
    n -= 3;

    StreamReceiver rx;
    std::vector<std::vector<uint8_t>> userBuffers;
    if (external) {
        // Caller buffers of their own sizes, some smaller than the announced payload.
        for (int i = 0; i < 2; ++i) {
            userBuffers.emplace_back(payload / (i + 1) + 1);
            Check(rx.Pool().Register(userBuffers.back().data(), userBuffers.back().size(),
                                     uint64_t(i)) == kOk);
        }
    }
    ResendConfig rc;
    rc.enable = (flags & 1) != 0;
    rc.maxPercent = (flags & 2) ? 100 : 10;
    rc.intervalMs = 0;
    rc.timeoutMs = (flags & 4) ? 5 : 0;
    Check(rx.SetResend(rc) == kOk);
    rx.SetDeliverIncomplete((flags & 8) != 0);
    StreamConfig cfg;
    cfg.localIp = kDevice;
    cfg.deviceIp = kDevice;
    cfg.deviceControlPort = 9;  // resend requests go to the discard port of this machine
    cfg.payloadSize = payload;
    cfg.bufferCount = 1 + ((flags >> 4) & 3);
    cfg.socketBufferBytes = 0;
    if (rx.Open(cfg) != kOk)
        return;

    while (n >= 3) {
        const uint8_t op = d[0] % 3;
        const size_t len = (size_t(d[1]) << 8) | d[2];
        d += 3;
        n -= 3;
        if (op == 2) {
            Check(rx.Age(uint32_t(len)) == kOk);
        } else {
            const size_t take = len < n ? len : n;
            // A copy of exactly the datagram's size, so that any read past it is caught.
            std::vector<uint8_t> datagram(d, d + take);
            Check(rx.Feed(datagram.data(), datagram.size(), op == 0 ? kDevice : kForeign) == kOk);
            d += take;
            n -= take;
        }
        Drain(rx);
    }
    Check(rx.Age(60000) == kOk);
    Drain(rx);
    rx.Close();
}

void RunParsers(const uint8_t* d, size_t n) {
    std::vector<uint8_t> copy(d, d + n);
    const uint8_t* b = copy.data();
    GvspPacket p;
    if (ParseGvspPacket(b, n, &p)) {
        Check(p.data >= b && p.data + p.size == b + n);
        GvspLeader l;
        GvspTrailer t;
        ParseLeader(p.data, p.size, &l);
        ParseTrailer(p.data, p.size, &t);
    }
    std::vector<ChunkEntry> chunks;
    if (ParseChunks(b, n, &chunks)) {
        for (const ChunkEntry& c : chunks) {
            Check(uint64_t(c.offset) + c.length + 8 <= n);
            Touch(b + c.offset, c.length);
        }
    } else {
        Check(chunks.empty());
    }
    GvcpCmdHeader cmd;
    if (ParseCmdHeader(b, n, &cmd))
        Check(size_t(kGvcpHeaderSize) + cmd.length <= n);
    GvcpAckHeader ack;
    if (ParseAckHeader(b, n, &ack))
        Check(size_t(kGvcpHeaderSize) + ack.length <= n);
    DeviceInfo info;
    ParseDiscoveryPayload(b, n, &info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
        case 0:
            RunReceiver(data + 1, size - 1, false);
            break;
        case 1:
            RunReceiver(data + 1, size - 1, true);
            break;
        default:
            RunParsers(data + 1, size - 1);
            break;
    }
    return 0;
}
