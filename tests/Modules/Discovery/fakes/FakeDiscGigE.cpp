// Fake GigE transport for discovery: reports the cameras a test scripted.
#include <string.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "Modules/LoadLibrary/GigEEntries.h"
#include "FakeScript.h"

namespace {
// Plays a GigE library that copies scripted cameras to the caller and records how it was called.
// The ZTTEST_ entries write the script and read the record back, all in one State under its mutex.
// The enter hook lives outside that state in two atomics, because it is run before the mutex is
// taken.
struct State {
    std::mutex lock;
    std::vector<ZT_GEV_ENUM_DEVICE_INFO> devices;
    uint32_t nReported = 0;
    uint32_t nResult = 0;
    uint32_t nTimeout = 0;
    uint32_t nLastMode = 0;
    uint32_t nLastLayer = 0;
    uint32_t nEnumCalls = 0;
};
using EnterHook = void (*)(void*);
std::atomic<EnterHook> g_hook{nullptr};
std::atomic<void*> g_hookUser{nullptr};
State& S() {
    static State s;
    return s;
}
// Only its address matters: it is the handle given out at creation and checked on enumeration.
char g_netObject;
}  // namespace

FAKE_DISC_EXPORT void* ZT_GEV_CreateNetObject() {
    return &g_netObject;
}
FAKE_DISC_EXPORT uint32_t ZT_GEV_DestroyNetObject(void*) {
    return 0;
}
FAKE_DISC_EXPORT uint32_t ZT_GEV_EnumDevice(void* pNet, uint32_t* pFound,
                                            ZT_GEV_ENUM_DEVICE_INFO* pDevices, uint32_t nCapacity,
                                            uint32_t nMode, uint32_t nLayer) {
    // With the mutex still free, the hook can block or call the ZTTEST_ entries without a
    // deadlock.
    if (EnterHook hook = g_hook.load())
        hook(g_hookUser.load());
    std::lock_guard<std::mutex> g(S().lock);
    // The call is recorded before the handle and result checks, so failed enumerations show up as
    // well.
    ++S().nEnumCalls;
    S().nLastMode = nMode;
    S().nLastLayer = nLayer;
    if (pNet != &g_netObject)
        return 0x80000004u;
    if (S().nResult != 0)
        return S().nResult;
    // Three scripted cameras and a capacity of 2 copy two records, while the count reported stays
    // nReported.
    size_t n = S().devices.size() < nCapacity ? S().devices.size() : nCapacity;
    for (size_t i = 0; i < n; ++i)
        pDevices[i] = S().devices[i];
    *pFound = S().nReported;
    return 0;
}
FAKE_DISC_EXPORT uint32_t ZT_GEV_SetEnumDevTimeout(uint32_t nMs) {
    std::lock_guard<std::mutex> g(S().lock);
    S().nTimeout = nMs;
    return 0;
}

// nReported may exceed the entries given: the library then claims more than it wrote.
FAKE_DISC_EXPORT void ZTTEST_SetDevices(const ZT_GEV_ENUM_DEVICE_INFO* pDevices, uint32_t nCount,
                                        uint32_t nReported) {
    std::lock_guard<std::mutex> g(S().lock);
    S().devices.assign(pDevices, pDevices + nCount);
    S().nReported = nReported;
}
FAKE_DISC_EXPORT void ZTTEST_SetEnumResult(uint32_t nResult) {
    std::lock_guard<std::mutex> g(S().lock);
    S().nResult = nResult;
}
FAKE_DISC_EXPORT uint32_t ZTTEST_Get(const char* pWhat) {
    std::lock_guard<std::mutex> g(S().lock);
    if (strcmp(pWhat, "timeout") == 0)
        return S().nTimeout;
    if (strcmp(pWhat, "mode") == 0)
        return S().nLastMode;
    if (strcmp(pWhat, "layer") == 0)
        return S().nLastLayer;
    if (strcmp(pWhat, "enum") == 0)
        return S().nEnumCalls;
    return 0;
}

// Called on entry of every enumeration (from the enumerating thread), before any lock.
FAKE_DISC_EXPORT void ZTTEST_SetEnterHook(void (*pHook)(void*), void* pUser) {
    // Stored before the hook, so a thread that sees a newly set hook also finds its argument.
    g_hookUser.store(pUser);
    g_hook.store(pHook);
}
