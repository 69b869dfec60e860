/* Device and interface records handed out by discovery. Byte-exact, little-endian. */
#ifndef TESSARO_ZT_DEVICE_INFO_H
#define TESSARO_ZT_DEVICE_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Transport-layer codes of nTLayerType; also bits of enumeration masks. */
#define ZT_TLAYER_GIGE 0x00000001u         /* GigE Vision on the GigE transport */
/* Each layer code is a single bit, so several can be ORed into one enumeration mask:
   ZT_TLAYER_GIGE | ZT_TLAYER_USB3 is 0x5. A new code needs a free bit, or a mask that names it
   would match another layer as well. */
#define ZT_TLAYER_USB3 0x00000004u         /* USB3 Vision on the USB3 transport */
#define ZT_TLAYER_CAML 0x00000008u         /* Camera Link behind a serial port */
#define ZT_TLAYER_VIR_GIGE 0x00000010u     /* virtual GigE camera */
#define ZT_TLAYER_VIR_USB3 0x00000020u     /* virtual USB3 camera */
#define ZT_TLAYER_FG_GIGE 0x00000040u      /* GigE camera behind a frame-grabber producer */
#define ZT_TLAYER_FG_CAML 0x00000080u      /* Camera Link camera behind a frame grabber */
#define ZT_TLAYER_FG_CXP 0x00000100u       /* CoaXPress camera behind a frame grabber */
#define ZT_TLAYER_FG_XOF 0x00000200u       /* XoF camera behind a frame grabber */
#define ZT_TLAYER_DEBUG 0x00000400u        /* debug device (never enumerated) */
#define ZT_TLAYER_VIR_FG 0x00000800u       /* camera behind a virtual frame grabber */
/* Lies well above the layer bits, which end at 0x800, so its presence in a mask cannot be taken
   for a transport. */
#define ZT_TLAYER_ENUM_ID_MASK 0x10000000u /* mask alone: the enumeration by id */

/* Origins of the GigE, USB3 and frame-grabber parts. */
#define ZT_ORIGIN_NATIVE 0u
/* The origins are consecutive values, not bits. Compare them with ==, because a bit test for
   ZT_ORIGIN_NATIVE, which is 0, can never succeed. */
#define ZT_ORIGIN_VIRTUAL 1u
#define ZT_ORIGIN_FRAME_GRABBER 2u

/* Sizes pointer arrays inside binary-interface records, so a change here changes their layout and
   breaks the size checks below. */
#define ZT_MAX_DEVICE_NUM 256
#define ZT_MAX_INTERFACE_NUM 64

typedef struct _ZT_GIGE_DEVICE_INFO_ {
    uint32_t nIpCfgOption;  /* supported IP configuration */
    uint32_t nIpCfgCurrent; /* current IP configuration */
    uint32_t nCurrentIp;    /* first octet in the most significant byte */
    uint32_t nCurrentSubNetMask;
    uint32_t nDefultGateWay;
    char chManufacturerName[32];
    char chModelName[32];
    char chDeviceVersion[32];
    char chManufacturerSpecificInfo[48];
    char chSerialNumber[16];
    char chUserDefinedName[16];
    uint32_t nNetExport; /* host adapter address the camera was found through */
    uint32_t nReserved0; /* carried unchanged from the transport */
    uint32_t nOrigin;
    uint32_t nMulticastIp;
    uint32_t nMulticastPort;
    /* Fills the part up to 604 bytes; the named fields take 216. A new field must take its bytes
       from here so that the size stays the same: one more uint32_t leaves 384. */
    uint8_t nReserved[388];
} ZT_GIGE_DEVICE_INFO;

/* The endpoint bytes and the two 16-bit ids fill the first 8 bytes, so nDeviceNumber is aligned
   without a gap. Eight texts of 64 bytes then run from 12 to 524, again a multiple of 4, and the
   words after them need no padding either. */
