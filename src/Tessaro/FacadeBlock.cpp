// The block of a facade device: its handle's life and the opened flag.
#include "Tessaro/FacadeBlock.h"

#include <new>

namespace Tessaro {
namespace facade {

// Builds and tears down the block behind a facade device, and keeps its opened flag in step with
// the open and close exports. Creation makes the lock before the handle, so a failed allocation
// leaves no handle to undo. The flag is read and written under the block's lock, but the device
// calls run outside it.
FacadeDeviceBlock* CreateBlock(const ZT_TS_DEVICE_INFO& stDevInfo) {
    auto* pBlock = new (std::nothrow) FacadeDeviceBlock();
    if (pBlock == nullptr) {
        return nullptr;
    }
    pBlock->pLock = new (std::nothrow) GenApi::CLock();
    if (pBlock->pLock == nullptr) {
        delete pBlock;
        return nullptr;
    }
    ZT_TS_CreateHandle(&pBlock->hHandle, &stDevInfo);
    return pBlock;
}

void DestroyBlock(FacadeDeviceBlock* pBlock) {
    if (pBlock == nullptr) {
        return;
    }
    // The handle goes first, while the lock and the rest of the block still exist.
    if (pBlock->hHandle != nullptr) {
        ZT_TS_DestroyHandle(pBlock->hHandle);
    }
    delete pBlock->pLock;
    delete pBlock;
}

int Open(FacadeDeviceBlock* pBlock, uint32_t nAccessMode, uint16_t nSwitchoverKey) {
    return Forward(pBlock, [&](void* h) {
        const uint32_t nStatus = ZT_TS_OpenDevice(h, nAccessMode, nSwitchoverKey);
        if (nStatus == ZT_OK) {
            // The lock is taken after the export has returned, so a slow open does not hold up
            // IsOpen on another thread.
            GenApi::AutoLock guard(*pBlock->pLock);
            pBlock->bOpened = true;
        }
        return nStatus;
    });
}

int Close(FacadeDeviceBlock* pBlock) {
    return Forward(pBlock, [&](void* h) {
        const uint32_t nStatus = ZT_TS_CloseDevice(h);
        GenApi::AutoLock guard(*pBlock->pLock);
        // Cleared whatever the status, unlike Open, which sets it on success alone.
        pBlock->bOpened = false;
        return nStatus;
    });
}

bool IsOpen(FacadeDeviceBlock* pBlock) {
    if (pBlock == nullptr || pBlock->pLock == nullptr) {
        return false;
    }
    GenApi::AutoLock guard(*pBlock->pLock);
    return pBlock->bOpened;
}

void* TlProxy(FacadeDeviceBlock* pBlock) {
    if (pBlock == nullptr) {
        return nullptr;
    }
    void* pProxy = pBlock->pTlProxy.load();
    // Just a non-null proxy is cached, so a failed request is tried again on the next call. Two
    // threads may both ask, and the later store stays.
    if (pProxy == nullptr) {
        pProxy = ZT_TS_GetTlProxy(pBlock->hHandle);
        if (pProxy != nullptr) {
            pBlock->pTlProxy.store(pProxy);
        }
    }
    return pProxy;
}

}  // namespace facade
}  // namespace Tessaro
