// Starting and stopping several stream channels of one camera so that it receives a single
// AcquisitionStart once every selected stream is ready, and a single AcquisitionStop.
#pragma once

#include <cstdint>
#include <vector>

namespace nsTessaro {

class CStreamGrab;

// Starts the engines in list order; only the last one runs the camera's AcquisitionStart.
// At the first failure the engines started before it are stopped again without
// AcquisitionStop, its channel index goes to *pFailedChannel (when given), the list is emptied
// and the failure returned. On success the list stays for StopGrabList.
uint32_t StartGrabList(std::vector<CStreamGrab*>& vecList, uint32_t* pFailedChannel);
// Stops them in list order, the last with AcquisitionStop, and empties the list. An empty
// list is ZT_E_BAD_STATE.
uint32_t StopGrabList(std::vector<CStreamGrab*>& vecList);

// The form of devices with one stream channel: bit 0 of the mask must be set.
uint32_t StartSingleChannel(CStreamGrab* pGrab, uint32_t nChannelMask, uint32_t* pFailedChannel);
uint32_t StopSingleChannel(CStreamGrab* pGrab);

}  // namespace nsTessaro
