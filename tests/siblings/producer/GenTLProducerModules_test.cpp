// Descriptions loaded through the producer's ports by a GenICam engine, statuses of the
// simulated camera as the library will see them, injected GenTL results, and the custom
// entries (upgrade, baud rate, network settings, versions, access flags).
#include "ProducerHarness.h"

#include <chrono>
#include <thread>
#include <vector>

#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "kit/TempDir.h"

#include <arv.h>
#include <tinyxml2.h>

#include <fstream>

using namespace producer_test;

// An aravis device whose memory is a GenTL port, so that aravis's GenICam engine reads and
// writes features through GCReadPort and GCWritePort.
G_BEGIN_DECLS
struct PortArvDevice {
    // Must stay the first member: GObject casts between a device and its parent type by address
    // alone.
    ArvDevice parent;
    // Producer and port are borrowed. Whoever creates the device has to keep both alive for as
    // long as features are read or written.
    Producer* producer;
    PORT_HANDLE port;
    // Owned by the device and released in PortFinalize.
    ArvGc* gc;
};
struct PortArvDeviceClass {
    ArvDeviceClass parent_class;
};
GType port_arv_device_get_type();
G_END_DECLS

G_DEFINE_TYPE(PortArvDevice, port_arv_device, ARV_TYPE_DEVICE)

static gboolean PortFail(GC_ERROR e, GError** error) {
    // Despite its name it returns TRUE for success, the value aravis expects from these callbacks.
    // On failure it fills the GError and returns FALSE, so the callers can return its result
    // directly.
    if (e == GC_ERR_SUCCESS)
        return TRUE;
    // The GenTL code is kept as the error's number, so it stays readable in the GError that comes
    // out of a feature access.
    g_set_error(error, g_quark_from_static_string("gentl"), e, "GenTL %d", e);
    return FALSE;
}
static gboolean PortRead(ArvDevice* d, guint64 a, guint32 n, void* b, GError** e) {
    auto* self = reinterpret_cast<PortArvDevice*>(d);
    // The port takes a pointer to a size_t and may write to it, so the 32-bit length is copied
    // into a local first.
    size_t size = n;
    return PortFail(self->producer->GCReadPort(self->port, a, b, &size), e);
}
static gboolean PortWrite(ArvDevice* d, guint64 a, guint32 n, void* b, GError** e) {
    auto* self = reinterpret_cast<PortArvDevice*>(d);
    size_t size = n;
    return PortFail(self->producer->GCWritePort(self->port, a, b, &size), e);
}
static gboolean PortReadReg(ArvDevice* d, guint64 a, guint32* v, GError** e) {
    return PortRead(d, a, 4, v, e);
}
static gboolean PortWriteReg(ArvDevice* d, guint64 a, guint32 v, GError** e) {
    return PortWrite(d, a, 4, &v, e);
}
// Handed out without an extra reference; the device remains the owner.
static ArvGc* PortGenicam(ArvDevice* d) {
    return reinterpret_cast<PortArvDevice*>(d)->gc;
}
// A new device has nothing to talk to yet. PortNodeMap fills in all three fields right after
// creating it, before any feature is touched.
static void port_arv_device_init(PortArvDevice* self) {
    self->producer = nullptr;
    self->port = nullptr;
    self->gc = nullptr;
}
// Drops the node map and then chains up to the parent's finalize, which has to run for the
// parent's own resources to be released. Producer and port are left alone, as they were only
// borrowed.
static void PortFinalize(GObject* o) {
    g_clear_object(&reinterpret_cast<PortArvDevice*>(o)->gc);
    G_OBJECT_CLASS(port_arv_device_parent_class)->finalize(o);
}
// Routes aravis's device calls to the port functions above. Feature reads and writes in the node
// map end up in these callbacks, and from there in GCReadPort and GCWritePort.
static void port_arv_device_class_init(PortArvDeviceClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = PortFinalize;
    ArvDeviceClass* dc = ARV_DEVICE_CLASS(klass);
    dc->read_memory = PortRead;
    dc->write_memory = PortWrite;
    dc->read_register = PortReadReg;
    dc->write_register = PortWriteReg;
    dc->get_genicam = PortGenicam;
}

