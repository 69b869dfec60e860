// Accessibility answer of the fake USB3 transport: yes or no as a test scripted.
#include <atomic>

#include "FakeScript.h"

namespace {
std::atomic<bool> g_bAccessible{true};
std::atomic<uint32_t> g_nCalls{0};
}  // namespace

FAKE_DISC_EXPORT bool ZT_U3V_IsDeviceAccessible(void* /*pInfo*/) {
    ++g_nCalls;
    return g_bAccessible.load();
}
FAKE_DISC_EXPORT void ZTTEST_SetAccess(uint32_t nStatus) {
    g_bAccessible.store(nStatus == 0);
}
FAKE_DISC_EXPORT uint32_t ZTTEST_AccessCalls() {
    return g_nCalls.load();
}
