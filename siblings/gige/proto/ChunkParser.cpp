/*
 * Walks a payload's chunk trailers from the end towards the front, then reverses the entries into
 * payload order.
 */
#include "proto/ChunkParser.h"

#include "proto/GvcpWire.h"

namespace gevproto {

bool ParseChunks(const uint8_t* payload, size_t size, std::vector<ChunkEntry>* out,
                 size_t maxChunks) {
    out->clear();
    if (!payload)
        return false;
    size_t end = size;
    while (end > 0) {
        if (end < 8 || out->size() >= maxChunks) {
            out->clear();
            return false;
        }
        uint32_t id = Rd32(payload + end - 8);
        uint32_t len = Rd32(payload + end - 4);
        // Comparing with the bytes before the trailer keeps `start` from wrapping: with 20 bytes
        // left, a length of 12 gives start 0 and 13 is refused.
        if (len > end - 8) {
            out->clear();
            return false;
        }
        size_t start = end - 8 - len;
        out->push_back({id, uint32_t(start), len});
        end = start;
    }
    // Listed in payload order.
    for (size_t i = 0, j = out->size(); i + 1 < j; ++i, --j)
        std::swap((*out)[i], (*out)[j - 1]);
    return true;
}

}  // namespace gevproto
