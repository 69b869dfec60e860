// The exports over caller-named GenTL producers and the ID transport's enumeration.
#include "Tessaro/ZtGenTLApi.h"

#include <cstring>
#include <string>

#include "Modules/Device/GenTLDevice.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/Interface/GenTLInterface.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ExportCreate.h"
#include "Tessaro/ExportFrame.h"

using namespace nsTessaro;

// Enumerates, opens, queries and closes GenTL interfaces whose producer library the caller names
// by path. Calls without a handle go through GlobalExport, which checks arguments before it starts
// the SDK; calls on an open interface or device enter the handle with WithHandle. An interface
// record can be used to enumerate devices directly or to open an interface handle, and that handle
// can later supply the record again. A handle opened here is ended by ZT_TS_CloseInterfaceByGenTL,
// which closes the interface before destroying the handle.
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
    // Filled while the handle is entered and used after its release, so the enumeration works on
    // this local copy and not on the interface object.
    ZT_GENTL_IF_INFO stInfo = {};
    // The interface is released before the enumeration, which may take long.
    const uint32_t nCopy = WithHandle<CGenTLInterface>(
        hInterface, RequiredPointers{pstDevList}, [&](CGenTLInterface* pInterface) {
            // Whatever the reason for the failed copy, the caller sees ZT_E_HANDLE.
            return pInterface->GetGenTLInterfaceInfo(&stInfo) == ZT_OK ? ZT_OK : ZT_E_HANDLE;
        });
    if (nCopy != ZT_OK)
        return nCopy;
    return GetDeviceEnumManager()->EnumDevicesByGenTL(&stInfo, pstDevList);
}

ZT_API uint32_t ZT_TS_UnloadGenTLLibrary(const char* pCtiPath) {
    return GlobalExport(pCtiPath == nullptr ? ZT_E_INVALID_PARAM : ZT_OK, [&] {
        // The temporary string lives until the call returns. Building it can throw for lack of
        // memory, which GlobalExport turns into ZT_E_NO_RESOURCE; the null check must come first,
        // since a std::string can't be built from null.
        return GetGenTLManager()->UnloadGenTLLibrary(std::string(pCtiPath).c_str());
    });
}

ZT_API uint32_t ZT_TS_OpenInterfaceByGenTL(void** phInterface, const ZT_GENTL_IF_INFO* pstIFInfo,
                                           void* pReserved) {
    // A missing place for the handle answers ZT_E_HANDLE, while the other missing arguments answer
    // ZT_E_INVALID_PARAM; this test comes first and wins when both apply.
    if (phInterface == nullptr)
        return ZT_E_HANDLE;
    if (pstIFInfo == nullptr || pReserved == nullptr)
        return ZT_E_INVALID_PARAM;
    return CreateBoundHandle<CGenTLInterface>(phInterface, [&](CGenTLInterface* pInterface) {
        // Initialisation has to succeed before the open. If only the open fails, DeInit undoes the
        // first step, and the status returned is still that of the open.
        uint32_t nRet = pInterface->InitByGenTL(pstIFInfo);
        if (nRet == ZT_OK) {
            nRet = pInterface->OpenInterface(nullptr);
            if (nRet != ZT_OK)
                pInterface->DeInit();
        }
        return nRet;
    });
}

ZT_API uint32_t ZT_TS_CloseInterfaceByGenTL(void* hInterface) {
    const uint32_t nLookup =
        WithHandle<CGenTLInterface>(hInterface, [](CGenTLInterface* pInterface) {
            pInterface->CloseInterface();  // a closed interface is destroyed all the same
            pInterface->DeInit();
            return ZT_OK;
        });
    if (nLookup != ZT_OK)
        return nLookup;
    // Destroying comes after WithHandle has returned, because until then this call itself still
    // holds the handle entered.
    return GetDeviceHandleFactory()->DestroyHandle(hInterface);
}

ZT_API uint32_t ZT_TS_GetInterfaceExtralInfo(const ZT_GENTL_IF_INFO* pstIFInfo, uint32_t nInfoType,
                                             uint8_t* pBuffer, uint32_t* pnSize) {
    return GlobalExport(
        pstIFInfo == nullptr || pBuffer == nullptr || pnSize == nullptr ? ZT_E_INVALID_PARAM
                                                                        : ZT_OK,
        [&] {
            // A null buffer was refused above, so this call can't be used to ask for a size alone.
            return GetGenTLManager()->GetInterfaceExtralInfo(pstIFInfo, nInfoType, pBuffer, pnSize);
        });
}

ZT_API uint32_t ZT_TS_GetInterfaceID(void* hDevice, char* pBuffer, uint32_t* pnLength) {
    return WithHandle<CGenTLDevice>(hDevice, RequiredPointers{pnLength},
                                    [&](CGenTLDevice* pDevice) -> uint32_t {
                                        const std::string strID = pDevice->GetInterfaceID();
                                        // Equality is refused too, because the terminator needs a
                                        // byte: an ID of 3 characters needs a length of at least
                                        // 4. With a length of 0 this branch is always taken, even
                                        // for an empty ID, so a null buffer is not reached.
                                        if (strID.size() >= *pnLength) {
                                            *pnLength = static_cast<uint32_t>(strID.size());
                                            return ZT_E_OVERFLOW;
                                        }
                                        // A length that allows the copy needs somewhere to copy to.
                                        if (pBuffer == nullptr)
                                            return ZT_E_INVALID_PARAM;
                                        // Copies the terminator as well; the test above guarantees
                                        // that size() + 1 bytes fit in the stated length.
                                        std::memcpy(pBuffer, strID.c_str(), strID.size() + 1);
                                        return ZT_OK;
                                    });
}

ZT_API uint32_t ZT_TS_EnumIDDevices(ZT_TS_DEVICE_INFO_LIST* pstDevList) {
    return GlobalExport(pstDevList == nullptr ? ZT_E_INVALID_PARAM : ZT_OK,
                        [&] { return GetDeviceEnumManager()->EnumIDDevices(pstDevList); });
}
