// Conversion of the GenTL manager's records into the exported interface and device records.
#pragma once

#include "Modules/LoadLibrary/GenTLRecords.h"
#include "Tessaro/ZtDeviceInfo.h"

namespace nsTessaro {

// The packed information word and the seven texts; the interface type is the caller's.
void FillInterfaceInfo(const GENTL_INTERFACE_INFO_INTER& src, uint32_t nInterfaceType,
                       ZT_INTERFACE_INFO* pDst);
// The GigE part of a producer's camera, with the given origin.
void FillGigEPart(const GENTL_DEVICE_INFO_INTER& src, uint32_t nOrigin, ZT_TS_DEVICE_INFO* pDst);
// The USB3 part of a virtual producer's camera.
void FillU3VPart(const GENTL_DEVICE_INFO_INTER& src, ZT_TS_DEVICE_INFO* pDst);
// The frame-grabber part, with the given origin; the TL type name only when asked.
void FillFGPart(const GENTL_DEVICE_INFO_INTER& src, uint32_t nOrigin, bool bWithTLType,
                ZT_TS_DEVICE_INFO* pDst);

}  // namespace nsTessaro
