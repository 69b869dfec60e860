/*
 * Binds the USB3 transport library at run time: the table macros define the entry pointers and
 * their wrappers, and one binding record names the file and the entries. The loader and the
 * unloader both reach the same library object through SiblingLibraryOf<kU3V>(). The version
 * getters go through ReadVersion, which needs a resolved entry, so they report ZT_E_NOT_LOADED
 * until a load has succeeded.
 */
#include "Modules/LoadLibrary/U3VLoadLibrary.h"

#include "Modules/LoadLibrary/SiblingLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

ZT_U3V_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                   ZT_SIB_DEFINE_POINTER)
ZT_U3V_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)

static_assert(kU3VEntryCount == 59, "USB3 entry table");

namespace {

template <typename Pfn>
uint32_t ReadVersion(const std::atomic<Pfn>& entry, uint32_t* pVersion) {
    if (pVersion == nullptr)
        return ZT_E_INVALID_PARAM;
    // Read once into a local, so the null test and the call below use the same pointer even if
    // another thread changes the entry in between.
    Pfn pEntry = entry.load(std::memory_order_acquire);
    if (pEntry == nullptr)
        return ZT_E_NOT_LOADED;
    *pVersion = pEntry();
    return ZT_OK;
}

constexpr SiblingBinding kU3V{.pFileName = kU3VLibraryFile,
                              .eResolve = SiblingResolve::kOnce,
                              .stEntries = ZT_SIB_ENTRIES(ZT_U3V_ENTRY_TABLE),
                              .pSetLogPath = &ZT_U3V_SetU3VLogPath};
CSiblingLibrary& g_u3vAtLoad = SiblingLibraryOf<kU3V>();

}  // namespace

uint32_t ZT_U3V_GetSDKVersion(uint32_t* pVersion) {
    return ReadVersion(g_pZT_U3V_GetSDKVersion, pVersion);
}

uint32_t ZT_U3V_GetDriverVersion(uint32_t* pVersion) {
    return ReadVersion(g_pZT_U3V_GetDriverVersion, pVersion);
}

uint32_t LoadU3VAllFunctions() {
    CSiblingLoad load(SiblingLibraryOf<kU3V>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "Load ZtUsb3vTL failed, module path[%s]", load.Path());
        return ZT_E_NOT_LOADED;
    }
    // True only for the call that did the loading, so repeated calls neither log again nor hand
    // over the log path again.
    if (load.LoadedNow()) {
        ZT_LOG(ZT_LOG_DEBUG, "", "Load ZtUsb3vTLDLL success");
        load.HandSDKLogPath();
    }
    return ZT_OK;
}

void UnloadU3VAllFunctions() {
    CSiblingUnload unload(SiblingLibraryOf<kU3V>());
    if (unload.UnloadedNow())
        ZT_LOG(ZT_LOG_INFO, "", "UnLoad ZtUsb3vTLDLL success");
}

}  // namespace nsTessaro
