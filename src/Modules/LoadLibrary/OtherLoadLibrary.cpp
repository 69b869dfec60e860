/*
 * Binds three libraries at run time through tables of entry names: each table is expanded once to
 * define the entry pointers and, for two of them, again to define the wrappers that callers use. A
 * loader opens its library through a scoped load object and turns the outcome into a status code.
 * Until an entry is resolved its pointer is null, and its wrapper answers with the fallback given
 * in the table row. The three bindings share one lock, and unloading exists for two of them.
 */
#include "Modules/LoadLibrary/OtherLoadLibrary.h"

#include "Modules/LoadLibrary/SiblingLibrary.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Fallback of the ZT_MP_CreateHandle row. That entry returns a handle and not a status, so null is
// its one failure value and the log line carries the cause.
void* MPCreateHandleUnresolved() {
    LogPrint(ZT_LOG_ERROR, __FILE__, __LINE__, "ZT_MP_CreateHandle", "",
             "ZT_MP_CreateHandle is null , may load libary failed.");
    return nullptr;
}
}  // namespace

// Pointers are defined for the four row kinds, wrappers for WRAP and EX rows. NOWRAP callers
// therefore use the pointer themselves, and a CUSTOM row needs a wrapper written by hand.
ZT_MP_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                  ZT_SIB_DEFINE_POINTER)
ZT_MP_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)
ZT_LX_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                  ZT_SIB_DEFINE_POINTER)
ZT_LX_ENTRY_TABLE(ZT_SIB_DEFINE_WRAPPER, ZT_SIB_NOTHING, ZT_SIB_DEFINE_EX_WRAPPER, ZT_SIB_NOTHING)
ZT_VERSION_ENTRY_TABLE(ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER, ZT_SIB_DEFINE_POINTER,
                       ZT_SIB_DEFINE_POINTER)

static_assert(kMPEntryCount == 35, "image-processing entry table");
// Counts one per row, whatever its kind: 10 WRAP, 1 NOWRAP and 1 CUSTOM give 12. Adding or
// dropping a row stops the build until the number is changed too.
static_assert(kLXEntryCount == 12, "second render entry table");
static_assert(kVersionEntryCount == 2, "version entry table");

uint32_t LX_AddSubPort(void* hHandle, uint32_t nArg1, uint32_t nArg2) {
    // Read once into a local, so that the null test and the call use the same value even if
    // another thread changes the pointer in between.
    PFN_LX_AddSubPort pEntry = g_pLX_AddSubPort.load(std::memory_order_acquire);
    if (pEntry == nullptr)
        return ZT_E_NOT_LOADED;
    return pEntry(hHandle, nArg1, nArg2, 0);
}

namespace {

// One lock for the three libraries; never destroyed, an unload at exit may still need it.
CZTMutex* OtherLock() {
    // Created on first call, which makes it usable during static initialisation, whatever the
    // order of the other statics.
    static CZTMutex* s_pLock = new CZTMutex();
    return s_pLock;
}

// The binding is a template argument and must be constant, so it names the function that yields
// the lock and not the lock itself.
constexpr SiblingBinding kMP{.pFileName = kMPLibraryFile,
                             .eResolve = SiblingResolve::kStillNull,
                             .stEntries = ZT_SIB_ENTRIES(ZT_MP_ENTRY_TABLE),
                             .pSharedLock = &OtherLock};
// By full path like every sibling: a bare name would let the search path pick the code.
constexpr SiblingBinding kLX{.pFileName = kLXLibraryFile,
                             .eResolve = SiblingResolve::kStillNull,
                             .stEntries = ZT_SIB_ENTRIES(ZT_LX_ENTRY_TABLE),
                             .pSharedLock = &OtherLock};
constexpr SiblingBinding kVersion{.pFileName = kVersionLibraryFile,
                                  .eResolve = SiblingResolve::kStillNull,
                                  .stEntries = ZT_SIB_ENTRIES(ZT_VERSION_ENTRY_TABLE),
                                  .pSharedLock = &OtherLock};
// Initialising these references calls SiblingLibraryOf for each binding during static
// initialisation, ahead of the first explicit load.
CSiblingLibrary& g_mpAtLoad = SiblingLibraryOf<kMP>();
CSiblingLibrary& g_lxAtLoad = SiblingLibraryOf<kLX>();
CSiblingLibrary& g_versionAtLoad = SiblingLibraryOf<kVersion>();

}  // namespace

uint32_t LoadMPAllFunctions() {
    // Lives until the function returns, so Path() in the log line still reads from a live object.
    CSiblingLoad load(SiblingLibraryOf<kMP>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "hMPModule is NULL, strMPDllName[%s], Ret[0x%x]", load.Path(),
               ZT_E_NOT_LOADED);
        return ZT_E_NOT_LOADED;
    }
    return ZT_OK;
}

uint32_t LoadLXAllFunctions() {
    CSiblingLoad load(SiblingLibraryOf<kLX>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "hLXModule is NULL, Ret[0x%x]", ZT_E_NOT_LOADED);
        return ZT_E_NOT_LOADED;
    }
    return ZT_OK;
}

uint32_t LoadSDKVersionAllFunctions() {
    CSiblingLoad load(SiblingLibraryOf<kVersion>());
    if (load.Failed()) {
        ZT_LOG(ZT_LOG_ERROR, "", "g_hVersionModule is NULL, strVersionDllName[%s], Ret[0x%x]",
               load.Path(), ZT_E_NOT_LOADED);
        return ZT_E_NOT_LOADED;
    }
    return ZT_OK;
}

void UnloadMPAllFunctions() {
    // The work is done by constructing and destroying this object; the caller gets no status back.
    CSiblingUnload unload(SiblingLibraryOf<kMP>());
}

void UnloadLXAllFunctions() {
    CSiblingUnload unload(SiblingLibraryOf<kLX>());
}

}  // namespace nsTessaro
