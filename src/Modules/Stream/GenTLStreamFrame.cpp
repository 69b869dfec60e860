// A filled buffer of the GenTL stream as a frame record: buffer information, chunk data and
// sub-images. The chunks are applied before the length is checked, so a chunk that changes
// the pixel format or the sides is measured against the buffer like the producer's values.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/Stream/GenTLStream.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Read only through Custom(), so a producer that does not answer one of them yields 0 and the
// frame is still delivered.
constexpr int32_t kInfoLostPackets = 1002;
constexpr int32_t kInfoSubImageCount = 1003;
constexpr int32_t kInfoSubImageHeight = 1004;
constexpr int32_t kInfo1005 = 1005;
constexpr int32_t kInfo1006 = 1006;
// Tested on the frame's final pixel type: when set, the length is the producer's filled size; when
// clear, it is computed from type and sides.
constexpr uint32_t kPixelTypeCustomBit = 0x80000000u;
// More descriptors than this in one frame is no camera's chunk layout.
constexpr size_t kMaxChunkDescriptors = 65536;

// Binds the reads of one frame to a single buffer and stream handle. It is brace-initialised, so
// the member order must match the initialiser in GetOneFrameInter.
struct BufferInfoReader {
    uint32_t nCti;
    DS_HANDLE hStream;
    BUFFER_HANDLE hBuffer;
    const char* pTag;

    // Reads an 8-byte value; a failure with a name is logged and returned.
    uint32_t Read(BUFFER_INFO_CMD nCmd, uint64_t* pValue, const char* pName) const {
        *pValue = 0;
        INFO_DATATYPE nType = 0;
        size_t nSize = sizeof(*pValue);
        // The size goes in as the room available. The value was zeroed beforehand, and is zeroed
        // again on failure, so a caller that ignores the result never sees a partial write.
        const uint32_t nRet = CGenTLLibrary::GetInstance()->DSGetBufferInfo(
            nCti, hStream, hBuffer, nCmd, &nType, pValue, &nSize);
        if (nRet != ZT_OK) {
            if (pName != nullptr)
                ZT_LOG(ZT_LOG_ERROR, pTag, "DSGetBufferInfo[%s] failed! Ret[0x%x]", pName, nRet);
            *pValue = 0;
        }
        return nRet;
    }
    uint32_t Custom(int32_t nCmd) const {
        uint64_t nValue = 0;
        Read(nCmd, &nValue, nullptr);  // a failed read counts as 0
        return static_cast<uint32_t>(nValue);
    }
};

}  // namespace

