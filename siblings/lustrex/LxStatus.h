// Results of the libLustrex.so entries: 1 is success, every failure has its own value.
#pragma once

#include <stdint.h>

#define LX_OK 1u
#define LX_E_FORMAT 0x80050001u  // format value not taken
#define LX_E_PARAM 0x80050002u   // null pointer, zero size, bad port or mode, value out of range
#define LX_E_HANDLE 0x80050003u  // not a live handle of this library
#define LX_E_STATE \
    0x80050004u  // not initialised, port not added, no frame, drawing outside the callback
#define LX_E_RESOLUTION \
    0x80050005u  // frame above the GL maximum texture size, or too large for GL memory
#define LX_E_WINDOW \
    0x80050006u  // window unknown, destroyed, gone during the call, or not the bound one
#define LX_E_DISPLAY 0x80050007u   // no X server, or the connection to it was lost
#define LX_E_RESOURCE 0x80050008u  // memory, a GL context or an X resource could not be had
#define LX_E_VISUAL 0x80050009u    // no GLX on the server, or the window's visual cannot take GL