typedef struct _ZT_U3V_DEVICE_INFO_ {
    uint8_t CrtlInEndPoint;
    uint8_t CrtlOutEndPoint;
    uint8_t StreamEndPoint;
    uint8_t EventEndPoint;
    uint16_t idVendor;
    uint16_t idProduct;
    uint32_t nDeviceNumber;
    char chDeviceGUID[64];
    char chVendorName[64];
    char chModelName[64];
    char chFamilyName[64];
    char chDeviceVersion[64];
    char chManufacturerName[64];
    char chSerialNumber[64];
    char chUserDefinedName[64];
    uint32_t nbcdUSB;
    uint32_t nDeviceAddress;
    uint32_t nReserved0;
    uint32_t nOrigin;
    uint8_t nReserved[64];
} ZT_U3V_DEVICE_INFO;

/* Unlike the other three parts, this one has no nOrigin. Rule out Camera Link by nTLayerType
   before reading an origin. */
typedef struct _ZT_CAML_DEVICE_INFO_ {
    char chPortID[64]; /* the transport's own text */
    char chModelName[64];
    char chFamilyName[64];    /* the transport's own text */
    char chDeviceVersion[64]; /* the transport's own text */
    char chManufacturerName[64];
    char chSerialNumber[64];
    /* Holds the place of those bytes, from 384 to 536 within the part, so that nReserved keeps its
       offset. Do not read values from here. */
    uint8_t nLibReserved[152]; /* rest of the transport's record, not copied */
    uint8_t nReserved[68];
} ZT_CAML_DEVICE_INFO;

/* Nine texts of 64 bytes take 576 bytes; the two words and the 20 reserved bytes bring the part to
   the common 604. */
typedef struct _ZT_FG_DEVICE_INFO_ {
    char chInterfaceID[64];
    char chVendorName[64];
    char chModelName[64];
    char chManufacturerInfo[64];
    char chDeviceVersion[64];
    char chSerialNumber[64];
    char chUserDefinedName[64];
    char chDeviceID[64];
    char chTLType[64]; /* virtual frame grabber only */
    uint32_t nReserved0;
    uint32_t nOrigin;
    uint8_t nReserved[20];
} ZT_FG_DEVICE_INFO;

typedef struct _ZT_TS_DEVICE_INFO_ {
    uint16_t nMajorVer;
    uint16_t nMinorVer;
    uint32_t nMacAddrHigh;
    uint32_t nMacAddrLow;
    /* Read this before touching SpecialInfo, since it tells which transport the record describes.
       nOrigin cannot serve for that: it sits at a different place in each part that has one, at
       236, 568 or 612 of the whole record. */
    uint32_t nTLayerType;
    uint32_t nDevTypeInfo;
    uint32_t nReserved[3];
    /* The four parts share the same storage, so writing one overwrites the others. All are 604
       bytes with 4-byte alignment, which makes the record 32 + 604 = 636 bytes with no tail
       padding. */
    union {
        ZT_GIGE_DEVICE_INFO stGigEInfo;
        ZT_U3V_DEVICE_INFO stUsb3VInfo;
        ZT_CAML_DEVICE_INFO stCamLInfo;
        ZT_FG_DEVICE_INFO stFGInfo;
    } SpecialInfo;
} ZT_TS_DEVICE_INFO;

typedef struct _ZT_TS_DEVICE_INFO_LIST_ {
    uint32_t nDeviceNum;
    /* Spells out the gap that 8-byte alignment of the pointers would create anyway, so the array
       starts at 8 on a 64-bit host. */
    uint32_t nPadding;
    /* Holds pointers, not records, so copying the list copies addresses and both copies refer to
       the same device records. */
    ZT_TS_DEVICE_INFO* pDeviceInfo[ZT_MAX_DEVICE_NUM];
} ZT_TS_DEVICE_INFO_LIST;

/* Interface types of ZT_INTERFACE_INFO. */
#define ZT_IFTYPE_GIGE 1u
/* These codes are numbered apart from the ZT_TLAYER_ ones: Camera Link is 4 here but 8 there,
   where 4 means USB3. Do not pass one set where the other is expected. */
#define ZT_IFTYPE_CAML 4u
#define ZT_IFTYPE_CXP 8u
#define ZT_IFTYPE_XOF 16u
#define ZT_IFTYPE_VIRTUAL 32u
#define ZT_IFTYPE_WQ 64u