namespace {

// The node map of a port, built from the description its URL names.
class PortNodeMap {
  public:
    PortNodeMap(Producer& p, PORT_HANDLE port) {
        const std::string url = Text([&](char* b, size_t* n) {
            return p.GCGetPortURLInfo(port, 0, URL_INFO_URL, nullptr, b, n);
        });
        LocalUrl u;
        EXPECT_TRUE(ParseLocalUrl(url, &u)) << url;
        const std::vector<uint8_t> data = ReadRange(p, port, u.address, u.length);
        // Kept as a member because one test parses the same text again as plain XML. The bytes are
        // not unpacked, so a port whose URL names a zipped description cannot be used here.
        xml.assign(data.begin(), data.end());
        m_pDev = static_cast<PortArvDevice*>(g_object_new(port_arv_device_get_type(), nullptr));
        // Producer and port are set before the node map is built on the device, so a register
        // access always has a port to go to.
        m_pDev->producer = &p;
        m_pDev->port = port;
        m_pDev->gc = arv_gc_new(ARV_DEVICE(m_pDev), xml.data(), xml.size());
        // Without a cache each value comes from the port at the moment it is asked for. A value
        // read back after a write therefore shows what the producer holds and not what aravis
        // remembers.
        arv_gc_set_register_cache_policy(m_pDev->gc, ARV_REGISTER_CACHE_POLICY_DISABLE);
    }
    // Gives up the only reference taken here; finalizing the device then frees the node map as
    // well.
    ~PortNodeMap() { g_object_unref(m_pDev); }
    // A copy would release the same device a second time.
    PortNodeMap(const PortNodeMap&) = delete;
    PortNodeMap& operator=(const PortNodeMap&) = delete;

    // Borrowed from the node map, and null if the description has no node of that name.
    ArvGcNode* Node(const char* name) const { return arv_gc_get_node(m_pDev->gc, name); }
    int64_t Int(const char* name) const {
        GError* e = nullptr;
        int64_t v = arv_gc_integer_get_value(ARV_GC_INTEGER(Node(name)), &e);
        EXPECT_EQ(e, nullptr) << name;
        g_clear_error(&e);
        return v;
    }
    // Reports failure through its result and not through a gtest check, so the caller decides what
    // a refusal means. g_clear_error accepts a null error, so the success path needs no branch.
    bool SetInt(const char* name, int64_t v) const {
        GError* e = nullptr;
        arv_gc_integer_set_value(ARV_GC_INTEGER(Node(name)), v, &e);
        const bool ok = e == nullptr;
        g_clear_error(&e);
        return ok;
    }
    std::string String(const char* name) const {
        GError* e = nullptr;
        const char* s = arv_gc_string_get_value(ARV_GC_STRING(Node(name)), &e);
        EXPECT_EQ(e, nullptr) << name;
        g_clear_error(&e);
        // The text belongs to the node, so it is copied into the result; a null from a failed read
        // becomes an empty string.
        return s ? s : "";
    }
    // Chooses the entry by its name, so the tests do not depend on the numbers behind the entries.
    bool SetEnum(const char* name, const char* entry) const {
        GError* e = nullptr;
        arv_gc_enumeration_set_string_value(ARV_GC_ENUMERATION(Node(name)), entry, &e);
        const bool ok = e == nullptr;
        g_clear_error(&e);
        return ok;
    }

    std::string xml;

  private:
    PortArvDevice* m_pDev;
};

// gtest builds a new fixture object for each test, so every test starts with an OpenProducer of
// its own. A failed ASSERT in SetUp keeps the test body from running.
class VirtualModules : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(o.p.ok()); }
    OpenProducer o{"libZtProducerVIR.so"};
};

TEST_F(VirtualModules, DeviceDescriptionLoadsThroughTheRemotePort) {
    ZTSIM_CAMERA_CONFIG plain{};
    std::strcpy(plain.chSerialNumber, "PLAIN0002");
    plain.nSensorWidth = 1024;
    plain.nSensorHeight = 768;
    // PortNodeMap passes the description on as it is read, so this camera has to offer it as plain
    // XML.
    plain.nPlainXml = 1;
    uint32_t index = 0;
    ASSERT_EQ(o.p.AddCamera(0, &plain, &index), ZT_OK);
    IF_HANDLE h = o.OpenInterface(0);
    PORT_HANDLE port = o.Port(o.OpenDevice(h, index));
    PortNodeMap map(o.p, port);
    EXPECT_EQ(map.String("DeviceSerialNumber"), "PLAIN0002");
    EXPECT_EQ(map.Int("WidthMax"), 1024);
    ASSERT_TRUE(map.SetInt("Width", 512));
    int64_t width = 0;
    // Read from the simulated camera directly and not through the port, which shows that the write
    // reached the device and was not just echoed by the node map.
    ASSERT_EQ(o.p.Cam(0, index)->getInt("Width", &width), ZT_OK);
    EXPECT_EQ(width, 512);
}

