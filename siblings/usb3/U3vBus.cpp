/*
 * Builds simulated USB cameras and keeps them in one process-wide list, in the order they were
 * added. Adding one turns the caller's settings into a camera with its bootstrap registers, then
 * reads the identity texts back from those registers into the device record that lookups compare.
 * Lookups hand out shared pointers, so a camera taken from the list outlives a reset while its
 * holder keeps it. One mutex guards the list and the running GUID number, not the cameras
 * themselves.
 */
#include "U3vBus.h"

#include <cstdio>
#include <cstring>

namespace ztsim {

namespace {

// Cuts the text to size - 1 bytes and terminates it: a 64-byte field takes 63 characters. The size
// must be at least 1, since size - 1 would wrap at 0.
void CopyText(char* dst, size_t size, const std::string& s) {
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

// A bounded text of a caller's record.
std::string Field(const char* p, size_t size) {
    // strnlen stops at the field's end, so a text that fills it without a terminator stays in
    // bounds.
    return std::string(p, strnlen(p, size));
}

}  // namespace

U3vBus& U3vBus::Get() {
    static U3vBus bus;
    return bus;
}

U3vBus::U3vBus() {
    add(nullptr, nullptr);
}

// Leaves the bus empty, without the camera the constructor put there. m_nNextGuid runs on, so
// GUIDs from before the reset are not given out again.
void U3vBus::reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_cameras.clear();
}

uint32_t U3vBus::add(const ZTSIM_U3V_CAMERA_CONFIG* pConfig, uint32_t* pIndex) {
    simcam::Config config;
    BootstrapConfig boot;
    uint16_t vid = 0x2F9A, pid = 0x0001;
    uint32_t bcd = 0x0300;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_cameras.size() >= 64)
        return ZT_E_NO_RESOURCE;
    char serial[32];
    // Shares its number with the GUID below, which alone advances it: the first camera gets
    // SIMU3V0001 and ZTSIM-U3V-00000001. A refused call uses up no number.
    std::snprintf(serial, sizeof(serial), "SIMU3V%04u", m_nNextGuid);
    config.id.serial = serial;
    config.id.model = "SimCam-U3";
    if (pConfig != nullptr) {
        if (pConfig->nManifestMode > ZTSIM_U3V_MANIFEST_PLAIN_THEN_ZIP)
            return ZT_E_INVALID_PARAM;
        std::string s = Field(pConfig->chVendorName, sizeof(pConfig->chVendorName));
        if (!s.empty())
            config.id.vendor = s;
        s = Field(pConfig->chModelName, sizeof(pConfig->chModelName));
        if (!s.empty())
            config.id.model = s;
        s = Field(pConfig->chSerialNumber, sizeof(pConfig->chSerialNumber));
        if (!s.empty())
            config.id.serial = s;
        // Unlike the texts above, an empty user-defined name is taken as given and replaces the
        // default.
        config.id.userId = Field(pConfig->chUserDefinedName, sizeof(pConfig->chUserDefinedName));
        if (pConfig->nSensorWidth != 0)
            config.sensorWidth = pConfig->nSensorWidth;
        if (pConfig->nSensorHeight != 0)
            config.sensorHeight = pConfig->nSensorHeight;
        boot.manifest = static_cast<ManifestMode>(pConfig->nManifestMode);
        if (pConfig->idVendor != 0)
            vid = pConfig->idVendor;
        if (pConfig->idProduct != 0)
            pid = pConfig->idProduct;
        if (pConfig->nbcdUSB != 0)
            bcd = pConfig->nbcdUSB;
    }
    auto cam = std::make_shared<SimU3vCamera>();
    cam->device = std::make_shared<BootstrapDevice>(std::make_shared<simcam::Camera>(config), boot);
    cam->ep0.assign(kEp0DebugSize, 0);
    ZT_U3V_LIB_DEVICE_INFO& info = cam->info;
    info.CrtlInEndPoint = 0x81;
    info.CrtlOutEndPoint = 0x01;
    info.StreamEndPoint = 0x82;
    info.EventEndPoint = 0x83;
    info.idVendor = vid;
    info.idProduct = pid;
    info.nDeviceNumber = uint32_t(m_cameras.size());
    char guid[64];
    std::snprintf(guid, sizeof(guid), "ZTSIM-U3V-%08u", m_nNextGuid++);
    CopyText(info.chDeviceGUID, sizeof(info.chDeviceGUID), guid);
    BootstrapDevice& dev = *cam->device;
    CopyText(info.chVendorName, 64, dev.text(boot::kManufacturerName));
    CopyText(info.chModelName, 64, dev.text(boot::kModelName));
    CopyText(info.chFamilyName, 64, dev.text(boot::kFamilyName));
    CopyText(info.chDeviceVersion, 64, dev.text(boot::kDeviceVersion));
    CopyText(info.chManufacturerName, 64, dev.text(boot::kManufacturerInfo));
    CopyText(info.chSerialNumber, 64, dev.text(boot::kSerialNumber));
    CopyText(info.chUserDefinedName, 64, dev.text(boot::kUserDefinedName));
    info.nbcdUSB = bcd;
    info.nDeviceAddress = uint32_t(m_cameras.size()) + 1;
    info.nDevTypeInfo = 0;
    m_cameras.push_back(cam);
    if (pIndex != nullptr)
        *pIndex = uint32_t(m_cameras.size() - 1);
    return ZT_OK;
}

uint32_t U3vBus::count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return uint32_t(m_cameras.size());
}

std::shared_ptr<SimU3vCamera> U3vBus::at(uint32_t index) {
    std::lock_guard<std::mutex> guard(m_lock);
    return index < m_cameras.size() ? m_cameras[index] : nullptr;
}

std::shared_ptr<SimU3vCamera> U3vBus::find(const ZT_U3V_LIB_DEVICE_INFO& info) {
    std::string guid = Field(info.chDeviceGUID, sizeof(info.chDeviceGUID));
    std::string serial = Field(info.chSerialNumber, sizeof(info.chSerialNumber));
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& cam : m_cameras) {
        // A record with a GUID is matched by that alone, with no fallback to the serial number.
        // Without a GUID the first camera with the serial wins, and a record with neither finds
        // nothing.
        if (!guid.empty()) {
            if (guid == Field(cam->info.chDeviceGUID, 64))
                return cam;
        } else if (!serial.empty() && serial == Field(cam->info.chSerialNumber, 64)) {
            return cam;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<SimU3vCamera>> U3vBus::plugged() {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::shared_ptr<SimU3vCamera>> out;
    // The result is a snapshot: a camera may be unplugged right after this check.
    for (auto& cam : m_cameras)
        if (!cam->device->unplugged())
            out.push_back(cam);
    return out;
}

}  // namespace ztsim