typedef struct _ZT_INTERFACE_INFO_ {
    /* Takes a ZT_IFTYPE_ code although the field has the same name as the one in the device
       record. */
    uint32_t nTLayerType;
    uint32_t nPCIEInfo; /* packed information word, the producer's meaning */
    char chInterfaceID[64];
    char chDisplayName[64];
    char chSerialNumber[64];
    char chModelName[64];
    char chManufacturer[64];
    char chDeviceVersion[64];
    char chUserDefinedName[64];
    uint8_t nReserved[256];
} ZT_INTERFACE_INFO;

/* Same shape as the device list but with 64 slots: 8 + 64 * 8 = 520 bytes. */
typedef struct _ZT_INTERFACE_INFO_LIST_ {
    uint32_t nInterfaceNum;
    uint32_t nPadding;
    ZT_INTERFACE_INFO* pInterfaceInfos[ZT_MAX_INTERFACE_NUM];
} ZT_INTERFACE_INFO_LIST;

typedef struct _ZT_GENTL_IF_INFO_ {
    char chInterfaceID[64];
    char chTLType[64];
    char chDisplayName[64];
    /* Follows three 64-byte texts, at 192, so it is aligned without padding. */
    uint32_t nCtiIndex;
    uint8_t nReserved[32];
} ZT_GENTL_IF_INFO;

/* Not interchangeable with ZT_FG_DEVICE_INFO despite the similar texts: chDeviceID is second here
   and eighth there, so copy field by field rather than as a block. */
typedef struct _ZT_GENTL_DEV_INFO_ {
    char chInterfaceID[64];
    char chDeviceID[64];
    char chVendorName[64];
    char chModelName[64];
    char chTLType[64];
    char chDisplayName[64];
    char chUserDefinedName[64];
    char chSerialNumber[64];
    char chDeviceVersion[64];
    uint32_t nCtiIndex;
    uint8_t nReserved[32];
} ZT_GENTL_DEV_INFO;

typedef struct _ZT_GENTL_IF_INFO_LIST_ {
    uint32_t nInterfaceNum;
    uint32_t nPadding;
    /* Sized by ZT_MAX_DEVICE_NUM although it lists interfaces, so its limit is 256 entries and not
       the 64 of ZT_INTERFACE_INFO_LIST. */
    ZT_GENTL_IF_INFO* pIFInfo[ZT_MAX_DEVICE_NUM];
} ZT_GENTL_IF_INFO_LIST;

typedef struct _ZT_GENTL_DEV_INFO_LIST_ {
    uint32_t nDeviceNum;
    uint32_t nPadding;
    ZT_GENTL_DEV_INFO* pDeviceInfo[ZT_MAX_DEVICE_NUM];
} ZT_GENTL_DEV_INFO_LIST;

/* Layout checks: these records are part of the binary interface. */
ZT_STATIC_ASSERT(sizeof(ZT_GIGE_DEVICE_INFO) == 604, "GigE part size");
/* If one part outgrew the others, the union and with it the whole device record would grow, so
   each part is checked on its own. */
ZT_STATIC_ASSERT(sizeof(ZT_U3V_DEVICE_INFO) == 604, "USB3 part size");
ZT_STATIC_ASSERT(sizeof(ZT_CAML_DEVICE_INFO) == 604, "Camera Link part size");
ZT_STATIC_ASSERT(sizeof(ZT_FG_DEVICE_INFO) == 604, "frame-grabber part size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_DEVICE_INFO) == 636, "device record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DEVICE_INFO, nTLayerType) == 12, "nTLayerType offset");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DEVICE_INFO, nDevTypeInfo) == 16, "device type offset");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DEVICE_INFO, SpecialInfo) == 32, "transport part offset");
/* The 32 is the offset of SpecialInfo, and every union member starts there, so these figures are
   offsets in the whole record: the GigE manufacturer is at 20 in its part and at 52 overall. */
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, chManufacturerName) == 52, "GigE manufacturer");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, chModelName) == 84, "GigE model");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, chDeviceVersion) == 116, "GigE version");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, chManufacturerSpecificInfo) == 148,
                 "GigE info");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, chSerialNumber) == 196, "GigE serial");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, chUserDefinedName) == 212, "GigE user name");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, nNetExport) == 228, "GigE net export");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, nOrigin) == 236, "GigE origin");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, nMulticastIp) == 240, "GigE multicast ip");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, nMulticastPort) == 244, "GigE multicast port");