TEST_F(VirtualModules, InterfaceDescriptionHasWhatTheLibraryReads) {
    IF_HANDLE h = o.OpenInterface(0);
    // An interface handle is itself a port, so no separate port has to be fetched as for a device.
    PortNodeMap map(o.p, h);
    // The uptime moves with time, so only its lower bound can be checked.
    EXPECT_GE(map.Int("DeviceUptime"), 0);
    EXPECT_EQ(map.String("DeviceFirmwareVersion"), "1.0.0");
    EXPECT_EQ(map.String("FirmwareVersionType"), "Standard");
    ASSERT_TRUE(map.SetInt("InterfaceUserValue", 77));
    EXPECT_EQ(map.Int("InterfaceUserValue"), 77);

    // As plain XML: the event selector's entries with their event ports, and the bit
    // layout of the notification switches in the groups where the library looks for them.
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(map.xml.data(), map.xml.size()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = doc.RootElement();
    const tinyxml2::XMLElement* control = nullptr;
    for (const tinyxml2::XMLElement* g = root->FirstChildElement("Group"); g;
         g = g->NextSiblingElement("Group"))
        if (g->Attribute("Comment", "EventControl"))
            control = g;
    ASSERT_NE(control, nullptr);
    const tinyxml2::XMLElement* selector = nullptr;
    for (const tinyxml2::XMLElement* e = control->FirstChildElement("Enumeration"); e;
         e = e->NextSiblingElement("Enumeration"))
        if (e->Attribute("Name", "EventSelector"))
            selector = e;
    ASSERT_NE(selector, nullptr);
    std::map<std::string, std::string> eventIds;
    for (const tinyxml2::XMLElement* p = control->FirstChildElement("Port"); p;
         p = p->NextSiblingElement("Port"))
        eventIds[p->Attribute("Name")] = p->FirstChildElement("EventID")->GetText();
    std::vector<std::string> names;
    for (const tinyxml2::XMLElement* e = selector->FirstChildElement("EnumEntry"); e;
         e = e->NextSiblingElement("EnumEntry"))
        names.push_back(e->Attribute("Name"));
    ASSERT_EQ(names.size(), 3u);
    // A port missing from the map yields an empty string here, which fails the comparison. The ids
    // follow the order of the selector's entries.
    EXPECT_EQ(eventIds["Event" + names[0] + "Port"], "1001");
    EXPECT_EQ(eventIds["Event" + names[1] + "Port"], "1002");
    EXPECT_EQ(eventIds["Event" + names[2] + "Port"], "1003");
    const tinyxml2::XMLElement* bits = nullptr;
    for (const tinyxml2::XMLElement* g = control->FirstChildElement("Group"); g;
         g = g->NextSiblingElement("Group"))
        if (g->Attribute("Comment", "EventNotification RegAddr"))
            bits = g;
    ASSERT_NE(bits, nullptr);
    const tinyxml2::XMLElement* reg = bits->FirstChildElement("StructReg");
    ASSERT_NE(reg, nullptr);
    EXPECT_STREQ(reg->FirstChildElement("Address")->GetText(), "0x1100");
    // Counts along with the entries: the n-th switch must bear the name of the n-th selector entry
    // and sit at bit n.
    int bit = 0;
    for (const tinyxml2::XMLElement* e = reg->FirstChildElement("StructEntry"); e;
         e = e->NextSiblingElement("StructEntry"), ++bit) {
        EXPECT_EQ(e->Attribute("Name"), names[bit]);
        // The -1 is what a missing or unreadable number turns into, so it cannot pass for bit 0.
        EXPECT_EQ(e->FirstChildElement("Bit")->IntText(-1), bit);
    }

    // The node map's own switch works too.
    EXPECT_EQ(o.p.EmitInterfaceEvent(0, ZTSIM_IF_EVENT_TEST), ZT_E_BAD_STATE);
    // The selector comes first because the notification switch acts on the event selected at that
    // moment. Only InterfaceTest is turned on, which is why the device arrival below is still
    // refused.
    ASSERT_TRUE(map.SetEnum("EventSelector", "InterfaceTest"));
    ASSERT_TRUE(map.SetEnum("EventNotification", "On"));
    EXPECT_EQ(o.p.EmitInterfaceEvent(0, ZTSIM_IF_EVENT_TEST), ZT_OK);
    EXPECT_EQ(o.p.EmitInterfaceEvent(0, ZTSIM_IF_EVENT_DEVICE_ARRIVAL), ZT_E_BAD_STATE);
    // Read-only registers stay so.
    uint8_t word[4] = {};
    size_t n = 4;
    EXPECT_EQ(o.p.GCWritePort(h, 0x1010, word, &n), GC_ERR_ACCESS_DENIED);
}

TEST_F(VirtualModules, CameraStatusesReachTheLibraryAsTheStatusesInjected) {
    IF_HANDLE h = o.OpenInterface(0);
    PORT_HANDLE port = o.Port(o.OpenDevice(h, 0));
    simcam::Camera* cam = o.p.Cam(0, 0);
    uint64_t address = 0;
    uint32_t length = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("Width", &address, &length));
    // Each of these has to survive the whole way: injected at the camera, turned into a GenTL code
    // by the producer and mapped back by MapGenTLError to the same status. A status that shared
    // its GenTL code with another could not be in this list.
    const uint32_t statuses[] = {ZT_E_ACCESS_DENIED,  ZT_E_INVALID_PARAM, ZT_E_NO_DATA,
                                 ZT_E_BAD_STATE,      ZT_E_NOT_SUPPORTED, ZT_E_BUFFER_TOO_SMALL,
                                 ZT_E_GC_TIMEOUT,     ZT_E_OVERFLOW,      ZT_E_FILE,
                                 ZT_E_BAD_PACKET,     ZT_E_NOT_READY,     ZT_E_NO_RESOURCE,
                                 ZT_E_PRODUCER_90001, ZT_E_PRODUCER_90203};
    for (uint32_t status : statuses) {
        SCOPED_TRACE(status);
        // One failure for reads of the four bytes at Width. The second read below must succeed,
        // which shows that the refusal does not stick.
        cam->failAccess(address, 4, status, 1, simcam::AccessKind::Read);
        uint32_t v = 0;
        const GC_ERROR e = o.ReadFeature(port, "Width", &v);
        EXPECT_EQ(nsTessaro::MapGenTLError(e), status);
        EXPECT_EQ(o.ReadFeature(port, "Width", &v), GC_ERR_SUCCESS);  // once only
    }
    // A lost camera has no GenTL code of its own: the library sees an unknown failure.
    cam->disconnect(ZT_E_COMM);
    uint32_t v = 0;
    EXPECT_EQ(o.ReadFeature(port, "Width", &v), GC_ERR_IO);
    // Brings the camera back before the fixture closes the producer.
    cam->reconnect();
}

