/*
 * Builds and frees the pool nodes and turns producer data into fields of a frame record. A frame's
 * pixel code is mapped first, its chunks are then decoded into the record, and the length follows
 * from the resulting pixel type and sides. Chunks can change all three, so a length computed
 * earlier may be stale. FillSubImageInfo comes last, because it divides the final length and
 * height and points into the frame's buffer. Apart from CChunkArray and the node passed in, the
 * functions keep no state.
 */
#include "Modules/Stream/GenTLFrameAssembly.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

// The two family values are compared with an identifier whose low byte is cleared; that low byte
// then selects the row.
constexpr uint32_t kChunkBigEndian = 0xA5A50000u;
constexpr uint32_t kChunkLittleEndian = 0xA5A50100u;
constexpr uint32_t kChunk3DWidth = 0xA5A53D01u;
constexpr uint32_t kChunk3DHeight = 0xA5A53D02u;
constexpr uint32_t kPixelTypeCustomBit = 0x80000000u;
constexpr uint32_t kPixelTypeKeepsChunkFormat = 0x80180001u;

struct CxpRow {
    uint32_t nProducer;
    uint32_t nPfnc;
};
// Bits 16 to 23 of the second column are the bits per pixel that FrameLengthOf reads: 0x01100003
// has 0x10 there, so 16 bits.
constexpr CxpRow kCxpPixelFormats[] = {
    {0x0101, 0x01080001}, {0x0102, 0x01100003}, {0x0103, 0x01100005}, {0x0104, 0x01100025},
    {0x0106, 0x01100007}, {0x0311, 0x01080008}, {0x0312, 0x0110000C}, {0x0313, 0x01100010},
    {0x0315, 0x0110002E}, {0x0321, 0x01080009}, {0x0322, 0x0110000D}, {0x0323, 0x01100011},
    {0x0325, 0x0110002F}, {0x0331, 0x0108000A}, {0x0332, 0x0110000E}, {0x0333, 0x01100012},
    {0x0335, 0x01100030}, {0x0341, 0x0108000B}, {0x0342, 0x0110000F}, {0x0343, 0x01100013},
    {0x0345, 0x01100031}, {0x0401, 0x02180014}, {0x0501, 0x02200016}, {0x0621, 0x02100032},
    {0x8401, 0x02180015},
};

