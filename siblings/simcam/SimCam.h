// The shared simulated camera: a GenICam camera in memory. A transport stand-in puts its own
// bootstrap registers in front of it and forwards feature register access, frames and events;
// tests script it through the fault and inspection calls.
//
// All calls are thread-safe (one internal mutex); grabFrame and popEvent may block on their
// own thread while another thread reads and writes registers. Destroy a camera only when no
// call on it is running.
#pragma once

#include "SimConstants.h"
#include "SimFeatures.h"

#include <Tessaro/ZtErrorCode.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simcam {

using Status = ZT_STATUS;

struct Identity {
    std::string vendor = "Tessaro";
    std::string model = "SimCam";
    std::string version = "1.0";
    std::string firmware = "1.0.0";
    std::string serial = "SIM00001";
    std::string userId;
    std::string manufacturerInfo = "Simulated camera";
    uint32_t boardDeviceType = 1;
};

struct Config {
    Identity id;
    uint32_t sensorWidth = 640;                      // multiple of 4
    uint32_t sensorHeight = 480;                     // even
    uint32_t firmwareSize = 5000;                    // initial bytes of the "Firmware" file
    uint32_t fileCapacity = 1u << 20;                // capacity of every device file
    uint32_t eventQueueDepth = 256;                  // oldest events are dropped beyond this
    uint32_t serialCapacity = kSerialQueueCapacity;  // each serial queue, at most that
};

// Sensor sides are clamped to this; the height also so that the largest frame fits 32 bits.
constexpr uint32_t kMaxSensorSide = 0xFFFFF;

struct ChunkInfo {
    uint32_t id;
    uint32_t offset;  // of the payload inside Frame::data
    uint32_t length;  // payload length
};

struct Frame {
    std::vector<uint8_t> data;  // image, then the chunk blocks when chunk mode is active
    uint64_t frameId = 0;       // 1, 2, 3, ... over the camera's life
    uint64_t timestampNs = 0;   // device clock
    uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    uint32_t pixelFormat = 0;
    uint32_t imageSize = 0;    // bytes of the image block
    uint32_t payloadSize = 0;  // full size the frame should have had
    bool hasChunks = false;
    bool truncated = false;         // cut by fault injection; data.size() < payloadSize
    std::vector<ChunkInfo> chunks;  // blocks wholly inside data, image excluded
};

struct Event {
    uint16_t id = 0;
    std::string name;
    uint64_t timestampNs = 0;
    uint64_t frameId = 0;
    std::vector<uint8_t> data;     // the emitter's bytes, at most kEventDataMax
    std::vector<uint8_t> payload;  // as the event port addresses it (kEventPayloadSize bytes)
};

enum class AccessKind : uint8_t { Read = 1, Write = 2, Both = 3 };

class Camera {
  public:
    explicit Camera(const Config& config = Config());
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // The GenICam description, plain and zipped (one entry, descriptionFileName()).
    static const std::string& descriptionXml();
    static const std::vector<uint8_t>& descriptionZip();
    static const char* descriptionFileName();
    // Address and length of a feature's device register (false for port features and
    // constants).
    static bool registerOf(const char* feature, uint64_t* address, uint32_t* length);

    const Config& config() const { return m_config; }

    // Register access. The whole access must lie inside one register. Integer registers are
    // big-endian; floats are 8-byte big-endian doubles.
    Status readMemory(uint64_t address, void* buffer, uint32_t length);
    Status writeMemory(uint64_t address, const void* buffer, uint32_t length);
    Status readRegister(uint64_t address, uint32_t* value);
    Status writeRegister(uint64_t address, uint32_t value);

    // Feature shortcuts over the same register access (faults apply).
    Status getInt(const char* feature, int64_t* value);
    Status setInt(const char* feature, int64_t value);
    Status getFloat(const char* feature, double* value);
    Status setFloat(const char* feature, double value);
    Status execute(const char* feature);

    // Acquisition. grabFrame waits up to timeoutMs for the next frame: ZT_E_NO_DATA on
    // time-out, ZT_E_BAD_STATE when acquisition is not running or stops meanwhile, the
    // disconnect status while disconnected.
    bool isAcquiring() const;
    Status grabFrame(Frame& out, uint32_t timeoutMs);

    // Events. emitEvent queues event `id` with up to kEventDataMax bytes: ZT_E_INVALID_PARAM
    // for an unknown id or too much data, ZT_E_BAD_STATE when its notification is off.
    // popEvent waits up to timeoutMs (ZT_E_NO_DATA on time-out).
    Status emitEvent(uint16_t id, const void* data = nullptr, uint32_t length = 0);
    Status popEvent(Event& out, uint32_t timeoutMs);
    uint64_t droppedEvents() const;

    // Serial tunnel, far end. serialInject puts characters into the receive queue (what the
    // host reads) and announces them with the SerialPortReceive event; it returns how many
    // fitted (0 while the port is disabled). serialTakeTransmitted drains what the host sent.
    // In loopback mode every character the host sends comes back into the receive queue.
    uint32_t serialInject(const void* data, uint32_t length);
    std::vector<uint8_t> serialTakeTransmitted();
    void setSerialLoopback(bool on);

    // Switches the camera off and on: acquisition, queues and open files end, every register
    // takes its factory value, then the set named by UserSetDefault is loaded. Files and
    // UserSetDefault itself survive.
    void powerCycle();

    // Device files by FileSelector entry name ("Firmware", "UserSet1", "UserSet2").
    Status fileContents(const std::string& name, std::vector<uint8_t>* out) const;
    Status setFileContents(const std::string& name, const std::vector<uint8_t>& data);

    // Fault injection.
    // Accesses touching [address, address + length) fail with `status`, the next `count`
    // times (0: until cleared).
    void failAccess(uint64_t address, uint64_t length, Status status, uint32_t count = 0,
                    AccessKind kind = AccessKind::Both);
    // Reads of the feature's register answer these bytes (zero-filled beyond them) instead of
    // the device's value, until clearFaults(); writes still reach the device.
    Status overrideRegister(const char* feature, const std::vector<uint8_t>& bytes);
    Status overrideInt(const char* feature, uint64_t value);  // integer-valued features
    // Every register access, frame and event wait fails with `status` until reconnect().
    void disconnect(Status status = ZT_E_COMM);
    void reconnect();
    // Every register access takes this long to answer.
    void setAccessDelay(uint32_t ms);
    // The next `count` frames keep only their first `keepBytes` bytes.
    void truncateFrames(uint32_t count, uint32_t keepBytes);
    // Off: frames keep their size, chunks and counters but their image bytes stay zero, so a
    // consumer's own cost is measured without the camera's drawing. On by default.
    void setImageContent(bool on);
    void clearFaults();

    // Counters for tests.
    uint64_t registerReads() const;
    uint64_t registerWrites() const;

  private:
    struct Impl;
    Config m_config;
    std::unique_ptr<Impl> m_pImpl;
};

}  // namespace simcam