TEST_F(VirtualModules, InjectedGenTLResultsAreReturnedWhereAsked) {
    // The fixture has already opened the library, so it is closed first; otherwise GCInitLib could
    // not succeed after the injected failure. The fault itself is scripted while the library is
    // closed.
    ASSERT_EQ(o.p.TLClose(o.tl), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.GCCloseLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.FailCall("GCInitLib", GC_ERR_NOT_INITIALIZED, 0, 1), ZT_OK);
    EXPECT_EQ(o.p.GCInitLib(), GC_ERR_NOT_INITIALIZED);
    ASSERT_EQ(o.p.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.TLOpen(&o.tl), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.TLUpdateInterfaceList(o.tl, nullptr, 0), GC_ERR_SUCCESS);
    DS_HANDLE ds = o.OpenStream(o.OpenDevice(o.OpenInterface(0), 0));
    // Lets three calls through and then fails one: buffers 0, 1 and 2 are announced, number 3 is
    // refused and number 4 works again.
    ASSERT_EQ(o.p.FailCall("DSAnnounceBuffer", GC_ERR_RESOURCE_EXHAUSTED, 3, 1), ZT_OK);
    // Static because the buffers are still announced when the test body ends. The fixture closes
    // the producer only after that, when a local array would already be gone.
    static uint8_t mem[5][64];
    for (int i = 0; i < 5; ++i) {
        BUFFER_HANDLE b = nullptr;
        EXPECT_EQ(o.p.DSAnnounceBuffer(ds, mem[i], sizeof mem[i], nullptr, &b),
                  i == 3 ? GC_ERR_RESOURCE_EXHAUSTED : GC_ERR_SUCCESS)
            << i;
    }
    // A scripted success would be no fault, so it is turned down.
    EXPECT_EQ(o.p.FailCall("TLClose", GC_ERR_SUCCESS, 0, 0), ZT_E_INVALID_PARAM);
}

