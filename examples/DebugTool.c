/* A debug tool beside the main job: lists the cameras, attaches to one that another process
 * holds open (a debug device, served by that process), prints a few of its features and the
 * events that process forwards, and detaches.
 * Usage: tessaro_debug_tool [serial number] [seconds to listen for events]
 * Without a serial number the first GigE Vision camera is taken. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <Tessaro/Tessaro.h>

#include "CameraList.h"

#define EXAMPLE_DEFAULT_SECONDS 5u

typedef uint32_t (*SetDebugToolModeFn)(uint32_t nMode);

/* The debug-tool mode export, looked up so that the example also runs against a library
 * that does not offer it (it then says so). */
static SetDebugToolModeFn DebugToolModeExport(void) {
    /* Stays NULL when dlsym finds no such symbol, and main tests for that before it starts the
       library. */
    SetDebugToolModeFn pFn = NULL;
    void* pSymbol = dlsym(RTLD_DEFAULT, "ZT_TS_SetDebugToolMode");
    /* ISO C defines no conversion from an object pointer to a function pointer, so the pointer's
       bytes are copied instead of cast. */
    memcpy(&pFn, &pSymbol, sizeof(pFn));
    return pFn;
}

/* pUser is the address of nEvents in main, handed over at registration. That variable lives in
   main's stack frame, so the callback has to be withdrawn before main returns. */
static void OnEvent(ZT_TS_EVENT_INFO* p, void* pUser) {
    unsigned* pnCount = (unsigned*)pUser;
    ++*pnCount;
    /* The precision stops the print after 127 characters if the name has no terminator. The two
       halves of the time stamp are padded to eight digits so that they read as one number: high 1
       and low 2 give 0x0000000100000002. */
    printf("event %.127s (0x%04x), time stamp 0x%08x%08x\n", p->EventName, (unsigned)p->nEventID,
           (unsigned)p->nTimestampHigh, (unsigned)p->nTimestampLow);
    /* Shows the line at once even when stdout is a pipe or a file, which would otherwise hold it
       back in the buffer. */
    fflush(stdout);
}

static void OnException(uint32_t nCode, void* pUser) {
    (void)pUser;
    printf("device exception 0x%04x: the owner has gone\n", (unsigned)nCode);
    fflush(stdout);
}

static const ZT_TS_DEVICE_INFO* PickGigE(const ZT_TS_DEVICE_INFO_LIST* pList, const char* pSerial) {
    uint32_t i;
    for (i = 0; i < pList->nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
        const ZT_TS_DEVICE_INFO* p = pList->pDeviceInfo[i];
        const char* pField;
        size_t nField;
        if (p == NULL || p->nTLayerType != ZT_TLAYER_GIGE)
            continue;
        pField = (const char*)p->SpecialInfo.stGigEInfo.chSerialNumber;
        nField = sizeof(p->SpecialInfo.stGigEInfo.chSerialNumber);
        /* The length test rejects a name longer than the field, whose extra characters strncmp
           would not see. Comparing over the whole field width includes the terminator of a shorter
           name, so "AB1" does not match a camera called "AB12". A NULL pSerial takes the first
           GigE entry. */
        if (pSerial == NULL || (strlen(pSerial) <= nField && strncmp(pField, pSerial, nField) == 0))
            return p;
    }
    return NULL;
}

static void PrintFeatures(void* hDevice) {
    static const char* const kIntegers[] = {"Width", "Height", "OffsetX", "OffsetY"};
    size_t i;
    ZT_TS_ENUM_VALUE stFormat;
    for (i = 0; i < sizeof(kIntegers) / sizeof(kIntegers[0]); ++i) {
        ZT_TS_INT_VALUE_EX stValue;
        uint32_t nStatus;
        memset(&stValue, 0, sizeof(stValue));
        /* The features are read one by one, and a failure prints its status in place of the value,
           so one missing feature does not hide the rest. */
        nStatus = ZT_TS_GetIntValueEx(hDevice, kIntegers[i], &stValue);
        if (nStatus == ZT_OK)
            printf("%s: %lld\n", kIntegers[i], (long long)stValue.nValue);
        else
            printf("%s: status 0x%08x\n", kIntegers[i], (unsigned)nStatus);
    }
    memset(&stFormat, 0, sizeof(stFormat));
    /* Unlike the integers above, a format that cannot be read is left out without a message. */
    if (ZT_TS_GetEnumValue(hDevice, "PixelFormat", &stFormat) == ZT_OK)
        printf("PixelFormat: 0x%08x\n", (unsigned)stFormat.nValue);
}

