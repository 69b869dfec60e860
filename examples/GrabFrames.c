/* The main job: starts the library, lists the cameras, opens one, grabs frames, saves the last
 * one as "last_frame.png" in the current directory and closes the camera. With --display the
 * frames are also shown live in an X window, under a rectangle drawn over each of them.
 * Usage: tessaro_grab_frames [--display] [--simulate | --gentl | --usb3 | serial number or
 *        model name] [frame count]
 * Without a camera name the first GigE Vision camera is taken; when there is none, a simulated
 * GigE Vision camera is started on 127.0.0.1 and grabbed from through the ordinary GigE path.
 * With --usb3 the first (or the named) USB3 Vision camera is taken. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <Tessaro/Tessaro.h>

#include "CameraList.h"
#include "LiveWindow.h"
#include "ZtSimGigECamera.h"

#define EXAMPLE_DEFAULT_FRAMES 50u
#define EXAMPLE_FRAME_TIMEOUT_MS 1000u
#define EXAMPLE_SIM_SERIAL "SIMGEV01"
#define EXAMPLE_PNG_NAME "last_frame.png"

static double NowSeconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int FieldEquals(const char* pField, size_t nWidth, const char* pText) {
    size_t n = strlen(pText);
    return n <= nWidth && strncmp(pField, pText, n) == 0 && (n == nWidth || pField[n] == '\0');
}

/* The serial number and model fields of a record, where its transport keeps them. */
static void CameraNames(const ZT_TS_DEVICE_INFO* p, const char** ppSerial, const char** ppModel,
                        size_t* pnWidth) {
    if (p->nTLayerType == ZT_TLAYER_USB3) {
        *ppSerial = p->SpecialInfo.stUsb3VInfo.chSerialNumber;
        *ppModel = p->SpecialInfo.stUsb3VInfo.chModelName;
        *pnWidth = sizeof(p->SpecialInfo.stUsb3VInfo.chSerialNumber);
    } else {
        *ppSerial = (const char*)p->SpecialInfo.stGigEInfo.chSerialNumber;
        *ppModel = (const char*)p->SpecialInfo.stGigEInfo.chModelName;
        *pnWidth = sizeof(p->SpecialInfo.stGigEInfo.chSerialNumber);
    }
}

/* The camera of that transport named on the command line (serial number or model), or the
 * first one. */
static const ZT_TS_DEVICE_INFO* PickCamera(const ZT_TS_DEVICE_INFO_LIST* pList,
                                           uint32_t nTLayerType, const char* pName) {
    uint32_t i;
    for (i = 0; i < pList->nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
        const ZT_TS_DEVICE_INFO* p = pList->pDeviceInfo[i];
        const char* pSerial;
        const char* pModel;
        size_t nWidth;
        if (p == NULL || p->nTLayerType != nTLayerType)
            continue;
        if (pName == NULL)
            return p;
        CameraNames(p, &pSerial, &pModel, &nWidth);
        if (FieldEquals(pSerial, nWidth, pName) || FieldEquals(pModel, nWidth, pName))
            return p;
    }
    return NULL;
}

static void PrintFrame(const ZT_TS_FRAME_INFO* p) {
    printf("frame %u: %ux%u, pixel format 0x%08x, %llu bytes, lost packets %u\n",
           (unsigned)p->nFrameNum, (unsigned)p->nWidthEx, (unsigned)p->nHeightEx,
           (unsigned)p->enPixelType, (unsigned long long)p->nFrameLenEx, (unsigned)p->nLostPacket);
}

/* Opens the camera, grabs nFrames by lending buffers, closes it. */
/* Keeps a copy of a frame the stream lends, so that it outlives the loan. */
typedef struct {
    uint8_t* pData;
    uint64_t nCapacity;
    ZT_TS_FRAME_INFO stInfo;
} KeptFrame;

static void KeepFrame(KeptFrame* pKept, const ZT_TS_FRAME_OUT* pFrame) {
    uint64_t nLength = pFrame->stFrameInfo.nFrameLenEx;
    if (nLength > pKept->nCapacity) {
        uint8_t* pNew = (uint8_t*)realloc(pKept->pData, (size_t)nLength);
        if (pNew == NULL)
            return;
        pKept->pData = pNew;
        pKept->nCapacity = nLength;
    }
    memcpy(pKept->pData, pFrame->pBufAddr, (size_t)nLength);
    pKept->stInfo = pFrame->stFrameInfo;
}

