// The two translations of the GigE Vision stream: key parameters into the library's acquisition
// record, the library's frame record (GigEEntries.h) into the exported frame information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Modules/LoadLibrary/GigEEntries.h"
#include "Modules/Stream/DeviceKeyParams.h"
#include "Tessaro/ZtFrameInfo.h"

namespace nsTessaro {

// The library adds this to the device's chunk count.
constexpr uint32_t kGigEChunkCountBase = 100;

// Zeroes *pParam and fills it from the key parameters read at grab start.
void BuildGigEStreamParam(const DeviceKeyParams& stKey, ZT_GEV_STREAM_PARAM* pParam);

// Copies the fields the GigE Vision stream fills into *pInfo; every other field of *pInfo is
// left as it was.
void ConvertGigEFrameInfo(const ZT_GEV_FRAME_INFO& stFrame, ZT_TS_FRAME_INFO* pInfo);

}  // namespace nsTessaro
