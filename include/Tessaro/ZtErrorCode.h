/* Status codes: one flat table shared by every part of the library. */
#ifndef TESSARO_ZT_ERROR_CODE_H
#define TESSARO_ZT_ERROR_CODE_H

#include <stdint.h>

/* Gives the 32-bit status type and its values, which match the uint32_t results of the exported
   calls. Success is zero and each failure has the top bit set, so comparing with ZT_OK separates
   the two, while a signed 32-bit view makes failures negative. The values have gaps, so a code
   cannot serve as a dense array index. */
typedef uint32_t ZT_STATUS;

#define ZT_OK                    0x00000000u
/* Only the top bit is set here, so masking that bit off leaves 0, the same as ZT_OK; compare whole
   codes. */
#define ZT_E_HANDLE              0x80000000u
#define ZT_E_NOT_SUPPORTED       0x80000001u
#define ZT_E_OVERFLOW            0x80000002u
#define ZT_E_BAD_STATE           0x80000003u
#define ZT_E_INVALID_PARAM       0x80000004u
#define ZT_E_NO_RESOURCE         0x80000006u
/* A serial-port read returns this when nothing arrived within its wait. */
#define ZT_E_NO_DATA             0x80000007u
#define ZT_E_NOT_READY           0x80000008u
#define ZT_E_OLD_VERSION         0x80000009u
#define ZT_E_BUFFER_TOO_SMALL    0x8000000Au
#define ZT_E_NOT_LOADED          0x8000000Cu
#define ZT_E_FILE                0x8000000Fu
#define ZT_E_BUFFER_REGISTERED   0x80000010u
#define ZT_E_BUFFER_NOT_FOUND    0x80000011u
#define ZT_E_BUFFER_ALIGN        0x80000012u
#define ZT_E_SIZE_LIMIT          0x80000016u
#define ZT_E_SHORT_IMAGE         0x80000017u
#define ZT_E_PRODUCER_90202      0x80000018u
#define ZT_E_PRODUCER_90203      0x80000019u
#define ZT_E_SERIAL_COMM         0x8000001Au
#define ZT_E_UNKNOWN             0x800000FFu
#define ZT_E_GC_GENERIC          0x80000100u
#define ZT_E_GC_INVALID_ARGUMENT 0x80000101u
#define ZT_E_GC_OUT_OF_RANGE     0x80000102u
#define ZT_E_GC_PROPERTY         0x80000103u
#define ZT_E_GC_RUNTIME          0x80000104u
#define ZT_E_GC_LOGICAL_ERROR    0x80000105u
#define ZT_E_GC_ACCESS           0x80000106u
#define ZT_E_GC_TIMEOUT          0x80000107u
#define ZT_E_GC_DYNAMIC_CAST     0x80000108u
#define ZT_E_ACCESS_DENIED       0x80000203u
#define ZT_E_BAD_PACKET          0x80000205u
#define ZT_E_COMM                0x80000206u
#define ZT_E_IP_CONFLICT         0x80000221u
#define ZT_E_U3V_NO_MANIFEST     0x80000302u
/* The number in the name does not yield the value by a fixed offset: 90001 ends in 0x400, but
   90002 in 0x402 and 90004 in 0x4FF. */
#define ZT_E_PRODUCER_90001      0x80000400u
#define ZT_E_PRODUCER_90002      0x80000402u
#define ZT_E_PRODUCER_90003      0x80000403u
#define ZT_E_PRODUCER_90004      0x800004FFu

#endif
