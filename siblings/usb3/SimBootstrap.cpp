/*
 * Plays the bootstrap memory of a simulated USB3 Vision or serial camera on top of a
 * simcam::Camera. The constructor fills a byte image with the identity, the manifest and the
 * transport's registers; read and write then route each access by address to the debug URL, the
 * description files, the camera's own memory or that image. Writes to some image fields also act
 * on the camera, such as latching the timestamp or storing firmware. m_lock guards the image and
 * the upgrade state, and the stream, event, baud rate and upgrade getters decode registers under
 * it.
 */
#include "SimBootstrap.h"

#include <cstring>

namespace ztsim {

using simcam::Status;
using namespace boot;

namespace {

// The image reaches to the end of the upgrade window, so bootstrap addresses serve directly as
// indexes into it.
constexpr uint64_t kImageSize = kUpgradeWindow + kUpgradeWindowSize;

struct Region {
    uint64_t base;
    uint64_t size;
};

// The end is never computed as address + length, which could wrap for a high address. With base
// 0x1000 and size 0x10, an access at 0x100C passes with 4 bytes and fails with 5.
bool Inside(uint64_t address, uint32_t length, const Region& r) {
    return address >= r.base && address - r.base <= r.size && length <= r.size - (address - r.base);
}

// At most kTextSize - 1 bytes are copied, so a long text keeps a zero at its end. The rest of the
// field is not cleared: this relies on the image still being zero, as it is during construction.
void PutText(uint8_t* p, const std::string& s) {
    size_t n = s.size() < kTextSize - 1 ? s.size() : kTextSize - 1;
    std::memcpy(p, s.data(), n);
}

}  // namespace

BootstrapDevice::BootstrapDevice(std::shared_ptr<simcam::Camera> camera,
                                 const BootstrapConfig& config)
    : m_pCamera(std::move(camera)), m_config(config), m_image(kImageSize, 0) {
    // Both files must be in place before buildAbrm, which puts their sizes into the manifest and
    // the debug URL.
    m_pZip = &simcam::Camera::descriptionZip();
    m_xml = simcam::Camera::descriptionXml();
    buildAbrm();
}

// These two helpers neither check the offset nor lock. Past construction, callers hold m_lock.
void BootstrapDevice::writeU32(uint64_t offset, uint32_t value) {
    StoreLe32(&m_image[offset], value);
}
void BootstrapDevice::writeU64(uint64_t offset, uint64_t value) {
    StoreLe64(&m_image[offset], value);
}

void BootstrapDevice::buildAbrm() {
    const simcam::Identity& id = m_pCamera->config().id;
    writeU32(kGenCpVersion, 0x00010002);
    PutText(&m_image[kManufacturerName], id.vendor);
    PutText(&m_image[kModelName], id.model);
    PutText(&m_image[kFamilyName], id.model);
    PutText(&m_image[kDeviceVersion], id.version);
    PutText(&m_image[kManufacturerInfo], id.manufacturerInfo);
    PutText(&m_image[kSerialNumber], id.serial);
    PutText(&m_image[kUserDefinedName], id.userId);
    // Capability: user name, family name, timestamp, SBRM when the device is USB3 Vision.
    uint64_t capability = (1u << 0) | (1u << 3) | (1u << 8) | (m_config.usb3 ? (1u << 6) : 0);
    // The value is 0x149 for a USB3 device and 0x109 otherwise. Bit 6 must agree with the SBRM
    // address below, which is zero without USB3.
    writeU64(kDeviceCapability, capability);
    writeU32(kMaxResponseTime, 200);
    writeU64(kManifestTableAddress, kManifest);
    writeU64(kSbrmAddress, m_config.usb3 ? kSbrm : 0);
    writeU32(kMessageChannelId, 0);
    writeU64(kTimestampIncrement, 1);
    writeU32(kProtocolEndianness, 0xFFFFFFFF);
    writeU32(kImplementationEndianness, 0xFFFFFFFF);
    PutText(&m_image[kSoftwareInterfaceVersion], id.firmware);

    if (m_config.usb3) {
        writeU32(kSbrm + kSbrmU3vVersion, 0x00010000);
        writeU64(kSbrm + kSbrmCapability, 0);
        writeU32(kSbrm + kSbrmMaxCommandLength, 1024);
        writeU32(kSbrm + kSbrmMaxAckLength, 1024);
        writeU32(kSbrm + kSbrmStreamChannels, 1);
        writeU64(kSbrm + kSbrmSirmAddress, kSirm);
        writeU32(kSbrm + kSbrmSirmLength, uint32_t(kSirmSize));
        writeU64(kSbrm + kSbrmEirmAddress, kEirm);
        writeU32(kSbrm + kSbrmEirmLength, uint32_t(kEirmSize));
        writeU32(kSbrm + kSbrmCurrentSpeed, m_config.currentSpeed);
        // The top byte holds the alignment as a power of two: 3 stands for 2^3.
        writeU32(kSirm + kSiInfo, 0x3u << 24);  // payload alignment 8
        writeU32(kSirm + kSiRequiredLeaderSize, kLeaderSize);
        writeU32(kSirm + kSiRequiredTrailerSize, kTrailerSize);
        writeU32(kEirm + kEiMaxEventTransferLength, 1024);
    }
    if (m_config.serial) {
        writeU32(kSupportedBaudrates, m_config.supportedBaudrates);
        writeU32(kCurrentBaudrate, 1);  // every serial camera starts at 9600
    }

    // Manifest entries: u32 file version, u32 schema (format in bits 10-15), u64 address,
    // u64 size, then a zero hash and reserved bytes.
    struct File {
        uint32_t format;
        uint64_t address;
        uint64_t size;
    };
    std::vector<File> files;
    File zip{kFormatZip, kZipFileAddress, m_pZip->size()};
    File xml{kFormatPlain, kXmlFileAddress, m_xml.size()};
    // The order counts, because a host may take the first entry it finds. The mode changes only
    // what the manifest lists; read serves both files at their addresses in every mode.
    switch (m_config.manifest) {
        case ManifestMode::ZipThenPlain:
            files = {zip, xml};
            break;
        case ManifestMode::PlainThenZip:
            files = {xml, zip};
            break;
        case ManifestMode::PlainOnly:
            files = {xml};
            break;
        case ManifestMode::ZipOnly:
            files = {zip};
            break;
        case ManifestMode::Empty:
            break;
    }
    // A count of zero, as in the Empty mode, makes ReadManifestFile answer ZT_E_U3V_NO_MANIFEST.
    writeU64(kManifest, files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        uint64_t entry = kManifest + 8 + i * kManifestEntrySize;
        writeU32(entry + 0, 0x01000000);                            // file version 1.0.0
        writeU32(entry + 4, 0x01010000 | (files[i].format << 10));  // schema 1.1
        writeU64(entry + 8, files[i].address);
        writeU64(entry + 16, files[i].size);
    }

    const char* name = simcam::Camera::descriptionFileName();
    std::string base(name);
    // The last four characters are taken to be the extension and dropped, so that the one matching
    // the chosen file can be added.
    if (base.size() > 4)
        base.resize(base.size() - 4);
    bool zipUrl = m_config.debugUrlZip;
    // Address and size are written in hexadecimal without a prefix: a file of 4096 bytes ends the
    // URL with ";1000".
    std::snprintf(m_debugUrl, sizeof(m_debugUrl), "Local:%s%s;%llx;%llx", base.c_str(),
                  zipUrl ? ".zip" : ".xml",
                  (unsigned long long)(zipUrl ? kZipFileAddress : kXmlFileAddress),
                  (unsigned long long)(zipUrl ? m_pZip->size() : m_xml.size()));
}

void BootstrapDevice::setUnplugged(bool unplugged, Status status) {
    // The status is stored before the flag because read and write test the flag first and then
    // return the status; the other way round, a concurrent access could return the old one.
    m_nUnplugStatus = status;
    m_bUnplugged = unplugged;
}

std::string BootstrapDevice::text(uint64_t field) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Only fields that lie whole inside the ABRM are served; others give an empty string.
    if (field + kTextSize > kAbrmSize)
        return {};
    const char* p = reinterpret_cast<const char*>(&m_image[field]);
    return std::string(p, strnlen(p, kTextSize));
}

