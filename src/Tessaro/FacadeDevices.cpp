// The two facade devices: each method forwards to its export with the held handle.
#include "Tessaro/FacadeBlock.h"
#include "Tessaro/TessaroFacade.h"

namespace Tessaro {

using facade::Forward;

// The methods both devices have, with the same behaviour.
#define ZT_FACADE_SHARED_METHODS(Class)                                                            \
    Class::Class(const ZT_TS_DEVICE_INFO& stDevInfo) : m_pBlock(facade::CreateBlock(stDevInfo)) {} \
    Class::~Class() {                                                                              \
        facade::DestroyBlock(m_pBlock);                                                            \
    }                                                                                              \
    int Class::OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) {                         \
        return facade::Open(m_pBlock, nAccessMode, nSwitchoverKey);                                \
    }                                                                                              \
    int Class::CloseDevice() {                                                                     \
        return facade::Close(m_pBlock);                                                            \
    }                                                                                              \
    bool Class::IsOpen() {                                                                         \
        return facade::IsOpen(m_pBlock);                                                           \
    }                                                                                              \
    int Class::StartGrabbing() {                                                                   \
        return Forward(m_pBlock, ZT_TS_StartGrabbing);                                             \
    }                                                                                              \
    int Class::StopGrabbing() {                                                                    \
        return Forward(m_pBlock, ZT_TS_StopGrabbing);                                              \
    }                                                                                              \
    int Class::GetGenICamXML(uint8_t* pData, uint32_t nDataSize, uint32_t* pnDataLen) {            \
        return Forward(m_pBlock, [&](void* h) {                                                    \
            return ZT_XML_GetGenICamXML(h, pData, nDataSize, pnDataLen);                           \
        });                                                                                        \
    }                                                                                              \
    int Class::GetOneFrame(uint8_t* pData, uint32_t nDataSize,                                     \
                           ZT_TS_FRAME_INFO_OBSOLETE* pstFrameInfo) {                              \
        return Forward(m_pBlock, [&](void* h) {                                                    \
            return ZT_TS_GetOneFrame(h, pData, nDataSize, pstFrameInfo);                           \
        });                                                                                        \
    }                                                                                              \
    void* Class::GetTlProxy() {                                                                    \
        return facade::TlProxy(m_pBlock);                                                          \
    }                                                                                              \
    int Class::Display(void* hWnd) {                                                               \
        return Forward(m_pBlock, [&](void* h) { return ZT_TS_Display(h, hWnd); });                 \
    }                                                                                              \
    int Class::GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pstInfo) {                                \
        if (pstInfo == nullptr) {                                                                  \
            return static_cast<int>(ZT_E_INVALID_PARAM);                                           \
        }                                                                                          \
        return Forward(m_pBlock, [&](void* h) { return ZT_TS_GetAllMatchInfo(h, pstInfo); });      \
    }                                                                                              \
    int Class::RegisterExceptionCallBack(ZtExceptionCallBack cbException, void* pUser) {           \
        return Forward(m_pBlock, [&](void* h) {                                                    \
            return ZT_TS_RegisterExceptionCallBack(h, cbException, pUser);                         \
        });                                                                                        \
    }                                                                                              \
    int Class::Reserved1(void*) {                                                                  \
        return static_cast<int>(ZT_E_NOT_SUPPORTED);                                               \
    }                                                                                              \
    int Class::SetAcquisitionMode(uint32_t nMode) {                                                \
        return Forward(m_pBlock, [&](void* h) { return ZT_TS_SetAcquisitionMode(h, nMode); });     \
    }                                                                                              \
    int Class::LocalUpgrade(const char* pFilePathName) {                                           \
        return Forward(m_pBlock, [&](void* h) { return ZT_TS_LocalUpgrade(h, pFilePathName); });   \
    }                                                                                              \
    int Class::GetUpgradeProcess(uint32_t* pnProcess) {                                            \
        return Forward(m_pBlock, [&](void* h) { return ZT_TS_GetUpgradeProcess(h, pnProcess); });  \
    }                                                                                              \
    int Class::ReadMemory(void* pBuffer, int64_t nAddress, int64_t nLength) {                      \
        return Forward(m_pBlock,                                                                   \
                       [&](void* h) { return ZT_TS_ReadMemory(h, pBuffer, nAddress, nLength); });  \
    }                                                                                              \
    int Class::WriteMemory(const void* pBuffer, int64_t nAddress, int64_t nLength) {               \
        return Forward(m_pBlock,                                                                   \
                       [&](void* h) { return ZT_TS_WriteMemory(h, pBuffer, nAddress, nLength); }); \
    }                                                                                              \
    int Class::SetImageNodeNum(uint32_t nNum) {                                                    \
        return Forward(m_pBlock, [&](void* h) { return ZT_TS_SetImageNodeNum(h, nNum); });         \
    }                                                                                              \
    int Class::RegisterImageCallBack(ImageCallBack cbOutput, void* pUser) {                        \
        return Forward(m_pBlock,                                                                   \
                       [&](void* h) { return ZT_TS_RegisterImageCallBack(h, cbOutput, pUser); });  \
    }

