/*
 * Turns the library's device and interface records into lines of text. ExamplePrintCameras asks
 * for the devices directly, while ExamplePrintInterfaces lists the interfaces first and has
 * PrintInterfaceCameras open them one after the other to reach the devices behind them. Both
 * routes end in PrintOne, which picks the part of SpecialInfo that fits the transport and copies
 * its text through CopyField. The lists are static, so neither printing function may run in two
 * threads at once.
 */
#include "CameraList.h"

#include <string.h>

#include <Tessaro/Tessaro.h>

/* The result is a string literal, so the caller must not free it. A value outside the cases gives
   "Unknown" and not NULL, which lets PrintOne hand it straight to %s. */
const char* ExampleTransportName(uint32_t nTLayerType) {
    switch (nTLayerType) {
        case ZT_TLAYER_GIGE:
            return "GigE";
        case ZT_TLAYER_USB3:
            return "USB3";
        case ZT_TLAYER_CAML:
            return "CameraLink";
        case ZT_TLAYER_VIR_GIGE:
            return "VirtualGigE";
        case ZT_TLAYER_VIR_USB3:
            return "VirtualUSB3";
        case ZT_TLAYER_FG_GIGE:
            return "FrameGrabberGigE";
        case ZT_TLAYER_FG_CAML:
            return "FrameGrabberCameraLink";
        case ZT_TLAYER_FG_CXP:
            return "FrameGrabberCoaXPress";
        case ZT_TLAYER_FG_XOF:
            return "FrameGrabberXoF";
        case ZT_TLAYER_VIR_FG:
            return "VirtualFrameGrabber";
        default:
            return "Unknown";
    }
}

/* Text fields may fill their whole width without a terminator. */
static void CopyField(char* pOut, size_t nOut, const char* pField, size_t nWidth) {
    size_t n = 0;
    /* The width is tested before the byte is read, so a full field is not read past its end. The
       last test keeps one byte of pOut for the terminator: a full 16-byte field going into 72
       bytes copies 16 characters and ends at index 16. nOut must be at least 1. */
    while (n < nWidth && pField[n] != '\0' && n + 1 < nOut) {
        pOut[n] = pField[n];
        ++n;
    }
    pOut[n] = '\0';
}

/* Both arguments must be true arrays. With a pointer, sizeof would give the pointer's size and the
   text would be cut to a few characters. */
#define COPY_FIELD(out, field) CopyField((out), sizeof(out), (field), sizeof(field))

static void PrintOne(FILE* pOut, const char* pIndent, const ZT_TS_DEVICE_INFO* pInfo) {
    char chModel[72];
    char chSerial[72];
    char chAddress[72];
    const uint32_t nType = pInfo->nTLayerType;
    /* The transport decides which member of SpecialInfo is read, so this test has to come first.
       ZT_TLAYER_FG_GIGE belongs here and not with the other frame-grabber kinds, because its
       record is read as stGigEInfo. */
    if (nType == ZT_TLAYER_GIGE || nType == ZT_TLAYER_VIR_GIGE || nType == ZT_TLAYER_FG_GIGE) {
        const ZT_GIGE_DEVICE_INFO* p = &pInfo->SpecialInfo.stGigEInfo;
        /* The address is one number with its first part in the top byte: 0xC0A80001 prints as
           192.168.0.1. */
        const uint32_t ip = p->nCurrentIp;
        COPY_FIELD(chModel, p->chModelName);
        COPY_FIELD(chSerial, p->chSerialNumber);
        snprintf(chAddress, sizeof(chAddress), "%u.%u.%u.%u", (unsigned)(ip >> 24),
                 (unsigned)((ip >> 16) & 0xFF), (unsigned)((ip >> 8) & 0xFF),
                 (unsigned)(ip & 0xFF));
    } else if (nType == ZT_TLAYER_USB3 || nType == ZT_TLAYER_VIR_USB3) {
        const ZT_U3V_DEVICE_INFO* p = &pInfo->SpecialInfo.stUsb3VInfo;
        COPY_FIELD(chModel, p->chModelName);
        COPY_FIELD(chSerial, p->chSerialNumber);
        snprintf(chAddress, sizeof(chAddress), "usb device %u", (unsigned)p->nDeviceAddress);
    } else if (nType == ZT_TLAYER_CAML) {
        const ZT_CAML_DEVICE_INFO* p = &pInfo->SpecialInfo.stCamLInfo;
        COPY_FIELD(chModel, p->chModelName);
        COPY_FIELD(chSerial, p->chSerialNumber);
        COPY_FIELD(chAddress, p->chPortID);
    } else {
        const ZT_FG_DEVICE_INFO* p = &pInfo->SpecialInfo.stFGInfo;
        COPY_FIELD(chModel, p->chModelName);
        COPY_FIELD(chSerial, p->chSerialNumber);
        COPY_FIELD(chAddress, p->chInterfaceID);
    }
    fprintf(pOut, "%stransport: %s, model: %s, serial: %s, address: %s\n", pIndent,
            ExampleTransportName(nType), chModel, chSerial, chAddress);
}

