/*
 * Fills frame and exception records from plain values. SetFrameGeometry writes the wide and narrow
 * size fields together, and FillSubImageTable then divides a stacked frame by its Ex height and
 * length, so geometry has to be set first. ToObsoleteFrameInfo copies just the narrow fields,
 * which may hold saturated values.
 */
#include "Modules/Stream/FrameInfoConvert.h"

#include <cstring>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

void SetFrameGeometry(ZT_TS_FRAME_INFO* pInfo, uint32_t nWidth, uint32_t nHeight,
                      uint64_t nLength) {
    if (pInfo == nullptr) {
        return;
    }
    pInfo->nWidthEx = nWidth;
    pInfo->nHeightEx = nHeight;
    pInfo->nFrameLenEx = nLength;
    // A width of 70000 is stored here as 65535 instead of wrapping to 4464; nWidthEx keeps 70000.
    pInfo->nWidth = static_cast<uint16_t>(nWidth > 0xFFFFu ? 0xFFFFu : nWidth);
    pInfo->nHeight = static_cast<uint16_t>(nHeight > 0xFFFFu ? 0xFFFFu : nHeight);
    pInfo->nFrameLen = static_cast<uint32_t>(nLength > 0xFFFFFFFFull ? 0xFFFFFFFFull : nLength);
}

void ToObsoleteFrameInfo(const ZT_TS_FRAME_INFO& stInfo, ZT_TS_FRAME_INFO_OBSOLETE* pOld) {
    if (pOld == nullptr) {
        return;
    }
    // Fields of the old record without an assignment below read as zero.
    std::memset(pOld, 0, sizeof(*pOld));
    pOld->nWidth = stInfo.nWidth;
    pOld->nHeight = stInfo.nHeight;
    pOld->enPixelType = stInfo.enPixelType;
    pOld->nFrameNum = stInfo.nFrameNum;
    pOld->nDevTimeStampHigh = stInfo.nDevTimeStampHigh;
    pOld->nDevTimeStampLow = stInfo.nDevTimeStampLow;
    pOld->nFrameNumHigh = stInfo.nFrameNumHigh;
    pOld->nHostTimeStamp = stInfo.nHostTimeStamp;
    pOld->nFrameLen = stInfo.nFrameLen;
    pOld->nLostPacket = stInfo.nLostPacket;
}

uint32_t FillSubImageTable(ZT_TS_FRAME_OUT* pFrame, uint32_t nPartCount, uint32_t nPartHeight,
                           ZT_TS_SUB_IMAGE_INFO* pTable, uint32_t nCapacity) {
    if (pFrame == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    ZT_TS_FRAME_INFO& stInfo = pFrame->stFrameInfo;
    // Reset before the checks, so a refusal cannot leave a table from an earlier frame in the
    // record.
    stInfo.nSubImageCount = 0;
    stInfo.pSubImageList = nullptr;
    if (nPartCount <= 1) {
        return ZT_OK;
    }
    // The pitch comes from the full length: the saturated 32-bit field would shrink every part
    // of a frame beyond 4 GiB.
    if (pTable == nullptr || nPartCount > nCapacity || stInfo.nHeightEx == 0 ||
        stInfo.nHeightEx / nPartCount < nPartHeight) {
        return ZT_E_INVALID_PARAM;
    }
    // With 3000 lines, 6000000 bytes and 3 parts, the pitch is 2000 and parts start 2000000 bytes
    // apart; at 900 lines each, nDataLen is 1800000.
    const uint64_t nPitch = stInfo.nFrameLenEx / stInfo.nHeightEx;
    const uint64_t nPartSize = static_cast<uint64_t>(stInfo.nHeightEx / nPartCount) * nPitch;
    for (uint32_t i = 0; i < nPartCount; ++i) {
        ZT_TS_SUB_IMAGE_INFO& stPart = pTable[i];
        std::memset(&stPart, 0, sizeof(stPart));
        stPart.nWidth = stInfo.nWidthEx;
        stPart.nHeight = nPartHeight;
        stPart.enPixelType = stInfo.enPixelType;
        stPart.pData = pFrame->pBufAddr != nullptr ? pFrame->pBufAddr + i * nPartSize : nullptr;
        stPart.nPartSize = nPartSize;
        stPart.nDataLen = nPitch * nPartHeight;
    }
    stInfo.nSubImageCount = nPartCount;
    stInfo.pSubImageList = pTable;
    return ZT_OK;
}

void MakeStreamExceptionInfo(ZT_TS_STREAM_EXCEPTION_INFO* pInfo, const char* pSerialNumber,
                             uint32_t nChannel, uint32_t nCode) {
    if (pInfo == nullptr) {
        return;
    }
    std::memset(pInfo, 0, sizeof(*pInfo));
    if (pSerialNumber != nullptr) {
        // Copies one byte less than the array holds; the zeroed last byte ends a cut serial
        // number.
        std::strncpy(pInfo->chSerialNumber, pSerialNumber, sizeof(pInfo->chSerialNumber) - 1);
    }
    pInfo->nStreamIndex = nChannel;
    pInfo->nExceptionType = nCode;
}

}  // namespace nsTessaro
