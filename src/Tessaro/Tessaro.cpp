// The global exports: start-up, shut-down, version, discovery, the accessibility test and the
// creation and destruction of device handles.
#include "Tessaro/ZtGlobalApi.h"

#include "Modules/Base/Common.h"
#include "Modules/Base/HandleFactory.h"
#include "Modules/Device/CamLDevice.h"
#include "Modules/Device/DebugDevice.h"
#include "Modules/Device/DeviceAccess.h"
#include "Modules/Device/GenTLDevice.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Device/U3VDevice.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ExportCreate.h"
#include "Tessaro/ExportFrame.h"
#include "log/ZtLog.h"

using namespace nsTessaro;

namespace {

// The shared debug table lists the camera as open in another live process.
bool IsSharedByAnotherProcess(const ZT_TS_DEVICE_INFO* pInfo) {
    // The lookup in the shared table goes by the serial alone, although the record yields the
    // model too. A record that gives no names or an empty serial counts as not shared, because
    // nothing would then identify the camera.
    std::string strModel;
    std::string strSerial;
    return DeviceRecordNames(pInfo, &strModel, &strSerial) && !strSerial.empty() &&
           CMulProcessDebugManager::GetInstance()->IsHeldByOtherProcess(strSerial.c_str());
}

}  // namespace

// Hands back the result of the context's Init unchanged. ZT_TS_IsDeviceAccessible calls the same
// Init, so this need not be the first call that reaches it.
ZT_API uint32_t ZT_TS_Initialize(void) {
    return GetSdkContext()->Init();
}

ZT_API uint32_t ZT_TS_Finalize(void) {
    return GetSdkContext()->DeInit(true);
}

ZT_API uint32_t ZT_TS_GetSDKVersion(void) {
    // The version function is looked up on first use, and again on later calls for as long as the
    // pointer stays null.
    if (g_pGetSDKVersion.load() == nullptr) {
        LoadSDKVersionAllFunctions();
    }
    // Read again after the load and kept in a local, so the pointer that is tested is also the one
    // that is called.
    PFN_GetSDKVersion pGetVersion = g_pGetSDKVersion.load();
    if (pGetVersion == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "LoadSDKVersionAllFunctions API_ZT_GetSDKVersion fail");
        return ZT_SDK_VERSION_UNKNOWN;
    }
    return pGetVersion();
}

ZT_API uint32_t ZT_TS_EnumDevices(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST* pstDevList) {
    // The argument check goes to GlobalExport as a status beside the work itself. This form passes
    // on no manufacturer name and asks for no sorting.
    return GlobalExport(pstDevList == nullptr ? ZT_E_INVALID_PARAM : ZT_OK, [&] {
        return GetDeviceEnumManager()->EnumDevices(nTLayerType, pstDevList, nullptr, kNoSort);
    });
}

ZT_API uint32_t ZT_TS_EnumDevicesEx(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST* pstDevList,
                                    const char* pManufacturerName) {
    // The manufacturer name is required here: null gives ZT_E_INVALID_PARAM rather than a search
    // without a name.
    const bool bBad = pstDevList == nullptr || pManufacturerName == nullptr;
    return GlobalExport(bBad ? ZT_E_INVALID_PARAM : ZT_OK, [&] {
        return GetDeviceEnumManager()->EnumDevices(nTLayerType, pstDevList, pManufacturerName,
                                                   kNoSort);
    });
}

ZT_API uint32_t ZT_TS_EnumDevicesEx2(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST* pstDevList,
                                     const char* pManufacturerName, uint32_t nSortMode) {
    // Only the list is checked: a null manufacturer name is passed on to the manager, whereas
    // ZT_TS_EnumDevicesEx refuses it.
    return GlobalExport(pstDevList == nullptr ? ZT_E_INVALID_PARAM : ZT_OK, [&] {
        return GetDeviceEnumManager()->EnumDevicesEx2(nTLayerType, pstDevList, pManufacturerName,
                                                      nSortMode);
    });
}

ZT_API bool ZT_TS_IsDeviceAccessible(const ZT_TS_DEVICE_INFO* pstDevInfo, uint32_t nAccessMode) {
    // The bool has no room for an error code, so a null record, a failed Init and any probe result
    // other than Accessible all come back as false.
    if (pstDevInfo == nullptr || GetSdkContext()->Init() != ZT_OK) {
        return false;
    }
    return ProbeDeviceAccess(pstDevInfo, nAccessMode) == EDeviceAccess::Accessible;
}

