// The exports over caller-named GenTL producers and the ID transport's enumeration.
#include "Tessaro/ZtGenTLApi.h"

#include <string>

#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/Interface/GenTLInterface.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ExportFrame.h"

using namespace nsTessaro;

ZT_API uint32_t ZT_TS_EnumInterfacesByGenTL(ZT_GENTL_IF_INFO_LIST* pstIFList,
                                            const char* pCtiPath) {
    return GlobalExport(
        pstIFList == nullptr || pCtiPath == nullptr ? ZT_E_INVALID_PARAM : ZT_OK,
        [&] { return GetDeviceEnumManager()->EnumInterfacesByGenTL(pstIFList, pCtiPath); });
}

ZT_API uint32_t ZT_TS_EnumDevicesByGenTL(const ZT_GENTL_IF_INFO* pstIFInfo,
                                         ZT_GENTL_DEV_INFO_LIST* pstDevList) {
    return GlobalExport(
        pstIFInfo == nullptr || pstDevList == nullptr ? ZT_E_INVALID_PARAM : ZT_OK,
        [&] { return GetDeviceEnumManager()->EnumDevicesByGenTL(pstIFInfo, pstDevList); });
}

ZT_API uint32_t ZT_TS_EnumDevicesByGenTLEx(void* hInterface, ZT_GENTL_DEV_INFO_LIST* pstDevList) {
    ZT_GENTL_IF_INFO stInfo = {};
    // The interface is released before the enumeration, which may take long.
    const uint32_t nCopy = WithHandle<CGenTLInterface>(
        hInterface, RequiredPointers{pstDevList}, [&](CGenTLInterface* pInterface) {
            return pInterface->GetGenTLInterfaceInfo(&stInfo) == ZT_OK ? ZT_OK : ZT_E_HANDLE;
        });
    if (nCopy != ZT_OK)
        return nCopy;
    return GetDeviceEnumManager()->EnumDevicesByGenTL(&stInfo, pstDevList);
}

ZT_API uint32_t ZT_TS_UnloadGenTLLibrary(const char* pCtiPath) {
    return GlobalExport(pCtiPath == nullptr ? ZT_E_INVALID_PARAM : ZT_OK, [&] {
        return GetGenTLManager()->UnloadGenTLLibrary(std::string(pCtiPath).c_str());
    });
}

ZT_API uint32_t ZT_TS_EnumIDDevices(ZT_TS_DEVICE_INFO_LIST* pstDevList) {
    return GlobalExport(pstDevList == nullptr ? ZT_E_INVALID_PARAM : ZT_OK,
                        [&] { return GetDeviceEnumManager()->EnumIDDevices(pstDevList); });
}
