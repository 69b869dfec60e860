/*
 * Converts the frame record of a U3V stream into the general frame information given to callers,
 * field by field and with no state kept between frames. The target is cleared first, so nothing
 * from an earlier frame survives except the caller's user value. A null target is ignored.
 */
#include "Modules/Stream/U3VFrameInfo.h"

#include <cstring>

#include "Modules/Stream/FrameInfoConvert.h"

namespace nsTessaro {

void ConvertU3VFrameInfo(const ZT_U3V_FRAME_INFO& stFrame, ZT_TS_FRAME_INFO* pInfo) {
    if (pInfo == nullptr) {
        return;
    }
    const uint64_t nUserValue = pInfo->nUserValue;
    std::memset(pInfo, 0, sizeof(*pInfo));
    pInfo->nUserValue = nUserValue;
    SetFrameGeometry(pInfo, stFrame.nWidth, stFrame.nHeight, stFrame.nFrameLen);
    pInfo->enPixelType = stFrame.nPixelType;
    // The 64-bit frame number is split into halves: 0x100000002 gives 2 here and 1 in
    // nFrameNumHigh.
    pInfo->nFrameNum = static_cast<uint32_t>(stFrame.nFrameNum);
    pInfo->nFrameNumHigh = static_cast<uint32_t>(stFrame.nFrameNum >> 32);
    pInfo->nDevTimeStampHigh = stFrame.nDevTimeStampHigh;
    pInfo->nDevTimeStampLow = stFrame.nDevTimeStampLow;
    pInfo->nHostTimeStamp = stFrame.nHostTime;
    pInfo->nTimeSeconds = stFrame.nSeconds;
    pInfo->nTimeCycles = stFrame.nCycleCount;
    pInfo->nTimeCycleOffset = stFrame.nCycleOffset;
    pInfo->fGain = stFrame.fGain;
    pInfo->fExposureTime = stFrame.fExposureTime;
    pInfo->nAverageBrightness = stFrame.nAverageBrightness;
    pInfo->nRed = stFrame.nRed;
    pInfo->nGreen = stFrame.nGreen;
    pInfo->nBlue = stFrame.nBlue;
    pInfo->nFrameCounter = stFrame.nFrameCounter;
    pInfo->nTriggerIndex = stFrame.nTriggerIndex;
    pInfo->nInput = stFrame.nInput;
    pInfo->nOutput = stFrame.nOutput;
    pInfo->nOffsetX = stFrame.nOffsetX;
    pInfo->nOffsetY = stFrame.nOffsetY;
    pInfo->nChunkWidth = stFrame.nChunkWidth;
    pInfo->nChunkHeight = stFrame.nChunkHeight;
    pInfo->nChunkCount = stFrame.nChunkCount;
    // Only the pointer is copied, so the chunk list stays the source's and must outlive its use
    // through pInfo.
    pInfo->pChunkList = static_cast<ZT_TS_CHUNK_DATA_INFO*>(stFrame.pChunkList);
}

}  // namespace nsTessaro