// Builds the value byte by byte, so p needs no alignment and the host's byte order does not
// matter. Bytes 12 34 56 78 give 0x12345678 as big-endian and 0x78563412 as little-endian. The
// caller must have checked that four bytes are there.
uint32_t Word(const uint8_t* p, bool bBigEndian) {
    return bBigEndian
               ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
               : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

uint16_t Half(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint16_t Clamp16(uint64_t n) {
    return static_cast<uint16_t>(std::min<uint64_t>(n, 0xFFFF));
}

// The rows shared by both byte orders.
bool ParseWordChunk(uint32_t nRow, const uint8_t* p, uint64_t nLen, bool bBig,
                    ZT_TS_FRAME_INFO* pInfo) {
    // A row of neither family is no row of this one, whatever its length.
    if (nRow < 0x01 || nRow > 0x09)
        return false;
    // These two rows read a second word at p + 4, so they need 8 bytes where the others need 4.
    const bool bTwoWords = nRow == 0x08 || nRow == 0x09;
    if (nLen < (bTwoWords ? 8u : 4u))
        return true;  // too short: the row's fields stay
    const uint32_t w0 = Word(p, bBig);
    const uint32_t w1 = bTwoWords ? Word(p + 4, bBig) : 0;
    switch (nRow) {
        case 0x01:
            // The word splits into 7, 13 and 14 bits from the top: 0x08004001 gives 1 second, 1
            // cycle and offset 1.
            pInfo->nTimeSeconds = w0 >> 27;
            pInfo->nTimeCycles = (w0 >> 14) & 0x1FFF;
            pInfo->nTimeCycleOffset = w0 & 0x3FFF;
            return true;
        case 0x02:
            // The word counts thousandths: 1500 becomes a gain of 1.5.
            pInfo->fGain = static_cast<float>(w0) / 1000.0f;
            return true;
        case 0x03:
            pInfo->fExposureTime = static_cast<float>(w0);
            return true;
        case 0x04:
            pInfo->nAverageBrightness = w0;
            return true;
        case 0x05:
            pInfo->nFrameCounter = w0;
            return true;
        case 0x06:
            pInfo->nTriggerIndex = w0;
            return true;
        case 0x07:
            pInfo->nInput = w0 & 0xFF;
            pInfo->nOutput = (w0 >> 8) & 0xFF;
            return true;
        case 0x08:
            pInfo->nRed = w0 & 0xFFFF;
            pInfo->nGreen = w0 >> 16;
            pInfo->nBlue = w1;
            return true;
        case 0x09:
            // Bit 0 of the first word selects the layout. When set, the halves are 16 bits wide
            // and the flag bit is masked out of the X offset: 0x00640021 gives X 32 and Y 100.
            // When clear, the offsets are packed in 12 bits each: 0x00064020 gives the same pair.
            if ((w0 & 1) != 0) {
                pInfo->nOffsetX = static_cast<uint16_t>(w0 & 0xFFFE);
                pInfo->nOffsetY = static_cast<uint16_t>(w0 >> 16);
                pInfo->nChunkWidth = static_cast<uint16_t>(w1 & 0xFFFE);
                pInfo->nChunkHeight = static_cast<uint16_t>(w1 >> 16);
            } else {
                pInfo->nOffsetX = static_cast<uint16_t>(w0 & 0xFFF);
                pInfo->nOffsetY = static_cast<uint16_t>((w0 >> 12) & 0xFFF);
                pInfo->nChunkWidth = static_cast<uint16_t>(w1 & 0xFFF);
                pInfo->nChunkHeight = static_cast<uint16_t>((w1 >> 12) & 0xFFFF);
            }
            return true;
        default:
            return false;
    }
}

// The rows of the little-endian family only.
bool ParseLittleEndianChunk(uint32_t nRow, const uint8_t* p, uint64_t nLen,
                            ZT_TS_FRAME_INFO* pInfo) {
    // Row 0x0E reads one word and row 0x0F three halves; the remaining rows read one half.
    const uint64_t nNeed = nRow == 0x0E ? 4u : (nRow == 0x0F ? 6u : 2u);
    if (nRow < 0x0A || nRow > 0x0F)
        return false;
    if (nLen < nNeed)
        return true;
    switch (nRow) {
        case 0x0A:
            pInfo->nChunkWidth = Half(p);
            break;
        case 0x0B:
            pInfo->nChunkHeight = Half(p);
            break;
        case 0x0C:
            pInfo->nOffsetX = Half(p);
            break;
        case 0x0D:
            pInfo->nOffsetY = Half(p);
            break;
        case 0x0E:
            // A pixel type that already has bit 31 set is kept; any other is replaced, which may
            // change the bits per pixel and with them the frame length.
            if (pInfo->enPixelType != kPixelTypeKeepsChunkFormat &&
                (pInfo->enPixelType & kPixelTypeCustomBit) == 0)
                pInfo->enPixelType = Word(p, false);
            break;
        // Just row 0x0F gets here, since the range check above has turned away the rest.
        default:
            pInfo->nRed = Half(p);
            pInfo->nGreen = Half(p + 2);
            pInfo->nBlue = Half(p + 4);
            break;
    }
    return true;
}

}  // namespace

// The tables come from ZT_Aligned_Malloc, so they must go back through its counterpart and not
// through delete[].
void AlignedFree::operator()(void* pBlock) const {
    ZT_Aligned_Free(pBlock);
}

// munmap needs the mapped length, which is why the deleter carries nSize along with the pointer.
void PageUnmap::operator()(uint8_t* pBlock) const {
    if (pBlock != nullptr)
        munmap(pBlock, static_cast<size_t>(nSize));
}

// Each block is handed to the node as soon as it exists, so an early return frees whatever was
// already obtained.
std::unique_ptr<GenTLBufferNode> AllocBufferNode(uint64_t nBufferSize, uint32_t nChunkCount) {
    std::unique_ptr<GenTLBufferNode> pNode(new (std::nothrow) GenTLBufferNode());
    if (!pNode)
        return nullptr;
    if (nBufferSize > 0) {
        // Where size_t has 32 bits, the cast below would otherwise map a truncated, smaller block.
        if (nBufferSize > SIZE_MAX)
            return nullptr;
        void* p = mmap(nullptr, static_cast<size_t>(nBufferSize), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        pNode->pOwned =
            std::unique_ptr<uint8_t, PageUnmap>(static_cast<uint8_t*>(p), PageUnmap{nBufferSize});
        pNode->pBuffer = pNode->pOwned.get();
    }
    // One entry at least, so a table pointer is never null.
    const uint64_t nChunkBytes =
        uint64_t{std::max<uint32_t>(nChunkCount, 1)} * sizeof(ZT_TS_CHUNK_DATA_INFO);
    void* pChunks = ZT_Aligned_Malloc(nChunkBytes, kPoolAlignment);
    void* pSubs =
        ZT_Aligned_Malloc(kInitialSubImageCapacity * sizeof(ZT_TS_SUB_IMAGE_INFO), kPoolAlignment);
    // Both pointers are stored before the null test: if one allocation failed, the node's
    // destructor still frees the other.
    pNode->pChunkTable.reset(static_cast<ZT_TS_CHUNK_DATA_INFO*>(pChunks));
    pNode->pSubImageTable.reset(static_cast<ZT_TS_SUB_IMAGE_INFO*>(pSubs));
    if (pChunks == nullptr || pSubs == nullptr)
        return nullptr;
    std::memset(pChunks, 0, static_cast<size_t>(nChunkBytes));
    std::memset(pSubs, 0, kInitialSubImageCapacity * sizeof(ZT_TS_SUB_IMAGE_INFO));
    // The requested count is kept, so a capacity of 0 goes with a table that has room for one
    // entry.
    pNode->nChunkCapacity = nChunkCount;
    pNode->nSubImageCapacity = kInitialSubImageCapacity;
    return pNode;
}

// The returned pointer outlives the lock. A later call with a larger count may move the array, so
// descriptors must be used before the next Reserve. A count of 0 on an array that has never grown
// may also give null.
SINGLE_CHUNK_DATA* CChunkArray::Reserve(size_t nCount) {
    ScopedLock guard(&m_lock);
    if (m_vecChunks.size() < nCount) {
        try {
            m_vecChunks.resize(nCount);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return m_vecChunks.data();
}

// The lookup uses the low 32 bits. A listed code such as 0x0101 becomes 0x01080001; an unlisted
// one comes back unchanged, so codes already in the target form pass through.
uint32_t ConvertCxpPixelFormat(uint64_t nProducerCode) {
    const uint32_t nCode = static_cast<uint32_t>(nProducerCode);
    for (const CxpRow& row : kCxpPixelFormats)
        if (row.nProducer == nCode)
            return row.nPfnc;
    return nCode;
}

uint64_t FrameLengthOf(uint32_t nPixelType, uint64_t nWidth, uint64_t nHeight) {
    // At most 255, so the limit of UINT64_MAX / 256 below covers the multiplication by it as well.
    // With 16 bits, 1920 x 1080 gives 4147200 bytes; a trailing part of a byte is dropped.
    const uint64_t nBits = (nPixelType >> 16) & 0xFF;
    // Sides come from the producer: a product beyond 64 bits is no frame of any buffer.
    if (nWidth != 0 && nHeight > UINT64_MAX / 256 / nWidth)
        return UINT64_MAX;
    return nBits * nWidth * nHeight / 8;
}

bool ChunkInsideBuffer(uint64_t nBufferSize, const SINGLE_CHUNK_DATA& stChunk) {
    if (stChunk.ChunkOffset < 0)
        return false;
    const uint64_t nOffset = static_cast<uint64_t>(stChunk.ChunkOffset);
    // Subtracting avoids the wrap that offset + length could have. In a buffer of 1000 bytes,
    // offset 900 leaves 100, so a length of 200 is refused.
    return nOffset <= nBufferSize && stChunk.ChunkLength <= nBufferSize - nOffset;
}

uint32_t ParseSingleChunk(const uint8_t* pBase, uint64_t nBufferSize,
                          const SINGLE_CHUNK_DATA& stChunk, ZT_TS_FRAME_INFO* pInfo) {
    if (pBase == nullptr || pInfo == nullptr || !ChunkInsideBuffer(nBufferSize, stChunk))
        return ZT_E_INVALID_PARAM;
    const uint8_t* p = pBase + stChunk.ChunkOffset;
    const uint64_t nLen = stChunk.ChunkLength;
    const uint64_t nId = stChunk.ChunkID;
    // These identifiers are matched whole, before the split into family and row. A payload under 2
    // bytes leaves the sides as they were and still counts as handled.
    if (nId == kChunk3DWidth || nId == kChunk3DHeight) {
        if (nLen < 2)
            return ZT_OK;
        if (nId == kChunk3DWidth) {
            pInfo->nWidthEx = Half(p);
            pInfo->nWidth = Clamp16(pInfo->nWidthEx);
        } else {
            pInfo->nHeightEx = Half(p);
            pInfo->nHeight = Clamp16(pInfo->nHeightEx);
        }
        return ZT_OK;
    }
    // 0xA5A50103, for example, is row 3 of the little-endian family. The family test is made on
    // all 64 bits, so an identifier with higher bits set matches neither.
    const uint32_t nRow = static_cast<uint32_t>(nId & 0xFF);
    if ((nId & ~uint64_t{0xFF}) == kChunkBigEndian) {
        return ParseWordChunk(nRow, p, nLen, true, pInfo) ? ZT_OK : ZT_E_NOT_SUPPORTED;
    }
    if ((nId & ~uint64_t{0xFF}) == kChunkLittleEndian) {
        // The shared parser declines rows above 0x09, which lets the second parser see 0x0A to
        // 0x0F; a row both decline ends as not supported.
        if (ParseWordChunk(nRow, p, nLen, false, pInfo) ||
            ParseLittleEndianChunk(nRow, p, nLen, pInfo))
            return ZT_OK;
    }
    return ZT_E_NOT_SUPPORTED;
}

void FillSubImageInfo(GenTLBufferNode& node, ZT_TS_FRAME_OUT* pFrame, uint32_t nCount,
                      uint32_t nPartHeight) {
    ZT_TS_FRAME_INFO& info = pFrame->stFrameInfo;
    info.nSubImageCount = 0;
    // The pointer refers to the node's own table even when the count stays 0, and is valid no
    // longer than that table.
    info.pSubImageList = node.pSubImageTable.get();
    const uint64_t nHeight = info.nHeightEx;
    // Each part needs a line at least, and its image must end inside the frame.
    if (nCount <= 1 || nHeight == 0 || nPartHeight == 0 || nCount > nHeight)
        return;
    const uint64_t nPitch = info.nFrameLenEx / nHeight;
    const uint64_t nPartSize = (nHeight / nCount) * nPitch;
    const uint64_t nDataLen = nPitch * nPartHeight;
    // The first test keeps parts from overlapping, the second keeps the last one inside the frame.
    // For 1000 lines, 2000000 bytes and 4 parts of 240 lines, the pitch is 2000, parts start every
    // 500000 bytes and hold 480000, so the last ends at 1980000.
    if (nPartHeight > nHeight / nCount || (nCount - 1) * nPartSize + nDataLen > info.nFrameLenEx)
        return;
    if (nCount > node.nSubImageCapacity) {
        void* pGrown =
            ZT_Aligned_Malloc(uint64_t{nCount} * sizeof(ZT_TS_SUB_IMAGE_INFO), kPoolAlignment);
        if (pGrown == nullptr)
            return;
        // This frees the smaller table, so the record's pointer has to be set again below. When
        // the allocation above fails, the old table stays in use.
        node.pSubImageTable.reset(static_cast<ZT_TS_SUB_IMAGE_INFO*>(pGrown));
        node.nSubImageCapacity = nCount;
        info.pSubImageList = node.pSubImageTable.get();
    }
    std::memset(info.pSubImageList, 0, size_t{nCount} * sizeof(ZT_TS_SUB_IMAGE_INFO));
    for (uint32_t i = 0; i < nCount; ++i) {
        ZT_TS_SUB_IMAGE_INFO& part = info.pSubImageList[i];
        part.nWidth = info.nWidthEx;
        part.nHeight = nPartHeight;
        part.enPixelType = info.enPixelType;
        part.pData = pFrame->pBufAddr + i * nPartSize;
        part.nPartSize = nPartSize;
        part.nDataLen = nDataLen;
    }
    // Set last, so every early return above leaves the count at 0.
    info.nSubImageCount = nCount;
}

}  // namespace nsTessaro
