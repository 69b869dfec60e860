// The values a camera writes into the first bytes of each image (time stamp, gain, exposure
// and others), announced field by field by the embedded-field mask.
#pragma once

#include <cstdint>

#include "Tessaro/ZtFrameInfo.h"

namespace nsTessaro {

// Largest block the mask can announce (all nine fields).
constexpr uint32_t kEmbeddedInfoMaxBytes = 44;

// Reads the fields of the set mask bits 0 to 8 from pData into the frame record, in ascending
// bit order; a field that does not fit in nDataLen ends the reading. The region width and
// height go to the out-parameters when they are not null.
void ReadEmbeddedFrameInfo(uint64_t nMask, const uint8_t* pData, uint64_t nDataLen,
                           ZT_TS_FRAME_INFO* pFrameInfo, uint16_t* pRegionWidth,
                           uint16_t* pRegionHeight);

}  // namespace nsTessaro