Status BootstrapDevice::read(uint64_t address, void* buffer, uint32_t length) {
    if (buffer == nullptr && length != 0)
        return ZT_E_INVALID_PARAM;
    // The test comes before the one for zero length, so even an empty read reports an unplugged
    // device.
    if (m_bUnplugged)
        return m_nUnplugStatus;
    if (length == 0)
        return ZT_OK;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The URL and both files are copied without m_lock, since no method here changes them after
    // construction. They are tested before kSimcamBase, so they are answered here wherever they
    // lie. A read that runs past the end of one matches none of them and is never answered in
    // part.
    if (Inside(address, length, {kDebugUrl, kDebugUrlSize})) {
        std::memcpy(out, m_debugUrl + (address - kDebugUrl), length);
        return ZT_OK;
    }
    if (Inside(address, length, {kZipFileAddress, m_pZip->size()})) {
        std::memcpy(out, m_pZip->data() + (address - kZipFileAddress), length);
        return ZT_OK;
    }
    if (Inside(address, length, {kXmlFileAddress, m_xml.size()})) {
        std::memcpy(out, m_xml.data() + (address - kXmlFileAddress), length);
        return ZT_OK;
    }
    if (address >= kSimcamBase)
        return m_pCamera->readMemory(address, buffer, length);
    return readBootstrap(address, out, length);
}