// clang-format off
ZT_FACADE_SHARED_METHODS(CZtGigEDevice)
ZT_FACADE_SHARED_METHODS(CZtUsb3VDevice)
// clang-format on
#undef ZT_FACADE_SHARED_METHODS

// ---- GigE Vision only ----

int CZtGigEDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO* pstDevInfo) {
    // The record pointer is not checked here but left to the export. Forward turns the unsigned
    // status into an int, so a code of 0x80000001 would reach the caller as -2147483647; cast it
    // back to uint32_t before comparing it with the ZT_E constants.
    return Forward(m_pBlock, [&](void* h) { return ZT_TS_GetDeviceInfo(h, pstDevInfo); });
}

int CZtGigEDevice::GetNetTransInfo(ZT_TS_NET_TRANSFER_INFO* pstInfo) {
    // Tested ahead of Forward, so a null record answers ZT_E_INVALID_PARAM even if the block is
    // missing as well. GetAllMatchInfo in the shared methods keeps the same order.
    if (pstInfo == nullptr) {
        return static_cast<int>(ZT_E_INVALID_PARAM);
    }
    return Forward(m_pBlock, [&](void* h) { return ZT_GIGE_GetNetTransInfo(h, pstInfo); });
}

int CZtGigEDevice::ForceIp(uint32_t nIP) {
    // A block can exist with a null handle when the handle's creation failed. That case is caught
    // here and answered with ZT_E_BAD_STATE, the same code as for a missing block, where the other
    // forwarded calls let the export answer for the null handle.
    return Forward(
        m_pBlock, [&](void* h) { return h == nullptr ? ZT_E_BAD_STATE : ZT_GIGE_ForceIp(h, nIP); });
}

int CZtGigEDevice::SetIpConfig(uint32_t nType) {
    // The type is passed on unexamined, so an unknown value is for the export to refuse. A null
    // handle is left to the export too, unlike in ForceIp above.
    return Forward(m_pBlock, [&](void* h) { return ZT_GIGE_SetIpConfig(h, nType); });
}

int CZtGigEDevice::GetOptimalPacketSize() {
    // The result is a packet size, not a plain status. It is cast to unsigned to suit the other
    // lambdas and back to int in Forward, which keeps the bits: 1500 comes out as 1500, and -1
    // passes through 4294967295 and is -1 again. Without a block the caller gets ZT_E_BAD_STATE in
    // the place of a size, so check for an error before using the number.
    return Forward(m_pBlock,
                   [&](void* h) { return static_cast<uint32_t>(ZT_TS_GetOptimalPacketSize(h)); });
}

int CZtGigEDevice::SetNetTransMode(uint32_t nType) {
    // As with SetIpConfig, the mode number is not interpreted here, and the export's status is
    // returned as it is.
    return Forward(m_pBlock, [&](void* h) { return ZT_GIGE_SetNetTransMode(h, nType); });
}

int CZtGigEDevice::IsDriverWorking() {
    // Forward is bypassed because the answer is a yes or no. Its error code for a missing block
    // would be non-zero and read as a working driver, so 0 is returned instead. The export's
    // unsigned result is otherwise just converted to int.
    return m_pBlock == nullptr ? 0 : static_cast<int>(ZT_TS_IsDriverWorking(m_pBlock->hHandle));
}

int CZtGigEDevice::SetThrowAbnormalImage(uint32_t bThrow) {
    // This bypasses Forward as IsDriverWorking does: without a block the result is 0, not
    // ZT_E_BAD_STATE, and the export is not called.
    return m_pBlock == nullptr
               ? 0
               : static_cast<int>(ZT_TS_SetThrowAbnormalImage(m_pBlock->hHandle, bThrow));
}

int CZtGigEDevice::SetGvcpTimeout(uint32_t nMillisec) {
    // The time-out is stored by the export's side, not in the block, so it belongs to the handle
    // and ends with it.
    return Forward(m_pBlock, [&](void* h) { return ZT_GIGE_SetGvcpTimeout(h, nMillisec); });
}

int CZtGigEDevice::RegisterEventCallBackEx(const char* pEventName, ZtEventCallBack cbEvent,
                                           void* pUser) {
    // The lambda may capture the parameters by reference because Forward runs it before returning.
    // The pUser pointer is passed on as it is, so what it points to must stay alive for as long as
    // the callback can still be called.
    return Forward(m_pBlock, [&](void* h) {
        return ZT_TS_RegisterEventCallBackEx(h, pEventName, cbEvent, pUser);
    });
}

