/* Starts the library, lists the cameras of every transport, and shuts the library down. */
#include <stdio.h>

#include <Tessaro/Tessaro.h>

#include "CameraList.h"

int main(void) {
    uint32_t nFound = 0;
    uint32_t nStatus = ZT_TS_Initialize();
    if (nStatus != ZT_OK) {
        fprintf(stderr, "initialise failed, status 0x%08x\n", (unsigned)nStatus);
        return 1;
    }
    nStatus = ExamplePrintCameras(stdout, &nFound);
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
