/*
 * Maps fields one by one between the program's records and those of the library, without any state
 * of its own. The first function prepares the record for an acquisition start or a payload size
 * query, the second runs after each frame wait. Both do nothing when the destination is null.
 */
#include "Modules/Stream/GigEStreamRecords.h"

#include <cstring>

#include "Modules/Stream/FrameInfoConvert.h"

namespace nsTessaro {

// The copies in BuildGigEStreamParam take their length from the destination array. Equal widths
// keep them from reading past the source or cutting off its end, and a changed width on one side
// stops the build here.
static_assert(sizeof(ZT_GEV_STREAM_PARAM::chModelName) ==
                  sizeof(DeviceKeyParams::chDeviceModelName),
              "model name width");
static_assert(sizeof(ZT_GEV_STREAM_PARAM::chDeviceVersion) ==
                  sizeof(DeviceKeyParams::chDeviceVersion),
              "device version width");

// Worked number for the payload: 0x100000010 bytes go into the record as 0x10.
void BuildGigEStreamParam(const DeviceKeyParams& stKey, ZT_GEV_STREAM_PARAM* pParam) {
    if (pParam == nullptr) {
        return;
    }
    std::memset(pParam, 0, sizeof(*pParam));
    pParam->nWidth = stKey.nWidth;
    pParam->nHeight = stKey.nHeight;
    pParam->nPixelFormat = stKey.nPixelFormat;
    // The library's record is 32 bits wide: a payload of 4 GiB or more goes as its low part.
    pParam->nPayloadSize = static_cast<uint32_t>(stKey.nPayloadSize);
    // A device with 3 chunks is sent as 103 and one with none as 100. The ChunkCount that
    // StartAcquisition logs is this raised number.
    pParam->nChunkCount = stKey.nChunkCount + kGigEChunkCountBase;
    pParam->nCompressionMode = stKey.nImageCompressionMode;
    // Copies the full array and adds no terminator, so a name that fills it arrives without one.
    std::memcpy(pParam->chModelName, stKey.chDeviceModelName, sizeof(pParam->chModelName));
    std::memcpy(pParam->chDeviceVersion, stKey.chDeviceVersion, sizeof(pParam->chDeviceVersion));
    pParam->nExtendedIdMode = stKey.nGevGVSPExtendedIDMode;
    pParam->nOffsetX = stKey.nOffsetX;
    pParam->nOffsetY = stKey.nOffsetY;
}

void ConvertGigEFrameInfo(const ZT_GEV_FRAME_INFO& stFrame, ZT_TS_FRAME_INFO* pInfo) {
    if (pInfo == nullptr) {
        return;
    }
    SetFrameGeometry(pInfo, stFrame.nWidth, stFrame.nHeight, stFrame.nFrameLen);
    pInfo->enPixelType = stFrame.nPixelFormat;
    // The 64-bit frame number is split in two: 0x100000002 becomes low part 2 and high part 1. A
    // reader of the low part alone sees it return to 0 after 0xFFFFFFFF.
    pInfo->nFrameNum = static_cast<uint32_t>(stFrame.nFrameNum);
    pInfo->nFrameNumHigh = static_cast<uint32_t>(stFrame.nFrameNum >> 32);
    pInfo->nDevTimeStampHigh = stFrame.nDevTimeStampHigh;
    pInfo->nDevTimeStampLow = stFrame.nDevTimeStampLow;
    // Both are milliseconds since the epoch.
    pInfo->nHostTimeStamp = stFrame.nHostTimeStamp;
    pInfo->nTimeSeconds = stFrame.nTimeSeconds;
    pInfo->nTimeCycles = stFrame.nTimeCycles;
    pInfo->nTimeCycleOffset = stFrame.nTimeCycleOffset;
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
    pInfo->nLostPacket = stFrame.nLostPacket;
    pInfo->nChunkCount = stFrame.nChunkCount;
    // Only the pointer is copied, so both records refer to the same chunk list.
    pInfo->pChunkList = stFrame.pChunkList;
    pInfo->nUserValue = stFrame.nUserValue;
}

}  // namespace nsTessaro
