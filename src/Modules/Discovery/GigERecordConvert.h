// Conversion of the GigE Vision library's device entries into the exported device record.
#pragma once

#include "Modules/LoadLibrary/GigEEntries.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

// Versions, MAC, layer type and the GigE part; the device type word stays the caller's.
void FillGigEDeviceInfo(const ZT_GEV_ENUM_DEVICE_INFO& src, ZT_TS_DEVICE_INFO* pDst);

}  // namespace nsTessaro
