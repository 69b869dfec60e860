// The USB3 Vision stand-in's own records and its ZTSIM_ entries, through which tests add,
// script and inspect simulated cameras. The library never calls the ZTSIM_ entries.
// Compiles as C.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZTSIM_U3V_STATIC_ASSERT(c, m) static_assert(c, m)
extern "C" {
#else
#define ZTSIM_U3V_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

// Versions the stand-in reports (the library wants 0x03050001 or more).
#define ZTSIM_U3V_SDK_VERSION 0x03060000u
#define ZTSIM_U3V_DRIVER_VERSION 0x03060000u

// Device exception code of a camera that left the bus.
#define ZTSIM_U3V_EXCEPTION_DISCONNECTED 0x00008001u

// Stream exception codes (first u32 of the record handed to the stream exception callbacks).
#define ZTSIM_U3V_STREAM_INCOMPLETE_FRAME 0x00004001u  // trailer reports fewer bytes than required
#define ZTSIM_U3V_STREAM_FRAME_LOST 0x00004002u        // a gap in the block ids
#define ZTSIM_U3V_STREAM_BAD_LEADER 0x00004003u        // leader or trailer malformed; frame dropped
#define ZTSIM_U3V_STREAM_DISCONNECTED 0x00004004u      // the stream endpoint stopped answering

// Grab strategies.
#define ZTSIM_U3V_GRAB_ONE_BY_ONE 0u
#define ZTSIM_U3V_GRAB_LATEST_ONLY 1u
#define ZTSIM_U3V_GRAB_LATEST 2u
#define ZTSIM_U3V_GRAB_UPCOMING 3u

// Transfer statistics written by ZT_U3V_GetU3VTranferInfo (24 bytes).
typedef struct _ZTSIM_U3V_TRANSFER_INFO_ {
    uint64_t nReceivedFrames;    // frames completed into a buffer
    uint32_t nLostFrames;        // block-id gaps and frames dropped for want of a buffer
    uint32_t nIncompleteFrames;  // frames whose trailer reported missing bytes
    uint32_t nCurrentSpeed;      // SBRM current speed (4 SuperSpeed)
    uint32_t nTransferErrors;    // malformed leaders or trailers
} ZTSIM_U3V_TRANSFER_INFO;
ZTSIM_U3V_STATIC_ASSERT(sizeof(ZTSIM_U3V_TRANSFER_INFO) == 24, "transfer info");

// Manifest layouts of a simulated camera.
#define ZTSIM_U3V_MANIFEST_ZIP_THEN_PLAIN 0u
#define ZTSIM_U3V_MANIFEST_PLAIN_ONLY 1u
#define ZTSIM_U3V_MANIFEST_ZIP_ONLY 2u
#define ZTSIM_U3V_MANIFEST_EMPTY 3u
#define ZTSIM_U3V_MANIFEST_PLAIN_THEN_ZIP 4u

// A camera to add. Texts are NUL-terminated; empty texts take the simcam defaults.
typedef struct _ZTSIM_U3V_CAMERA_CONFIG_ {
    char chVendorName[32];
    char chModelName[32];
    char chSerialNumber[32];
    char chUserDefinedName[32];
    uint32_t nSensorWidth;   // 0: default
    uint32_t nSensorHeight;  // 0: default
    uint32_t nManifestMode;
    uint16_t idVendor;
    uint16_t idProduct;
    uint32_t nbcdUSB;  // 0: 0x0300
    uint32_t nReserved[4];
} ZTSIM_U3V_CAMERA_CONFIG;
ZTSIM_U3V_STATIC_ASSERT(sizeof(ZTSIM_U3V_CAMERA_CONFIG) == 164, "camera config");
ZTSIM_U3V_STATIC_ASSERT(offsetof(ZTSIM_U3V_CAMERA_CONFIG, nManifestMode) == 136, "manifest mode");

// Removes every simulated camera (handles keep theirs until destroyed) and the stand-in's
// global settings. The bus is then empty; ZTSIM_U3V_AddCamera fills it.
void ZTSIM_U3V_Reset(void);
// Adds a camera (null: defaults); its index goes to *pIndex. Status.
uint32_t ZTSIM_U3V_AddCamera(const ZTSIM_U3V_CAMERA_CONFIG* pConfig, uint32_t* pIndex);
uint32_t ZTSIM_U3V_GetCameraCount(void);
// The simcam::Camera of a camera for scripting; null for an unknown index.
void* ZTSIM_U3V_GetCamera(uint32_t nIndex);
// Pulls the camera off the bus: every access fails with `nStatus`, handles on it get the
// disconnect exception. Replug puts it back (handles must connect again).
uint32_t ZTSIM_U3V_Unplug(uint32_t nIndex, uint32_t nStatus);
uint32_t ZTSIM_U3V_Replug(uint32_t nIndex);
// The next `nFrames` frames of the camera leave with a malformed leader.
uint32_t ZTSIM_U3V_CorruptStream(uint32_t nIndex, uint32_t nFrames);
// Nonzero (the default): the camera draws its test image into every frame. 0: frames keep
// their size, chunks and counters with zero image bytes, for measuring a consumer alone.
uint32_t ZTSIM_U3V_SetImageContent(uint32_t nIndex, uint32_t nOn);
// Last log path and level the library set; the number of live handles.
uint32_t ZTSIM_U3V_GetLogPath(char* pBuffer, uint32_t nSize);
uint32_t ZTSIM_U3V_GetLogLevel(void);
uint32_t ZTSIM_U3V_GetHandleCount(void);

#ifdef __cplusplus
}
#endif
