// The facade factory: one instance from load to unload, a table of the devices it made.
#include <cstring>
#include <new>

#include "Tessaro/FacadeBlock.h"
#include "Tessaro/TessaroFacade.h"

namespace Tessaro {

namespace {
constexpr uint32_t kMaxDevices = 256;

// The handle of a device left to the unload: its block forgets it, so the device's
// destruction makes no call into a library that is being torn down.
void ForgetHandle(IZtDevice* pDevice) {
    FacadeDeviceBlock* pBlock = nullptr;
    if (auto* pGigE = dynamic_cast<CZtGigEDevice*>(pDevice)) {
        pBlock = FacadeAccess::Block(*pGigE);
    } else if (auto* pUsb3 = dynamic_cast<CZtUsb3VDevice*>(pDevice)) {
        pBlock = FacadeAccess::Block(*pUsb3);
    }
    if (pBlock != nullptr) {
        pBlock->hHandle = nullptr;
    }
}
}  // namespace

CTlFactory CTlFactory::m_sTLinstance;

CTlFactory::CTlFactory() : m_ppDevices(new (std::nothrow) FacadeDeviceHolder*[kMaxDevices]()) {}

// At unload (the process exits, or the library is closed) the transports, the node maps and
// the library's own statics may already be gone: closing a device then corrupts memory. The
// devices still in the table are freed without their handles, which the process end
// releases (ZT_TS_Finalize and DestroyDevice are the ways to close them).
CTlFactory::~CTlFactory() {
    GenApi::AutoLock guard(m_lock);
    if (m_ppDevices == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < kMaxDevices; ++i) {
        if (m_ppDevices[i] != nullptr) {
            ForgetHandle(m_ppDevices[i]->pDevice.get());
        }
        delete m_ppDevices[i];
        m_ppDevices[i] = nullptr;
    }
    delete[] m_ppDevices;
    m_ppDevices = nullptr;
}

CTlFactory& CTlFactory::GetInstance() {
    return m_sTLinstance;
}

int CTlFactory::EnumDevices(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST& stDevList) {
    return static_cast<int>(ZT_TS_EnumDevices(nTLayerType, &stDevList));
}

IZtDevice* CTlFactory::CreateDevice(const ZT_TS_DEVICE_INFO& stDevInfo) {
    GenApi::AutoLock guard(m_lock);
    if (m_ppDevices == nullptr) {
        return nullptr;
    }
    uint32_t nFree = 0;
    while (nFree < kMaxDevices && m_ppDevices[nFree] != nullptr) {
        ++nFree;
    }
    if (nFree == kMaxDevices) {
        return nullptr;
    }
    auto* pHolder = new (std::nothrow) FacadeDeviceHolder();
    if (pHolder == nullptr) {
        return nullptr;
    }
    if (stDevInfo.nTLayerType == ZT_TLAYER_GIGE) {
        pHolder->pDevice.reset(new (std::nothrow) CZtGigEDevice(stDevInfo));
    } else if (stDevInfo.nTLayerType == ZT_TLAYER_USB3) {
        pHolder->pDevice.reset(new (std::nothrow) CZtUsb3VDevice(stDevInfo));
    }
    // A record that builds nothing gives its entry back at once: DestroyDevice could never
    // reach an empty holder, and the table would shrink with every such attempt.
    if (pHolder->pDevice == nullptr) {
        delete pHolder;
        return nullptr;
    }
    m_ppDevices[nFree] = pHolder;
    return pHolder->pDevice.get();
}

int CTlFactory::DestroyDevice(IZtDevice* pDevice) {
    GenApi::AutoLock guard(m_lock);
    if (pDevice == nullptr || m_ppDevices == nullptr) {
        return static_cast<int>(ZT_E_INVALID_PARAM);
    }
    for (uint32_t i = 0; i < kMaxDevices; ++i) {
        if (m_ppDevices[i] != nullptr && m_ppDevices[i]->pDevice.get() == pDevice) {
            delete m_ppDevices[i];
            m_ppDevices[i] = nullptr;
            return static_cast<int>(ZT_OK);
        }
    }
    return static_cast<int>(ZT_E_INVALID_PARAM);
}

bool CTlFactory::IsDeviceAccessible(const ZT_TS_DEVICE_INFO& stDevInfo) {
    ZT_TS_DEVICE_INFO stCopy;
    std::memcpy(&stCopy, &stDevInfo, sizeof(stCopy));
    return ZT_TS_IsDeviceAccessible(&stCopy, ZT_ACCESS_EXCLUSIVE);
}

uint32_t CTlFactory::GetSDKVersion() {
    return ZT_TS_GetSDKVersion();
}

uint32_t CTlFactory::EnumerateTls() {
    return ZT_TS_EnumerateTls();
}

}  // namespace Tessaro