ZT_STATIC_ASSERT(32 + offsetof(ZT_GIGE_DEVICE_INFO, nReserved) == 248, "GigE reserved");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, idVendor) == 36, "USB3 vendor id");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, nDeviceNumber) == 40, "USB3 device number");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, chDeviceGUID) == 44, "USB3 GUID");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, chModelName) == 172, "USB3 model");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, chManufacturerName) == 364, "USB3 manufacturer");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, chSerialNumber) == 428, "USB3 serial");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, chUserDefinedName) == 492, "USB3 user name");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, nbcdUSB) == 556, "USB3 bcdUSB");
ZT_STATIC_ASSERT(32 + offsetof(ZT_U3V_DEVICE_INFO, nOrigin) == 568, "USB3 origin");
ZT_STATIC_ASSERT(32 + offsetof(ZT_CAML_DEVICE_INFO, chModelName) == 96, "CamL model");
ZT_STATIC_ASSERT(32 + offsetof(ZT_CAML_DEVICE_INFO, chManufacturerName) == 288,
                 "CamL manufacturer");
ZT_STATIC_ASSERT(32 + offsetof(ZT_CAML_DEVICE_INFO, chSerialNumber) == 352, "CamL serial");
ZT_STATIC_ASSERT(32 + offsetof(ZT_CAML_DEVICE_INFO, nReserved) == 568, "CamL reserved");
ZT_STATIC_ASSERT(32 + offsetof(ZT_FG_DEVICE_INFO, chVendorName) == 96, "FG vendor");
ZT_STATIC_ASSERT(32 + offsetof(ZT_FG_DEVICE_INFO, chModelName) == 160, "FG model");
ZT_STATIC_ASSERT(32 + offsetof(ZT_FG_DEVICE_INFO, chSerialNumber) == 352, "FG serial");
ZT_STATIC_ASSERT(32 + offsetof(ZT_FG_DEVICE_INFO, chUserDefinedName) == 416, "FG user name");
ZT_STATIC_ASSERT(32 + offsetof(ZT_FG_DEVICE_INFO, chDeviceID) == 480, "FG device id");
ZT_STATIC_ASSERT(32 + offsetof(ZT_FG_DEVICE_INFO, chTLType) == 544, "FG TL type");
ZT_STATIC_ASSERT(32 + offsetof(ZT_FG_DEVICE_INFO, nOrigin) == 612, "FG origin");
/* 8 + 256 * 8 holds for 8-byte pointers only; with 4-byte ones the list would take 1032 bytes and
   the build would stop here. */
ZT_STATIC_ASSERT(sizeof(ZT_TS_DEVICE_INFO_LIST) == 2056, "device list size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_DEVICE_INFO_LIST, pDeviceInfo) == 8, "device list entries");
ZT_STATIC_ASSERT(sizeof(ZT_INTERFACE_INFO) == 712, "interface record size");
ZT_STATIC_ASSERT(offsetof(ZT_INTERFACE_INFO, chInterfaceID) == 8, "interface id");
ZT_STATIC_ASSERT(offsetof(ZT_INTERFACE_INFO, chUserDefinedName) == 392, "interface user name");
ZT_STATIC_ASSERT(offsetof(ZT_INTERFACE_INFO, nReserved) == 456, "interface reserved");
ZT_STATIC_ASSERT(sizeof(ZT_INTERFACE_INFO_LIST) == 520, "interface list size");
ZT_STATIC_ASSERT(sizeof(ZT_GENTL_IF_INFO) == 228, "producer interface record size");
ZT_STATIC_ASSERT(offsetof(ZT_GENTL_IF_INFO, nCtiIndex) == 192, "producer interface index");
ZT_STATIC_ASSERT(sizeof(ZT_GENTL_DEV_INFO) == 612, "producer device record size");
ZT_STATIC_ASSERT(offsetof(ZT_GENTL_DEV_INFO, chSerialNumber) == 448, "producer device serial");
ZT_STATIC_ASSERT(offsetof(ZT_GENTL_DEV_INFO, nCtiIndex) == 576, "producer device index");
ZT_STATIC_ASSERT(sizeof(ZT_GENTL_IF_INFO_LIST) == 2056, "producer interface list size");
ZT_STATIC_ASSERT(sizeof(ZT_GENTL_DEV_INFO_LIST) == 2056, "producer device list size");

#endif
