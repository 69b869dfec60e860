// The simulated USB bus: the cameras it offers, with their USB identity and their endpoint-0
// debug memory. One camera is there from the start, so that a new user sees a camera.
#pragma once

#include "Modules/LoadLibrary/U3VEntries.h"
#include "SimBootstrap.h"
#include "ZtSimU3V.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ztsim {

struct SimU3vCamera {
    std::shared_ptr<BootstrapDevice> device;
    ZT_U3V_LIB_DEVICE_INFO info{};
    std::mutex ep0Lock;
    std::vector<uint8_t> ep0;                 // endpoint-0 debug memory
    std::atomic<const void*> owner{nullptr};  // the handle that holds the camera
    std::atomic<uint32_t> corruptLeaders{0};  // next frames leave with a broken leader
};

constexpr uint32_t kEp0DebugSize = 0x1000;

class U3vBus {
  public:
    static U3vBus& Get();

    void reset();
    uint32_t add(const ZTSIM_U3V_CAMERA_CONFIG* pConfig, uint32_t* pIndex);
    uint32_t count();
    std::shared_ptr<SimU3vCamera> at(uint32_t index);
    // Cameras by the identity a device record carries: the GUID text, else the serial number.
    std::shared_ptr<SimU3vCamera> find(const ZT_U3V_LIB_DEVICE_INFO& info);
    // Plugged cameras, in bus order.
    std::vector<std::shared_ptr<SimU3vCamera>> plugged();

  private:
    U3vBus();
    std::mutex m_lock;
    std::vector<std::shared_ptr<SimU3vCamera>> m_cameras;
    uint32_t m_nNextGuid = 1;
};

}  // namespace ztsim
