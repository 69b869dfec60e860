// What a grabbing engine reaches on the device that owns it: identity, layer type and handle
// for its transport stream, the node map, the channel count and the camera-side acquisition
// start and stop. The stream devices implement it; the engine never includes a device. The
// owner outlives its engines. No data members.
#pragma once

#include <cstdint>
#include <string>

typedef struct _ZT_TS_MATCH_INFO_REQUEST_ ZT_TS_MATCH_INFO_REQUEST;

namespace nsTessaro {

class CGenICam;

class IStreamOwner {
  public:
    virtual CGenICam* GetGenICam() = 0;
    virtual uint32_t GetTLayerType() = 0;
    virtual void* GetDevHandle() = 0;
    virtual uint32_t GetCtiIndex() = 0;
    // The log tag of the device.
    virtual std::string GetDevID() = 0;
    virtual std::string GetSerialNumber() = 0;
    virtual uint32_t GetStreamChannelNum(uint32_t* pCount) = 0;
    // The match information of one channel, asked through its stream handle.
    virtual uint32_t GetAllMatchInfoEx(ZT_TS_MATCH_INFO_REQUEST* pRequest, uint32_t nChannel) = 0;

    // True for a device reached through a GenTL producer: its stream is the producer's data
    // stream whatever transport its layer type names.
    virtual bool UsesProducerStream() { return false; }
    // True for a device made from a GenTL device record: it shows no live display.
    virtual bool IsCreatedByGenTL() { return false; }

    // Camera-side AcquisitionStart (TLParamsLocked first) and AcquisitionStop.
    virtual uint32_t StartAcquisition() = 0;
    virtual uint32_t StopAcquisition() = 0;

  protected:
    ~IStreamOwner() = default;
};

}  // namespace nsTessaro