TEST_F(VirtualModules, AFaultForOneThreadLeavesTheCallsOfOthers) {
    uint32_t nInterfaces = 0;
    // Skips one call and fails the next, counting this thread's calls only. If the three calls of
    // the other thread counted as well, the skip would be used up and one of them would fail.
    ASSERT_EQ(o.p.FailCallOnThisThread("TLGetNumInterfaces", GC_ERR_IO, 1, 1), ZT_OK);
    // Another thread's calls neither fail nor use up the skip.
    std::vector<GC_ERROR> otherResults;
    std::thread other([&] {
        uint32_t n = 0;
        for (int i = 0; i < 3; ++i)
            otherResults.push_back(o.p.TLGetNumInterfaces(o.tl, &n));
    });
    // The join comes before the results are read, so the vector needs no lock.
    other.join();
    EXPECT_EQ(otherResults, std::vector<GC_ERROR>(3, GC_ERR_SUCCESS));
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &nInterfaces), GC_ERR_SUCCESS) << "skipped";
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &nInterfaces), GC_ERR_IO);
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &nInterfaces), GC_ERR_SUCCESS) << "one failure asked";
    // Unlike FailCall, which takes a null entry as "clear everything", this call needs a name.
    EXPECT_EQ(o.p.FailCallOnThisThread(nullptr, GC_ERR_IO, 0, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(o.p.FailCallOnThisThread("TLClose", GC_ERR_SUCCESS, 0, 1), ZT_E_INVALID_PARAM);
}

TEST_F(VirtualModules, ScriptedInformationFaultsHitOneCommandAndCallsAreCounted) {
    const std::string id = o.InterfaceId(0);
    auto ifInfo = [&](INTERFACE_INFO_CMD cmd) {
        char buf[64];
        size_t n = sizeof buf;
        return o.p.TLGetInterfaceInfo(o.tl, id.c_str(), cmd, nullptr, buf, &n);
    };
    // Any value, standard or not, comes back as scripted, for that command only.
    constexpr int32_t kOdd = -12345;
    // Fails the next two requests for command 1001. The request for 1005 comes first and must
    // neither fail nor use up one of the two.
    ASSERT_EQ(o.p.FailInfo("TLGetInterfaceInfo", 1001, kOdd, 2), ZT_OK);
    EXPECT_EQ(ifInfo(1005), GC_ERR_SUCCESS);
    EXPECT_EQ(ifInfo(1001), kOdd);
    EXPECT_EQ(ifInfo(1001), kOdd);
    EXPECT_EQ(ifInfo(1001), GC_ERR_SUCCESS) << "two failures were asked for";

    IF_HANDLE h = o.OpenInterface(0);
    const std::string dev = o.DeviceId(h, 0);
    // A count of 0 keeps the fault in place until it is cleared, so all three requests below fail.
    ASSERT_EQ(o.p.FailInfo("IFGetDeviceInfo", DEVICE_INFO_SERIAL_NUMBER, GC_ERR_NOT_AVAILABLE, 0),
              ZT_OK);
    for (int i = 0; i < 3; ++i) {
        size_t n = 0;
        EXPECT_EQ(
            o.p.IFGetDeviceInfo(h, dev.c_str(), DEVICE_INFO_SERIAL_NUMBER, nullptr, nullptr, &n),
            GC_ERR_NOT_AVAILABLE);
    }
    ASSERT_EQ(o.p.FailCall(nullptr, 0, 0, 0), ZT_OK);  // clears every fault
    size_t n = 0;
    EXPECT_EQ(o.p.IFGetDeviceInfo(h, dev.c_str(), DEVICE_INFO_SERIAL_NUMBER, nullptr, nullptr, &n),
              GC_ERR_SUCCESS);
    EXPECT_EQ(o.p.FailInfo(nullptr, 1, GC_ERR_IO, 0), ZT_E_INVALID_PARAM);
    EXPECT_EQ(o.p.FailInfo("DSGetInfo", 1, GC_ERR_SUCCESS, 0), ZT_E_INVALID_PARAM);

    // Counts include refused calls; a skipped-then-failing entry fails after its skips.
    uint64_t before = 0, after = 0;
    // The counter is compared before and after, because calls made earlier have already been
    // counted.
    ASSERT_EQ(o.p.GetCallCount("TLGetNumInterfaces", &before), ZT_OK);
    ASSERT_EQ(o.p.FailCall("TLGetNumInterfaces", -20001, 2, 1), ZT_OK);
    uint32_t count = 0;
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &count), -20001);
    // Refused for its null handle, yet still counted.
    EXPECT_EQ(o.p.TLGetNumInterfaces(nullptr, &count), GC_ERR_INVALID_HANDLE);
    ASSERT_EQ(o.p.GetCallCount("TLGetNumInterfaces", &after), ZT_OK);
    // Two calls let through, one scripted failure and one bad handle make 4.
    EXPECT_EQ(after - before, 4u);
    // An unknown name is not an error; it has simply been called 0 times.
    ASSERT_EQ(o.p.GetCallCount("NoSuchEntry", &after), ZT_OK);
    EXPECT_EQ(after, 0u);
    EXPECT_EQ(o.p.GetCallCount("TLOpen", nullptr), ZT_E_INVALID_PARAM);
}

