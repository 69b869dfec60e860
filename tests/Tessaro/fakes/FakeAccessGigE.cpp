// Accessibility answer of the fake GigE transport: the status a test scripted.
#include <atomic>

#include "FakeScript.h"

namespace {
std::atomic<uint32_t> g_nAccess{0};
std::atomic<uint32_t> g_nCalls{0};
std::atomic<uint32_t> g_nLastIp{0};
}  // namespace

FAKE_DISC_EXPORT uint32_t ZT_GEV_IsDeviceAccessible(uint32_t /*nNetExport*/, uint32_t nDeviceIp,
                                                    uint32_t /*nAccessMode*/) {
    ++g_nCalls;
    g_nLastIp.store(nDeviceIp);
    return g_nAccess.load();
}
FAKE_DISC_EXPORT void ZTTEST_SetAccess(uint32_t nStatus) {
    g_nAccess.store(nStatus);
}
FAKE_DISC_EXPORT uint32_t ZTTEST_AccessCalls() {
    return g_nCalls.load();
}
FAKE_DISC_EXPORT uint32_t ZTTEST_AccessLastIp() {
    return g_nLastIp.load();
}
