/*
 * Translates producer records into the exported structures, field by field, with each text cut to
 * its destination and terminated. The functions for devices fill one part of SpecialInfo and leave
 * the layer type and device type word to the caller, who must pick the function that suits the
 * layer type. Targets may be reused records, so a field not written here keeps its former value.
 */
#include "Modules/Discovery/GenTLRecordConvert.h"

#include "Modules/Base/TextField.h"

namespace nsTessaro {

void FillInterfaceInfo(const GENTL_INTERFACE_INFO_INTER& src, uint32_t nInterfaceType,
                       ZT_INTERFACE_INFO* pDst) {
    // The type comes from the parameter, so a caller can export a type other than the one in the
    // source record.
    pDst->nTLayerType = nInterfaceType;
    pDst->nPCIEInfo = src.nPCIEInfo;
    CopyTextField(pDst->chInterfaceID, src.chInterfaceID);
    CopyTextField(pDst->chDisplayName, src.chDisplayName);
    CopyTextField(pDst->chSerialNumber, src.chSerialNumber);
    CopyTextField(pDst->chModelName, src.chModelName);
    CopyTextField(pDst->chManufacturer, src.chManufacturer);
    CopyTextField(pDst->chDeviceVersion, src.chVersion);
    CopyTextField(pDst->chUserDefinedName, src.chUserDefinedName);
}

void FillGigEPart(const GENTL_DEVICE_INFO_INTER& src, uint32_t nOrigin, ZT_TS_DEVICE_INFO* pDst) {
    const GENTL_GIGE_PART_INTER& gige = src.SpecialInfo.stGigEInfo;
    ZT_GIGE_DEVICE_INFO& dst = pDst->SpecialInfo.stGigEInfo;
    // The 64-bit address is split into two words: 0x001122334455 gives 0x0011 as the high word and
    // 0x22334455 as the low one.
    pDst->nMacAddrHigh = static_cast<uint32_t>(gige.nMacAddress >> 32);
    pDst->nMacAddrLow = static_cast<uint32_t>(gige.nMacAddress & 0xFFFFFFFFu);
    dst.nIpCfgOption = gige.nIpCfgOption;
    dst.nIpCfgCurrent = gige.nIpCfgCurrent;
    dst.nCurrentIp = gige.nCurrentIp;
    dst.nCurrentSubNetMask = gige.nCurrentSubNetMask;
    dst.nDefultGateWay = gige.nDefultGateWay;
    dst.nNetExport = gige.nNetExport;
    dst.nOrigin = nOrigin;
    // The producer's 64-character texts are cut to the narrower GigE fields.
    CopyTextField(dst.chManufacturerName, src.chVendorName);
    // The vendor name serves for both manufacturer fields.
    CopyTextField(dst.chManufacturerSpecificInfo, src.chVendorName);
    CopyTextField(dst.chModelName, src.chModelName);
    CopyTextField(dst.chDeviceVersion, src.chDeviceVersion);
    CopyTextField(dst.chSerialNumber, src.chSerialNumber);
    CopyTextField(dst.chUserDefinedName, src.chUserDefinedName);
}

void FillU3VPart(const GENTL_DEVICE_INFO_INTER& src, ZT_TS_DEVICE_INFO* pDst) {
    const GENTL_U3V_PART_INTER& u3v = src.SpecialInfo.stU3VInfo;
    ZT_U3V_DEVICE_INFO& dst = pDst->SpecialInfo.stUsb3VInfo;
    // USB3 cameras have no MAC address; zeroing removes one left by an earlier use of the record.
    pDst->nMacAddrHigh = 0;
    pDst->nMacAddrLow = 0;
    dst.nOrigin = ZT_ORIGIN_VIRTUAL;
    dst.CrtlInEndPoint = u3v.CrtlInEndPoint;
    dst.CrtlOutEndPoint = u3v.CrtlOutEndPoint;
    dst.StreamEndPoint = u3v.StreamEndPoint;
    dst.EventEndPoint = u3v.EventEndPoint;
    dst.idVendor = u3v.idVendor;
    dst.idProduct = u3v.idProduct;
    dst.nDeviceNumber = u3v.nDeviceNumber;
    // The GUID and family name come from the USB3 part of the source, while the other texts come
    // from its common fields.
    CopyTextField(dst.chDeviceGUID, u3v.chDeviceGUID);
    CopyTextField(dst.chVendorName, src.chVendorName);
    CopyTextField(dst.chModelName, src.chModelName);
    CopyTextField(dst.chFamilyName, u3v.chFamilyName);
    CopyTextField(dst.chDeviceVersion, src.chDeviceVersion);
    // The vendor name goes into this field as well as chVendorName, because ManufacturerOf reads
    // chManufacturerName when it filters USB3 devices.
    CopyTextField(dst.chManufacturerName, src.chVendorName);
    CopyTextField(dst.chSerialNumber, src.chSerialNumber);
    CopyTextField(dst.chUserDefinedName, src.chUserDefinedName);
    dst.nbcdUSB = u3v.nbcdUSB;
    dst.nDeviceAddress = u3v.nDeviceAddress;
}

// Unlike the USB3 variant, this one leaves the MAC words alone, so a caller that reuses records
// has to clear them itself.
void FillFGPart(const GENTL_DEVICE_INFO_INTER& src, uint32_t nOrigin, bool bWithTLType,
                ZT_TS_DEVICE_INFO* pDst) {
    ZT_FG_DEVICE_INFO& dst = pDst->SpecialInfo.stFGInfo;
    dst.nOrigin = nOrigin;
    CopyTextField(dst.chInterfaceID, src.chInterfaceID);
    CopyTextField(dst.chVendorName, src.chVendorName);
    CopyTextField(dst.chModelName, src.chModelName);
    CopyTextField(dst.chManufacturerInfo, src.chVendorName);
    CopyTextField(dst.chDeviceVersion, src.chDeviceVersion);
    CopyTextField(dst.chSerialNumber, src.chSerialNumber);
    CopyTextField(dst.chUserDefinedName, src.chUserDefinedName);
    CopyTextField(dst.chDeviceID, src.chDeviceID);
    // When the type name isn't wanted, chTLType is left as it was, not emptied.
    if (bWithTLType)
        CopyTextField(dst.chTLType, src.chTLType);
}

}  // namespace nsTessaro
