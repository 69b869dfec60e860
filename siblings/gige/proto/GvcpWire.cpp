/*
 * Converts GVCP headers between structs and big-endian bytes, builds packet resend requests and
 * turns device status words into Status values. The parsers read the fixed header and accept it
 * only if the payload length it declares fits the datagram. The writers check no bounds, so the
 * caller must supply a large enough buffer. Nothing here keeps state between calls.
 */
#include "proto/GvcpWire.h"

#include "proto/GevStatus.h"

namespace gevproto {

void WriteCmdHeader(uint8_t* out, const GvcpCmdHeader& h) {
    out[0] = kGvcpKey;
    out[1] = h.flags;
    Wr16(out + 2, h.command);
    Wr16(out + 4, h.length);
    Wr16(out + 6, h.reqId);
}

void WriteAckHeader(uint8_t* out, const GvcpAckHeader& h) {
    Wr16(out, h.status);
    Wr16(out + 2, h.answer);
    Wr16(out + 4, h.length);
    Wr16(out + 6, h.ackId);
}

bool ParseCmdHeader(const uint8_t* data, size_t size, GvcpCmdHeader* h) {
    if (size < kGvcpHeaderSize || data[0] != kGvcpKey)
        return false;
    h->flags = data[1];
    h->command = Rd16(data + 2);
    h->length = Rd16(data + 4);
    h->reqId = Rd16(data + 6);
    // Cannot wrap, since shorter datagrams have already returned. A 12-byte datagram may declare
    // at most 4 payload bytes. The fields of h are filled in even when this is false.
    return size_t(h->length) <= size - kGvcpHeaderSize;
}

bool ParseAckHeader(const uint8_t* data, size_t size, GvcpAckHeader* h) {
    if (size < kGvcpHeaderSize)
        return false;
    h->status = Rd16(data);
    h->answer = Rd16(data + 2);
    h->length = Rd16(data + 4);
    h->ackId = Rd16(data + 6);
    return size_t(h->length) <= size - kGvcpHeaderSize;
}

void CopyWireText(char* dst, const uint8_t* src, size_t n) {
    size_t len = 0;
    while (len < n && src[len] != 0)
        ++len;
    // A field used to its full width has no zero on the wire; with n = 16 the terminator then
    // lands in dst[16].
    std::memcpy(dst, src, len);
    dst[len] = '\0';
}

size_t BuildPacketResend(uint8_t* out, uint16_t reqId, uint16_t channel, uint64_t blockId,
                         uint32_t firstPacket, uint32_t lastPacket, bool extendedId) {
    if (firstPacket > lastPacket)
        return 0;
    // The cast of blockId below would silently cut a larger value. As firstPacket is not above
    // lastPacket, this one limit covers both.
    if (!extendedId && (blockId == 0 || blockId > 0xFFFF || lastPacket > 0xFFFFFF))
        return 0;
    GvcpCmdHeader h;
    h.flags = extendedId ? kFlagExtendedId : 0;
    h.command = kPacketResendCmd;
    h.length = extendedId ? 20 : 12;
    // Id 0 goes out as 1, so the request never carries 0.
    h.reqId = reqId ? reqId : 1;
    WriteCmdHeader(out, h);
    uint8_t* p = out + kGvcpHeaderSize;
    Wr16(p, channel);
    if (extendedId) {
        Wr16(p + 2, 0);
        Wr32(p + 4, firstPacket);
        Wr32(p + 8, lastPacket);
        Wr64(p + 12, blockId);
    } else {
        Wr16(p + 2, uint16_t(blockId));
        Wr32(p + 4, firstPacket);
        Wr32(p + 8, lastPacket);
    }
    return kGvcpHeaderSize + h.length;
}

Status StatusFromGvcp(uint16_t s) {
    switch (s) {
        case kGvcpSuccess:
            return kOk;
        case kGvcpNotImplemented:
            return kErrNotImplemented;
        case kGvcpInvalidParameter:
            return kErrDeviceParam;
        case kGvcpInvalidAddress:
            return kErrInvalidAddress;
        case kGvcpWriteProtect:
            return kErrWriteProtect;
        case kGvcpBadAlignment:
            return kErrBadAlignment;
        case kGvcpAccessDenied:
            return kErrAccessDenied;
        case kGvcpBusy:
            return kErrBusy;
        default:
            // Words not listed go by their top bit: 0x800C becomes kErrDevice, while 0x0100
            // (kGvcpPacketResend) counts as kOk.
            return (s & 0x8000) ? kErrDevice : kOk;
    }
}

}  // namespace gevproto
