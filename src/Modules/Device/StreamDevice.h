// Base of the devices with stream channels, the owner that their grabbing engines see, and
// the device side of acquisition start and stop that those engines call. Its operations stay
// in slot order; those the owner interface declares are marked override. No data members.
#pragma once

#include <string>

#include "Modules/Device/ZtDevice.h"
#include "Modules/Stream/StreamOwner.h"

namespace nsTessaro {

class CStreamDevice : public CZtDevice, public IStreamOwner {
  public:
    // Declared by both bases; one overrider answers both.
    CGenICam* GetGenICam() override = 0;

    uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) override = 0;
    virtual uint32_t GetOptimalPacketSize(int32_t* pSize, uint32_t nChannel) = 0;
    virtual uint32_t GetOptimalPacketSize(int32_t* pSize) = 0;
    uint32_t GetStreamChannelNum(uint32_t* pCount) override = 0;
    virtual uint32_t GetStreamHandle(uint32_t nIndex, CStreamGrab** ppGrab) = 0;
    virtual CStreamGrab* GetStreamGrab() = 0;  // channel 0, never null
    virtual uint32_t StartMultiGrabbing(uint32_t nChannelMask, uint32_t* pFailedChannel) = 0;
    virtual uint32_t StopMultiGrabbing() = 0;
    uint32_t GetTLayerType() override = 0;
    void* GetDevHandle() override = 0;
    uint32_t GetCtiIndex() override = 0;
    std::string GetDevID() override = 0;
    std::string GetSerialNumber() override = 0;
    virtual std::string GetModelName() = 0;
    // Slot kept for the table's layout; no caller uses it.
    virtual uint32_t ReservedOperation() = 0;
    bool IsCreatedByGenTL() override = 0;

    // Camera-side AcquisitionStart (TLParamsLocked first). A failure is hidden for the
    // frame-grabber layer types, whose cameras may not offer the command.
    uint32_t StartAcquisition() override;
    // AcquisitionStop, then TLParamsLocked cleared; always 0.
    uint32_t StopAcquisition() override;

    // Stops every grabbing channel, which ends the frame waits in flight on it.
    void OnDestroyBegin() override;
};

}  // namespace nsTessaro