int CZtGigEDevice::Reserved2(void*) {
    // Answers without looking at the block, so the result is the same for an opened, closed or
    // failed device. Reserved1 in the shared methods behaves alike.
    return static_cast<int>(ZT_E_NOT_SUPPORTED);
}

int CZtGigEDevice::RegisterAllEventCallBack(ZtEventCallBack cbEvent, void* pUser) {
    // Takes the same callback type as RegisterEventCallBackEx but no event name, so one function
    // can serve both registrations and has to tell the events apart from what it is given.
    return Forward(m_pBlock,
                   [&](void* h) { return ZT_TS_RegisterAllEventCallBack(h, cbEvent, pUser); });
}

int CZtGigEDevice::RegisterImageCallBackEx(ImageCallBackEx cbOutput, void* pUser) {
    // The held handle is a device handle, so the registration lands on stream channel 0. Other
    // channels are reached through stream handles and the exports, not through this class.
    return Forward(m_pBlock,
                   [&](void* h) { return ZT_TS_RegisterImageCallBackEx(h, cbOutput, pUser); });
}

int CZtGigEDevice::RegisterImageCallBackForRGB(ImageCallBackForRGB cbOutput, void* pUser) {
    // Also lands on channel 0, since the export behind it resolves device handles alone. The
    // callback has its own type, so one written for RegisterImageCallBackEx does not fit unless
    // the signatures match.
    return Forward(m_pBlock,
                   [&](void* h) { return ZT_TS_RegisterImageCallBackForRGB(h, cbOutput, pUser); });
}

int CZtGigEDevice::RegisterImageCallBackForBGR(ImageCallBackForBGR cbOutput, void* pUser) {
    // The BGR twin of the method above, with a separate export and callback type. Choose the one
    // whose byte order the receiver expects, as nothing is swapped here.
    return Forward(m_pBlock,
                   [&](void* h) { return ZT_TS_RegisterImageCallBackForBGR(h, cbOutput, pUser); });
}

int CZtGigEDevice::GetOneFrameEx(uint8_t* pData, uint32_t nDataSize,
                                 ZT_TS_FRAME_INFO* pstFrameInfo) {
    // Fills a ZT_TS_FRAME_INFO, where the shared GetOneFrame fills the obsolete record; the two
    // are not interchangeable. There is no wait parameter, so a caller that needs to set one uses
    // GetOneFrameTimeout.
    return Forward(m_pBlock,
                   [&](void* h) { return ZT_TS_GetOneFrameEx(h, pData, nDataSize, pstFrameInfo); });
}

int CZtGigEDevice::GetImageForRGB(uint8_t* pData, uint32_t nDataSize,
                                  ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec) {
    // Forward takes no lock of the block, so a long nMsec here does not block IsOpen or another
    // forwarded call on the facade's side. The object itself must not be destroyed during the
    // wait, because the destructor deletes the block and destroys the handle in use.
    return Forward(m_pBlock, [&](void* h) {
        return ZT_TS_GetImageForRGB(h, pData, nDataSize, pstFrameInfo, nMsec);
    });
}

int CZtGigEDevice::GetImageForBGR(uint8_t* pData, uint32_t nDataSize,
                                  ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec) {
    // Has the same arguments and waiting rule as GetImageForRGB and differs in the export called.
    // The buffer stays the caller's, and nDataSize must state its real capacity, since the facade
    // does not check it.
    return Forward(m_pBlock, [&](void* h) {
        return ZT_TS_GetImageForBGR(h, pData, nDataSize, pstFrameInfo, nMsec);
    });
}

int CZtGigEDevice::GetOneFrameTimeout(uint8_t* pData, uint32_t nDataSize,
                                      ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec) {
    // The frame goes into the caller's own buffer, so there is nothing to hand back afterwards.
    // The null checks on buffer and record are left to the export.
    return Forward(m_pBlock, [&](void* h) {
        return ZT_TS_GetOneFrameTimeout(h, pData, nDataSize, pstFrameInfo, nMsec);
    });
}

// ---- USB3 Vision only ----

int CZtUsb3VDevice::GetDeviceInfo(ZT_TS_DEVICE_INFO*) {
    // The record is not written, so the caller's contents stay as they were and must not be read
    // as device data. The answer is the same with or without a block. Code that handles both
    // facade devices has to expect this status here, while CZtGigEDevice forwards the same call to
    // ZT_TS_GetDeviceInfo.
    return static_cast<int>(ZT_E_NOT_SUPPORTED);
}

}  // namespace Tessaro