int main(int argc, char** argv) {
    const char* pSerial = argc > 1 ? argv[1] : NULL;
    /* Text that does not start with a number gives 0, and the tool then detaches without waiting
       for events. */
    unsigned nSeconds = argc > 2 ? (unsigned)strtoul(argv[2], NULL, 10) : EXAMPLE_DEFAULT_SECONDS;
    SetDebugToolModeFn pSetMode = DebugToolModeExport();
    ZT_TS_DEVICE_INFO_LIST list;
    const ZT_TS_DEVICE_INFO* pCamera;
    void* hDevice = NULL;
    uint32_t nFound = 0;
    unsigned nEvents = 0;
    uint32_t nStatus;
    if (pSetMode == NULL) {
        fprintf(stderr, "this library has no debug-tool mode\n");
        return 1;
    }
    nStatus = ZT_TS_Initialize();
    /* The mode is switched on after the library has started and before the first enumeration, so
       the listing and the attach below both run in it. */
    if (nStatus == ZT_OK)
        nStatus = pSetMode(1);
    if (nStatus != ZT_OK) {
        fprintf(stderr, "debug-tool mode failed, status 0x%08x\n", (unsigned)nStatus);
        return 1;
    }
    ExamplePrintCameras(stdout, EXAMPLE_ALL_TRANSPORTS, &nFound);
    /* ExamplePrintCameras keeps its list to itself, so the camera is chosen from a second
       enumeration limited to GigE. */
    memset(&list, 0, sizeof(list));
    nStatus = ZT_TS_EnumDevices(ZT_TLAYER_GIGE, &list);
    pCamera = nStatus == ZT_OK ? PickGigE(&list, pSerial) : NULL;
    if (pCamera == NULL) {
        fprintf(stderr, "no GigE Vision camera %s\n", pSerial != NULL ? pSerial : "found");
        pSetMode(0);
        ZT_TS_Finalize();
        return 1;
    }
    nStatus = ZT_TS_CreateHandle(&hDevice, pCamera);
    if (nStatus == ZT_OK)
        nStatus = ZT_TS_OpenDevice(hDevice, 1, 0);
    if (nStatus != ZT_OK) {
        fprintf(stderr, "attach failed, status 0x%08x (is the camera open in another process?)\n",
                (unsigned)nStatus);
    } else {
        printf("attached to %.16s\n", (const char*)pCamera->SpecialInfo.stGigEInfo.chSerialNumber);
        PrintFeatures(hDevice);
        ZT_TS_RegisterExceptionCallBack(hDevice, OnException, NULL);
        /* A failure here is printed and the wait still runs, but nStatus carries it to the end and
           the exit code becomes 1. */
        nStatus = ZT_TS_RegisterAllEventCallBack(hDevice, OnEvent, &nEvents);
        if (nStatus != ZT_OK)
            printf("events: status 0x%08x\n", (unsigned)nStatus);
        sleep(nSeconds);
        /* Withdraws the callback before the total is printed and before the device is closed. */
        ZT_TS_RegisterAllEventCallBack(hDevice, NULL, NULL);
        printf("%u events in %u s\n", nEvents, nSeconds);
        ZT_TS_CloseDevice(hDevice);
    }
    /* hDevice is still NULL when the handle could not be created. A handle whose open failed is
       destroyed here too, but is not closed. */
    if (hDevice != NULL)
        ZT_TS_DestroyHandle(hDevice);
    pSetMode(0);
    ZT_TS_Finalize();
    return nStatus == ZT_OK ? 0 : 1;
}