// Picks the device class from the record's transport layer type, or the debug class for a camera
// in use elsewhere. It then loads the functions that class needs, where there are any to load, and
// has CreateBoundDevice fill the handle.
ZT_API uint32_t ZT_TS_CreateHandle(void** phHandle, const ZT_TS_DEVICE_INFO* pstDevInfo) {
    // Tested ahead of GlobalExport because it has its own code: a null handle pointer gives
    // ZT_E_HANDLE, a null record ZT_E_INVALID_PARAM.
    if (phHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    return GlobalExport(pstDevInfo == nullptr ? ZT_E_INVALID_PARAM : ZT_OK, [&]() -> uint32_t {
        uint32_t nType = GetDeviceTLayerType(pstDevInfo);
        // A debug device attaches to a camera that another process holds (as the shared table
        // or the camera tells); a camera that is merely silent or absent gets its own class
        // and fails at open instead.
        if (GetSdkContext()->GetDebugMode() != 0 &&
            (IsSharedByAnotherProcess(pstDevInfo) ||
             ProbeDeviceAccess(pstDevInfo, ZT_ACCESS_EXCLUSIVE) == EDeviceAccess::Held)) {
            // Only the class changes; the debug device is still created from the caller's record.
            // The conditions run left to right, so with debug mode off neither the table nor the
            // camera is asked, and a camera found in the table is not probed.
            nType = ZT_TLAYER_DEBUG;
        }
        uint32_t nLoad = ZT_OK;
        // For GigE, USB3 and CamL a failed load is returned as it is and no device is created.
        // Debug and GenTL devices have no load step here.
        switch (nType) {
            case ZT_TLAYER_GIGE:
                nLoad = LoadGigEAllFunctions();
                return nLoad != ZT_OK ? nLoad
                                      : CreateBoundDevice<CGigEDevice>(phHandle, pstDevInfo);
            case ZT_TLAYER_USB3:
                nLoad = LoadU3VAllFunctions();
                return nLoad != ZT_OK ? nLoad : CreateBoundDevice<CU3VDevice>(phHandle, pstDevInfo);
            case ZT_TLAYER_CAML:
                nLoad = LoadCamLAllFunctions();
                return nLoad != ZT_OK ? nLoad
                                      : CreateBoundDevice<CCamLDevice>(phHandle, pstDevInfo);
            case ZT_TLAYER_DEBUG:
                return CreateBoundDevice<CDebugDevice>(phHandle, pstDevInfo);
            default:
                // GenTL covers a set of type values tested by a function, so it cannot be a case
                // label. A type that matches nothing is refused and no device is created.
                if (IsGenTLTLayerType(nType)) {
                    return CreateBoundDevice<CGenTLDevice>(phHandle, pstDevInfo);
                }
                return ZT_E_INVALID_PARAM;
        }
    });
}

ZT_API uint32_t ZT_TS_CreateHandleByGenTL(void** phHandle, const ZT_GENTL_DEV_INFO* pstDevInfo) {
    return GlobalExport(phHandle == nullptr || pstDevInfo == nullptr ? ZT_E_INVALID_PARAM : ZT_OK,
                        [&] {
                            // This record has a different type from the one ZT_TS_CreateHandle
                            // takes, so the template is given both that type and the matching
                            // initialiser, InitByGenTL.
                            return CreateBoundDevice<CGenTLDevice, ZT_GENTL_DEV_INFO>(
                                phHandle, pstDevInfo, &CGenTLDevice::InitByGenTL);
                        });
}

ZT_API uint32_t ZT_TS_DestroyHandle(void* hHandle) {
    // Null is answered here with ZT_E_HANDLE; other values go to the handle factory, whose result
    // is returned.
    if (hHandle == nullptr) {
        return ZT_E_HANDLE;
    }
    return GetDeviceHandleFactory()->DestroyHandle(hHandle);
}

// One entry point under both names.
extern "C" ZT_API uint32_t ZT_TS_DestroyInterface(void* hHandle)
    __attribute__((alias("ZT_TS_DestroyHandle")));
