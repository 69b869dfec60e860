// Fake GenTL producer. Every entry records its call; the system module's handle is a fixed
// token. Compile-time switches make the variants that fail GCInitLib or TLOpen; link-time
// export lists make the variants without some entries.
#include <type_traits>

#include "Modules/LoadLibrary/GenTL.h"
#include "fakes/FakeRecorder.h"

#ifndef FAKE_GCINITLIB_RESULT
// Acts as a GenTL producer that does no real work, so that a caller's sequence of calls can be
// checked. GCInitLib and TLOpen answer the values fixed by the two switches, 0 meaning success,
// and a successful TLOpen hands out the address of g_systemModule. GCCloseLib and TLClose answer
// 0. The entries made by FAKE_GENTL record their arguments and answer the result that the test
// set. Each signature is compared with its GenTL function type at compile time, since a caller
// that looks entries up by name gets no such check.
#define FAKE_GCINITLIB_RESULT 0
#endif
#ifndef FAKE_TLOPEN_RESULT
// A build that defines this as a nonzero code gets a library that initialises but cannot be
// opened.
#define FAKE_TLOPEN_RESULT 0
#endif

namespace {
// Only the address matters, as a handle that is not null and is easy to compare. It belongs to the
// loaded library and means nothing after an unload.
char g_systemModule = 0;
}

// Lets a test compare a handle it received, or one recorded as an argument, with the token from
// TLOpen.
FAKE_EXPORT void* ZTTEST_SystemModule() {
    return &g_systemModule;
}

