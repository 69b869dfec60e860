// Values of the Camera Link stand-in that its callers and tests see. Compiles as C.
#pragma once

// Device exception code of a serial line that hung up (the camera went away).
#define ZTSIM_CAML_EXCEPTION_DISCONNECTED 0x00008001u
// Versions the stand-in reports.
#define ZTSIM_CAML_SDK_VERSION 0x03060000u
// Flags of a serial-port list entry.
#define ZTSIM_CAML_PORT_SYSTEM 0x1u  // a serial device of the system
#define ZTSIM_CAML_PORT_CHOSEN 0x2u  // named by ZT_CamL_SetEnumSerialPorts
