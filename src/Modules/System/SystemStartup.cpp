// Start-up and shut-down of the SDK: the one path every global export takes before its work,
// and the one path that closes everything again.
#include <cstdlib>
#include <mutex>

#include "Modules/Base/CommonParameters.h"
#include "Modules/Base/HandleFactory.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GUILoadLibrary.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/ISPLoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Modules/Event/PostedThreads.h"
#include "Modules/System/SystemManager.h"

namespace nsTessaro {

namespace {

void AutoFinalize() {
    GetSdkContext()->DeInit(false);
}

}  // namespace

void RegisterAutoFinalize() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { std::atexit(&AutoFinalize); });
}

uint32_t CSystemManager::Init() {
    ScopedLock guard(&m_lock);
    if (m_bInitialized.load()) {
        return ZT_OK;
    }
    StartLog();
    CCommonParameters::GetInstance().LoadConfigFile();  // also crash dumps and timer resolution
    // Made now, before the exit hook, so that the hook runs while they still stand.
    GetDeviceHandleFactory();
    GetStreamHandleFactory();
    CGenTLLibrary::GetInstance();
    GetGenTLManager();
    GetDeviceEnumManager()->Init();
    RegisterAutoFinalize();
    // A missing auxiliary library surfaces when its calls are used.
    LoadMPAllFunctions();
    LoadLXAllFunctions();
    LoadSDKVersionAllFunctions();
    m_bInitialized.store(true);
    return ZT_OK;
}

uint32_t CSystemManager::DeInit(bool bFromUser) {
    // From inside a callback the handles' teardown would wait for, or pull away, the call
    // that delivers it.
    if (bFromUser && (GetDeviceHandleFactory()->CalledFromInsideAHandle() ||
                      GetStreamHandleFactory()->CalledFromInsideAHandle())) {
        ZT_LOG(ZT_LOG_ERROR, "", "Finalize from inside a call on a handle, Ret[0x%x]",
               ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    ScopedLock guard(&m_lock);
    if (!m_bInitialized.load()) {
        return ZT_OK;
    }
    if (bFromUser) {
        GetDeviceHandleFactory()->DestroyAllHandles();
        GetStreamHandleFactory()->ReleaseAllHandles();
        // Exception deliveries and transport handles closed late still run on their own threads.
        CPostedThreads::DrainAll();
        GetDeviceEnumManager()->DeInit();
        GetGenTLManager()->DeInit(true);
        CGenTLLibrary::GetInstance()->UnloadAllCti(true);
        CMulProcessDebugManager::GetInstance()->DeInitDebugSDK();
        UnloadCamLAllFunctions();
        UnloadGigEAllFunctions();
        UnloadU3VAllFunctions();
        UnloadGUIAllFunctions();
        UnloadISPAllFunctions();
        UnloadMPAllFunctions();
        UnloadLXAllFunctions();
    }
    // At process exit too: the writer thread must be gone before the process tears down
    // what it writes with. Devices, producers and libraries stay as they are then.
    StopLog();
    m_bInitialized.store(false);
    return ZT_OK;
}

}  // namespace nsTessaro