// Every failing return comes before pFrame is first written, so on error the caller's record is
// untouched, though the node's chunk table may already have been refilled.
uint32_t CGenTLStream::GetOneFrameInter(GenTLBufferNode* pNode, ZT_TS_FRAME_OUT* pFrame) {
    const BufferInfoReader reader{m_nCtiIndex, m_hDataStream.load(), pNode->hBuffer, Tag()};
    uint64_t nWidth = 0, nHeight = 0, nPixel = 0, nCapacity = 0, nBase = 0;
    uint32_t nRet = reader.Read(BUFFER_INFO_WIDTH, &nWidth, "BUFFER_INFO_WIDTH");
    if (nRet == ZT_OK)
        nRet = reader.Read(BUFFER_INFO_HEIGHT, &nHeight, "BUFFER_INFO_HEIGHT");
    if (nRet == ZT_OK)
        nRet = reader.Read(BUFFER_INFO_PIXELFORMAT, &nPixel, "BUFFER_INFO_PIXELFORMAT");
    if (nRet != ZT_OK)
        return nRet;
    uint32_t nPixelType = static_cast<uint32_t>(nPixel);
    // The conversion gets the full 64-bit value, not the one already cut to 32 bits.
    if (m_nTLayerType == ZT_TLAYER_FG_CXP || m_nTLayerType == ZT_TLAYER_FG_XOF)
        nPixelType = ConvertCxpPixelFormat(nPixel);
    const uint32_t nLost = reader.Custom(kInfoLostPackets);
    nRet = reader.Read(BUFFER_INFO_SIZE, &nCapacity, "BUFFER_INFO_SIZE");
    if (nRet == ZT_OK)
        nRet = reader.Read(BUFFER_INFO_BASE, &nBase, "BUFFER_INFO_BASE");
    if (nRet != ZT_OK)
        return nRet;
    uint8_t* pBase = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(nBase));
    // The producer reports where and how large the buffer is; only the memory this stream
    // announced is read through, whatever it says.
    if (pBase != pNode->pBuffer || nCapacity > m_nBufferSize) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Buffer base or size not the announced one! Size[%llu]",
               static_cast<unsigned long long>(nCapacity));
        return ZT_E_NOT_READY;
    }

    // Built locally and copied out only once nothing can fail any more.
    ZT_TS_FRAME_INFO stInfo;
    std::memset(&stInfo, 0, sizeof(stInfo));
    // Clamped rather than cut: 0x100000010 would otherwise become a plausible width of 16 and pass
    // the length check below.
    stInfo.nWidthEx = static_cast<uint32_t>(nWidth > UINT32_MAX ? UINT32_MAX : nWidth);
    stInfo.nHeightEx = static_cast<uint32_t>(nHeight > UINT32_MAX ? UINT32_MAX : nHeight);
    stInfo.enPixelType = nPixelType;
    // Needs the capacity check above, since nCapacity is the bound for every chunk access. It may
    // rewrite the type and sides in stInfo, so the code below reads those from stInfo and not from
    // the locals.
    const uint32_t nListed = ParseChunkData(pNode, pBase, nCapacity, &stInfo);

    uint64_t nLength = 0;
    if ((stInfo.enPixelType & kPixelTypeCustomBit) != 0) {
        nRet = reader.Read(BUFFER_INFO_SIZE_FILLED, &nLength, "BUFFER_INFO_SIZE_FILLED");
        if (nRet != ZT_OK)
            return nRet;
    } else {
        nLength = FrameLengthOf(stInfo.enPixelType, stInfo.nWidthEx, stInfo.nHeightEx);
    }
    // A length equal to the capacity passes; 307200 bytes in a buffer of 300000 do not.
    if (nLength == 0 || nLength > nCapacity)
        return ZT_E_NOT_READY;
    uint64_t nFrameId = 0, nTimestamp = 0;
    nRet = reader.Read(BUFFER_INFO_FRAMEID, &nFrameId, "BUFFER_INFO_FRAMEID");
    if (nRet == ZT_OK)
        nRet = reader.Read(BUFFER_INFO_TIMESTAMP, &nTimestamp, "BUFFER_INFO_TIMESTAMP");
    if (nRet != ZT_OK)
        return nRet;

    // The 16-bit sides saturate: a width of 70000 gives 65535 here, while nWidthEx keeps 70000.
    stInfo.nWidth = static_cast<uint16_t>(stInfo.nWidthEx > 0xFFFF ? 0xFFFF : stInfo.nWidthEx);
    stInfo.nHeight = static_cast<uint16_t>(stInfo.nHeightEx > 0xFFFF ? 0xFFFF : stInfo.nHeightEx);
    stInfo.nFrameLenEx = nLength;
    stInfo.nFrameLen = static_cast<uint32_t>(nLength > UINT32_MAX ? UINT32_MAX : nLength);
    // The 64-bit id is split in two: 0x100000002 gives 2 here and 1 in nFrameNumHigh.
    stInfo.nFrameNum = static_cast<uint32_t>(nFrameId);
    stInfo.nFrameNumHigh = static_cast<uint32_t>(nFrameId >> 32);
    stInfo.nDevTimeStampHigh = static_cast<uint32_t>(nTimestamp >> 32);
    stInfo.nDevTimeStampLow = static_cast<uint32_t>(nTimestamp);
    // Host time of this conversion, not of the frame's arrival.
    stInfo.nHostTimeStamp = static_cast<int64_t>(GetLocalTimeMs());
    stInfo.nLostPacket = nLost;
    stInfo.nChunkCount = nListed;
    // Borrowed from the node, not copied: the entries hold only until the node's next frame is
    // parsed.
    stInfo.pChunkList = nListed != 0 ? pNode->pChunkTable.get() : nullptr;
    stInfo.nUserValue = pNode->nUserValue;
    stInfo.nBufferInfo1005 = reader.Custom(kInfo1005);
    stInfo.nBufferInfo1006 = reader.Custom(kInfo1006);

    std::memset(pFrame, 0, sizeof(*pFrame));
    // The image is not copied either; the caller reads the announced buffer itself.
    pFrame->pBufAddr = pBase;
    pFrame->stFrameInfo = stInfo;
    const uint32_t nParts = reader.Custom(kInfoSubImageCount);
    const uint32_t nPartHeight = reader.Custom(kInfoSubImageHeight);
    FillSubImageInfo(*pNode, pFrame, nParts, nPartHeight);
    return ZT_OK;
}

