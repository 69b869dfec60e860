// The exports over interface handles of the library's own interface listing.
#include "Tessaro/ZtInterfaceApi.h"

#include <cstring>

#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/Interface/GenTLInterface.h"
#include "Tessaro/ExportCreate.h"
#include "Tessaro/ExportFrame.h"

using namespace nsTessaro;

// Lists GenTL interfaces, turns a listing record or an interface ID into a handle, and opens,
// closes and queries the interface behind it. Listing and ID lookup go to the device enumeration
// manager, while both creation exports end in CreateBoundDevice for a CGenTLInterface. The
// remaining exports find that object again from the handle through WithHandle, so creation has to
// come before them.
ZT_API uint32_t ZT_TS_EnumInterfaces(uint32_t nInterfaceType, ZT_INTERFACE_INFO_LIST* pstIFList) {
    return GlobalExport(
        ZT_OK, [&] { return GetDeviceEnumManager()->EnumFGInterfaces(nInterfaceType, pstIFList); });
}

ZT_API uint32_t ZT_TS_CreateInterface(void** phInterface, const ZT_INTERFACE_INFO* pstIFInfo) {
    // The output pointer is tested first, so a call with both arguments null answers ZT_E_HANDLE,
    // not ZT_E_INVALID_PARAM.
    if (phInterface == nullptr)
        return ZT_E_HANDLE;
    if (pstIFInfo == nullptr)
        return ZT_E_INVALID_PARAM;
    return CreateBoundDevice<CGenTLInterface, ZT_INTERFACE_INFO>(phInterface, pstIFInfo);
}

ZT_API uint32_t ZT_TS_CreateInterfaceByID(void** phInterface, const char* pInterfaceID) {
    if (phInterface == nullptr)
        return ZT_E_HANDLE;
    // The check of the ID is handed to GlobalExport as a status instead of returning from here, so
    // it is settled within the common export frame.
    return GlobalExport(pInterfaceID == nullptr ? ZT_E_INVALID_PARAM : ZT_OK, [&]() -> uint32_t {
        ZT_INTERFACE_INFO stInfo;
        // Zeroed first, so a field the lookup does not fill reads as zero during creation and not
        // as leftover stack bytes.
        std::memset(&stInfo, 0, sizeof(stInfo));
        const uint32_t nRet = GetDeviceEnumManager()->GetInterfaceInfoByID(pInterfaceID, &stInfo);
        // A failed lookup keeps its own status, and creation is not attempted.
        if (nRet != ZT_OK)
            return nRet;
        return CreateBoundDevice<CGenTLInterface, ZT_INTERFACE_INFO>(phInterface, &stInfo);
    });
}

ZT_API uint32_t ZT_TS_OpenInterface(void* hInterface, const char* pConfig) {
    return WithHandle<CGenTLInterface>(hInterface, [&](CGenTLInterface* pInterface) {
        return pInterface->OpenInterface(pConfig);
    });
}

ZT_API uint32_t ZT_TS_CloseInterface(void* hInterface) {
    return WithHandle<CGenTLInterface>(
        hInterface, [](CGenTLInterface* pInterface) { return pInterface->CloseInterface(); });
}

ZT_API uint32_t ZT_TS_EnumDevicesByInterface(void* hInterface, ZT_TS_DEVICE_INFO_LIST* pstDevList) {
    return WithHandle<CGenTLInterface>(
        hInterface, RequiredPointers{pstDevList},
        [&](CGenTLInterface* pInterface) { return pInterface->EnumDevices(pstDevList); });
}