/* The kept frame as a PNG in the current directory; prints where. */
static int SaveKeptFrame(void* hCamera, const KeptFrame* pKept) {
    char szPath[4096];
    ZT_TS_IMAGE stImage;
    ZT_TS_SAVE_IMAGE_FORMAT stFormat;
    uint32_t nStatus;
    size_t nDir;
    if (pKept->pData == NULL)
        return 1;
    if (getcwd(szPath, sizeof(szPath) - sizeof(EXAMPLE_PNG_NAME) - 1) == NULL)
        return 1;
    nDir = strlen(szPath);
    snprintf(szPath + nDir, sizeof(szPath) - nDir, "/%s", EXAMPLE_PNG_NAME);
    memset(&stImage, 0, sizeof(stImage));
    stImage.nWidth = pKept->stInfo.nWidthEx;
    stImage.nHeight = pKept->stInfo.nHeightEx;
    stImage.enPixelType = pKept->stInfo.enPixelType;
    stImage.pImageBuf = pKept->pData;
    stImage.nImageLen = pKept->stInfo.nFrameLenEx;
    memset(&stFormat, 0, sizeof(stFormat));
    stFormat.enImageType = ZT_IMAGE_PNG;
    stFormat.iMethodValue = ZT_BAYER_QUALITY_BILINEAR;
    nStatus = ZT_TS_SaveImageToFileEx2(hCamera, &stImage, &stFormat, szPath);
    if (nStatus != ZT_OK) {
        fprintf(stderr, "saving the last frame failed, status 0x%08x\n", (unsigned)nStatus);
        return 1;
    }
    printf("saved the last frame to %s\n", szPath);
    return 0;
}

static int GrabFrom(const ZT_TS_DEVICE_INFO* pInfo, uint32_t nFrames, ExampleLiveWindow* pWindow) {
    void* hCamera = NULL;
    uint32_t nGot = 0;
    uint32_t nLost = 0;
    uint32_t nStatus;
    double fStart;
    double fSeconds;
    int nResult = 1;
    KeptFrame stKept;
    memset(&stKept, 0, sizeof(stKept));
    nStatus = ZT_TS_CreateHandle(&hCamera, pInfo);
    if (nStatus != ZT_OK) {
        fprintf(stderr, "create handle failed, status 0x%08x\n", (unsigned)nStatus);
        return 1;
    }
    nStatus = ZT_TS_OpenDevice(hCamera, ZT_ACCESS_EXCLUSIVE, 0);
    if (nStatus != ZT_OK) {
        fprintf(stderr, "open failed, status 0x%08x\n", (unsigned)nStatus);
        ZT_TS_DestroyHandle(hCamera);
        return 1;
    }
    nStatus = ZT_TS_StartGrabbing(hCamera);
    if (nStatus != ZT_OK) {
        fprintf(stderr, "start grabbing failed, status 0x%08x\n", (unsigned)nStatus);
    } else {
        fStart = NowSeconds();
        while (nGot < nFrames) {
            ZT_TS_FRAME_OUT stFrame;
            memset(&stFrame, 0, sizeof(stFrame));
            nStatus = ZT_TS_GetImageBuffer(hCamera, &stFrame, EXAMPLE_FRAME_TIMEOUT_MS);
            if (nStatus != ZT_OK) {
                fprintf(stderr, "no frame within %u ms, status 0x%08x\n",
                        (unsigned)EXAMPLE_FRAME_TIMEOUT_MS, (unsigned)nStatus);
                break;
            }
            PrintFrame(&stFrame.stFrameInfo);
            ExampleShowFrame(pWindow, hCamera, &stFrame);
            KeepFrame(&stKept, &stFrame);
            nLost += stFrame.stFrameInfo.nLostPacket;
            ++nGot;
            ZT_TS_FreeImageBuffer(hCamera, &stFrame);
        }
        fSeconds = NowSeconds() - fStart;
        ZT_TS_StopGrabbing(hCamera);
        printf("grabbed %u frames in %.2f s: %.1f frames per second, %u packets lost\n",
               (unsigned)nGot, fSeconds, fSeconds > 0.0 ? (double)nGot / fSeconds : 0.0,
               (unsigned)nLost);
        nResult = nGot == nFrames ? 0 : 1;
        if (nGot > 0 && SaveKeptFrame(hCamera, &stKept) != 0) {
            nResult = 1;
        }
    }
    free(stKept.pData);
    ZT_TS_CloseDevice(hCamera);
    ZT_TS_DestroyHandle(hCamera);
    return nResult;
}

static int ParseCount(const char* pText, uint32_t* pnCount) {
    char* pEnd = NULL;
    unsigned long n = strtoul(pText, &pEnd, 10);
    if (pEnd == pText || *pEnd != '\0' || n == 0 || n > 1000000ul)
        return 0;
    *pnCount = (uint32_t)n;
    return 1;
}

