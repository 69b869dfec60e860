// The bootstrap registers that a simulated camera shows in front of its simcam register map:
// the technology-agnostic ABRM (shared by USB3 Vision and GenCP over a serial line), the USB3
// Vision SBRM, SIRM and EIRM, the manifest table with the description files, the debug URL,
// the serial baud-rate block and the firmware upgrade window. Everything at or above the
// simcam map (0x10000) that is not an overlay goes to the camera itself.
//
// All bootstrap fields are little-endian. Thread-safe: one mutex per device.
#pragma once

#include <SimCam.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ztsim {

namespace boot {
// ABRM
constexpr uint64_t kGenCpVersion = 0x0000;
constexpr uint64_t kManufacturerName = 0x0004;
constexpr uint64_t kModelName = 0x0044;
constexpr uint64_t kFamilyName = 0x0084;
constexpr uint64_t kDeviceVersion = 0x00C4;
constexpr uint64_t kManufacturerInfo = 0x0104;
constexpr uint64_t kSerialNumber = 0x0144;
constexpr uint64_t kUserDefinedName = 0x0184;
constexpr uint64_t kDeviceCapability = 0x01C4;
constexpr uint64_t kMaxResponseTime = 0x01CC;
constexpr uint64_t kManifestTableAddress = 0x01D0;
constexpr uint64_t kSbrmAddress = 0x01D8;
constexpr uint64_t kDeviceConfiguration = 0x01E0;
constexpr uint64_t kHeartbeatTimeout = 0x01E8;
constexpr uint64_t kMessageChannelId = 0x01EC;
constexpr uint64_t kTimestamp = 0x01F0;
constexpr uint64_t kTimestampLatch = 0x01F8;
constexpr uint64_t kTimestampIncrement = 0x01FC;
constexpr uint64_t kAccessPrivilege = 0x0204;
constexpr uint64_t kProtocolEndianness = 0x0208;
constexpr uint64_t kImplementationEndianness = 0x020C;
constexpr uint64_t kSoftwareInterfaceVersion = 0x0210;
constexpr uint64_t kAbrmSize = 0x0250;
constexpr uint32_t kTextSize = 64;

// USB3 Vision SBRM and the stream and event interface blocks it points to
constexpr uint64_t kSbrm = 0x1000;
constexpr uint64_t kSbrmU3vVersion = 0x00;
constexpr uint64_t kSbrmCapability = 0x04;
constexpr uint64_t kSbrmConfiguration = 0x0C;
constexpr uint64_t kSbrmMaxCommandLength = 0x14;
constexpr uint64_t kSbrmMaxAckLength = 0x18;
constexpr uint64_t kSbrmStreamChannels = 0x1C;
constexpr uint64_t kSbrmSirmAddress = 0x20;
constexpr uint64_t kSbrmSirmLength = 0x28;
constexpr uint64_t kSbrmEirmAddress = 0x2C;
constexpr uint64_t kSbrmEirmLength = 0x34;
constexpr uint64_t kSbrmIidc2Address = 0x38;
constexpr uint64_t kSbrmCurrentSpeed = 0x40;
constexpr uint64_t kSbrmSize = 0x44;

constexpr uint64_t kSirm = 0x2000;
constexpr uint64_t kSiInfo = 0x00;
constexpr uint64_t kSiControl = 0x04;  // bit 0: stream enable
constexpr uint64_t kSiRequiredPayloadSize = 0x08;
constexpr uint64_t kSiRequiredLeaderSize = 0x10;
constexpr uint64_t kSiRequiredTrailerSize = 0x14;
constexpr uint64_t kSiMaxLeaderSize = 0x18;
constexpr uint64_t kSiPayloadTransferSize = 0x1C;
constexpr uint64_t kSiPayloadTransferCount = 0x20;
constexpr uint64_t kSiPayloadFinalTransfer1Size = 0x24;
constexpr uint64_t kSiPayloadFinalTransfer2Size = 0x28;
constexpr uint64_t kSiMaxTrailerSize = 0x2C;
constexpr uint64_t kSirmSize = 0x40;

constexpr uint64_t kEirm = 0x3000;
constexpr uint64_t kEiControl = 0x00;  // bit 0: event enable
constexpr uint64_t kEiMaxEventTransferLength = 0x04;
constexpr uint64_t kEiEventTestControl = 0x08;  // a write of 1 sends the Test event
constexpr uint64_t kEirmSize = 0x20;

// Serial (Camera Link) block: the baud-rate codes the camera takes and the current one.
constexpr uint64_t kSerialBlock = 0x1800;
constexpr uint64_t kSupportedBaudrates = 0x1800;
constexpr uint64_t kCurrentBaudrate = 0x1804;
constexpr uint64_t kSerialBlockSize = 0x10;

// Manifest table: u64 entry count, then 64-byte entries.
constexpr uint64_t kManifest = 0x4000;
constexpr uint32_t kManifestEntrySize = 64;
constexpr uint32_t kFormatPlain = 0;
constexpr uint32_t kFormatZip = 1;

// Firmware upgrade: control (1 begin, 2 commit), total size, then a data window written at
// the running offset (the device appends what lands at the window's start).
constexpr uint64_t kUpgradeControl = 0x6000;
constexpr uint64_t kUpgradeSize = 0x6004;
constexpr uint64_t kUpgradeReceived = 0x6008;
constexpr uint64_t kUpgradeStatus = 0x600C;  // 0 idle, 1 receiving, 2 done, 3 failed
constexpr uint64_t kUpgradeWindow = 0x7000;
constexpr uint32_t kUpgradeWindowSize = 0x1000;

// The debug URL text, 64 bytes, a gap of the simcam map.
constexpr uint64_t kDebugUrl = 0x11340;
constexpr uint32_t kDebugUrlSize = 64;

// Description files.
constexpr uint64_t kZipFileAddress = 0x01000000;
constexpr uint64_t kXmlFileAddress = 0x02000000;

constexpr uint64_t kSimcamBase = 0x10000;
}  // namespace boot

