// Splitting a frame of interleaved exposures into one image per exposure, computed here: one
// pass over the source straight into the caller's buffers, written only once every output
// has passed its checks.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
constexpr uint32_t kPairedRows = 0x01080046;  // exposures take pairs of rows
}  // namespace

// Works on the caller's memory alone and touches no handle, so it takes neither the use gate nor a
// lock. The checks run first, then every output is described and checked, and only then are pixels
// copied.
uint32_t CMediaProcess::ReconstructImage(ZT_TS_RECONSTRUCT_IMAGE_PARAM* pParam) {
    if (pParam == nullptr || pParam->pSrcData == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t n = pParam->nExposureNum;
    // The count is bounded before it is used as a divisor and as the limit for indexing
    // stDstBufList.
    if (n < 2 || n > ZT_RECONSTRUCT_MAX_EXPOSURES) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param: nExposureNum is invalid. Ret[0x%x]",
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    if (pParam->enReconstructMethod != ZT_RECONSTRUCT_ROW_INTERLEAVED) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param: enReconstructMethod[%d] is invalid. Ret[0x%x]",
               int32_t(pParam->enReconstructMethod), ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nType = pParam->enPixelType;
    if (IsVKPixelType(nType)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "Input param: VK PixelFormat is not support, enPixelType[%x], Ret[0x%x]", nType,
               ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nBits = GetPixelBits(nType);
    // Widened to 64 bits so that the size product does not wrap at 32 bits: 65536 x 65536 would
    // otherwise come out as 0.
    const uint64_t w = pParam->nWidth, h = pParam->nHeight;
    if (w == 0 || h == 0 || pParam->nSrcDataLen == 0 || w * h * nBits / 8 != pParam->nSrcDataLen) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param: data length is invalid. PixelBits[%d] Ret[0x%x]",
               int32_t(nBits), ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    const uint64_t rowSize = w * nBits / 8;
    // A block is the rows one exposure takes at a time: one row, or a pair.
    const uint64_t blockRows = nType == kPairedRows ? 2 : 1;
    // Rows that do not fill a whole cycle over all exposures are dropped, so each output gets the
    // same height. With paired rows, 4 exposures and 1084 rows, a cycle is 8 rows: 4 rows are
    // dropped, 540 blocks remain and each output is 540 / 4 * 2 = 270 rows high. With fewer rows
    // than one cycle the height is 0 and nothing is copied.
    const uint64_t blocks = (h - h % (blockRows * n)) / blockRows;
    const uint64_t blockBytes = rowSize * blockRows;
    const uint32_t outHeight = uint32_t(blocks / n * blockRows);
    ZT_TS_OUTPUT_IMAGE_INFO* out = pParam->stDstBufList;
    for (uint32_t k = 0; k < n; ++k) {
        out[k].nWidth = pParam->nWidth;
        out[k].Height = outHeight;
        out[k].enPixelType = nType;
        const uint64_t len = rowSize * outHeight;
        // Set before the check, so on overflow the caller can read here how many bytes the refused
        // buffer needs. The check itself uses the 64-bit length.
        out[k].nBufLen = uint32_t(len);
        if (len > out[k].nBufSize || out[k].pBuf == nullptr) {
            // When output k is refused, the earlier ones lose their size and type again, k keeps
            // its description, and the later ones receive only the height.
            for (uint32_t j = 0; j < k; ++j) {
                out[j].nWidth = 0;
                out[j].Height = 0;
                out[j].enPixelType = 0xFFFFFFFF;
            }
            for (uint32_t j = k + 1; j < n; ++j) {
                out[j].Height = outHeight;
            }
            ZT_LOG(ZT_LOG_ERROR, Tag(),
                   "Input param: dst[%d] buf is overflow,  nBufLen[%d] nBufSize[%d] Height[%d] "
                   "RowDataSize[%d] Ret[0x%x]",
                   int32_t(k), int32_t(out[k].nBufLen), int32_t(out[k].nBufSize),
                   int32_t(outHeight), int32_t(rowSize), ZT_E_OVERFLOW);
            return ZT_E_OVERFLOW;
        }
    }
    // Blocks are dealt out in turn: b % n picks the output and b / n the place in it. With 3
    // exposures, block 7 goes to output 1 as its third block, at offset 2 * blockBytes. As blocks
    // is a multiple of n, the last write ends exactly at the length checked above.
    for (uint64_t b = 0; b < blocks; ++b) {
        std::memcpy(out[b % n].pBuf + (b / n) * blockBytes, pParam->pSrcData + b * blockBytes,
                    blockBytes);
    }
    return ZT_OK;
}

}  // namespace nsTessaro
