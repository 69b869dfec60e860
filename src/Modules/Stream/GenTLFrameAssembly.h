// A pool buffer of the GenTL stream and the steps that turn what its producer reports into a
// frame record: pixel codes of CoaXPress and XoF producers, the 0xA5A5 chunk family and the
// stacked sub-images. Every offset, length and height a producer reports is checked against
// the buffer before anything is read through it. No locks: a node is used by one thread at a
// time (the one that holds it lent or the one that builds or frees the pool).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Modules/LoadLibrary/GenTL.h"
#include "Tessaro/ZtFrameInfo.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

struct AlignedFree {
    void operator()(void* pBlock) const;
};
// Pages mapped for a library buffer: the kernel zeroes each one at its first touch, so a
// large pool costs nothing until the producer writes into it.
struct PageUnmap {
    uint64_t nSize = 0;
    void operator()(uint8_t* pBlock) const;
};

struct GenTLBufferNode {
    BUFFER_HANDLE hBuffer = nullptr;             // null while not announced
    uint8_t* pBuffer = nullptr;                  // the library's or the caller's memory
    std::unique_ptr<uint8_t, PageUnmap> pOwned;  // set for library buffers only
    uint64_t nUserValue = 0;
    std::unique_ptr<ZT_TS_CHUNK_DATA_INFO[], AlignedFree> pChunkTable;
    uint32_t nChunkCapacity = 0;
    std::unique_ptr<ZT_TS_SUB_IMAGE_INFO[], AlignedFree> pSubImageTable;
    uint32_t nSubImageCapacity = 0;
};

constexpr uint32_t kInitialSubImageCapacity = 8;
constexpr uint64_t kPoolAlignment = 4096;

// A node with zeroed tables and, for nBufferSize > 0, a library buffer of that size; null
// when any allocation fails.
std::unique_ptr<GenTLBufferNode> AllocBufferNode(uint64_t nBufferSize, uint32_t nChunkCount);

// The producer's chunk descriptors of the current frame: one array per stream, grown only.
class CChunkArray {
  public:
    // Room for nCount descriptors; null when it cannot be had.
    SINGLE_CHUNK_DATA* Reserve(size_t nCount);

  private:
    CZTMutex m_lock;  // guards the growth
    std::vector<SINGLE_CHUNK_DATA> m_vecChunks;
};

uint32_t ConvertCxpPixelFormat(uint64_t nProducerCode);
// Bits per pixel x width x height / 8; 0 for a code without bits per pixel.
uint64_t FrameLengthOf(uint32_t nPixelType, uint64_t nWidth, uint64_t nHeight);

// One chunk into the frame record. The payload must lie wholly inside [pBase, pBase +
// nBufferSize): ZT_E_INVALID_PARAM otherwise (nothing read); ZT_E_NOT_SUPPORTED for an
// identifier of no meaning here. The 3D width and height chunks set both widths (heights) so
// the record stays consistent; the caller computes the length after all chunks.
uint32_t ParseSingleChunk(const uint8_t* pBase, uint64_t nBufferSize,
                          const SINGLE_CHUNK_DATA& stChunk, ZT_TS_FRAME_INFO* pInfo);
// True for a chunk whose payload lies inside the buffer.
bool ChunkInsideBuffer(uint64_t nBufferSize, const SINGLE_CHUNK_DATA& stChunk);

// The sub-image table of a frame stacked as nCount parts of nPartHeight lines each. A count
// of 0 or 1, a part height of 0, parts that do not fit in the frame, or a table that cannot
// grow give no sub-images.
void FillSubImageInfo(GenTLBufferNode& node, ZT_TS_FRAME_OUT* pFrame, uint32_t nCount,
                      uint32_t nPartHeight);

}  // namespace nsTessaro