uint32_t ExamplePrintCameras(FILE* pOut, uint32_t nMask, uint32_t* pnFound) {
    /* Static storage keeps the list off the stack, but also keeps the last call's entries, hence
       the memset before the enumeration. */
    static ZT_TS_DEVICE_INFO_LIST list;
    uint32_t i;
    uint32_t nStatus;
    memset(&list, 0, sizeof(list));
    *pnFound = 0;
    /* No manufacturer filter, no sorting: the library's merge order. */
    nStatus = ZT_TS_EnumDevicesEx2(nMask, &list, NULL, ZT_SORT_NONE);
    /* A failure means that every transport failed; the list is empty then. */
    for (i = 0; i < list.nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
        /* Empty slots are skipped without being counted, so *pnFound is the number of printed
           lines and can be lower than nDeviceNum. */
        if (list.pDeviceInfo[i] != NULL) {
            PrintOne(pOut, "", list.pDeviceInfo[i]);
            ++*pnFound;
        }
    }
    if (*pnFound == 0) {
        fprintf(pOut, "no camera found\n");
    }
    return nStatus;
}

static const char* InterfaceTypeName(uint32_t nType) {
    switch (nType) {
        case ZT_IFTYPE_GIGE:
            return "GigE";
        case ZT_IFTYPE_CAML:
            return "CameraLink";
        case ZT_IFTYPE_CXP:
            return "CoaXPress";
        case ZT_IFTYPE_XOF:
            return "XoF";
        case ZT_IFTYPE_VIRTUAL:
            return "Virtual";
        case ZT_IFTYPE_WQ:
            return "WQ";
        default:
            return "Unknown";
    }
}

/* The cameras behind one interface, indented under its line. */
static void PrintInterfaceCameras(FILE* pOut, const ZT_INTERFACE_INFO* pInfo) {
    /* This list is separate from the one in ExamplePrintInterfaces, whose loop is still walking
       its own entries while this function runs. */
    static ZT_TS_DEVICE_INFO_LIST devices;
    void* hInterface = NULL;
    uint32_t i;
    if (ZT_TS_CreateInterface(&hInterface, pInfo) != ZT_OK) {
        fprintf(pOut, "  (interface not available)\n");
        return;
    }
    /* Devices can be listed here after the interface has been created and opened. Closing is tied
       to a successful open, while the destroy at the end runs in both cases because the handle
       exists by then. */
    if (ZT_TS_OpenInterface(hInterface, NULL) == ZT_OK) {
        memset(&devices, 0, sizeof(devices));
        if (ZT_TS_EnumDevicesByInterface(hInterface, &devices) == ZT_OK) {
            for (i = 0; i < devices.nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
                if (devices.pDeviceInfo[i] != NULL) {
                    PrintOne(pOut, "  ", devices.pDeviceInfo[i]);
                }
            }
        }
        ZT_TS_CloseInterface(hInterface);
    } else {
        fprintf(pOut, "  (interface not available)\n");
    }
    ZT_TS_DestroyInterface(hInterface);
}

uint32_t ExamplePrintInterfaces(FILE* pOut, uint32_t* pnFound) {
    static ZT_INTERFACE_INFO_LIST list;
    const uint32_t nMask =
        ZT_IFTYPE_GIGE | ZT_IFTYPE_CAML | ZT_IFTYPE_CXP | ZT_IFTYPE_XOF | ZT_IFTYPE_WQ;
    uint32_t i;
    uint32_t nStatus;
    char chID[72];
    char chModel[72];
    memset(&list, 0, sizeof(list));
    *pnFound = 0;
    /* This status is what the caller gets back. An interface that cannot be opened later prints a
       note under its line and does not change it. */
    nStatus = ZT_TS_EnumInterfaces(nMask, &list);
    for (i = 0; i < list.nInterfaceNum && i < ZT_MAX_INTERFACE_NUM; ++i) {
        const ZT_INTERFACE_INFO* pInfo = list.pInterfaceInfos[i];
        if (pInfo == NULL) {
            continue;
        }
        COPY_FIELD(chID, pInfo->chInterfaceID);
        COPY_FIELD(chModel, pInfo->chModelName);
        fprintf(pOut, "interface: %s, type: %s, model: %s\n", chID,
                InterfaceTypeName(pInfo->nTLayerType), chModel);
        PrintInterfaceCameras(pOut, pInfo);
        /* Counts the interface even when its cameras could not be listed. */
        ++*pnFound;
    }
    return nStatus;
}
