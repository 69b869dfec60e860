/*
 * Loads GenTL producer libraries into a fixed array of slots and forwards each GenTL call to the
 * producer that an index selects. LoadCti resolves the entries, publishes the record in a free
 * slot, then initialises the producer and opens its system module; unloading goes the opposite
 * way. The generated wrappers look up the slot, call the stored entry and translate its result.
 * Changes to the slots happen under m_lock, whereas the wrappers read them atomically without it,
 * which lets LoadCti call wrappers while it holds the lock.
 */
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"

#include <new>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/SiblingEntryTable.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

// Log lines carry the method's full name.
#define ZT_GENTL_LOG(level, method, ...)                                                        \
    ::nsTessaro::LogPrint((level), __FILE__, __LINE__, "nsTessaro::CGenTLLibrary::" method, "", \
                          __VA_ARGS__)

namespace nsTessaro {

// Adding or dropping a table row stops the build until this number is changed as well.
static_assert(kGenTLEntryCount == 48, "GenTL entry table");

// The local static is initialised once, even when several threads make the first call together.
CGenTLLibrary* CGenTLLibrary::GetInstance() {
    // Never destroyed: producers may still be released at process exit.
    static CGenTLLibrary* s_pInstance = new CGenTLLibrary();
    return s_pInstance;
}

// Common entry check of the wrappers. It writes *ppInfo only on success and logs a bad index under
// the wrapper's name, while an empty slot is reported by status alone.
uint32_t CGenTLLibrary::CheckSlot(uint32_t nCtiIndex, const char* pMethod,
                                  CGenTLCtiInfo** ppInfo) const {
    // The index is unsigned, so a caller's -1 arrives as 4294967295 and is refused here; the cast
    // in the log prints it as -1 again.
    if (nCtiIndex >= kGenTLMaxCti) {
        LogPrint(ZT_LOG_ERROR, __FILE__, __LINE__, pMethod, "",
                 "CtiIndex is out of range! nCtiIndex[%d]", static_cast<int>(nCtiIndex));
        return ZT_E_INVALID_PARAM;
    }
    // Pairs with the release store in LoadCti: whoever sees the record also sees its resolved
    // entry pointers.
    CGenTLCtiInfo* pInfo = m_pSlots[nCtiIndex].load(std::memory_order_acquire);
    if (pInfo == nullptr)
        return ZT_E_BAD_STATE;
    *ppInfo = pInfo;
    return ZT_OK;
}

// Every row's call passes the wrapper's parameters in order, behind the slot's TL handle where
// the entry works on the system module.
#define ZT_GENTL_DEFINE_WRAPPER(name, params, callArgs)                                        \
    static_assert(sibling_table::ArgsNameParams(#params, #callArgs) ||                         \
                      sibling_table::ArgsNameParams(#params, #callArgs, {}, "pInfo->m_hTL") || \
                      sibling_table::ArgsNameParams(#params, #callArgs, {}, "&pInfo->m_hTL"),  \
                  #name ": arguments");                                                        \
    uint32_t CGenTLLibrary::name ZT_GENTL_WITH_INDEX params {                                  \
        CGenTLCtiInfo* pInfo = nullptr;                                                        \
        uint32_t nRet = CheckSlot(nCtiIndex, "nsTessaro::CGenTLLibrary::" #name, &pInfo);      \
        if (nRet != ZT_OK)                                                                     \
            return nRet;                                                                       \
        P##name pEntry = pInfo->m_p##name;                                                     \
        if (pEntry == nullptr)                                                                 \
            return ZT_E_NOT_LOADED;                                                            \
        return MapGenTLError(pEntry callArgs);                                                 \
    }
// The NOWRAP rows produce no method. As an example, TLGetInterfaceID(2, 0, sID, &nSize) finds the
// record in slot 2 and calls its entry with (m_hTL, 0, sID, &nSize). An optional entry the
// producer lacks makes its wrapper return ZT_E_NOT_LOADED.
ZT_GENTL_ENTRY_TABLE(ZT_GENTL_DEFINE_WRAPPER, ZT_GENTL_NOTHING, ZT_GENTL_DEFINE_WRAPPER,
                     ZT_GENTL_NOTHING, ZT_GENTL_DEFINE_WRAPPER)
#undef ZT_GENTL_DEFINE_WRAPPER

uint32_t CGenTLLibrary::LoadCtiLibInter(const char* pCtiPath, CGenTLCtiInfo* pInfo) {
    pInfo->m_hModule = ZT_LoadLibrary(pCtiPath);
    if (pInfo->m_hModule == nullptr) {
        ZT_GENTL_LOG(ZT_LOG_ERROR, "LoadCtiLibInter", "Load CTI failed! CTI path[%s], nRet[%#x]",
                     pCtiPath, ZT_E_NOT_LOADED);
        return ZT_E_NOT_LOADED;
    }
    // Required entries in slot order; the first one missing ends the load.
#define ZT_GENTL_RESOLVE_REQUIRED(name, ...)                                                  \
    pInfo->m_p##name = reinterpret_cast<P##name>(ZT_GetProcAddress(pInfo->m_hModule, #name)); \
    if (pInfo->m_p##name == nullptr) {                                                        \
        ZT_GENTL_LOG(ZT_LOG_ERROR, "LoadCtiLibInter", "ZT_" #name " is NULL, CTI path[%s]",   \
                     pCtiPath);                                                               \
        UnloadCtiLibInter(pInfo);                                                             \
        return ZT_E_NOT_LOADED;                                                               \
    }
// No check here: a missing optional entry stays null and the load goes on.
#define ZT_GENTL_RESOLVE_OPTIONAL(name, ...) \
    pInfo->m_p##name = reinterpret_cast<P##name>(ZT_GetProcAddress(pInfo->m_hModule, #name));
    // Three passes over the same table, each blanking the other row kinds: 38 required entries,
    // then 9 optional ones, then the one marked OPT_LAST. A producer lacking a required entry is
    // given up before any optional lookup.
    ZT_GENTL_ENTRY_TABLE(ZT_GENTL_RESOLVE_REQUIRED, ZT_GENTL_RESOLVE_REQUIRED, ZT_GENTL_NOTHING,
                         ZT_GENTL_NOTHING, ZT_GENTL_NOTHING)
    ZT_GENTL_ENTRY_TABLE(ZT_GENTL_NOTHING, ZT_GENTL_NOTHING, ZT_GENTL_RESOLVE_OPTIONAL,
                         ZT_GENTL_RESOLVE_OPTIONAL, ZT_GENTL_NOTHING)
    ZT_GENTL_ENTRY_TABLE(ZT_GENTL_NOTHING, ZT_GENTL_NOTHING, ZT_GENTL_NOTHING, ZT_GENTL_NOTHING,
                         ZT_GENTL_RESOLVE_OPTIONAL)
#undef ZT_GENTL_RESOLVE_REQUIRED
#undef ZT_GENTL_RESOLVE_OPTIONAL
    return ZT_OK;
}

// Frees the library and resets the record without calling the producer, so any closing has to be
// done beforehand. A record without a module is left as it is.
uint32_t CGenTLLibrary::UnloadCtiLibInter(CGenTLCtiInfo* pInfo) {
    if (pInfo->m_hModule == nullptr)
        return ZT_OK;
    ZT_FreeLibrary(pInfo->m_hModule);
    // Logged before the path is cleared below, as the message needs it.
    ZT_GENTL_LOG(ZT_LOG_INFO, "UnloadCtiLibInter", "Unload CTI success! CtiPath[%s]",
                 pInfo->m_strCtiPath.c_str());
    pInfo->m_hModule = nullptr;
    pInfo->m_hTL = nullptr;
    pInfo->m_strCtiPath.clear();
#define ZT_GENTL_CLEAR(name, ...) pInfo->m_p##name = nullptr;
    // The pointers lead into the library just freed and must not be called again, so all five row
    // kinds are cleared.
    ZT_GENTL_ENTRY_TABLE(ZT_GENTL_CLEAR, ZT_GENTL_CLEAR, ZT_GENTL_CLEAR, ZT_GENTL_CLEAR,
                         ZT_GENTL_CLEAR)
#undef ZT_GENTL_CLEAR
    return ZT_OK;
}

// Callers hold m_lock. bCloseProducer is true only for UnloadCti; the other callers have nothing
// left to close.
void CGenTLLibrary::FreeSlot(uint32_t nIndex, bool bCloseProducer) {
    // The slot empties first, so a wrapper racing with the unload sees a free slot rather than
    // a record being deleted.
    CGenTLCtiInfo* pInfo = m_pSlots[nIndex].exchange(nullptr, std::memory_order_acq_rel);
    // An empty slot is accepted, which lets UnloadAllCti walk over the whole array.
    if (pInfo == nullptr)
        return;
    // The system module closes before the producer, the reverse of LoadCti, and both before the
    // library is freed. The entries are called directly because the slot is already empty and the
    // wrappers would return ZT_E_BAD_STATE. Their results are ignored, so a failing close doesn't
    // stop the unload.
    if (bCloseProducer) {
        if (pInfo->m_pTLClose != nullptr)
            pInfo->m_pTLClose(pInfo->m_hTL);
        if (pInfo->m_pGCCloseLib != nullptr)
            pInfo->m_pGCCloseLib();
    }
    UnloadCtiLibInter(pInfo);
    delete pInfo;
}

// Writes *pCtiIndex only on success. The path isn't compared with those already loaded, so loading
// it twice takes two slots.
uint32_t CGenTLLibrary::LoadCti(const char* pCtiPath, uint32_t* pCtiIndex) {
    if (pCtiPath == nullptr || pCtiIndex == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_lock);

    uint32_t nIndex = 0;
    // Takes the lowest free slot: with 0 and 2 in use the new producer gets 1. An index is
    // therefore reused after an unload. Relaxed loads are enough because slots change only under
    // the lock.
    while (nIndex < kGenTLMaxCti && m_pSlots[nIndex].load(std::memory_order_relaxed) != nullptr)
        ++nIndex;
    if (nIndex == kGenTLMaxCti) {
        ZT_GENTL_LOG(ZT_LOG_ERROR, "LoadCti", "Exceeded the maxinum number of CTI");
        return ZT_E_NO_RESOURCE;
    }
    CGenTLCtiInfo* pInfo = new (std::nothrow) CGenTLCtiInfo();
    if (pInfo == nullptr) {
        ZT_GENTL_LOG(ZT_LOG_ERROR, "LoadCti", "Alloc CGenTLCtiInfo failed!");
        return ZT_E_NO_RESOURCE;
    }
    pInfo->m_strCtiPath = pCtiPath;
    uint32_t nRet = LoadCtiLibInter(pCtiPath, pInfo);
    if (nRet != ZT_OK) {
        // LoadCtiLibInter has already freed the library if an entry was missing, so only the
        // record is left.
        delete pInfo;
        return nRet;
    }
    // Published only once its entries are resolved; the lock keeps the slot ours meanwhile.
    m_pSlots[nIndex].store(pInfo, std::memory_order_release);

    // This wrapper finds the producer through its slot, so it can't be called before the store
    // above.
    nRet = GCInitLib(nIndex);
    if (nRet != ZT_OK) {
        ZT_GENTL_LOG(ZT_LOG_ERROR, "LoadCti",
                     "GCInitLib failed! Ret[0x%x], CtiIndex[%d], CtiPath[%s]", nRet,
                     static_cast<int>(nIndex), pCtiPath);
        // Initialisation failed, so the library is freed without GCCloseLib.
        FreeSlot(nIndex, false);
        return nRet;
    }
    nRet = TLOpen(nIndex);
    if (nRet != ZT_OK) {
        ZT_GENTL_LOG(ZT_LOG_ERROR, "LoadCti", "TLOpen failed! Ret[0x%x], CtiIndex[%d], CtiPath[%s]",
                     nRet, static_cast<int>(nIndex), pCtiPath);
        // Initialisation did succeed and must be undone, while the slot is still filled for the
        // wrapper to find. No TLClose, since nothing was opened. Its result is dropped so that the
        // caller gets the TLOpen error.
        GCCloseLib(nIndex);
        FreeSlot(nIndex, false);
        return nRet;
    }
    *pCtiIndex = nIndex;
    ZT_GENTL_LOG(ZT_LOG_DEBUG, "LoadCti", "Load CTI success. CtiIndex[%d], CtiPath[%s]",
                 static_cast<int>(nIndex), pCtiPath);
    return ZT_OK;
}

uint32_t CGenTLLibrary::UnloadCti(uint32_t nCtiIndex) {
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_lock);
    if (m_pSlots[nCtiIndex].load(std::memory_order_relaxed) == nullptr)
        return ZT_E_BAD_STATE;
    FreeSlot(nCtiIndex, true);
    return ZT_OK;
}

// Finds the lowest slot holding the given producer and leaves *pCtiIndex untouched when there is
// none.
uint32_t CGenTLLibrary::GetCtiIndexByCtiPath(const char* pCtiPath, uint32_t* pCtiIndex) {
    if (pCtiPath == nullptr || pCtiIndex == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_lock);

    const std::string strPath = pCtiPath;
    std::string strName;
    GetFileNameFromPath(strName, strPath);
    // A producer that IsInternalProducer accepts is matched by file name alone, so /a/x.cti finds
    // a loaded /b/x.cti. For others the whole path must be equal as text, and ./x.cti does not
    // match x.cti.
    const bool bByName = IsInternalProducer(strName.c_str());
    for (uint32_t i = 0; i < kGenTLMaxCti; ++i) {
        CGenTLCtiInfo* pInfo = m_pSlots[i].load(std::memory_order_relaxed);
        if (pInfo == nullptr)
            continue;
        bool bMatch = false;
        if (bByName) {
            std::string strSlotName;
            GetFileNameFromPath(strSlotName, pInfo->m_strCtiPath);
            bMatch = strSlotName == strName;
        } else {
            bMatch = pInfo->m_strCtiPath == strPath;
        }
        if (bMatch) {
            *pCtiIndex = i;
            return ZT_OK;
        }
    }
    // Not loaded gives the same status as a null argument.
    return ZT_E_INVALID_PARAM;
}

// Does nothing and reports success unless bRelease is set.
uint32_t CGenTLLibrary::UnloadAllCti(bool bRelease) {
    if (!bRelease)
        return ZT_OK;
    ScopedLock guard(&m_lock);
    // The GenTL manager has closed the producers it loaded; what remains is only freed.
    for (uint32_t i = 0; i < kGenTLMaxCti; ++i)
        FreeSlot(i, false);
    return ZT_OK;
}

}  // namespace nsTessaro
