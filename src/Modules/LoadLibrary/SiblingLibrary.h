// CSiblingLibrary: what every sibling-library loader shares - the library's file, module handle
// and lock, and the walks over its entry table. CSiblingLoad is one run of a loader,
// CSiblingUnload one run of an unloader; the loader files keep only their log lines.
//
// Ownership: one CSiblingLibrary per loader binding for the whole process (SiblingLibraryOf;
// never destroyed: an unload at process exit may still need it), its own lock likewise.
// Locks: the library's lock (its own, or one shared by several libraries) guards the module
// handle and is held for the whole life of a CSiblingLoad or CSiblingUnload, log lines and the
// log-path entry included. Lock order: library lock -> the loaders' log-path lock (a leaf).
#pragma once

#include <cstdint>
#include <string>

#include "Modules/LoadLibrary/SiblingEntryTable.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

enum class SiblingResolve {
    kOnce,       // the first load resolves every entry; later loads return at once
    kStillNull,  // every load resolves the entries still null, loading the file when needed
};

// The walks over one entry table; ZT_SIB_ENTRIES(TABLE) generates them from the table.
struct SiblingEntries {
    void (*pResolveAll)(ZT_HANDLE hModule);
    void (*pResolveStillNull)(ZT_HANDLE hModule);
    void (*pClearAll)();
};

#define ZT_SIB_ENTRIES(TABLE)                                                                 \
    ::nsTessaro::SiblingEntries {                                                             \
        [](ZT_HANDLE hModule) {                                                               \
            TABLE(ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE, ZT_SIB_RESOLVE)             \
        },                                                                                    \
            [](ZT_HANDLE hModule) {                                                           \
                TABLE(ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, ZT_SIB_RESOLVE_IF_NULL, \
                      ZT_SIB_RESOLVE_IF_NULL)                                                 \
            },                                                                                \
            [] { TABLE(ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR, ZT_SIB_CLEAR) }              \
    }

// What a loader file says about its library; a constant of that file.
struct SiblingBinding {
    const char* pFileName;  // "libX.so", loaded from this library's own directory
    SiblingResolve eResolve;
    SiblingEntries stEntries;
    // The library's log-path wrapper: it gets the SDK log path after each load and whenever
    // the path changes while the library is loaded. Null: the library takes no log path.
    uint32_t (*pSetLogPath)(const char* pLogPath) = nullptr;
    // The lock shared with other libraries (never destroyed); null gives the library its own.
    CZTMutex* (*pSharedLock)() = nullptr;
};

class CSiblingLibrary {
  public:
    explicit CSiblingLibrary(const SiblingBinding& stBinding);
    CSiblingLibrary(const CSiblingLibrary&) = delete;
    CSiblingLibrary& operator=(const CSiblingLibrary&) = delete;

    // Hands the current SDK log path to every loaded library that takes one.
    static void HandSDKLogPathToLoaded();

  private:
    friend class CSiblingLoad;
    friend class CSiblingUnload;

    // Under m_pLock: the path is handed when it is not empty.
    void HandSDKLogPath();

    const SiblingBinding m_stBinding;
    CZTMutex* const m_pLock;
    ZT_HANDLE m_hModule = nullptr;  // under *m_pLock
};

// The library of a binding, built at the first call and never destroyed. Each loader file
// calls it once at this library's load, so that it exists before any loader runs.
template <const SiblingBinding& kBinding>
CSiblingLibrary& SiblingLibraryOf() {
    static CSiblingLibrary* s_pLibrary = new CSiblingLibrary(kBinding);
    return *s_pLibrary;
}

class CSiblingLoad {
  public:
    explicit CSiblingLoad(CSiblingLibrary& library);
    CSiblingLoad(const CSiblingLoad&) = delete;
    CSiblingLoad& operator=(const CSiblingLoad&) = delete;

    // The file could not be loaded: nothing changed, the next loader call tries again.
    bool Failed() const { return m_bFailed; }
    // This run loaded the file.
    bool LoadedNow() const { return m_bLoadedNow; }
    // The full path tried, or the bare file name when the directory is unknown (for log lines).
    const char* Path() const;
    // Hands the SDK log path to the library when it is not empty.
    void HandSDKLogPath() { m_library.HandSDKLogPath(); }

  private:
    ScopedLock m_guard;
    CSiblingLibrary& m_library;
    std::string m_strPath;
    bool m_bFailed = false;
    bool m_bLoadedNow = false;
};

class CSiblingUnload {
  public:
    explicit CSiblingUnload(CSiblingLibrary& library);
    CSiblingUnload(const CSiblingUnload&) = delete;
    CSiblingUnload& operator=(const CSiblingUnload&) = delete;

    // This run freed the library; false when it was not loaded.
    bool UnloadedNow() const { return m_bUnloadedNow; }

  private:
    ScopedLock m_guard;
    bool m_bUnloadedNow = false;
};

}  // namespace nsTessaro
