// Fake USB3 transport for discovery: reports the cameras a test scripted.
#include <string.h>

#include <atomic>
#include <mutex>

#include "Modules/LoadLibrary/U3VEntries.h"
#include "FakeScript.h"

namespace {
struct State {
    std::mutex lock;
    ZT_U3V_DEVICE_LIST list{};
    uint32_t nResult = 0;
};
using EnterHook = void (*)(void*);
std::atomic<EnterHook> g_hook{nullptr};
std::atomic<void*> g_hookUser{nullptr};
State& S() {
    static State s;
    return s;
}
}  // namespace

FAKE_DISC_EXPORT uint32_t ZT_U3V_EnumDevice(ZT_U3V_DEVICE_LIST* pList) {
    if (EnterHook hook = g_hook.load())
        hook(g_hookUser.load());
    std::lock_guard<std::mutex> g(S().lock);
    if (S().nResult != 0)
        return S().nResult;
    memcpy(pList, &S().list, sizeof(*pList));
    return 0;
}

// The count written into the list may exceed the 64 entries it holds.
FAKE_DISC_EXPORT void ZTTEST_SetDevices(const ZT_U3V_LIB_DEVICE_INFO* pDevices, uint32_t nCount,
                                        uint32_t nReported) {
    std::lock_guard<std::mutex> g(S().lock);
    memset(&S().list, 0, sizeof(S().list));
    for (uint32_t i = 0; i < nCount && i < 64; ++i)
        S().list.stDevices[i] = pDevices[i];
    S().list.nDeviceNum = nReported;
}
FAKE_DISC_EXPORT void ZTTEST_SetEnumResult(uint32_t nResult) {
    std::lock_guard<std::mutex> g(S().lock);
    S().nResult = nResult;
}

// Called on entry of every enumeration (from the enumerating thread), before any lock.
FAKE_DISC_EXPORT void ZTTEST_SetEnterHook(void (*pHook)(void*), void* pUser) {
    g_hookUser.store(pUser);
    g_hook.store(pHook);
}