// Any failure returns 0, which the caller takes as a frame without chunks, not as an error.
uint32_t CGenTLStream::ParseChunkData(GenTLBufferNode* pNode, const uint8_t* pBase,
                                      uint64_t nCapacity, ZT_TS_FRAME_INFO* pInfo) {
    uint8_t bHasChunks = 0;
    INFO_DATATYPE nType = 0;
    size_t nSize = sizeof(bHasChunks);
    CGenTLLibrary* pLib = CGenTLLibrary::GetInstance();
    DS_HANDLE hStream = m_hDataStream.load();
    if (pLib->DSGetBufferInfo(m_nCtiIndex, hStream, pNode->hBuffer, BUFFER_INFO_CONTAINS_CHUNKDATA,
                              &nType, &bHasChunks, &nSize) != ZT_OK ||
        bHasChunks == 0) {
        return 0;
    }
    size_t nCount = 0;
    // With a null array the call only reports the number of descriptors.
    if (pLib->DSGetBufferChunkData(m_nCtiIndex, hStream, pNode->hBuffer, nullptr, &nCount) !=
            ZT_OK ||
        nCount == 0 || nCount > kMaxChunkDescriptors) {
        return 0;
    }
    // This array belongs to the stream and is reused between frames, so the table entries below
    // copy their values out of it and keep no pointer into it.
    SINGLE_CHUNK_DATA* pChunks = m_chunks.Reserve(nCount);
    if (pChunks == nullptr)
        return 0;
    size_t nGot = nCount;
    if (pLib->DSGetBufferChunkData(m_nCtiIndex, hStream, pNode->hBuffer, pChunks, &nGot) != ZT_OK)
        return 0;
    // The count may only shrink: 5 after a first answer of 8 gives 5, but 10 stays at 8, the
    // number reserved.
    if (nGot < nCount)
        nCount = nGot;
    uint32_t nListed = 0;
    for (size_t i = 0; i < nCount; ++i) {
        const SINGLE_CHUNK_DATA& chunk = pChunks[i];
        // Must come before the parse and the address computation, which both rely on the chunk
        // lying within the capacity. One bad descriptor does not discard the others.
        if (!ChunkInsideBuffer(nCapacity, chunk))
            continue;  // neither read nor listed
        ParseSingleChunk(pBase, nCapacity, chunk, pInfo);
        // Decoding does not depend on table room: with 6 valid chunks and a capacity of 4, all 6
        // are applied to pInfo, 4 are listed and 4 is returned.
        if (nListed < pNode->nChunkCapacity) {
            ZT_TS_CHUNK_DATA_INFO& entry = pNode->pChunkTable[nListed++];
            std::memset(&entry, 0, sizeof(entry));
            entry.pChunkAddr = const_cast<uint8_t*>(pBase) + chunk.ChunkOffset;
            entry.nChunkID = static_cast<uint32_t>(chunk.ChunkID);
            entry.nChunkLen = static_cast<uint32_t>(chunk.ChunkLength);
        }
    }
    return nListed;
}

}  // namespace nsTessaro
