// Fake Camera Link transport for discovery: scripted cameras and serial ports.
#include <string.h>

#include <mutex>

#include "Modules/LoadLibrary/CamLEntries.h"
#include "FakeScript.h"

namespace {
// Plays a Camera Link library whose answers come from one State shared by the whole module and
// guarded by its mutex. A test fills the state through the ZTTEST_ entries, and the ZT_CamL_
// entries then copy it out whole. A non-zero nResult makes all three library entries fail with
// that code before they copy anything.
struct State {
    std::mutex lock;
    ZT_CAML_DEVICE_LIST list{};
    ZT_CAML_SERIAL_PORT_LIST ports{};
    ZT_CAML_SERIAL_PORT_LIST lastSet{};
    uint32_t nResult = 0;
    uint32_t nSetCalls = 0;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

FAKE_DISC_EXPORT uint32_t ZT_CamL_EnumDevice(ZT_CAML_DEVICE_LIST* pList) {
    std::lock_guard<std::mutex> g(S().lock);
    if (S().nResult != 0)
        return S().nResult;
    memcpy(pList, &S().list, sizeof(*pList));
    return 0;
}
FAKE_DISC_EXPORT uint32_t ZT_CamL_GetSerialPortList(ZT_CAML_SERIAL_PORT_LIST* pList) {
    std::lock_guard<std::mutex> g(S().lock);
    if (S().nResult != 0)
        return S().nResult;
    memcpy(pList, &S().ports, sizeof(*pList));
    return 0;
}
FAKE_DISC_EXPORT uint32_t ZT_CamL_SetEnumSerialPorts(ZT_CAML_SERIAL_PORT_LIST* pList) {
    std::lock_guard<std::mutex> g(S().lock);
    // Counted before the result check, so refused calls count too, while lastSet keeps the last
    // accepted list.
    ++S().nSetCalls;
    if (S().nResult != 0)
        return S().nResult;
    memcpy(&S().lastSet, pList, sizeof(*pList));
    return 0;
}

FAKE_DISC_EXPORT void ZTTEST_SetDevices(const ZT_CAML_LIB_DEVICE_INFO* pDevices, uint32_t nCount,
                                        uint32_t nReported) {
    std::lock_guard<std::mutex> g(S().lock);
    memset(&S().list, 0, sizeof(S().list));
    // Entries beyond 16 are dropped, but nDeviceNum is set apart from them: nCount 2 with
    // nReported 20 gives two filled entries and a count of 20.
    for (uint32_t i = 0; i < nCount && i < 16; ++i)
        S().list.stDevices[i] = pDevices[i];
    S().list.nDeviceNum = nReported;
}
FAKE_DISC_EXPORT void ZTTEST_SetPorts(const ZT_CAML_SERIAL_PORT_LIST* pPorts) {
    std::lock_guard<std::mutex> g(S().lock);
    S().ports = *pPorts;
}
FAKE_DISC_EXPORT uint32_t ZTTEST_LastSetPorts(ZT_CAML_SERIAL_PORT_LIST* pOut) {
    std::lock_guard<std::mutex> g(S().lock);
    *pOut = S().lastSet;
    return S().nSetCalls;
}
FAKE_DISC_EXPORT void ZTTEST_SetEnumResult(uint32_t nResult) {
    std::lock_guard<std::mutex> g(S().lock);
    S().nResult = nResult;
}
