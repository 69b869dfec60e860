// Helpers that fill the exported frame records so that their paired fields always agree.
#pragma once

#include <cstdint>

#include "Tessaro/ZtFrameInfo.h"

namespace nsTessaro {

// Full width, height and length into the Ex fields; the narrow fields saturate.
void SetFrameGeometry(ZT_TS_FRAME_INFO* pInfo, uint32_t nWidth, uint32_t nHeight, uint64_t nLength);

// The obsolete record: a copy of the fields of the same name.
void ToObsoleteFrameInfo(const ZT_TS_FRAME_INFO& stInfo, ZT_TS_FRAME_INFO_OBSOLETE* pOld);

// Describes a frame delivered as nPartCount images stacked one below the other, each
// nPartHeight lines high, in the caller's table. A count of 0 or 1 is an ordinary frame
// (nSubImageCount 0). Refuses (leaving an empty table) a geometry whose parts would not fit in
// the frame or the table.
uint32_t FillSubImageTable(ZT_TS_FRAME_OUT* pFrame, uint32_t nPartCount, uint32_t nPartHeight,
                           ZT_TS_SUB_IMAGE_INFO* pTable, uint32_t nCapacity);

// A stream exception record: zeroed, serial number cut to 63 characters, channel and code.
void MakeStreamExceptionInfo(ZT_TS_STREAM_EXCEPTION_INFO* pInfo, const char* pSerialNumber,
                             uint32_t nChannel, uint32_t nCode);

}  // namespace nsTessaro
