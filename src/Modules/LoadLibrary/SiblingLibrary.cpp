#include "Modules/LoadLibrary/SiblingLibrary.h"

#include <mutex>
#include <vector>

#include "Modules/LoadLibrary/SdkLogPath.h"
#include "Modules/LoadLibrary/SiblingPath.h"

namespace nsTessaro {

namespace {

// The libraries that take a log path. Filled as the loader files build their libraries;
// never destroyed, like them.
struct LogPathTakers {
    std::mutex lock;
    std::vector<CSiblingLibrary*> libraries;  // under lock
};

LogPathTakers& Takers() {
    static LogPathTakers* s_pTakers = new LogPathTakers();
    return *s_pTakers;
}

}  // namespace

CSiblingLibrary::CSiblingLibrary(const SiblingBinding& stBinding)
    : m_stBinding(stBinding),
      m_pLock(stBinding.pSharedLock != nullptr ? stBinding.pSharedLock() : new CZTMutex()) {
    if (m_stBinding.pSetLogPath != nullptr) {
        std::lock_guard<std::mutex> guard(Takers().lock);
        Takers().libraries.push_back(this);
    }
}

void CSiblingLibrary::HandSDKLogPath() {
    const std::string strLogPath = GetSDKLogPathForLoaders();
    if (m_stBinding.pSetLogPath != nullptr && !strLogPath.empty())
        m_stBinding.pSetLogPath(strLogPath.c_str());
}

void CSiblingLibrary::HandSDKLogPathToLoaded() {
    std::vector<CSiblingLibrary*> libraries;
    {
        std::lock_guard<std::mutex> guard(Takers().lock);
        libraries = Takers().libraries;
    }
    // Each under its own lock, so a load running meanwhile hands the path itself or is seen
    // loaded here.
    for (CSiblingLibrary* pLibrary : libraries) {
        ScopedLock guard(pLibrary->m_pLock);
        if (pLibrary->m_hModule != nullptr)
            pLibrary->HandSDKLogPath();
    }
}

CSiblingLoad::CSiblingLoad(CSiblingLibrary& library)
    : m_guard(library.m_pLock), m_library(library) {
    const SiblingBinding& stBinding = library.m_stBinding;
    const bool bOnce = stBinding.eResolve == SiblingResolve::kOnce;
    if (library.m_hModule != nullptr) {
        if (!bOnce)
            stBinding.stEntries.pResolveStillNull(library.m_hModule);
        return;
    }
    m_strPath = SiblingLibraryPath(stBinding.pFileName);
    ZT_HANDLE hModule = LoadSiblingLibrary(m_strPath);
    if (hModule == nullptr) {
        m_bFailed = true;
        return;
    }
    (bOnce ? stBinding.stEntries.pResolveAll : stBinding.stEntries.pResolveStillNull)(hModule);
    library.m_hModule = hModule;
    m_bLoadedNow = true;
}

const char* CSiblingLoad::Path() const {
    return m_strPath.empty() ? m_library.m_stBinding.pFileName : m_strPath.c_str();
}

CSiblingUnload::CSiblingUnload(CSiblingLibrary& library) : m_guard(library.m_pLock) {
    if (library.m_hModule == nullptr)
        return;
    // Pointers go first, so no wrapper reaches code that is being unmapped.
    library.m_stBinding.stEntries.pClearAll();
    ZT_FreeLibrary(library.m_hModule);
    library.m_hModule = nullptr;
    m_bUnloadedNow = true;
}

}  // namespace nsTessaro
