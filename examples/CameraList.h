/* Finds the cameras of every transport and prints one line per camera, and one line per
 * frame-grabber interface with the cameras behind it. */
#ifndef TESSARO_EXAMPLE_CAMERA_LIST_H
#define TESSARO_EXAMPLE_CAMERA_LIST_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every transport and frame-grabber kind the library discovers. */
#define EXAMPLE_ALL_TRANSPORTS 0x00000BFDu

/* Short name of a record's transport. */
const char* ExampleTransportName(uint32_t nTLayerType);

/* Prints "transport: T, model: M, serial: S, address: A" per camera of the transports in
 * nMask, or "no camera found". Returns the library's status of the enumeration (a failure: no
 * transport answered); *pnFound gets the number of cameras. */
uint32_t ExamplePrintCameras(FILE* pOut, uint32_t nMask, uint32_t* pnFound);

/* Prints "interface: I, type: T, model: M" per frame-grabber interface, each followed by its
 * cameras as "  transport: ..." lines (the interface is opened for that and closed again).
 * Prints nothing without interfaces. Returns the status of the interface listing; *pnFound
 * gets the number of interfaces. */
uint32_t ExamplePrintInterfaces(FILE* pOut, uint32_t* pnFound);

#ifdef __cplusplus
}
#endif

#endif