enum class ManifestMode : uint32_t {
    ZipThenPlain = 0,  // entry 0 the zip, entry 1 the plain text
    PlainOnly = 1,
    ZipOnly = 2,
    Empty = 3,  // entry count 0
    PlainThenZip = 4,
};

struct BootstrapConfig {
    ManifestMode manifest = ManifestMode::ZipThenPlain;
    bool usb3 = true;                    // SBRM, SIRM and EIRM present
    bool serial = false;                 // baud-rate block present
    uint32_t supportedBaudrates = 0x1F;  // codes 1..16 (9600 to 115200)
    uint32_t currentSpeed = 4;           // SBRM current speed: 4 SuperSpeed
    bool debugUrlZip = true;             // the debug URL names the zip (else the plain text)
};

// What the stream interface registers say when the host starts a stream.
struct StreamSetup {
    bool enabled = false;
    uint64_t payloadSize = 0;
    uint32_t transferSize = 0;
    uint32_t transferCount = 0;
    uint32_t final1 = 0;
    uint32_t final2 = 0;
    uint32_t maxLeader = 0;
    uint32_t maxTrailer = 0;
};

class BootstrapDevice {
  public:
    BootstrapDevice(std::shared_ptr<simcam::Camera> camera, const BootstrapConfig& config);

    simcam::Camera& camera() { return *m_pCamera; }
    const std::shared_ptr<simcam::Camera>& cameraPtr() const { return m_pCamera; }
    const BootstrapConfig& config() const { return m_config; }

    // Memory access as the host's control channel sees it.
    simcam::Status read(uint64_t address, void* buffer, uint32_t length);
    simcam::Status write(uint64_t address, const void* buffer, uint32_t length);

    // A removed device answers nothing: every access fails with `status` until restored.
    void setUnplugged(bool unplugged, simcam::Status status = ZT_E_COMM);
    bool unplugged() const { return m_bUnplugged.load(); }

    StreamSetup streamSetup();
    bool eventsEnabled();
    uint32_t currentBaudrate();
    // Upgrade outcome for the host's progress query.
    uint32_t upgradeStatus();

    std::string text(uint64_t field);  // an ABRM text as the device shows it

    static constexpr uint32_t kLeaderSize = 52;
    static constexpr uint32_t kTrailerSize = 32;

  private:
    void buildAbrm();
    void writeU32(uint64_t offset, uint32_t value);
    void writeU64(uint64_t offset, uint64_t value);
    simcam::Status readBootstrap(uint64_t address, uint8_t* buffer, uint32_t length);
    simcam::Status writeBootstrap(uint64_t address, const uint8_t* buffer, uint32_t length);

    std::shared_ptr<simcam::Camera> m_pCamera;
    BootstrapConfig m_config;
    std::mutex m_lock;
    std::vector<uint8_t> m_image;  // bootstrap space 0 .. kUpgradeWindow + window
    const std::vector<uint8_t>* m_pZip;
    std::string m_xml;
    char m_debugUrl[boot::kDebugUrlSize] = {};
    std::vector<uint8_t> m_upgrade;
    uint32_t m_nUpgradeSize = 0;
    std::atomic<bool> m_bUnplugged{false};
    std::atomic<uint32_t> m_nUnplugStatus{ZT_E_COMM};
};

// Little-endian helpers of the wire and register layouts.
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) {
    return uint64_t(LoadLe32(p)) | uint64_t(LoadLe32(p + 4)) << 32;
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void StoreLe64(uint8_t* p, uint64_t v) {
    StoreLe32(p, uint32_t(v));
    StoreLe32(p + 4, uint32_t(v >> 32));
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline uint16_t LoadLe16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace ztsim
