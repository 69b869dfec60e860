// The GenTL manager's own records of producer interfaces and devices, from which the exported
// records are filled. Device objects receive byte copies of GENTL_DEVICE_INFO_INTER.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "Modules/LoadLibrary/GenTL.h"

namespace nsTessaro {

class CZTMutex;

struct GENTL_INTERFACE_INFO_INTER {
    uint8_t bSeen;                   // reported by the last refresh of the interface list
    uint32_t nOpenCountByEnum;       // opened for frame-grabber and virtual discovery
    uint32_t nOpenCountByEnumGenTL;  // opened for enumeration of a caller-named producer
    uint32_t nOpenCountByOpen;       // opened by an interface object
    uint32_t nOpenCoutByGenTLOpen;   // opened by an interface object of a caller-named producer
    uint32_t nCtiIndex;
    IF_HANDLE hInterface;     // null while closed
    CZTMutex* pLock;          // created and deleted with the record
    uint32_t nInterfaceType;  // board type of the latest refresh that listed it, or 0
    uint32_t nPCIEInfo;       // packed information word
    uint32_t nSupportNetProtocol;
    char chInterfaceID[64];
    char chDisplayName[64];
    char chSerialNumber[64];
    char chModelName[64];
    char chManufacturer[64];
    char chVersion[64];
    char chUserDefinedName[64];
    char chTLType[64];
};

struct GENTL_GIGE_PART_INTER {
    uint32_t nIpCfgOption;
    uint32_t nIpCfgCurrent;
    uint32_t nCurrentIp;
    uint32_t nCurrentSubNetMask;
    uint32_t nDefultGateWay;
    uint32_t nNetExport;
    uint64_t nMacAddress;  // high and low 32 bits become the record's two MAC fields
};

struct GENTL_U3V_PART_INTER {
    uint8_t CrtlInEndPoint;
    uint8_t CrtlOutEndPoint;
    uint8_t StreamEndPoint;
    uint8_t EventEndPoint;
    uint16_t idVendor;
    uint16_t idProduct;
    uint32_t nDeviceNumber;
    uint32_t nbcdUSB;
    uint32_t nDeviceAddress;
    char chDeviceGUID[64];
    char chFamilyName[64];
};

struct GENTL_DEVICE_INFO_INTER {
    uint8_t bSeen;  // reported by the last refresh of the device list
    uint32_t nCtiIndex;
    uint32_t nTLayerType;
    DEV_HANDLE hDevice;    // set while the manager holds the camera open
    IF_HANDLE hInterface;  // the interface that lists the camera
    uint32_t nDevTypeInfo;
    char chInterfaceID[64];
    char chDeviceID[64];
    char chVendorName[64];
    char chModelName[64];
    char chTLType[64];
    char chDisplayName[64];
    char chUserDefinedName[64];
    char chSerialNumber[64];
    char chDeviceVersion[64];
    union {
        GENTL_GIGE_PART_INTER stGigEInfo;  // TL type "GEV" or "VIRGEV"
        GENTL_U3V_PART_INTER stU3VInfo;    // TL type "VIRU3V"
    } SpecialInfo;
};

static_assert(offsetof(GENTL_INTERFACE_INFO_INTER, nCtiIndex) == 20, "interface record index");
static_assert(offsetof(GENTL_INTERFACE_INFO_INTER, hInterface) == 24, "interface record handle");
static_assert(offsetof(GENTL_INTERFACE_INFO_INTER, chInterfaceID) == 52, "interface record id");
static_assert(offsetof(GENTL_INTERFACE_INFO_INTER, chTLType) == 500, "interface record TL type");
static_assert(sizeof(GENTL_INTERFACE_INFO_INTER) == 568, "interface record size");

static_assert(sizeof(GENTL_DEVICE_INFO_INTER) == 768, "device record size");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, nCtiIndex) == 4, "device record index");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, nTLayerType) == 8, "device record layer type");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, hDevice) == 16, "device record device handle");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, hInterface) == 24,
              "device record interface handle");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, nDevTypeInfo) == 32,
              "device record type information");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chInterfaceID) == 36, "device record interface id");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chDeviceID) == 100, "device record device id");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chVendorName) == 164, "device record vendor");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chModelName) == 228, "device record model");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chTLType) == 292, "device record TL type");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chUserDefinedName) == 420,
              "device record user name");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chSerialNumber) == 484, "device record serial");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, chDeviceVersion) == 548, "device record version");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, SpecialInfo) == 616,
              "device record transport part");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, SpecialInfo.stGigEInfo.nNetExport) == 636,
              "device net export");
static_assert(offsetof(GENTL_DEVICE_INFO_INTER, SpecialInfo.stGigEInfo.nMacAddress) == 640,
              "device MAC");

}  // namespace nsTessaro