int main(int argc, char** argv) {
    static ZT_TS_DEVICE_INFO_LIST list;
    const char* pName = NULL;
    uint32_t nFrames = EXAMPLE_DEFAULT_FRAMES;
    uint32_t nFound = 0;
    void* hSimulated = NULL;
    const ZT_TS_DEVICE_INFO* pCamera;
    uint32_t nStatus;
    int nResult;
    int bSimulate = 0;
    int bGenTL = 0;
    int bUsb3 = 0;
    int bDisplay = 0;
    ExampleLiveWindow stWindow;
    int i;
    for (i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--display") == 0) {
            bDisplay = 1;
        } else if (strcmp(argv[i], "--simulate") == 0) {
            bSimulate = 1;
        } else if (strcmp(argv[i], "--gentl") == 0) {
            bGenTL = 1;
        } else if (strcmp(argv[i], "--usb3") == 0) {
            bUsb3 = 1;
        } else if (pName == NULL && !bSimulate && !ParseCount(argv[i], &nFrames)) {
            pName = argv[i];
        } else if (!ParseCount(argv[i], &nFrames)) {
            fprintf(stderr,
                    "usage: %s [--display] [--simulate | --gentl | --usb3 | serial number or model "
                    "name] "
                    "[frame count]\n",
                    argv[0]);
            return 2;
        }
    }
    ExampleOpenWindow(&stWindow, bDisplay);
    nStatus = ZT_TS_Initialize();
    if (nStatus != ZT_OK) {
        fprintf(stderr, "initialise failed, status 0x%08x\n", (unsigned)nStatus);
        ExampleCloseWindow(&stWindow);
        return 1;
    }
    if (!bSimulate) {
        ExamplePrintCameras(stdout, EXAMPLE_ALL_TRANSPORTS, &nFound);
    }
    memset(&list, 0, sizeof(list));
    pCamera = NULL;
    if (bGenTL) {
        /* The virtual producer's GigE camera, reached through the GenTL producer. */
        if (ZT_TS_EnumDevicesEx2(ZT_TLAYER_VIR_GIGE, &list, NULL, ZT_SORT_NONE) == ZT_OK) {
            pCamera = PickCamera(&list, ZT_TLAYER_VIR_GIGE, pName);
        }
        if (pCamera == NULL) {
            fprintf(stderr, "no camera of the virtual GenTL producer found\n");
            ZT_TS_Finalize();
            ExampleCloseWindow(&stWindow);
            return 1;
        }
        printf("opening %.16s through the GenTL producer\n",
               (const char*)pCamera->SpecialInfo.stGigEInfo.chSerialNumber);
        nResult = GrabFrom(pCamera, nFrames, &stWindow);
        ZT_TS_Finalize();
        ExampleCloseWindow(&stWindow);
        return nResult;
    }
    if (bUsb3) {
        /* A USB3 Vision camera (the stand-in's simulated bus when no real one is attached). */
        if (ZT_TS_EnumDevicesEx2(ZT_TLAYER_USB3, &list, NULL, ZT_SORT_NONE) == ZT_OK) {
            pCamera = PickCamera(&list, ZT_TLAYER_USB3, pName);
        }
        if (pCamera == NULL) {
            fprintf(stderr, "no USB3 Vision camera found\n");
            ZT_TS_Finalize();
            ExampleCloseWindow(&stWindow);
            return 1;
        }
        printf("opening %.64s over USB3 Vision\n", pCamera->SpecialInfo.stUsb3VInfo.chSerialNumber);
        nResult = GrabFrom(pCamera, nFrames, &stWindow);
        ZT_TS_Finalize();
        ExampleCloseWindow(&stWindow);
        return nResult;
    }
    /* Ex2 keeps each camera's own transport: virtual and frame-grabber GigE cameras are not
     * taken for GigE Vision cameras on the network. */
    if (!bSimulate && ZT_TS_EnumDevicesEx2(ZT_TLAYER_GIGE, &list, NULL, ZT_SORT_NONE) == ZT_OK) {
        pCamera = PickCamera(&list, ZT_TLAYER_GIGE, pName);
    }
    if (pCamera == NULL && pName != NULL) {
        fprintf(stderr, "no GigE Vision camera named %s\n", pName);
        ZT_TS_Finalize();
        ExampleCloseWindow(&stWindow);
        return 1;
    }
    if (pCamera == NULL) {
        /* No camera here: a simulated one on 127.0.0.1, reached like any other. */
        nStatus = ZTSIM_StartGigECamera(EXAMPLE_SIM_SERIAL, NULL, &hSimulated);
        if (nStatus != ZT_OK) {
            fprintf(stderr, "no camera, and the simulated camera did not start: status 0x%08x\n",
                    (unsigned)nStatus);
            ZT_TS_Finalize();
            ExampleCloseWindow(&stWindow);
            return 1;
        }
        printf("%sstarted the simulated camera %s on 127.0.0.1\n",
               bSimulate ? "" : "no GigE Vision camera found: ", EXAMPLE_SIM_SERIAL);
        memset(&list, 0, sizeof(list));
        if (ZT_TS_EnumDevicesEx2(ZT_TLAYER_GIGE, &list, NULL, ZT_SORT_NONE) == ZT_OK) {
            pCamera = PickCamera(&list, ZT_TLAYER_GIGE, EXAMPLE_SIM_SERIAL);
        }
        if (pCamera == NULL) {
            fprintf(stderr, "the simulated camera was not found\n");
            ZTSIM_StopGigECamera(hSimulated);
            ZT_TS_Finalize();
            ExampleCloseWindow(&stWindow);
            return 1;
        }
    }
    printf("opening %.16s\n", (const char*)pCamera->SpecialInfo.stGigEInfo.chSerialNumber);
    nResult = GrabFrom(pCamera, nFrames, &stWindow);
    ZT_TS_Finalize();
    ExampleCloseWindow(&stWindow);
    if (hSimulated != NULL) {
        ZTSIM_StopGigECamera(hSimulated);
    }
    return nResult;
}