Status BootstrapDevice::readBootstrap(uint64_t address, uint8_t* out, uint32_t length) {
    // A read must fit in one region; one that spans two is refused even if they touch. The
    // manifest region has room for eight entries, and those not in use read as zeros.
    std::vector<Region> regions = {
        {0, kAbrmSize}, {kManifest, 8 + 8 * kManifestEntrySize}, {kUpgradeControl, 0x10}};
    if (m_config.usb3) {
        regions.push_back({kSbrm, kSbrmSize});
        regions.push_back({kSirm, kSirmSize});
        regions.push_back({kEirm, kEirmSize});
    }
    if (m_config.serial)
        regions.push_back({kSerialBlock, kSerialBlockSize});
    bool found = false;
    for (const Region& r : regions)
        found = found || Inside(address, length, r);
    if (!found)
        return ZT_E_INVALID_PARAM;

    // Values the device computes when they are read.
    if (m_config.usb3 && Inside(address, length, {kSirm, kSirmSize})) {
        // Any read inside the SIRM refreshes the payload size first, so the host sees the camera's
        // current settings. The camera is asked before m_lock is taken.
        int64_t payload = 0;
        Status s = m_pCamera->getInt("PayloadSize", &payload);
        if (s != ZT_OK)
            return s;
        // This guard ends with the block, which it must: the mutex is taken again right below for
        // the copy.
        std::lock_guard<std::mutex> guard(m_lock);
        writeU64(kSirm + kSiRequiredPayloadSize, uint64_t(payload));
    }
    std::lock_guard<std::mutex> guard(m_lock);
    std::memcpy(out, &m_image[address], length);
    return ZT_OK;
}

Status BootstrapDevice::write(uint64_t address, const void* buffer, uint32_t length) {
    if (buffer == nullptr && length != 0)
        return ZT_E_INVALID_PARAM;
    if (m_bUnplugged)
        return m_nUnplugStatus;
    if (length == 0)
        return ZT_OK;
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    // The files and the URL are read-only. Without this test, writes to them would go on to the
    // camera or the bootstrap fields.
    if (Inside(address, length, {kDebugUrl, kDebugUrlSize}) ||
        Inside(address, length, {kZipFileAddress, m_pZip->size()}) ||
        Inside(address, length, {kXmlFileAddress, m_xml.size()}))
        return ZT_E_ACCESS_DENIED;
    if (address >= kSimcamBase)
        return m_pCamera->writeMemory(address, buffer, length);
    return writeBootstrap(address, in, length);
}

