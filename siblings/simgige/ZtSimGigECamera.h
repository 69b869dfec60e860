/* The simulated GigE Vision camera: aravis's fake camera on 127.0.0.1 (GVCP port 3956) with
 * the project's own GenICam description, for machines without a camera and for tests.
 * One camera at a time: the fixed port is shared with every other process through the lock
 * file "tessaro-gvcp-3956.lock" in $TMPDIR (or /tmp), held from start to stop. */
#ifndef ZT_SIM_GIGE_CAMERA_H
#define ZT_SIM_GIGE_CAMERA_H

#include <stdint.h>

#include <Tessaro/ZtErrorCode.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The camera's address (host order) and control port. */
#define ZTSIM_GEV_CAMERA_IP 0x7F000001u
#define ZTSIM_GEV_CONTROL_PORT 3956u

/* The description, installed beside the programs that link this library. */
#define ZTSIM_GEV_DESCRIPTION_FILE "TessaroSimGigE.xml"
#define ZTSIM_GEV_DESCRIPTION_ZIP "TessaroSimGigE.zip"

/* The camera's own registers (32-bit, big-endian on the wire). */
#define ZTSIM_GEV_REG_WIDTH 0x0100u
#define ZTSIM_GEV_REG_HEIGHT 0x0104u
#define ZTSIM_GEV_REG_GAIN 0x0110u
#define ZTSIM_GEV_REG_SENSOR_HEIGHT 0x0118u
#define ZTSIM_GEV_REG_SENSOR_WIDTH 0x011Cu
#define ZTSIM_GEV_REG_EXPOSURE_US 0x0120u
#define ZTSIM_GEV_REG_ACQUISITION 0x0124u
#define ZTSIM_GEV_REG_PIXEL_FORMAT 0x0128u
#define ZTSIM_GEV_REG_ACQUISITION_MODE 0x012Cu
#define ZTSIM_GEV_REG_OFFSET_X 0x0130u
#define ZTSIM_GEV_REG_OFFSET_Y 0x0134u
#define ZTSIM_GEV_REG_FRAME_PERIOD_US 0x0138u
#define ZTSIM_GEV_REG_TRIGGER_MODE 0x0300u
#define ZTSIM_GEV_REG_TRIGGER_SOURCE 0x0304u
#define ZTSIM_GEV_REG_TRIGGER_SOFTWARE 0x030Cu

/* Pixel formats the camera sends. Compressed frames (JPEG, and VK: the plain code with bit 31
 * set, coded by the image library's lossless VK codec) carry the still pattern below of their
 * base format (RGB8 for JPEG) and fill the payload of the format's nominal size, zero after the
 * code; plain frames carry aravis's ramp. */
#define ZTSIM_GEV_PIXEL_MONO8 0x01080001u
#define ZTSIM_GEV_PIXEL_MONO16 0x01100007u
#define ZTSIM_GEV_PIXEL_RGB8 0x02180014u
#define ZTSIM_GEV_PIXEL_JPEG 0x80180001u
#define ZTSIM_GEV_PIXEL_VK_FLAG 0x80000000u

/* Bounds of the serial number (the bootstrap field holds 16 bytes with its terminator). */
#define ZTSIM_GEV_SERIAL_MAX 15u

/* Starts the camera with the serial number (NULL: "SIMGEV01") and the description at
 * descriptionPath (a ".xml" or ".zip" file; NULL: ZTSIM_GEV_DESCRIPTION_FILE beside the
 * program). Waits up to 60 s for the port's lock: ZT_E_NOT_READY when another process keeps
 * it longer, ZT_E_BAD_STATE while this process runs a camera already, ZT_E_FILE for a
 * missing description, ZT_E_NO_RESOURCE when the camera cannot take the port. */
uint32_t ZTSIM_StartGigECamera(const char* serial, const char* descriptionPath, void** handle);

/* The same with the wait for the port's lock in milliseconds. */
uint32_t ZTSIM_StartGigECameraEx(const char* serial, const char* descriptionPath,
                                 uint32_t lockWaitMs, void** handle);

/* Stops the camera and frees the port. The handle is gone afterwards. */
uint32_t ZTSIM_StopGigECamera(void* handle);

/* The camera's registers as the camera itself sees them (host-order values), read and written
 * in its memory directly: a GVCP write is there once it is acknowledged. The camera's thread
 * and these calls share no lock (the hand-over is the socket), so the thread sanitizer cannot
 * see the order and reports races for them. */
uint32_t ZTSIM_ReadGigERegister(void* handle, uint32_t address, uint32_t* value);
uint32_t ZTSIM_WriteGigERegister(void* handle, uint32_t address, uint32_t value);

/* Shortcuts for the settings tests change most. */
uint32_t ZTSIM_SetGigEImageSize(void* handle, uint32_t width, uint32_t height);
uint32_t ZTSIM_GetGigEImageSize(void* handle, uint32_t* width, uint32_t* height);
uint32_t ZTSIM_SetGigEFramePeriod(void* handle, uint32_t periodUs);
uint32_t ZTSIM_SetGigEPixelFormat(void* handle, uint32_t pixelFormat);

/* The still pattern of a plain format (Mono8, Mono16, the four Bayer 8 orders, RGB8) that the
 * compressed frames carry: ZT_E_BUFFER_TOO_SMALL when size is below width x height x bytes per
 * pixel (or buffer is NULL), ZT_E_INVALID_PARAM for another format or a zero size. */
uint32_t ZTSIM_FillGigEStillPattern(uint32_t pixelFormat, uint32_t width, uint32_t height,
                                    uint8_t* buffer, uint32_t size);

/* Bytes of one frame at the current size and pixel format. */
uint32_t ZTSIM_GetGigEPayloadSize(void* handle, uint32_t* payloadSize);

/* The description the camera serves (path with terminator); ZT_E_BUFFER_TOO_SMALL gives the
 * needed size in *length. */
uint32_t ZTSIM_GetGigEDescriptionPath(void* handle, char* buffer, uint32_t size, uint32_t* length);

/* The default description's path: ZTSIM_GEV_DESCRIPTION_FILE beside the program. */
uint32_t ZTSIM_GetDefaultGigEDescriptionPath(char* buffer, uint32_t size, uint32_t* length);

#ifdef __cplusplus
}
#endif

#endif
