/* Runs the simulated GigE Vision camera on 127.0.0.1 until the time given has passed or the
 * program is interrupted, so that other programs can find and grab from it.
 *
 *   tessaro_sim_gige [serial [seconds [description]]]
 *
 * seconds 0 starts the camera, reports it and stops at once; without it the camera runs
 * until Ctrl-C. */
#include <ZtSimGigECamera.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static volatile sig_atomic_t g_stop = 0;

static void OnSignal(int sig) {
    (void)sig;
    g_stop = 1;
}

int main(int argc, char** argv) {
    const char* serial = argc > 1 ? argv[1] : NULL;
    long seconds = -1;
    if (argc > 2) {
        char* end = NULL;
        seconds = strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != '\0' || seconds < 0) {
            fprintf(stderr, "seconds must be a whole number of 0 or more: %s\n", argv[2]);
            return 2;
        }
    }
    const char* description = argc > 3 ? argv[3] : NULL;

    void* cam = NULL;
    uint32_t st = ZTSIM_StartGigECamera(serial, description, &cam);
    if (st != ZT_OK) {
        fprintf(stderr, "The simulated camera did not start: 0x%08X\n", (unsigned)st);
        return 1;
    }
    char path[4096];
    uint32_t length = 0;
    if (ZTSIM_GetGigEDescriptionPath(cam, path, sizeof path, &length) != ZT_OK)
        strcpy(path, "?");
    printf("Simulated GigE camera %s on 127.0.0.1:%u, description %s\n",
           serial ? serial : "SIMGEV01", ZTSIM_GEV_CONTROL_PORT, path);
    fflush(stdout);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    const time_t until = seconds >= 0 ? time(NULL) + seconds : 0;
    while (!g_stop && (seconds < 0 || time(NULL) < until)) {
        struct timespec nap = {0, 100 * 1000 * 1000};
        nanosleep(&nap, NULL);
    }
    st = ZTSIM_StopGigECamera(cam);
    return st == ZT_OK ? 0 : 1;
}