Status BootstrapDevice::writeBootstrap(uint64_t address, const uint8_t* in, uint32_t length) {
    // Writable fields; a write must lie inside one of them.
    struct Field {
        uint64_t address;
        uint32_t size;
        // A field of a transport that is not configured counts as absent, so writing it gives the
        // same ZT_E_ACCESS_DENIED as an unknown address.
        bool present;
    };
    const Field fields[] = {
        {kUserDefinedName, kTextSize, true},
        {kDeviceConfiguration, 8, true},
        {kHeartbeatTimeout, 4, true},
        {kTimestampLatch, 4, true},
        {kAccessPrivilege, 4, true},
        {kSbrm + kSbrmConfiguration, 8, m_config.usb3},
        {kSirm + kSiControl, 4, m_config.usb3},
        {kSirm + kSiMaxLeaderSize, 4, m_config.usb3},
        {kSirm + kSiPayloadTransferSize, 4, m_config.usb3},
        {kSirm + kSiPayloadTransferCount, 4, m_config.usb3},
        {kSirm + kSiPayloadFinalTransfer1Size, 4, m_config.usb3},
        {kSirm + kSiPayloadFinalTransfer2Size, 4, m_config.usb3},
        {kSirm + kSiMaxTrailerSize, 4, m_config.usb3},
        {kEirm + kEiControl, 4, m_config.usb3},
        {kEirm + kEiEventTestControl, 4, m_config.usb3},
        {kCurrentBaudrate, 4, m_config.serial},
        {kUpgradeControl, 4, true},
        {kUpgradeSize, 4, true},
        {kUpgradeWindow, kUpgradeWindowSize, true},
    };
    const Field* pField = nullptr;
    for (const Field& f : fields)
        if (f.present && Inside(address, length, {f.address, f.size}))
            pField = &f;
    if (pField == nullptr)
        return ZT_E_ACCESS_DENIED;
    // Numeric fields take whole writes only.
    bool numeric = pField->address != kUserDefinedName && pField->address != kUpgradeWindow;
    // Writing 4 bytes to the 8-byte kDeviceConfiguration is refused, as is a write that starts in
    // the middle of a field.
    if (numeric && (address != pField->address || length != pField->size))
        return ZT_E_INVALID_PARAM;

    // Only the user name and the upgrade window take fewer than 4 bytes, and neither uses this
    // value.
    uint32_t value = length >= 4 ? LoadLe32(in) : 0;
    if (pField->address == kTimestampLatch) {
        // A nonzero write latches the camera's clock and copies the result to kTimestamp, where
        // the host reads it. The latch register itself is not stored and keeps reading as zero.
        if (value != 0) {
            Status s = m_pCamera->execute("TimestampLatch");
            int64_t ts = 0;
            if (s == ZT_OK)
                s = m_pCamera->getInt("TimestampLatchValue", &ts);
            if (s != ZT_OK)
                return s;
            std::lock_guard<std::mutex> guard(m_lock);
            writeU64(kTimestamp, uint64_t(ts));
        }
        return ZT_OK;
    }
    if (pField->address == kEirm + kEiEventTestControl) {
        if (value == 1) {
            Status s = m_pCamera->emitEvent(simcam::ev::Test);
            // An event whose notification is off is simply not sent.
            if (s != ZT_OK && s != ZT_E_BAD_STATE)
                return s;
        }
        return ZT_OK;
    }
    if (pField->address == kCurrentBaudrate) {
        // A baud rate is a single bit of the supported mask. Clearing the lowest set bit must
        // leave nothing: 8 & 7 is 0, while 6 & 5 is 4 and is refused. An accepted value is stored
        // by the copy at the end.
        if (value == 0 || (value & (value - 1)) != 0 || (value & m_config.supportedBaudrates) == 0)
            return ZT_E_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (pField->address == kUpgradeControl) {
        // Status 1 means receiving, 2 stored, 3 failed. Writing 1 is allowed in any state and
        // drops the bytes received so far, but keeps the announced size.
        if (value == 1) {
            m_upgrade.clear();
            writeU32(kUpgradeReceived, 0);
            writeU32(kUpgradeStatus, 1);
        } else if (value == 2) {
            // A commit needs a running upload with exactly the announced number of bytes. It ends
            // the upload either way, so after a failure the host must start again with 1.
            bool complete =
                LoadLe32(&m_image[kUpgradeStatus]) == 1 && m_upgrade.size() == m_nUpgradeSize;
            Status s =
                complete ? m_pCamera->setFileContents("Firmware", m_upgrade) : ZT_E_BAD_STATE;
            writeU32(kUpgradeStatus, s == ZT_OK ? 2 : 3);
            if (s != ZT_OK)
                return s;
        } else {
            return ZT_E_INVALID_PARAM;
        }
        writeU32(kUpgradeControl, value);
        return ZT_OK;
    }
    if (pField->address == kUpgradeSize) {
        if (value == 0 || value > m_pCamera->config().fileCapacity)
            return ZT_E_INVALID_PARAM;
        // The size is kept for the commit check, and the copy at the end also puts it into the
        // image so that it can be read back.
        m_nUpgradeSize = value;
    }
    if (pField->address == kUpgradeWindow) {
        // Data lands at the window's start and is appended to the image being received.
        if (address != kUpgradeWindow || LoadLe32(&m_image[kUpgradeStatus]) != 1)
            return ZT_E_BAD_STATE;
        if (length > m_nUpgradeSize - m_upgrade.size())
            return ZT_E_INVALID_PARAM;
        // The bytes are collected in m_upgrade, not in the image; the host can follow their number
        // in kUpgradeReceived.
        m_upgrade.insert(m_upgrade.end(), in, in + length);
        writeU32(kUpgradeReceived, uint32_t(m_upgrade.size()));
        return ZT_OK;
    }
    // Reached by the fields that are simply stored. A user name is copied at the length sent, so a
    // shorter name needs its own terminator: "ab" without one over "wxyz" reads back as "abyz".
    std::memcpy(&m_image[address], in, length);
    return ZT_OK;
}

StreamSetup BootstrapDevice::streamSetup() {
    // All values are taken under one lock, so a host's write cannot fall between them. Without
    // USB3 the caller gets a default StreamSetup.
    std::lock_guard<std::mutex> guard(m_lock);
    StreamSetup s;
    if (!m_config.usb3)
        return s;
    s.enabled = (LoadLe32(&m_image[kSirm + kSiControl]) & 1) != 0;
    // This is the size stored at the host's last SIRM read, not the camera's current one.
    s.payloadSize = LoadLe64(&m_image[kSirm + kSiRequiredPayloadSize]);
    s.maxLeader = LoadLe32(&m_image[kSirm + kSiMaxLeaderSize]);
    s.transferSize = LoadLe32(&m_image[kSirm + kSiPayloadTransferSize]);
    s.transferCount = LoadLe32(&m_image[kSirm + kSiPayloadTransferCount]);
    s.final1 = LoadLe32(&m_image[kSirm + kSiPayloadFinalTransfer1Size]);
    s.final2 = LoadLe32(&m_image[kSirm + kSiPayloadFinalTransfer2Size]);
    s.maxTrailer = LoadLe32(&m_image[kSirm + kSiMaxTrailerSize]);
    return s;
}

bool BootstrapDevice::eventsEnabled() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Bit 0 of the control register is the switch, as for the stream.
    return m_config.usb3 && (LoadLe32(&m_image[kEirm + kEiControl]) & 1) != 0;
}

uint32_t BootstrapDevice::currentBaudrate() {
    std::lock_guard<std::mutex> guard(m_lock);
    // The result is the register's bit code, not a rate: 1 stands for 9600. Zero means there is no
    // serial port.
    return m_config.serial ? LoadLe32(&m_image[kCurrentBaudrate]) : 0;
}

uint32_t BootstrapDevice::upgradeStatus() {
    std::lock_guard<std::mutex> guard(m_lock);
    return LoadLe32(&m_image[kUpgradeStatus]);
}

}  // namespace ztsim
