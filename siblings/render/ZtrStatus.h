// Results of the libZtRender.so entries: 1 is success, every failure has its own value.
#pragma once

#include <stdint.h>

#define ZTR_OK 1u
#define ZTR_E_FORMAT 0x80060001u  // pixel format value not taken
#define ZTR_E_PARAM 0x80060002u   // null pointer, zero size, bad port, value out of range
#define ZTR_E_HANDLE 0x80060003u  // not a live handle of this library
#define ZTR_E_STATE \
    0x80060004u  // not initialised, port not added, no frame, drawing outside the callback
#define ZTR_E_SIZE 0x80060005u      // frame larger than the library takes
#define ZTR_E_WINDOW 0x80060006u    // window unknown, destroyed, or gone during the call
#define ZTR_E_DISPLAY 0x80060007u   // no X server, or the connection to it was lost
#define ZTR_E_RESOURCE 0x80060008u  // memory or shared memory could not be had
#define ZTR_E_VISUAL 0x80060009u    // the window's visual is not one the library draws
