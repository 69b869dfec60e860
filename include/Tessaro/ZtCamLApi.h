/* Camera Link calls: the serial ports that discovery searches, the camera's baud rate and the
 * GenCP time-out of its serial line. A null handle answers ZT_E_HANDLE and a missing required
 * pointer ZT_E_INVALID_PARAM before anything else; a handle of another transport
 * ZT_E_NOT_SUPPORTED. */
#ifndef TESSARO_ZT_CAML_API_H
#define TESSARO_ZT_CAML_API_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

ZT_BEGIN_C

/* Baud-rate codes: one bit per rate, and the fastest rate both ends have. */
#define ZT_CAML_BAUDRATE_9600 0x1u
#define ZT_CAML_BAUDRATE_19200 0x2u
#define ZT_CAML_BAUDRATE_38400 0x4u
#define ZT_CAML_BAUDRATE_57600 0x8u
#define ZT_CAML_BAUDRATE_115200 0x10u
#define ZT_CAML_BAUDRATE_230400 0x20u
#define ZT_CAML_BAUDRATE_460800 0x40u
#define ZT_CAML_BAUDRATE_921600 0x80u
#define ZT_CAML_BAUDRATE_AUTOMAX 0x40000000u

/* Serial ports: the count first; the rest is the Camera Link library's (its entries: a
 * char[128] device path and u32 flags, 1 a serial device of the system, 2 chosen). */
typedef struct _ZT_CAML_SERIAL_PORT_LIST_ {
    uint32_t nPortNum;
    uint8_t nLibData[5136];
} ZT_CAML_SERIAL_PORT_LIST;

#ifdef __cplusplus
static_assert(sizeof(ZT_CAML_SERIAL_PORT_LIST) == 5140, "serial-port list");
#else
_Static_assert(sizeof(ZT_CAML_SERIAL_PORT_LIST) == 5140, "serial-port list");
#endif

/* The system's serial ports and the chosen ones (no handle). */
ZT_API uint32_t ZT_CAML_GetSerialPortList(ZT_CAML_SERIAL_PORT_LIST* pstSerialPortList);
/* The ports discovery searches; a count of 0 is refused (no handle). */
ZT_API uint32_t ZT_CAML_SetEnumSerialPorts(ZT_CAML_SERIAL_PORT_LIST* pstSerialPortList);

/* Before the open, these reach the camera over a line of their own, which the open then takes
 * over. A new rate is acknowledged at the old one and proved at the new one; a camera that
 * does not follow leaves the line at the old rate (ZT_E_SERIAL_COMM). */
ZT_API uint32_t ZT_CAML_SetDeviceBaudrate(void* hHandle, uint32_t nBaudrate);
ZT_API uint32_t ZT_CAML_GetDeviceBaudrate(void* hHandle, uint32_t* pnCurrentBaudrate);
/* A mask of the baud-rate codes the camera and this host both have. */
ZT_API uint32_t ZT_CAML_GetSupportBaudrates(void* hHandle, uint32_t* pnBaudrateAblity);
/* The time one GenCP exchange may take; 0 takes the library's default of 1000 ms. Needs the
 * line: after a baud-rate call or the open. */
ZT_API uint32_t ZT_CAML_SetGenCPTimeOut(void* hHandle, uint32_t nMillisec);

/* The same three baud-rate calls under their older names. */
ZT_API uint32_t ZT_CAML_SetDeviceBauderate(void* hHandle, uint32_t nBaudrate);
ZT_API uint32_t ZT_CAML_GetDeviceBauderate(void* hHandle, uint32_t* pnCurrentBaudrate);
ZT_API uint32_t ZT_CAML_GetSupportBauderates(void* hHandle, uint32_t* pnBaudrateAblity);

ZT_END_C

#endif
