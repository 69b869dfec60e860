// Callback registration, stream settings and the stream channels of a device.
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ExportStreamTarget.h"
#include "Tessaro/ZtStreamApi.h"

using namespace nsTessaro;

// Registers frame and exception callbacks, adjusts how a channel queues and delivers images, and
// hands out the channels of a device. Most exports run on a CStreamGrab: with a device handle that
// is channel 0, and those built on OnChannel0OrStream also accept a stream handle from
// ZT_TS_GetStreamHandle. The channel count, the stream handles and multi-channel start and stop
// belong to the CStreamDevice and need a device handle. Registrations list no required pointers
// for the callback, so null reaches the grabbing object.
ZT_API uint32_t ZT_TS_RegisterImageCallBackEx(void* hHandle, ImageCallBackEx cbOutput,
                                              void* pUser) {
    return OnChannel0OrStream(
        hHandle, {}, [=](CStreamGrab* p) { return p->RegisterImageCallBackEx(cbOutput, pUser); });
}

ZT_API uint32_t ZT_TS_RegisterImageCallBackEx2(void* hHandle, ImageCallBackEx2 cbOutput,
                                               void* pUser, uint8_t bAutoFree) {
    return OnChannel0OrStream(hHandle, {}, [=](CStreamGrab* p) {
        // The byte is reduced to a bool, so any non-zero value turns bAutoFree on.
        return p->RegisterImageCallBackEx2(cbOutput, pUser, bAutoFree != 0);
    });
}

ZT_API uint32_t ZT_TS_RegisterImageCallBackExJava(void* hHandle, ImageCallBackExJava cbOutput,
                                                  void* pUser) {
    // OnChannel0 accepts device handles alone: a stream handle that works with
    // ZT_TS_RegisterImageCallBackEx is not resolved here. The plain, RGB and BGR registrations
    // below follow the same rule.
    return OnChannel0(hHandle, {}, [=](CStreamGrab* p) {
        return p->RegisterImageCallBackExJava(cbOutput, pUser);
    });
}

ZT_API uint32_t ZT_TS_RegisterImageCallBack(void* hHandle, ImageCallBack cbOutput, void* pUser) {
    return OnChannel0(hHandle, {},
                      [=](CStreamGrab* p) { return p->RegisterImageCallback(cbOutput, pUser); });
}

ZT_API uint32_t ZT_TS_RegisterImageCallBackForRGB(void* hHandle, ImageCallBackForRGB cbOutput,
                                                  void* pUser) {
    return OnChannel0(hHandle, {}, [=](CStreamGrab* p) {
        return p->RegisterImageCallBackForRGB(cbOutput, pUser);
    });
}

ZT_API uint32_t ZT_TS_RegisterImageCallBackForBGR(void* hHandle, ImageCallBackForBGR cbOutput,
                                                  void* pUser) {
    return OnChannel0(hHandle, {}, [=](CStreamGrab* p) {
        return p->RegisterImageCallBackForBGR(cbOutput, pUser);
    });
}

ZT_API uint32_t ZT_TS_RegisterStreamExceptionCallBack(void* hHandle,
                                                      StreamExceptionCallBack cbException,
                                                      void* pUser) {
    // With a device handle this covers channel 0; for the other channels, register once on each
    // stream handle.
    return OnChannel0OrStream(hHandle, {}, [=](CStreamGrab* p) {
        return p->RegisterStreamExceptionCallBack(cbException, pUser);
    });
}

ZT_API uint32_t ZT_TS_SetImageNodeNum(void* hHandle, uint32_t nNum) {
    return OnChannel0OrStream(hHandle, {},
                              [=](CStreamGrab* p) { return p->SetImageNodeNum(nNum); });
}

ZT_API uint32_t ZT_TS_SetGrabStrategy(void* hHandle, uint32_t enGrabStrategy) {
    return OnChannel0OrStream(hHandle, {},
                              [=](CStreamGrab* p) { return p->SetGrabStrategy(enGrabStrategy); });
}

