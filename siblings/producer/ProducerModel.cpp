// The simulated interfaces and cameras, built from the producer's identity.
#include "ProducerModel.h"

#include "ProducerIdentity.h"
#include "ProducerModules.h"

#include <cstdio>
#include <cstdlib>

namespace ztprod {

namespace {

// The camera's own TL type on an interface of this TL type.
std::string CameraTLType(const std::string& ifType) {
    if (ifType == "VIRTLGEV")
        return "VIRGEV";
    return ifType;
}

// Parses a comma-separated list of type[:count] items: "VIRTLGEV:2,CL" gives a VIRTLGEV interface
// with two cameras and a CL interface with one. s_pModel must already be set, since AddInterface
// and AddCamera reach the model through TheModel().
void BuildDefaults() {
    const std::string spec = Identity().interfaces;
    size_t pos = 0;
    while (pos < spec.size()) {
        size_t end = spec.find(',', pos);
        if (end == std::string::npos)
            end = spec.size();
        const std::string item = spec.substr(pos, end - pos);
        pos = end + 1;
        const size_t colon = item.find(':');
        const std::string type = item.substr(0, colon);
        // No colon means one camera; a count that is not a number makes atoi return 0, which adds
        // the interface without cameras.
        const int cams = colon == std::string::npos ? 1 : std::atoi(item.c_str() + colon + 1);
        if (type.empty())
            continue;
        std::shared_ptr<InterfaceEntry> ifc = AddInterface(type);
        for (int i = 0; i < cams; ++i)
            AddCamera(*ifc, "", "", 0, 0, false);
    }
}

}  // namespace

namespace {
Model* s_pModel = nullptr;
}

void DestroyModel() {
    StateGuard g(StateLock());
    delete s_pModel;
    s_pModel = nullptr;
}

Model& TheModel() {
    StateGuard g(StateLock());
    if (s_pModel == nullptr) {
        // Set before BuildDefaults(), which calls back into TheModel(); a pointer still null there
        // would recurse without end. The nested guards also need StateLock() to be re-entrant.
        s_pModel = new Model();
        BuildDefaults();
    }
    return *s_pModel;
}

void ResetModel() {
    StateGuard g(StateLock());
    Model& m = TheModel();
    m.interfaces.clear();
    // Restarting the count gives the rebuilt cameras the same default serials, IPs and MACs as the
    // first build.
    m.nextSerial = 1;
    BuildDefaults();
}

std::shared_ptr<InterfaceEntry> AddInterface(const std::string& tlType) {
    StateGuard g(StateLock());
    Model& m = TheModel();
    auto ifc = std::make_shared<InterfaceEntry>();
    // Taken before the push, so the first interface is number 0: its id ends in _IF0, its serial
    // in IF1000.
    const size_t index = m.interfaces.size();
    const ProducerIdentity& id = Identity();
    ifc->id = std::string(id.tag) + "_IF" + std::to_string(index);
    ifc->tlType = tlType;
    ifc->displayName = std::string(id.model) + " " + tlType + " interface " + std::to_string(index);
    ifc->serial = std::string(id.tag) + "IF" + std::to_string(1000 + index);
    ifc->model = id.model;
    ifc->version = "1.2.0";
    ifc->manufacturer = id.vendor;
    ifc->userName = "";
    ifc->info1002 = id.boardType;
    ifc->info1003 = static_cast<uint32_t>(index);
    ifc->info1004 = 1;
    m.interfaces.push_back(ifc);
    return ifc;
}

std::shared_ptr<CameraEntry> AddCamera(InterfaceEntry& ifc, const std::string& serial,
                                       const std::string& model, uint32_t width, uint32_t height,
                                       bool plainXml) {
    StateGuard g(StateLock());
    Model& m = TheModel();
    // Counts cameras across all interfaces and advances even when the caller passes a serial, as
    // IP, MAC and USB number derive from it too.
    const uint32_t n = m.nextSerial++;
    char defSerial[16];
    // At most six tag characters, four digits and the terminator: 11 bytes of the 16. Camera 7
    // ends in 0007.
    std::snprintf(defSerial, sizeof defSerial, "%.6s%04u", Identity().tag, n % 10000);
    simcam::Config cfg;
    cfg.id.vendor = Identity().vendor;
    cfg.id.model = model.empty() ? std::string("SimCam-") + ifc.tlType : model;
    cfg.id.serial = serial.empty() ? defSerial : serial;
    cfg.id.version = "1.0";
    cfg.id.firmware = "1.0.0";
    if (width != 0)
        cfg.sensorWidth = width;
    if (height != 0)
        cfg.sensorHeight = height;
    auto cam = std::make_shared<CameraEntry>();
    cam->cam = std::make_shared<simcam::Camera>(cfg);
    cam->tlType = CameraTLType(ifc.tlType);
    cam->deviceId = "DEV_" + cfg.id.serial;
    cam->plainXml = plainXml;
    cam->ip = 0xA9FE0000u | (n & 0xFFFF);  // 169.254.x.y
    cam->mask = 0xFFFF0000u;
    cam->gateway = 0;
    cam->mac = 0x00A0B0000000ull | n;
    cam->usbDeviceNumber = n;
    ifc.cams.push_back(cam);
    return cam;
}

int InterfaceEventIndex(uint64_t eventId) {
    if (eventId >= 0x1001 && eventId < 0x1001 + ifreg::kEventCount)
        return static_cast<int>(eventId - 0x1001);
    return -1;
}

bool InterfaceEventEnabled(const InterfaceEntry& ifc, int index) {
    if (index < 0 || index >= static_cast<int>(ifreg::kEventCount))
        return false;
    // Either the control bit or the event's own notification register enables it. Index 0 tests
    // 0x80000000, index 2 tests 0x20000000; the range check above keeps shift and array access in
    // bounds.
    return (ifc.eventControl & (0x80000000u >> index)) != 0 || ifc.eventNotification[index] != 0;
}

uint32_t EmitInterfaceEvent(InterfaceEntry& ifc, uint64_t eventId) {
    StateGuard g(StateLock());
    const bool abnormal = (eventId & 0x80) != 0;
    // Ids outside the known range get index -1 and count as disabled unless bit 7 is set: 0x1004
    // is refused, 0x1081 passes.
    if (!abnormal && !InterfaceEventEnabled(ifc, InterfaceEventIndex(eventId)))
        return ZT_E_BAD_STATE;
    std::shared_ptr<EventObject> ev = ifc.event.lock();
    if (!ev)
        return ZT_OK;  // sent, nobody listens
    const uint64_t ts = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::steady_clock::now() - ifc.created)
                                                  .count());
    // Id in the first 8 bytes, nanoseconds since the interface was created in the last 8, both in
    // host byte order.
    std::array<uint8_t, 16> rec{};
    std::memcpy(rec.data(), &eventId, 8);
    std::memcpy(rec.data() + 8, &ts, 8);
    {
        std::lock_guard<std::mutex> l(ev->m);
        // With nobody fetching, the queue keeps the newest 4096 records.
        if (ev->queue.size() >= 4096)
            ev->queue.pop_front();
        ev->queue.push_back(rec);
    }
    ev->cv.notify_all();
    return ZT_OK;
}

}  // namespace ztprod