// One producer entry with the standard signature (checked against its GenTL type).
#define FAKE_GENTL(name, params, args)              \
    FAKE_EXPORT GC_ERROR name params {              \
        fake::Record FAKE_RECORD_ARGS(#name, args); \
        return fake::Result<GC_ERROR>();            \
    }                                               \
    static_assert(std::is_same_v<decltype(&name), P##name>, #name " signature");

// Takes its answer from the compile-time switch and not from the recorder, so setting a result at
// run time cannot change it. The call is recorded before the answer, which makes a failed
// initialisation countable too.
FAKE_EXPORT GC_ERROR GCInitLib(void) {
    fake::Record("GCInitLib");
    return FAKE_GCINITLIB_RESULT;
}
// The four entries written by hand do not pass through FAKE_GENTL, so each needs its own check.
static_assert(std::is_same_v<decltype(&GCInitLib), PGCInitLib>, "GCInitLib signature");

// Answers 0 whatever result is set, so a test can make other entries fail without making the
// shutdown fail.
FAKE_EXPORT GC_ERROR GCCloseLib(void) {
    fake::Record("GCCloseLib");
    return 0;
}
static_assert(std::is_same_v<decltype(&GCCloseLib), PGCCloseLib>, "GCCloseLib signature");

// Records the name alone, because the argument is only the place for the result.
FAKE_EXPORT GC_ERROR TLOpen(TL_HANDLE* phTL) {
    fake::Record("TLOpen");
    // On failure the caller's handle is left unwritten, so a caller must go by the error code and
    // not by the handle.
    if (FAKE_TLOPEN_RESULT != 0)
        return FAKE_TLOPEN_RESULT;
    *phTL = &g_systemModule;
    return 0;
}
static_assert(std::is_same_v<decltype(&TLOpen), PTLOpen>, "TLOpen signature");

// The handle is recorded so that a test can see whether the token from TLOpen came back.
FAKE_EXPORT GC_ERROR TLClose(TL_HANDLE hTL) {
    fake::Record("TLClose", hTL);
    return 0;
}
static_assert(std::is_same_v<decltype(&TLClose), PTLClose>, "TLClose signature");

// Output parameters are recorded as addresses but never written, so a caller that reads one after
// a success sees its own initial value. For this row the body becomes Record("GCReadPort", a, b,
// c, d). In rows with a const char* parameter, such as TLOpenInterface, the string is kept as text
// as well; a plain char* buffer is not.
FAKE_GENTL(GCReadPort, (PORT_HANDLE a, uint64_t b, void* c, size_t* d), (a, b, c, d))
FAKE_GENTL(GCWritePort, (PORT_HANDLE a, uint64_t b, const void* c, size_t* d), (a, b, c, d))
FAKE_GENTL(GCGetPortURL, (PORT_HANDLE a, char* b, size_t* c), (a, b, c))
FAKE_GENTL(GCGetNumPortURLs, (PORT_HANDLE a, uint32_t* b), (a, b))
FAKE_GENTL(GCGetPortURLInfo,
           (PORT_HANDLE a, uint32_t b, URL_INFO_CMD c, INFO_DATATYPE* d, void* e, size_t* f),
           (a, b, c, d, e, f))
FAKE_GENTL(GCRegisterEvent, (EVENTSRC_HANDLE a, EVENT_TYPE b, EVENT_HANDLE* c), (a, b, c))
FAKE_GENTL(GCUnregisterEvent, (EVENTSRC_HANDLE a, EVENT_TYPE b), (a, b))
FAKE_GENTL(EventGetData, (EVENT_HANDLE a, void* b, size_t* c, uint64_t d), (a, b, c, d))
FAKE_GENTL(TLGetNumInterfaces, (TL_HANDLE a, uint32_t* b), (a, b))
FAKE_GENTL(TLGetInterfaceID, (TL_HANDLE a, uint32_t b, char* c, size_t* d), (a, b, c, d))
FAKE_GENTL(TLGetInterfaceInfo,
           (TL_HANDLE a, const char* b, INTERFACE_INFO_CMD c, INFO_DATATYPE* d, void* e, size_t* f),
           (a, b, c, d, e, f))
FAKE_GENTL(TLOpenInterface, (TL_HANDLE a, const char* b, IF_HANDLE* c), (a, b, c))
FAKE_GENTL(TLUpdateInterfaceList, (TL_HANDLE a, bool8_t* b, uint64_t c), (a, b, c))
FAKE_GENTL(IFClose, (IF_HANDLE a), (a))
FAKE_GENTL(IFGetNumDevices, (IF_HANDLE a, uint32_t* b), (a, b))
FAKE_GENTL(IFGetDeviceID, (IF_HANDLE a, uint32_t b, char* c, size_t* d), (a, b, c, d))
FAKE_GENTL(IFUpdateDeviceList, (IF_HANDLE a, bool8_t* b, uint64_t c), (a, b, c))
FAKE_GENTL(IFGetDeviceInfo,
           (IF_HANDLE a, const char* b, DEVICE_INFO_CMD c, INFO_DATATYPE* d, void* e, size_t* f),
           (a, b, c, d, e, f))
FAKE_GENTL(IFOpenDevice, (IF_HANDLE a, const char* b, DEVICE_ACCESS_FLAGS c, DEV_HANDLE* d),
           (a, b, c, d))
FAKE_GENTL(DevGetPort, (DEV_HANDLE a, PORT_HANDLE* b), (a, b))
FAKE_GENTL(DevGetNumDataStreams, (DEV_HANDLE a, uint32_t* b), (a, b))
FAKE_GENTL(DevGetDataStreamID, (DEV_HANDLE a, uint32_t b, char* c, size_t* d), (a, b, c, d))
FAKE_GENTL(DevOpenDataStream, (DEV_HANDLE a, const char* b, DS_HANDLE* c), (a, b, c))
FAKE_GENTL(DevClose, (DEV_HANDLE a), (a))
FAKE_GENTL(DSAnnounceBuffer, (DS_HANDLE a, void* b, size_t c, void* d, BUFFER_HANDLE* e),
           (a, b, c, d, e))
FAKE_GENTL(DSAllocAndAnnounceBuffer, (DS_HANDLE a, size_t b, void* c, BUFFER_HANDLE* d),
           (a, b, c, d))
FAKE_GENTL(DSFlushQueue, (DS_HANDLE a, ACQ_QUEUE_TYPE b), (a, b))
FAKE_GENTL(DSStartAcquisition, (DS_HANDLE a, ACQ_START_FLAGS b, uint64_t c), (a, b, c))
FAKE_GENTL(DSStopAcquisition, (DS_HANDLE a, ACQ_STOP_FLAGS b), (a, b))
FAKE_GENTL(DSGetInfo, (DS_HANDLE a, STREAM_INFO_CMD b, INFO_DATATYPE* c, void* d, size_t* e),
           (a, b, c, d, e))
FAKE_GENTL(DSClose, (DS_HANDLE a), (a))
FAKE_GENTL(DSRevokeBuffer, (DS_HANDLE a, BUFFER_HANDLE b, void** c, void** d), (a, b, c, d))
FAKE_GENTL(DSQueueBuffer, (DS_HANDLE a, BUFFER_HANDLE b), (a, b))
FAKE_GENTL(DSGetBufferInfo,
           (DS_HANDLE a, BUFFER_HANDLE b, BUFFER_INFO_CMD c, INFO_DATATYPE* d, void* e, size_t* f),
           (a, b, c, d, e, f))
FAKE_GENTL(DSGetBufferChunkData, (DS_HANDLE a, BUFFER_HANDLE b, SINGLE_CHUNK_DATA* c, size_t* d),
           (a, b, c, d))
FAKE_GENTL(GCLoadUpgradeFile, (void* a, const char* b), (a, b))
FAKE_GENTL(GCGetUpgradeProcess, (void* a, uint32_t* b), (a, b))
FAKE_GENTL(TLOpenInterfaceWithAccessFlag, (TL_HANDLE a, const char* b, uint32_t c, IF_HANDLE* d),
           (a, b, c, d))
FAKE_GENTL(IFSwitchAccess, (IF_HANDLE a, uint32_t b), (a, b))
FAKE_GENTL(IFSetRemoteDeviceIP, (IF_HANDLE a, const char* b, uint32_t c, uint32_t d), (a, b, c, d))
FAKE_GENTL(IFSetRemoteDeviceIPConfig, (IF_HANDLE a, const char* b, uint32_t c), (a, b, c))
FAKE_GENTL(GCSetConfigIntValue, (void* a, uint32_t b, int64_t c), (a, b, c))
FAKE_GENTL(IFGetVersionString, (IF_HANDLE a, char* b, size_t c, char* d, size_t e), (a, b, c, d, e))
FAKE_GENTL(DSRegisterExceptionCallback, (DS_HANDLE a, PDSExceptionCallback b, void* c), (a, b, c))

FAKE_INSPECTION_ENTRIES()
