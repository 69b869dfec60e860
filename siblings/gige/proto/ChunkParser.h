// Chunk data at the end of a payload: each chunk is its data followed by a big-endian chunk
// id and length, read backwards from the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gevproto {

struct ChunkEntry {
    uint32_t id = 0;
    uint32_t offset = 0;  // from the start of the payload
    uint32_t length = 0;
};

// Walks the chunks; false (entries cleared) when a length runs outside the payload.
bool ParseChunks(const uint8_t* payload, size_t size, std::vector<ChunkEntry>* out,
                 size_t maxChunks = 256);

}  // namespace gevproto
