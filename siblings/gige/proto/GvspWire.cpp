/*
 * Decodes GVSP packets and builds their headers, leaders and trailers. ParseGvspPacket strips the
 * packet header and leaves data pointing into the caller's datagram, which must therefore outlive
 * the result; ParseLeader and ParseTrailer read on from there. Each parser fills a local struct
 * and copies it out only on success, so a refused packet leaves the output untouched.
 * BlockIdExpander keeps the highest frame number so far and places wrapping 16-bit ids relative to
 * it.
 */
#include "proto/GvspWire.h"

#include "proto/GvcpWire.h"

namespace gevproto {

bool ParseGvspPacket(const uint8_t* d, size_t size, GvspPacket* out) {
    if (!d || size < kGvspHeaderSize)
        return false;
    GvspPacket p;
    p.status = Rd16(d);
    // Byte 4 lies at the same place in both header forms, so the form is known before the longer
    // header is demanded. 0x83 means extended with format 3, a payload packet.
    p.extendedId = (d[4] & 0x80) != 0;
    p.format = d[4] & 0x0F;
    if (p.extendedId) {
        if (size < kGvspExtHeaderSize)
            return false;
        p.blockId = Rd64(d + 8);
        p.packetId = Rd32(d + 16);
        p.data = d + kGvspExtHeaderSize;
        p.size = size - kGvspExtHeaderSize;
    } else {
        p.blockId = Rd16(d + 2);
        p.packetId = Rd32(d + 4) & 0x00FFFFFF;
        p.data = d + kGvspHeaderSize;
        p.size = size - kGvspHeaderSize;
        if (p.blockId == 0)
            return false;  // never a valid 16-bit block id
    }
    if (p.format < kGvspLeader || p.format > kGvspAllIn)
        return false;
    *out = p;
    return true;
}

bool IsImagePayload(uint16_t t) {
    // An image with chunk data, 0x4001, still counts as an image and must carry the geometry
    // fields.
    uint16_t base = t & ~kPayloadExtendedChunkFlag;
    return base == kPayloadImage;
}

bool ParseLeader(const uint8_t* d, size_t size, GvspLeader* out) {
    if (!d || size < 12)
        return false;
    GvspLeader l;
    l.payloadType = Rd16(d + 2);
    l.timestamp = Rd64(d + 4);
    if (IsImagePayload(l.payloadType)) {
        // Other payload types pass with 12 bytes, and their geometry stays 0.
        if (size < 36)
            return false;
        l.pixelFormat = Rd32(d + 12);
        l.width = Rd32(d + 16);
        l.height = Rd32(d + 20);
        l.offsetX = Rd32(d + 24);
        l.offsetY = Rd32(d + 28);
        l.paddingX = Rd16(d + 32);
        l.paddingY = Rd16(d + 34);
    }
    *out = l;
    return true;
}

bool ParseTrailer(const uint8_t* d, size_t size, GvspTrailer* out) {
    if (!d || size < 4)
        return false;
    GvspTrailer t;
    t.payloadType = Rd16(d + 2);
    // An image trailer too short for the field is still accepted; its height stays 0, which then
    // means not given.
    if (IsImagePayload(t.payloadType) && size >= 8)
        t.height = Rd32(d + 4);
    *out = t;
    return true;
}

size_t WriteGvspHeader(uint8_t* out, uint16_t status, uint64_t blockId, uint8_t format,
                       uint32_t packetId, bool extendedId) {
    Wr16(out, status);
    if (extendedId) {
        Wr16(out + 2, 0);
        Wr32(out + 4, uint32_t(0x80 | format) << 24);
        Wr64(out + 8, blockId);
        Wr32(out + 16, packetId);
        return kGvspExtHeaderSize;
    }
    Wr16(out + 2, uint16_t(blockId));
    // The masks keep an oversized packet id from running into the format byte.
    Wr32(out + 4, (uint32_t(format & 0x0F) << 24) | (packetId & 0x00FFFFFF));
    return kGvspHeaderSize;
}

size_t WriteImageLeader(uint8_t* out, const GvspLeader& l) {
    Wr16(out, 0);
    Wr16(out + 2, l.payloadType);
    Wr64(out + 4, l.timestamp);
    Wr32(out + 12, l.pixelFormat);
    Wr32(out + 16, l.width);
    Wr32(out + 20, l.height);
    Wr32(out + 24, l.offsetX);
    Wr32(out + 28, l.offsetY);
    Wr16(out + 32, l.paddingX);
    Wr16(out + 34, l.paddingY);
    return 36;
}

size_t WriteTrailer(uint8_t* out, const GvspTrailer& t) {
    Wr16(out, 0);
    Wr16(out + 2, t.payloadType);
    Wr32(out + 4, t.height);
    return 8;
}

uint64_t BlockIdExpander::Expand(uint16_t id) {
    if (id == 0)
        return m_nLast;
    // The first id after a reset is taken as the frame number itself.
    if (m_nLast == 0)
        return m_nLast = id;
    // Frame number n has the id ((n - 1) % 65535) + 1. Take the n with this id nearest the
    // last one, so late packets of an earlier frame and the wrap both land right.
    const int64_t cycle = 65535;
    int64_t last = int64_t(m_nLast);
    int64_t base = last - ((last - 1) % cycle);  // frame number with id 1 in last's cycle
    // With last = 65535 and id 1, base and n are both 1. That is 65534 behind, more than half a
    // cycle, so one cycle is added and the result is frame 65536.
    int64_t n = base + id - 1;
    if (n - last > cycle / 2)
        n -= cycle;
    else if (last - n > cycle / 2)
        n += cycle;
    // Frame numbers start at 1. With last = 1 and id 65535 the step above gives 0, so n moves
    // forward again to 65535.
    if (n < 1)
        n += cycle;
    // A late packet does not pull the reference back; only a newer frame moves it.
    if (uint64_t(n) > m_nLast)
        m_nLast = uint64_t(n);
    return uint64_t(n);
}

}  // namespace gevproto
