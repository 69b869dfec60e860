// The simulated hardware behind the producer: interfaces and the cameras on them. Built from
// the producer's identity on first use, changed by the ZTSIM_ entries, read by the GenTL
// entries. Everything here is guarded by StateLock().
#pragma once

#include "ProducerCore.h"

#include <SimCam.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ztprod {

struct EventObject;

struct CameraEntry {
    std::string deviceId;
    std::string tlType;  // the camera's own TL type ("GEV", "VIRGEV", "VIRU3V", "CL", ...)
    std::shared_ptr<simcam::Camera> cam;
    bool plainXml = false;
    bool present = true;
    bool open = false;                 // a device handle of this process holds it
    int32_t accessStatus = 0;          // forced DEVICE_ACCESS_STATUS, 0 = none
    uint32_t ipConfigSupported = 0x7;  // 1 persistent, 2 DHCP, 4 link-local
    uint32_t ipConfigCurrent = 0x4;
    uint32_t ip = 0, mask = 0, gateway = 0;
    uint64_t mac = 0;
    uint16_t usbVendor = 0x2B4F, usbProduct = 0x0001;
    uint32_t usbDeviceNumber = 0;
    int64_t baudRate = 0;
    uint32_t upgradeProgress = 0;
    // Frame scripting (ZTSIM_); read by the stream worker without the state lock.
    std::atomic<uint32_t> frameDelayMs{0};  // wait before each frame goes into its buffer
    std::atomic<uint32_t> dropFrames{0};    // next frames lost before reaching a buffer
    std::atomic<uint32_t> subImages{0};     // stacked sub-images each buffer reports (< 2: none)
    std::atomic<uint32_t> noContent{0};     // frames carry their sizes only, no pixels written
    // Description scripting (ZTSIM_SetDescription), under the state lock: another URL text
    // for the remote port, other bytes at the description address.
    std::string urlOverride;
    std::vector<uint8_t> descriptionOverride;
};

// Register block of an interface port (big-endian registers).
namespace ifreg {
constexpr uint64_t kUptime = 0x1000;             // u64, milliseconds since the interface appeared
constexpr uint64_t kFirmwareVersion = 0x1010;    // 32-byte text
constexpr uint64_t kFirmwareType = 0x1030;       // 32-byte text
constexpr uint64_t kEventControl = 0x1100;       // u32, one bit per event, most significant first
constexpr uint64_t kEventSelector = 0x1104;      // u32
constexpr uint64_t kEventNotification = 0x1200;  // u32 per event (0x1200 + 4 x selector value)
constexpr uint64_t kUserValue = 0x1300;          // u32, free for the user
constexpr uint64_t kXmlAddress = 0x100000;       // the interface description
constexpr uint32_t kEventCount = 3;
}  // namespace ifreg

struct InterfaceEntry {
    std::string id, tlType, displayName, serial, model, version, manufacturer, userName;
    uint32_t info1002 = 0, info1003 = 0, info1004 = 0, netProtocol = 0;
    bool present = true;
    std::vector<std::shared_ptr<CameraEntry>> cams;
    std::chrono::steady_clock::time_point created = std::chrono::steady_clock::now();
    uint32_t eventControl = 0;
    uint32_t eventSelector = 0;
    uint32_t eventNotification[ifreg::kEventCount] = {};
    uint32_t userValue = 0;
    std::string firmwareVersion = "1.0.0";
    std::string firmwareType = "Standard";
    uint32_t upgradeProgress = 0;
    std::weak_ptr<EventObject> event;  // the registered interface event while the interface is open
};

struct Model {
    std::vector<std::shared_ptr<InterfaceEntry>> interfaces;
    uint32_t nextSerial = 1;
};

// The model, built from the identity on first use.
Model& TheModel();
// Back to the identity's interfaces and cameras.
void ResetModel();
// Drops every interface and camera (the producer is being unloaded).
void DestroyModel();
std::shared_ptr<InterfaceEntry> AddInterface(const std::string& tlType);
std::shared_ptr<CameraEntry> AddCamera(InterfaceEntry& ifc, const std::string& serial,
                                       const std::string& model, uint32_t width, uint32_t height,
                                       bool plainXml);

// The interface's event index (0..kEventCount-1) of an event id, or -1.
int InterfaceEventIndex(uint64_t eventId);
bool InterfaceEventEnabled(const InterfaceEntry& ifc, int index);
// Queues an interface event to the registered event, if any (abnormal ids, bit 7, always).
uint32_t EmitInterfaceEvent(InterfaceEntry& ifc, uint64_t eventId);

// The interface description and port access to the interface's registers.
const std::string& InterfaceXml();
GC_ERROR ReadInterfacePort(InterfaceEntry& ifc, uint64_t address, void* buffer, size_t size);
GC_ERROR WriteInterfacePort(InterfaceEntry& ifc, uint64_t address, const void* buffer, size_t size);

}  // namespace ztprod