ZT_API uint32_t ZT_TS_SetOutputQueueSize(void* hHandle, uint32_t nOutputQueueSize) {
    return OnChannel0OrStream(
        hHandle, {}, [=](CStreamGrab* p) { return p->SetOutputQueueSize(nOutputQueueSize); });
}

ZT_API uint32_t ZT_TS_GetPayloadSize(void* hHandle, uint64_t* pnPayloadSize,
                                     uint32_t* pnAlignment) {
    // Both outputs are required, so a caller interested in the size alone must still supply a
    // variable for the alignment.
    return OnChannel0OrStream(hHandle, {pnPayloadSize, pnAlignment}, [=](CStreamGrab* p) {
        return p->GetPayloadSize(pnPayloadSize, pnAlignment);
    });
}

ZT_API uint32_t ZT_TS_RegisterBuffer(void* hHandle, void* pBuffer, uint64_t nBufLen, void* pUser) {
    // Only the buffer pointer is required: pUser may be null, and the length is left to
    // RegisterBuffer. ZT_TS_GetPayloadSize gives a size and an alignment that can be passed to
    // ZT_TS_AllocAlignedBuffer to obtain such a buffer.
    return OnChannel0OrStream(hHandle, {pBuffer}, [=](CStreamGrab* p) {
        return p->RegisterBuffer(pBuffer, nBufLen, pUser);
    });
}

ZT_API uint32_t ZT_TS_UnRegisterBuffer(void* hHandle, void* pBuffer) {
    // The address alone identifies the buffer, so pass the same pointer, on the same handle's
    // channel, as at registration.
    return OnChannel0OrStream(hHandle, {pBuffer},
                              [=](CStreamGrab* p) { return p->UnRegisterBuffer(pBuffer); });
}

ZT_API uint32_t ZT_TS_GetStreamChannelNum(void* hHandle, uint32_t* pnStreamChannelNum) {
    return WithHandle<CStreamDevice>(hHandle, {pnStreamChannelNum}, [=](CStreamDevice* pDevice) {
        return pDevice->GetStreamChannelNum(pnStreamChannelNum);
    });
}

ZT_API uint32_t ZT_TS_GetStreamHandle(void* hHandle, uint32_t nChannelIndex, void** phStream) {
    return WithHandle<CStreamDevice>(hHandle, {phStream}, [=](CStreamDevice* pDevice) {
        // A typed local is needed because GetStreamHandle fills a CStreamGrab pointer, not a void
        // pointer. Storing it through a base class first could change the address and make later
        // lookups of the handle fail.
        CStreamGrab* pGrab = nullptr;
        const uint32_t nStatus = pDevice->GetStreamHandle(nChannelIndex, &pGrab);
        // The caller's variable is written on success alone; after a failure it keeps its former
        // value, so test the status before using it.
        if (nStatus == ZT_OK) {
            *phStream = pGrab;  // the address the grabbing object registered itself under
        }
        return nStatus;
    });
}

ZT_API uint32_t ZT_TS_StartMultiGrabbing(void* hHandle, uint32_t nChannelMask,
                                         uint32_t* pnFailedChannel) {
    // The failed-channel output is not in a required list, so null is passed on to the device
    // along with the mask.
    return WithHandle<CStreamDevice>(hHandle, [=](CStreamDevice* pDevice) {
        return pDevice->StartMultiGrabbing(nChannelMask, pnFailedChannel);
    });
}

ZT_API uint32_t ZT_TS_StopMultiGrabbing(void* hHandle) {
    // There is no mask here: stopping is asked of the device as a whole, even if a subset of
    // channels was started.
    return WithHandle<CStreamDevice>(
        hHandle, [](CStreamDevice* pDevice) { return pDevice->StopMultiGrabbing(); });
}
