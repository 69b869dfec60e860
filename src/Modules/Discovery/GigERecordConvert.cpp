/*
 * Copies one raw entry of the GigE library into an exported record, touching only the common
 * fields and the GigE part. The device type word and nOrigin aren't written, so the record keeps
 * what it held.
 */
#include "Modules/Discovery/GigERecordConvert.h"

#include <cstring>

namespace nsTessaro {

void FillGigEDeviceInfo(const ZT_GEV_ENUM_DEVICE_INFO& src, ZT_TS_DEVICE_INFO* pDst) {
    ZT_GIGE_DEVICE_INFO& dst = pDst->SpecialInfo.stGigEInfo;
    pDst->nMajorVer = src.nMajorVer;
    pDst->nMinorVer = src.nMinorVer;
    pDst->nMacAddrHigh = src.nMacAddrHigh;
    pDst->nMacAddrLow = src.nMacAddrLow;
    pDst->nTLayerType = ZT_TLAYER_GIGE;
    dst.nIpCfgOption = src.nIpCfgOption;
    dst.nIpCfgCurrent = src.nIpCfgCurrent;
    dst.nCurrentIp = src.nCurrentIp;
    dst.nCurrentSubNetMask = src.nCurrentSubNetMask;
    dst.nDefultGateWay = src.nDefultGateWay;
    // Whole fields of equal width: a text that fills its field stays without terminator.
    std::memcpy(dst.chManufacturerName, src.chManufacturerName, sizeof(dst.chManufacturerName));
    std::memcpy(dst.chModelName, src.chModelName, sizeof(dst.chModelName));
    std::memcpy(dst.chDeviceVersion, src.chDeviceVersion, sizeof(dst.chDeviceVersion));
    std::memcpy(dst.chManufacturerSpecificInfo, src.chManufacturerSpecificInfo,
                sizeof(dst.chManufacturerSpecificInfo));
    std::memcpy(dst.chSerialNumber, src.chSerialNumber, sizeof(dst.chSerialNumber));
    std::memcpy(dst.chUserDefinedName, src.chUserDefinedName, sizeof(dst.chUserDefinedName));
    // CheckIpConflict compares this value to tell host adapters apart.
    dst.nNetExport = src.nNetExport;
    // The pass-through value is exported under the name nReserved0, so that field isn't free for
    // other use.
    dst.nReserved0 = src.nPassThrough;
}

}  // namespace nsTessaro
