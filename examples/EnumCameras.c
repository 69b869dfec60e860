/* Starts the library, lists the cameras of every transport, then every frame-grabber interface
 * with its cameras under it, and shuts the library down.
 * Usage: tessaro_enum_cameras [transport mask]   (default: every transport) */
#include <stdio.h>
#include <stdlib.h>

#include <Tessaro/Tessaro.h>

#include "CameraList.h"

int main(int argc, char** argv) {
    uint32_t nFound = 0;
    uint32_t nMask = EXAMPLE_ALL_TRANSPORTS;
    uint32_t nStatus;
    if (argc > 1) {
        char* pEnd = NULL;
        unsigned long nValue = strtoul(argv[1], &pEnd, 0);
        if (pEnd == argv[1] || *pEnd != '\0' || nValue == 0 || nValue > 0xFFFFFFFFul) {
            fprintf(stderr, "usage: %s [transport mask, e.g. 0x%x]\n", argv[0],
                    (unsigned)EXAMPLE_ALL_TRANSPORTS);
            return 2;
        }
        nMask = (uint32_t)nValue;
    }
    nStatus = ZT_TS_Initialize();
    if (nStatus != ZT_OK) {
        fprintf(stderr, "initialise failed, status 0x%08x\n", (unsigned)nStatus);
        return 1;
    }
    nStatus = ExamplePrintCameras(stdout, nMask, &nFound);
    ExamplePrintInterfaces(stdout, &nFound);
    ZT_TS_Finalize();
    if (nStatus == ZT_E_NOT_LOADED) {
        /* No transport library on this machine: nothing to find, nothing wrong. */
        fprintf(stderr, "no transport library available\n");
        return 0;
    }
    if (nStatus != ZT_OK) {
        fprintf(stderr, "enumeration failed, status 0x%08x\n", (unsigned)nStatus);
        return 1;
    }
    return 0;
}
