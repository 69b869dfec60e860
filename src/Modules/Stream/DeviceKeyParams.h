// Camera parameters read when grabbing starts and handed to the transport stream; the USB3
// Vision stream passes the whole 496-byte record to its library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nsTessaro {

struct DeviceKeyParams {
    uint64_t nFrameSpecInfoReg;
    uint64_t nDeviceUptime;
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nPixelFormat;
    uint32_t nReserved0;
    uint64_t nPayloadSize;
    uint32_t nChunkCount;
    uint32_t nImageCompressionMode;
    char chDeviceModelName[32];
    char chDeviceVersion[32];
    char chDeviceUserID[32];
    char chDeviceFirmwareVersion[32];
    uint64_t nDeviceMaxThroughput;
    uint32_t nOffsetX;
    uint32_t nOffsetY;
    uint32_t nAcquisitionMode;
    uint32_t nTriggerMode;
    uint32_t nTriggerSource;
    float fResultingFrameRate;
    float fExposureTime;
    uint32_t nExposureAuto;
    uint32_t nGevPAUSEFrameReception;
    uint32_t nGevLinkSpeed;
    uint32_t nGevHeartbeatTimeout;
    uint32_t nGevSCPSPacketSize;
    uint32_t nGevSCPD;
    uint32_t nGevGVSPExtendedIDMode;
    uint32_t nDeviceScanType;
    uint32_t nReadoutFot;
    uint32_t nPartialImageOutputMode;
    uint32_t nMultiLightControl;
    uint32_t nSeqExpNumber;
    uint8_t nReserved[236];
};

static_assert(sizeof(DeviceKeyParams) == 496, "DeviceKeyParams size");
static_assert(offsetof(DeviceKeyParams, nWidth) == 16, "Width offset");
static_assert(offsetof(DeviceKeyParams, nPayloadSize) == 32, "PayloadSize offset");
static_assert(offsetof(DeviceKeyParams, chDeviceModelName) == 48, "DeviceModelName offset");
static_assert(offsetof(DeviceKeyParams, nOffsetX) == 184, "OffsetX offset");
static_assert(offsetof(DeviceKeyParams, nPartialImageOutputMode) == 248, "partial mode offset");
static_assert(offsetof(DeviceKeyParams, nSeqExpNumber) == 256, "SeqExpNumber offset");

// Bytes of one frame: the payload size for packed and compressed formats, else
// width x height x bits per pixel / 8, in 64 bits.
uint64_t CalcFrameSize(const DeviceKeyParams& stParams);
// Lines a whole frame has: Height x SeqExpNumber, times the light count when one is set.
uint64_t GetExpectedHeight(const DeviceKeyParams& stParams);

}  // namespace nsTessaro
