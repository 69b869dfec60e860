// What a facade device holds, and the forwarding its methods share.
//
// Ownership: a facade device owns its block; the block owns the device handle (destroyed
// with it) and its lock. Locks: the block's lock guards the opened flag only; forwarded calls
// take none (the exports guard the handle themselves); the cached proxy is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <genapi/Lock.h>

#include "Tessaro/TessaroFacade.h"

namespace Tessaro {

struct FacadeDeviceBlock {
    void* hHandle = nullptr;
    std::atomic<void*> pTlProxy{nullptr};
    bool bOpened = false;
    GenApi::CLock* pLock = nullptr;
};

struct FacadeDeviceHolder {
    std::unique_ptr<IZtDevice> pDevice;
};

// The library's own way into a facade device's block.
struct FacadeAccess {
    template <class Device>
    static FacadeDeviceBlock* Block(Device& device) {
        return device.m_pBlock;
    }
};

namespace facade {

// A block with its lock and a handle for the record; null when an allocation failed. A
// failed handle creation leaves the handle null, so every call answers ZT_E_HANDLE.
FacadeDeviceBlock* CreateBlock(const ZT_TS_DEVICE_INFO& stDevInfo);
void DestroyBlock(FacadeDeviceBlock* pBlock);

// fn(handle) with the held handle; ZT_E_BAD_STATE without a block.
template <class Fn>
int Forward(FacadeDeviceBlock* pBlock, Fn fn) {
    if (pBlock == nullptr) {
        return static_cast<int>(ZT_E_BAD_STATE);
    }
    return static_cast<int>(fn(pBlock->hHandle));
}

int Open(FacadeDeviceBlock* pBlock, uint32_t nAccessMode, uint16_t nSwitchoverKey);
int Close(FacadeDeviceBlock* pBlock);
bool IsOpen(FacadeDeviceBlock* pBlock);
void* TlProxy(FacadeDeviceBlock* pBlock);

}  // namespace facade

}  // namespace Tessaro