TEST_F(VirtualModules, ScriptedCallDelaysHoldTheAnswerBack) {
    ASSERT_EQ(o.p.SetCallDelay("TLGetNumInterfaces", 200), ZT_OK);
    uint32_t count = 0;
    // The steady clock does not jump when the system time is set. Only the lower bound is checked,
    // since how much longer a call takes depends on the load of the machine.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(o.p.TLGetNumInterfaces(o.tl, &count), GC_ERR_SUCCESS);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_EQ(count, 3u);
    // Failures answer late too: the delay comes before the fault.
    ASSERT_EQ(o.p.FailCall("TLGetNumInterfaces", GC_ERR_TIMEOUT, 0, 1), ZT_OK);
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(o.p.TLGetNumInterfaces(o.tl, &count), GC_ERR_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(200));
    EXPECT_EQ(o.p.SetCallDelay("TLGetNumInterfaces", 10001), ZT_E_INVALID_PARAM);
    ASSERT_EQ(o.p.SetCallDelay(nullptr, 0), ZT_OK);
    // Frame scripting refuses cameras that do not exist.
    EXPECT_EQ(o.p.SetFrameDelay(0, 9, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(o.p.SetFrameDelay(0, 0, 10001), ZT_E_INVALID_PARAM);
    EXPECT_EQ(o.p.DropFrames(7, 0, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(o.p.TruncateFrames(0, 9, 1, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(o.p.SetSubImages(0, 9, 2), ZT_E_INVALID_PARAM);
}

TEST_F(VirtualModules, UpgradeTakesARegularFileAndReportsProgress) {
    tessaro_test::TempDir tmp;
    const std::string image(3000, 'F');
    const std::string path = tmp.Write("firmware.bin", image);
    IF_HANDLE h = o.OpenInterface(0);
    DEV_HANDLE d = o.OpenDevice(h, 0);
    PORT_HANDLE port = o.Port(d);
    // Starts at 1 so that the 0 has to be written by the call.
    uint32_t progress = 1;
    ASSERT_EQ(o.p.GCGetUpgradeProcess(port, &progress), GC_ERR_SUCCESS);
    EXPECT_EQ(progress, 0u);
    EXPECT_EQ(o.p.GCGetUpgradeProcess(port, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(o.p.GCLoadUpgradeFile(port, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(
        nsTessaro::MapGenTLError(o.p.GCLoadUpgradeFile(port, tmp.File("missing.bin").c_str())),
        ZT_E_FILE);
    // The path of the directory itself: it exists but is not a regular file. Missing, directory
    // and empty file all end up as the same file error.
    EXPECT_EQ(nsTessaro::MapGenTLError(o.p.GCLoadUpgradeFile(port, tmp.Path().c_str())), ZT_E_FILE);
    EXPECT_EQ(
        nsTessaro::MapGenTLError(o.p.GCLoadUpgradeFile(port, tmp.Write("empty.bin", "").c_str())),
        ZT_E_FILE);
    // The progress is already at 100 when asked right afterwards, so the test does not need to
    // poll.
    ASSERT_EQ(o.p.GCLoadUpgradeFile(port, path.c_str()), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.GCGetUpgradeProcess(d, &progress), GC_ERR_SUCCESS);  // device or its port
    EXPECT_EQ(progress, 100u);
    std::vector<uint8_t> firmware;
    // Compares what the camera stored byte for byte, because a progress of 100 alone would not
    // show that the content arrived.
    ASSERT_EQ(o.p.Cam(0, 0)->fileContents("Firmware", &firmware), ZT_OK);
    EXPECT_EQ(std::string(firmware.begin(), firmware.end()), image);
    // The interface takes upgrades of its own.
    ASSERT_EQ(o.p.GCGetUpgradeProcess(h, &progress), GC_ERR_SUCCESS);
    EXPECT_EQ(progress, 0u);
    ASSERT_EQ(o.p.GCLoadUpgradeFile(h, path.c_str()), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.GCGetUpgradeProcess(h, &progress), GC_ERR_SUCCESS);
    EXPECT_EQ(progress, 100u);
}

TEST_F(VirtualModules, NetworkSettingsApplyToGigECamerasOnly) {
    IF_HANDLE gev = o.OpenInterface(0);
    IF_HANDLE u3v = o.OpenInterface(1);
    const std::string id = o.DeviceId(gev, 0);
    const uint32_t ip = 0xC0A80A05, mask = 0xFFFFFF00;
    ASSERT_EQ(o.p.IFSetRemoteDeviceIP(gev, id.c_str(), ip, mask), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    // The list is updated before the new settings are read back through the device information.
    ASSERT_EQ(o.p.IFUpdateDeviceList(gev, &changed, 0), GC_ERR_SUCCESS);
    uint32_t v = 0;
    size_t n = 4;
    ASSERT_EQ(o.p.IFGetDeviceInfo(gev, id.c_str(), 1004, nullptr, &v, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(v, ip);
    ASSERT_EQ(o.p.IFGetDeviceInfo(gev, id.c_str(), 1005, nullptr, &v, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(v, mask);
    // In turn: a mask with a gap in its ones, an empty mask, a host part of all zeros (the network
    // itself) and a host part of all ones (the broadcast address). With this mask the host part is
    // the low byte, which is 05 in the accepted address.
    const std::pair<uint32_t, uint32_t> bad[] = {
        {ip, 0xFF00FF00}, {ip, 0}, {0xC0A80A00, mask}, {0xC0A80AFF, mask}};
    for (const auto& b : bad)
        EXPECT_EQ(o.p.IFSetRemoteDeviceIP(gev, id.c_str(), b.first, b.second),
                  GC_ERR_INVALID_PARAMETER)
            << std::hex << b.first << "/" << b.second;
    EXPECT_EQ(o.p.IFSetRemoteDeviceIP(gev, "DEV_nobody", ip, mask), GC_ERR_INVALID_ID);
    // Uses a device that exists on the second interface, so the refusal is about the kind of
    // interface and not about an unknown id.
    EXPECT_EQ(o.p.IFSetRemoteDeviceIP(u3v, o.DeviceId(u3v, 0).c_str(), ip, mask),
              GC_ERR_NOT_IMPLEMENTED);
    ASSERT_EQ(o.p.IFSetRemoteDeviceIPConfig(gev, id.c_str(), 2), GC_ERR_SUCCESS);
    ASSERT_EQ(o.p.IFGetDeviceInfo(gev, id.c_str(), 1003, nullptr, &v, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(o.p.IFSetRemoteDeviceIPConfig(gev, id.c_str(), 3), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(o.p.IFSetRemoteDeviceIPConfig(gev, id.c_str(), 8), GC_ERR_INVALID_PARAMETER);
    o.OpenDevice(gev, 0);
    // Address and mask would be acceptable on their own. What stands in the way is the device
    // opened just above, whose settings may not change while it is in use.
    EXPECT_EQ(o.p.IFSetRemoteDeviceIP(gev, id.c_str(), ip + 1, mask), GC_ERR_RESOURCE_IN_USE);
}

TEST_F(VirtualModules, VersionsAndAccessFlags) {
    IF_HANDLE h = o.OpenInterface(0);
    char producer[64], driver[64];
    ASSERT_EQ(o.p.IFGetVersionString(h, producer, 64, driver, 64), GC_ERR_SUCCESS);
    EXPECT_NE(std::string(producer).find("libZtProducerVIR.so"), std::string::npos);
    EXPECT_NE(std::string(driver).find("VIRGEV"), std::string::npos);
    // Four bytes cannot hold the producer text, which contains the file name.
    EXPECT_EQ(o.p.IFGetVersionString(h, producer, 4, driver, 64), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(o.p.IFGetVersionString(h, nullptr, 64, driver, 64), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(o.p.IFSwitchAccess(h, DEVICE_ACCESS_EXCLUSIVE), GC_ERR_SUCCESS);
    EXPECT_EQ(o.p.IFSwitchAccess(h, 9), GC_ERR_INVALID_PARAMETER);
    IF_HANDLE other = nullptr;
    // Interface 1 is used because `h` already holds interface 0.
    const std::string id1 = o.InterfaceId(1);
    // The unknown flag must not leave the interface half open: the valid request that follows has
    // to succeed.
    EXPECT_EQ(o.p.TLOpenInterfaceWithAccessFlag(o.tl, id1.c_str(), 9, &other),
              GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(o.p.TLOpenInterfaceWithAccessFlag(o.tl, id1.c_str(), DEVICE_ACCESS_READONLY, &other),
              GC_ERR_SUCCESS);
    // Opening for reading only gives no right to share; the second open is refused all the same.
    EXPECT_EQ(o.p.TLOpenInterfaceWithAccessFlag(o.tl, id1.c_str(), DEVICE_ACCESS_READONLY, &other),
              GC_ERR_RESOURCE_IN_USE);
    // Baud rates are for Camera Link cameras.
    PORT_HANDLE port = o.Port(o.OpenDevice(h, 0));
    EXPECT_EQ(o.p.GCSetConfigIntValue(port, 1, 16), GC_ERR_NOT_IMPLEMENTED);
}

TEST(CameraLinkProducer, BaudRateTakesTheSerialRateCodes) {
    OpenProducer o("ZtFGProducerCML.cti");
    ASSERT_TRUE(o.p.ok());
    PORT_HANDLE port = o.Port(o.OpenDevice(o.OpenInterface(0), 0));
    // Every accepted code has exactly one bit set. The refused ones show that this alone is not
    // enough: 256 is a single bit too, 3 has two, and 9600 is a rate and not a code.
    for (int64_t code : {1, 2, 4, 8, 16, 32, 64, 128, 0x40000000})
        EXPECT_EQ(o.p.GCSetConfigIntValue(port, 1, code), GC_ERR_SUCCESS) << code;
    for (int64_t code : {0, 3, 256, 9600, -1})
        EXPECT_EQ(o.p.GCSetConfigIntValue(port, 1, code), GC_ERR_INVALID_PARAMETER) << code;
    // The value 1 was accepted above, so here the refusal is about the setting's id.
    EXPECT_EQ(o.p.GCSetConfigIntValue(port, 2, 1), GC_ERR_INVALID_ID);
}

TEST(GigEGrabberProducer, NetProtocolAnswerIsScriptable) {
    OpenProducer o("ZtFGProducerGEV.cti");
    ASSERT_TRUE(o.p.ok());
    // Scripted for interface 1 and read back below through the normal information call. Command
    // 1001 cannot be set this way.
    ASSERT_EQ(o.p.SetInterfaceInfo(1, 1009, 1), ZT_OK);
    EXPECT_EQ(o.p.SetInterfaceInfo(1, 1001, 1), ZT_E_INVALID_PARAM);
    const std::string id = o.InterfaceId(1);
    uint32_t v = 0;
    size_t n = 4;
    ASSERT_EQ(o.p.TLGetInterfaceInfo(o.tl, id.c_str(), 1009, nullptr, &v, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(v, 1u);
}

}  // namespace
