// Records exchanged with the image-signal-processing library (libZtISPControl.so), shared by
// the stream and the library. Layouts are fixed: the stream zeroes each record before use.
#pragma once

#include <cstddef>
#include <cstdint>

// ZT_ISP_CreateHandle: the largest image the handle takes; the library reports the line of a
// refused configuration file in nErrorLine (0: not a content fault).
struct ISPCreateInfo {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nErrorLine;  // out
    uint8_t reserved[36];
};
static_assert(sizeof(ISPCreateInfo) == 48, "ISP creation record");
static_assert(offsetof(ISPCreateInfo, nErrorLine) == 8, "ISP error line");

// ZT_ISP_Process, process type 1: one image through the configured steps.
constexpr uint32_t kISPProcessImage = 1;
struct ISPProcessParam {
    uint32_t nInWidth;
    uint32_t nInHeight;
    uint32_t enInPixelType;
    uint32_t reserved0;
    const uint8_t* pInData;
    uint32_t nInDataLen;
    uint32_t nOutWidth;       // out
    uint32_t nOutHeight;      // out
    uint32_t enOutPixelType;  // out
    uint8_t* pOutBuf;
    uint32_t nOutBufSize;
    uint32_t nOutDataLen;  // out; the size needed when the buffer is too small
    uint8_t reserved1[32];
};
static_assert(sizeof(ISPProcessParam) == 88, "ISP process record");
static_assert(offsetof(ISPProcessParam, pInData) == 16, "ISP input data");
static_assert(offsetof(ISPProcessParam, nInDataLen) == 24, "ISP input length");
static_assert(offsetof(ISPProcessParam, nOutWidth) == 28, "ISP output width");
static_assert(offsetof(ISPProcessParam, pOutBuf) == 40, "ISP output buffer");
static_assert(offsetof(ISPProcessParam, nOutBufSize) == 48, "ISP output size");
static_assert(offsetof(ISPProcessParam, nOutDataLen) == 52, "ISP output length");

// The stream's configuration record: the path of the configuration file.
struct ISPConfigParam {
    const char* pcConfigPath;
};
