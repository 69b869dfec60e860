// The GenTL modules behind the handles: system, interface, device with its remote port, data
// stream with its buffers, and events. Their tree is guarded by StateLock(); a stream's
// buffers and queues by the stream's own lock.
#pragma once

#include "ProducerModel.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

namespace ztprod {

struct InterfaceModule;
struct DeviceModule;
struct StreamModule;

struct SystemModule : Object {
    SystemModule() : Object(Kind::System) {}
    std::vector<std::shared_ptr<InterfaceEntry>> list;  // as of the last TLUpdateInterfaceList
    std::map<std::string, std::shared_ptr<InterfaceModule>> open;
};

struct EventObject : Object {
    EventObject() : Object(Kind::Event) {}
    EVENT_TYPE type = EVENT_ERROR;
    std::shared_ptr<StreamModule> stream;  // EVENT_NEW_BUFFER
    std::shared_ptr<simcam::Camera> cam;   // EVENT_REMOTE_DEVICE
    std::mutex m;                          // interface events and the kill flag
    std::condition_variable cv;
    std::deque<std::array<uint8_t, 16>> queue;  // interface events
    std::atomic<bool> killed{false};
};

struct InterfaceModule : Object {
    InterfaceModule() : Object(Kind::Interface) {}
    std::shared_ptr<InterfaceEntry> entry;
    SystemModule* parent = nullptr;
    std::vector<std::shared_ptr<CameraEntry>> list;  // as of the last IFUpdateDeviceList
    std::map<std::string, std::shared_ptr<DeviceModule>> open;
    std::shared_ptr<EventObject> event;
    uint32_t accessFlag = 0;
};

struct RemotePort : Object {
    RemotePort() : Object(Kind::RemotePort) {}
    std::shared_ptr<CameraEntry> entry;
    bool readOnly = false;
};

struct DeviceModule : Object {
    DeviceModule() : Object(Kind::Device) {}
    std::shared_ptr<CameraEntry> entry;
    std::shared_ptr<InterfaceEntry> ifc;
    InterfaceModule* parent = nullptr;
    std::shared_ptr<RemotePort> port;
    std::shared_ptr<StreamModule> stream;
    std::shared_ptr<EventObject> event;
    DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_CONTROL;
};

enum class BufferState : uint8_t { Announced, Input, Output, Delivered };

struct BufferEntry : Object {
    BufferEntry() : Object(Kind::Buffer) {}
    StreamModule* owner = nullptr;
    uint8_t* base = nullptr;
    size_t size = 0;
    void* priv = nullptr;
    bool allocated = false;  // by DSAllocAndAnnounceBuffer, freed at revoke
    BufferState state = BufferState::Announced;
    // The last frame written into it.
    bool filled = false, newData = false, incomplete = false, larger = false, hasChunks = false;
    size_t sizeFilled = 0, dataSize = 0, imageSize = 0, deliveredHeight = 0;
    uint64_t frameId = 0, timestampNs = 0;
    uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0, pixelFormat = 0;
    uint32_t subImages = 0, subImageHeight = 0;  // stacked sub-images of the frame, 0 when none
    std::vector<SINGLE_CHUNK_DATA> chunks;
};

struct StreamModule : Object {
    StreamModule() : Object(Kind::Stream) {}
    ~StreamModule() override;
    std::shared_ptr<CameraEntry> entry;
    DeviceModule* owner = nullptr;
    std::string tlType;
    std::mutex control;  // serialises start, stop and close of the worker
    std::mutex m;        // everything below but the callback
    std::condition_variable cv;
    std::vector<std::shared_ptr<BufferEntry>> buffers;  // announced, in announce order
    std::deque<BufferEntry*> input, output;
    bool acquiring = false;  // between DSStartAcquisition and DSStopAcquisition
    bool running = false;    // the worker delivers frames
    bool stopRequested = false;
    bool killed = false;  // closing: event waits end
    std::thread worker;
    uint64_t toAcquire = GENTL_INFINITE, deliveredThisRun = 0;
    uint64_t delivered = 0, underrun = 0, started = 0, receivedBytes = 0, lostFrames = 0;
    std::shared_ptr<EventObject> newBufferEvent;
    std::mutex callbackLock;  // held while the exception callback runs
    PDSExceptionCallback callback = nullptr;
    void* callbackUser = nullptr;
};

// Teardown, children first. Called with StateLock() held; a stream's worker is joined
// without holding the stream lock.
void CloseStream(DeviceModule& dev);
void CloseDevice(InterfaceModule& ifm, const std::string& deviceId);
void CloseInterface(SystemModule& tl, const std::string& ifaceId);
void CloseSystem(SystemModule& tl);
// Kills an event: its waits return GC_ERR_ABORT; it leaves the handle table.
void KillEvent(const std::shared_ptr<EventObject>& ev);
// Stops a stream's worker (no lock of the stream held by the caller).
void StopWorker(StreamModule& ds);
void RaiseStreamException(StreamModule& ds, uint32_t code, uint64_t frameId);

// The open system module, or null.
std::shared_ptr<SystemModule> OpenSystem();
void SetOpenSystem(const std::shared_ptr<SystemModule>& tl);

}  // namespace ztprod
