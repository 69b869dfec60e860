// The USB3 Vision library's frame record into the exported frame information, for the main
// stream and the extra stream alike.
#pragma once

#include "Modules/LoadLibrary/U3VEntries.h"
#include "Tessaro/ZtFrameInfo.h"

namespace nsTessaro {

// Zeroes *pInfo and fills what the library reports; the user value is left to the library,
// which writes it itself. Lost packets stay 0: the USB3 Vision transport has no packets.
void ConvertU3VFrameInfo(const ZT_U3V_FRAME_INFO& stFrame, ZT_TS_FRAME_INFO* pInfo);

}  // namespace nsTessaro
