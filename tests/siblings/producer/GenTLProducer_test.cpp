// Every producer build, driven through the GenTL C interface as the library drives it:
// identity, interface and device lists with their information commands, device open rules,
// the remote port with the description behind its URL, register access and handle checks.
#include "ProducerHarness.h"

#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"

#include <functional>
#include <memory>
#include <set>

using namespace producer_test;

namespace {

// Holds no state: each test loads its own build from GetParam().file. The suite is used again in
// the second unnamed namespace at the end, which is the same namespace within this source file.
class EachProducer : public ::testing::TestWithParam<Variant> {};

// The tag becomes the suffix of the test name, so it has to be unique among the variants and
// limited to letters, digits and underscores, which is what GoogleTest accepts there. It is also
// the prefix of the interface IDs checked below.
std::string VariantName(const ::testing::TestParamInfo<Variant>& info) {
    return info.param.tag;
}

// Queries by ID through the system module handle, so the interface does not have to be open.
std::string IfText(OpenProducer& o, const std::string& id, INTERFACE_INFO_CMD cmd) {
    return Text([&](char* b, size_t* n) {
        return o.p.TLGetInterfaceInfo(o.tl, id.c_str(), cmd, nullptr, b, n);
    });
}

uint32_t IfWord(OpenProducer& o, const std::string& id, INTERFACE_INFO_CMD cmd) {
    // Preset to a value the checks for 0, 1 and the interface index would not accept, so a call
    // that reports success without writing anything is caught there.
    uint32_t v = 0xDEADBEEF;
    size_t n = sizeof v;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(o.p.TLGetInterfaceInfo(o.tl, id.c_str(), cmd, nullptr, &v, &n), GC_ERR_SUCCESS)
        << cmd;
    EXPECT_EQ(n, 4u);
    return v;
}

std::string DevText(OpenProducer& o, IF_HANDLE h, const std::string& id, DEVICE_INFO_CMD cmd) {
    return Text(
        [&](char* b, size_t* n) { return o.p.IFGetDeviceInfo(h, id.c_str(), cmd, nullptr, b, n); });
}

// Size of a device information answer, -1 when refused.
int64_t DevInfoSize(OpenProducer& o, IF_HANDLE h, const std::string& id, DEVICE_INFO_CMD cmd) {
    // A null buffer turns the call into a pure size query. For text the answer counts the
    // terminator, so an empty string has size 1, and -1 stays distinct from any size.
    size_t n = 0;
    return o.p.IFGetDeviceInfo(h, id.c_str(), cmd, nullptr, nullptr, &n) == GC_ERR_SUCCESS
               ? int64_t(n)
               : -1;
}

TEST_P(EachProducer, ExportsEveryGenTLEntryAndTheSimulationEntries) {
    Producer p(GetParam().file);
    ASSERT_NE(p.module, nullptr) << (p.missing.empty() ? "" : p.missing[0]);
    // The streamed message is evaluated only when the expectation fails, and then the list has at
    // least one entry, so index 0 is valid.
    EXPECT_TRUE(p.missing.empty()) << p.missing[0];
    // Nothing of the simulated camera leaks out of the producer.
    EXPECT_EQ(dlsym(p.module, "_ZN6simcam6CameraC1ERKNS_6ConfigE"), nullptr);
}

TEST_P(EachProducer, ListsTheInterfacesOfItsIdentityWithTheirInformation) {
    const Variant& v = GetParam();
    OpenProducer o(v.file);
    ASSERT_TRUE(o.p.ok());
    uint32_t count = 0;
    ASSERT_EQ(o.p.TLGetNumInterfaces(o.tl, &count), GC_ERR_SUCCESS);
    // Fatal on purpose: the loop indexes v.interfaces with i up to count, so a larger count would
    // read past the end of the vector.
    ASSERT_EQ(count, v.interfaces.size());
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const std::string id = o.InterfaceId(i);
        // The ID is the tag, "_IF" and the index, so a tag X gives X_IF0 for the first interface
        // and X_IF1 for the second.
        EXPECT_EQ(id, std::string(v.tag) + "_IF" + std::to_string(i));
        EXPECT_EQ(IfText(o, id, INTERFACE_INFO_ID), id);
        EXPECT_EQ(IfText(o, id, INTERFACE_INFO_TLTYPE), v.interfaces[i].first);
        EXPECT_NE(IfText(o, id, INTERFACE_INFO_DISPLAYNAME).find(v.interfaces[i].first),
                  std::string::npos);
        // The exact wording of these answers is left open. They have to be real text of at most 63
        // characters, so that with the terminator they fit 64 bytes.
        for (INTERFACE_INFO_CMD cmd : {1001, 1005, 1006, 1007}) {
            const std::string s = IfText(o, id, cmd);
            EXPECT_FALSE(s.empty() || s == "<error>") << cmd;
            EXPECT_LT(s.size(), 64u) << cmd;
        }
        EXPECT_EQ(IfText(o, id, 1008), "");
        EXPECT_EQ(IfWord(o, id, 1002), v.boardType);
        // This answer follows the position in the list, so it differs per interface while the two
        // checks after it expect the same constant for each.
        EXPECT_EQ(IfWord(o, id, 1003), i);
        EXPECT_EQ(IfWord(o, id, 1004), 1u);
        EXPECT_EQ(IfWord(o, id, 1009), 0u);

        // The device count is asked of an open interface, unlike the information above, which
        // needs just the ID.
        IF_HANDLE h = o.OpenInterface(i);
        uint32_t devices = 0;
        ASSERT_EQ(o.p.IFGetNumDevices(h, &devices), GC_ERR_SUCCESS);
        EXPECT_EQ(devices, v.interfaces[i].second);
    }
    // Nothing changed: the second refresh says so.
    bool8_t changed = 1;
    // The flag is preset to 1 so that the 0 expected below must have been written by the call.
    ASSERT_EQ(o.p.TLUpdateInterfaceList(o.tl, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
    size_t n = 0;
    // An unknown ID is refused even for a size query with a null buffer.
    EXPECT_EQ(
        o.p.TLGetInterfaceInfo(o.tl, "NoSuchInterface", INTERFACE_INFO_ID, nullptr, nullptr, &n),
        GC_ERR_INVALID_ID);
}

TEST_P(EachProducer, DescribesEveryCameraWithTheCommandsOfItsTLType) {
    const Variant& v = GetParam();
    OpenProducer o(v.file);
    ASSERT_TRUE(o.p.ok());
    for (uint32_t i = 0; i < v.interfaces.size(); ++i) {
        IF_HANDLE h = o.OpenInterface(i);
        for (uint32_t d = 0; d < v.interfaces[i].second; ++d) {
            const std::string id = o.DeviceId(h, d);
            SCOPED_TRACE(id);
            // The camera object behind the producer supplies the expected model, serial and
            // version, so these checks follow the configuration instead of repeating literals.
            simcam::Camera* cam = o.p.Cam(i, d);
            ASSERT_NE(cam, nullptr);
            const std::string tl = DevText(o, h, id, DEVICE_INFO_TLTYPE);
            EXPECT_EQ(tl, v.interfaces[i].first);
            EXPECT_EQ(DevText(o, h, id, DEVICE_INFO_ID), id);
            EXPECT_EQ(DevText(o, h, id, DEVICE_INFO_VENDOR), "Tessaro");
            EXPECT_EQ(DevText(o, h, id, DEVICE_INFO_MODEL), cam->config().id.model);
            EXPECT_EQ(DevText(o, h, id, DEVICE_INFO_SERIAL_NUMBER), cam->config().id.serial);
            EXPECT_EQ(DevText(o, h, id, DEVICE_INFO_VERSION), cam->config().id.version);
            EXPECT_EQ(DevText(o, h, id, DEVICE_INFO_USER_DEFINED_NAME), "");
            EXPECT_LT(cam->config().id.serial.size(), 16u);  // fits the GigE record
            int32_t access = 0;
            size_t n = sizeof access;
            ASSERT_EQ(
                o.p.IFGetDeviceInfo(h, id.c_str(), DEVICE_INFO_ACCESS_STATUS, nullptr, &access, &n),
                GC_ERR_SUCCESS);
            EXPECT_EQ(access, DEVICE_ACCESS_STATUS_READWRITE);
            // Expected for all transport layer types, in contrast to the groups below, which
            // depend on the type.
            EXPECT_EQ(DevInfoSize(o, h, id, 1010), 4);
            const bool gev = tl == "GEV" || tl == "VIRGEV";
            // The same commands must be refused for a camera that is not GigE: on "GEV" each
            // reports 4 bytes, on "VIRU3V" each gives -1. An answer of size 0 would fail in both
            // cases.
            for (DEVICE_INFO_CMD cmd : {1002, 1003, 1004, 1005, 1006, 1007})
                EXPECT_EQ(DevInfoSize(o, h, id, cmd), gev ? 4 : -1) << cmd;
            EXPECT_EQ(DevInfoSize(o, h, id, 1008), gev ? 8 : -1);
            const bool u3v = tl == "VIRU3V";
            // Pairs each command with its exact size in bytes. A 0 is no size but marks text of
            // free length, accepted from 2 to 64 bytes with the terminator, so an empty string
            // (size 1) fails there.
            const std::pair<DEVICE_INFO_CMD, int64_t> usb[] = {
                {2009, 0}, {2010, 1}, {2011, 1}, {2012, 1}, {2013, 1}, {2014, 2},
                {2015, 2}, {2016, 4}, {2017, 0}, {2018, 4}, {2019, 4}};
            for (const auto& c : usb) {
                const int64_t size = DevInfoSize(o, h, id, c.first);
                // These commands belong to "VIRU3V" alone; any other type has to refuse them,
                // whatever the table says about their size.
                if (!u3v)
                    EXPECT_EQ(size, -1) << c.first;
                else if (c.second == 0)
                    EXPECT_TRUE(size > 1 && size <= 64) << c.first;
                else
                    EXPECT_EQ(size, c.second) << c.first;
            }
        }
    }
}

// Runs the suite once per variant. GoogleTest expands this when the tests are registered, so the
// EachProducer test defined further down is covered as well.
INSTANTIATE_TEST_SUITE_P(Builds, EachProducer, ::testing::ValuesIn(Variants()), VariantName);

TEST(Producers, InterfaceIdsAndSerialNumbersAreUniqueAcrossProducers) {
    // The sets drop repeats while the counters count each insertion. Three insertions with one
    // serial used twice give a set of 2 against a counter of 3, and the comparison at the end
    // fails.
    std::set<std::string> ids, serials;
    size_t interfaces = 0, cameras = 0;
    for (const Variant& v : Variants()) {
        // Declared inside the loop, so one build's OpenProducer is destroyed before the next one
        // is created.
        OpenProducer o(v.file);
        ASSERT_TRUE(o.p.ok());
        for (uint32_t i = 0; i < v.interfaces.size(); ++i) {
            ids.insert(o.InterfaceId(i));
            ++interfaces;
            for (uint32_t d = 0; d < v.interfaces[i].second; ++d) {
                serials.insert(o.p.Cam(i, d)->config().id.serial);
                ++cameras;
            }
        }
    }
    EXPECT_EQ(ids.size(), interfaces);
    EXPECT_EQ(serials.size(), cameras);
}

// GoogleTest constructs a new fixture object for each test, so each starts with its own
// OpenProducer. The tests below count on what this build starts with: three interfaces, and one
// camera on interface 0.
class VirtualProducer : public ::testing::Test {
  protected:
    OpenProducer o{"libZtProducerVIR.so"};
};

TEST_F(VirtualProducer, LibraryAndSystemModuleFollowTheirLifecycle) {
    Producer& p = o.p;
    ASSERT_TRUE(p.ok());
    // The harness has already initialised the library and opened the system module, so a second
    // attempt at either is refused rather than counted as another reference.
    EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    TL_HANDLE second = nullptr;
    EXPECT_EQ(p.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);
    // Expected while the module is still open, so the argument check has to come before the in-use
    // check.
    EXPECT_EQ(p.TLOpen(nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.Reset(), ZT_E_BAD_STATE);  // not while the system module is open
    // Opens one module at each level below the system module, so that the single TLClose can be
    // seen to invalidate all of them.
    IF_HANDLE h = o.OpenInterface(0);
    DEV_HANDLE d = o.OpenDevice(h, 0);
    DS_HANDLE ds = o.OpenStream(d);
    // Closing the system module closes everything below it.
    ASSERT_EQ(p.TLClose(o.tl), GC_ERR_SUCCESS);
    // None of these handles was closed on its own. The producer has to recognise them as gone from
    // its own records, as the objects behind them may no longer exist.
    uint32_t n = 0;
    EXPECT_EQ(p.IFGetNumDevices(h, &n), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.DevGetNumDataStreams(d, &n), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.DSFlushQueue(ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.TLGetNumInterfaces(o.tl, &n), GC_ERR_INVALID_HANDLE);
    ASSERT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
    // After GCCloseLib the missing initialisation is what gets reported. Closing twice gives the
    // same answer.
    EXPECT_EQ(p.TLOpen(&second), GC_ERR_NOT_INITIALIZED);
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
    // And again from the start.
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    // Writes into o.tl, so the fixture holds a live handle again instead of the one closed above.
    ASSERT_EQ(p.TLOpen(&o.tl), GC_ERR_SUCCESS);
    // A newly opened system module has to refresh its interface list before the count means
    // anything. Both out-parameters may be left out here: the changed flag is null.
    ASSERT_EQ(p.TLUpdateInterfaceList(o.tl, nullptr, 0), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLGetNumInterfaces(o.tl, &n), GC_ERR_SUCCESS);
    EXPECT_EQ(n, 3u);
}

TEST_F(VirtualProducer, DeviceOpenHonoursAccessFlagsAndAccessStatus) {
    Producer& p = o.p;
    ASSERT_TRUE(p.ok());
    IF_HANDLE h = o.OpenInterface(0);
    const std::string id = o.DeviceId(h, 0);
    DEV_HANDLE d = nullptr;
    // In GenTL 0 and 1 mean unknown and no access, and 5 lies just past exclusive, the last flag.
    // All are refused although the interface and the device ID are valid.
    for (DEVICE_ACCESS_FLAGS bad : {0, 1, 5, 1000})
        EXPECT_EQ(p.IFOpenDevice(h, id.c_str(), bad, &d), GC_ERR_INVALID_PARAMETER) << bad;
    EXPECT_EQ(p.IFOpenDevice(h, "DEV_nobody", DEVICE_ACCESS_CONTROL, &d), GC_ERR_INVALID_ID);
    EXPECT_EQ(p.IFOpenDevice(h, id.c_str(), DEVICE_ACCESS_CONTROL, nullptr),
              GC_ERR_INVALID_PARAMETER);

    // Another process holds it.
    ASSERT_EQ(p.SetAccessStatus(0, 0, DEVICE_ACCESS_STATUS_BUSY), ZT_OK);
    // A busy device refuses even a read-only open, whereas the read-only status below refuses
    // control and lets a read-only open through. The later success also shows that a refused open
    // does not leave the device marked as open.
    EXPECT_EQ(p.IFOpenDevice(h, id.c_str(), DEVICE_ACCESS_READONLY, &d), GC_ERR_ACCESS_DENIED);
    ASSERT_EQ(p.SetAccessStatus(0, 0, DEVICE_ACCESS_STATUS_READONLY), ZT_OK);
    EXPECT_EQ(p.IFOpenDevice(h, id.c_str(), DEVICE_ACCESS_CONTROL, &d), GC_ERR_ACCESS_DENIED);
    ASSERT_EQ(p.IFOpenDevice(h, id.c_str(), DEVICE_ACCESS_READONLY, &d), GC_ERR_SUCCESS);
    // Read-only: reads pass, writes are refused and leave the camera as it was.
    PORT_HANDLE port = o.Port(d);
    uint32_t width = 0;
    ASSERT_EQ(o.ReadFeature(port, "Width", &width), GC_ERR_SUCCESS);
    EXPECT_EQ(o.WriteFeature(port, "Width", 320), GC_ERR_ACCESS_DENIED);
    int64_t now = 0;
    // Asks the camera directly rather than through the port, so a write that was reported as
    // refused but still took effect would be noticed.
    ASSERT_EQ(p.Cam(0, 0)->getInt("Width", &now), ZT_OK);
    EXPECT_EQ(now, width);
    // Opened here: a second open is refused and the status says so.
    DEV_HANDLE d2 = nullptr;
    EXPECT_EQ(p.IFOpenDevice(h, id.c_str(), DEVICE_ACCESS_READONLY, &d2), GC_ERR_RESOURCE_IN_USE);
    int32_t status = 0;
    size_t n = sizeof status;
    // Being open here takes precedence over the read-only status set earlier in the test.
    ASSERT_EQ(p.IFGetDeviceInfo(h, id.c_str(), DEVICE_INFO_ACCESS_STATUS, nullptr, &status, &n),
              GC_ERR_SUCCESS);
    EXPECT_EQ(status, DEVICE_ACCESS_STATUS_OPEN_READWRITE);
    ASSERT_EQ(p.DevClose(d), GC_ERR_SUCCESS);
    // A second close finds the handle already gone, and the same holds for the port handle
    // obtained from the device.
    EXPECT_EQ(p.DevClose(d), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(o.ReadFeature(port, "Width", &width),
              GC_ERR_INVALID_HANDLE);  // the port went with it
}

TEST_F(VirtualProducer, RemotePortServesTheDescriptionItsUrlNames) {
    Producer& p = o.p;
    ASSERT_TRUE(p.ok());
    // Zero-initialised, so the fields not set here stay 0. With nPlainXml set, this camera serves
    // its description as plain XML, while the one already present serves the zip.
    ZTSIM_CAMERA_CONFIG plain{};
    std::strcpy(plain.chSerialNumber, "PLAIN0001");
    plain.nPlainXml = 1;
    // Added before the interface is opened, so this test needs no IFUpdateDeviceList of its own.
    // With the interface already open, a new camera shows up after a refresh, as the unplug test
    // does it.
    ASSERT_EQ(p.AddCamera(0, &plain, nullptr), ZT_OK);
    IF_HANDLE h = o.OpenInterface(0);
    uint32_t count = 0;
    ASSERT_EQ(p.IFGetNumDevices(h, &count), GC_ERR_SUCCESS);
    ASSERT_EQ(count, 2u);
    const std::string xml = simcam::Camera::descriptionXml();
    const std::vector<uint8_t>& zip = simcam::Camera::descriptionZip();
    for (uint32_t d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        PORT_HANDLE port = o.Port(o.OpenDevice(h, d));
        uint32_t urls = 0;
        ASSERT_EQ(p.GCGetNumPortURLs(port, &urls), GC_ERR_SUCCESS);
        ASSERT_EQ(urls, 1u);
        const std::string url = Text([&](char* b, size_t* n) {
            return p.GCGetPortURLInfo(port, 0, URL_INFO_URL, nullptr, b, n);
        });
        EXPECT_LT(url.size(), 128u);  // the library's URL buffer
        LocalUrl u;
        ASSERT_TRUE(ParseLocalUrl(url, &u)) << url;
        // The older GCGetPortURL and the information command have to give the same text.
        EXPECT_EQ(url, Text([&](char* b, size_t* n) { return p.GCGetPortURL(port, b, n); }));
        // Address and length come from the parsed URL, so a URL that points to the wrong place or
        // states the wrong length makes the comparison below fail.
        const std::vector<uint8_t> file = ReadRange(p, port, u.address, u.length);
        if (d == 0) {
            EXPECT_EQ(u.name, "Tessaro_SimCam.zip");
            EXPECT_EQ(file, zip);
        } else {
            EXPECT_EQ(u.name, "Tessaro_SimCam.xml");
            EXPECT_EQ(std::string(file.begin(), file.end()), xml);
        }
        uint64_t address = 0, size = 0;
        // Serves both calls: it goes in as the 8-byte capacity and comes back as the 8 bytes
        // written, which is again the right capacity for the file size.
        size_t n = 8;
        ASSERT_EQ(
            p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_REGISTER_ADDRESS, nullptr, &address, &n),
            GC_ERR_SUCCESS);
        ASSERT_EQ(p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, nullptr, &size, &n),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(address, u.address);
        EXPECT_EQ(size, u.length);
        EXPECT_EQ(Text([&](char* b, size_t* m) {
                      return p.GCGetPortURLInfo(port, 0, URL_INFO_FILENAME, nullptr, b, m);
                  }),
                  u.name);
        // There is one URL, so index 1 is the first invalid one.
        EXPECT_EQ(p.GCGetPortURLInfo(port, 1, URL_INFO_URL, nullptr, nullptr, &n),
                  GC_ERR_INVALID_INDEX);
        // Reading past the end of the file is refused, not cut.
        uint8_t tail[16];
        n = sizeof tail;
        // Starts 8 bytes before the end and asks for 16, so half of the request lies inside the
        // file. A partial read reported as success would fail here.
        EXPECT_EQ(p.GCReadPort(port, u.address + u.length - 8, tail, &n), GC_ERR_INVALID_ADDRESS);
        // The same location as text in device memory, for the library's debug mode.
        char debugUrl[64] = {};
        n = sizeof debugUrl;
        ASSERT_EQ(p.GCReadPort(port, 0x11340, debugUrl, &n), GC_ERR_SUCCESS);
        LocalUrl du;
        // strnlen limits the search to the 64 bytes read, so the text is handled correctly even if
        // it fills the register with no terminator.
        ASSERT_TRUE(ParseLocalUrl(std::string(debugUrl, strnlen(debugUrl, 64)), &du)) << debugUrl;
        EXPECT_EQ(du.name, u.name);
        EXPECT_EQ(du.address, u.address);
        EXPECT_EQ(du.length, u.length);
    }
}

TEST_F(VirtualProducer, RegisterAccessReachesTheCameraAndItsRefusals) {
    Producer& p = o.p;
    ASSERT_TRUE(p.ok());
    IF_HANDLE h = o.OpenInterface(0);
    PORT_HANDLE port = o.Port(o.OpenDevice(h, 0));
    simcam::Camera* cam = p.Cam(0, 0);
    // Each direction is checked against the other side: a write through the port is read back from
    // the camera object, and a value set on the camera object is read through the port.
    ASSERT_EQ(o.WriteFeature(port, "Width", 320), GC_ERR_SUCCESS);
    int64_t width = 0;
    ASSERT_EQ(cam->getInt("Width", &width), ZT_OK);
    EXPECT_EQ(width, 320);
    ASSERT_EQ(cam->setInt("Height", 200), ZT_OK);
    uint32_t height = 0;
    ASSERT_EQ(o.ReadFeature(port, "Height", &height), GC_ERR_SUCCESS);
    EXPECT_EQ(height, 200u);
    // The camera's own refusals arrive as the GenTL results the library maps back.
    EXPECT_EQ(o.WriteFeature(port, "Width", 322), GC_ERR_INVALID_ADDRESS);    // off the increment
    EXPECT_EQ(o.WriteFeature(port, "PayloadSize", 1), GC_ERR_ACCESS_DENIED);  // read-only
    uint8_t b[4];
    size_t n = sizeof b;
    EXPECT_EQ(p.GCReadPort(port, 0x8, b, &n), GC_ERR_INVALID_ADDRESS);  // nothing there
    // A failed read reports 0 bytes transferred, so the caller cannot mistake the requested size
    // for data received.
    EXPECT_EQ(n, 0u);
    // n is still 0 from the failed read, so a null buffer is refused even when nothing is to be
    // copied. A zero-size read into a real buffer, further down, succeeds.
    EXPECT_EQ(p.GCReadPort(port, 0x11000, nullptr, &n), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p.GCReadPort(port, 0x11000, b, nullptr), GC_ERR_INVALID_PARAMETER);
    n = 0;
    EXPECT_EQ(p.GCReadPort(port, 0x11000, b, &n), GC_ERR_SUCCESS);
    // The description range is not writable.
    n = sizeof b;
    EXPECT_EQ(p.GCWritePort(port, 0x100000, b, &n), GC_ERR_ACCESS_DENIED);
    // Sizes that would wrap around the address space are refused before anything is copied.
    const uint64_t starts[] = {0x11000, 0x11340, 0x100000};
    for (uint64_t start : starts) {
        // With a 64-bit size, 0x11000 + SIZE_MAX wraps to 0x10FFF, which a plain "start + size <=
        // end" test would accept. The copy would then run far beyond the 4 bytes of b.
        n = SIZE_MAX;
        EXPECT_NE(p.GCReadPort(port, start, b, &n), GC_ERR_SUCCESS) << std::hex << start;
        n = SIZE_MAX - 2;
        // Repeats the check on the interface's own port, where 0x1000 stands in for the camera
        // register address. Here 0x100000 + (SIZE_MAX - 2) wraps to 0xFFFFD.
        EXPECT_NE(p.GCReadPort(h, start == 0x11000 ? 0x1000 : start, b, &n), GC_ERR_SUCCESS)
            << std::hex << start;
    }
}

TEST_F(VirtualProducer, UnpluggedCameraLeavesTheListButItsOpenHandleStays) {
    Producer& p = o.p;
    ASSERT_TRUE(p.ok());
    IF_HANDLE h = o.OpenInterface(0);
    // Adds a second camera to the interface that is already open. It becomes visible with the
    // IFUpdateDeviceList below, which has to report the change.
    ASSERT_EQ(p.AddCamera(0, nullptr, nullptr), ZT_OK);
    bool8_t changed = 0;
    ASSERT_EQ(p.IFUpdateDeviceList(h, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    DEV_HANDLE d = o.OpenDevice(h, 0);
    PORT_HANDLE port = o.Port(d);
    // The arguments are interface 0, camera 0 and absent. The device opened above is the one that
    // goes away, and its handle stays open.
    ASSERT_EQ(p.SetCameraPresent(0, 0, 0), ZT_OK);
    ASSERT_EQ(p.IFUpdateDeviceList(h, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    uint32_t count = 0;
    ASSERT_EQ(p.IFGetNumDevices(h, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    uint32_t v = 0;
    // An I/O error and not an invalid handle: the device and its port still exist in the producer,
    // just the camera behind them is gone. That is why the DevClose that follows must succeed.
    EXPECT_EQ(o.ReadFeature(port, "Width", &v), GC_ERR_IO);
    EXPECT_EQ(p.DevClose(d), GC_ERR_SUCCESS);
    // Once plugged in again the camera returns to the list at the next refresh, giving two devices
    // as before.
    ASSERT_EQ(p.SetCameraPresent(0, 0, 1), ZT_OK);
    ASSERT_EQ(p.IFUpdateDeviceList(h, &changed, 100), GC_ERR_SUCCESS);
    ASSERT_EQ(p.IFGetNumDevices(h, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 2u);
    // An interface that goes away leaves the interface list.
    ASSERT_EQ(p.SetInterfacePresent(1, 0), ZT_OK);
    // The build starts with three interfaces, so removing interface 1 leaves two. As with devices,
    // the change is picked up by the refresh.
    ASSERT_EQ(p.TLUpdateInterfaceList(o.tl, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(p.TLGetNumInterfaces(o.tl, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 2u);
}

TEST_F(VirtualProducer, InformationQueriesFollowTheSizeConvention) {
    Producer& p = o.p;
    ASSERT_TRUE(p.ok());
    IF_HANDLE h = o.OpenInterface(0);
    const std::string ifId = o.InterfaceId(0);
    const std::string devId = o.DeviceId(h, 0);
    PORT_HANDLE port = o.Port(o.OpenDevice(h, 0));
    // Wraps calls with different signatures into one shape, so the loop can put all of them
    // through the same steps. The expected size includes the terminator for text and is 8 for the
    // two 64-bit values.
    struct Query {
        const char* name;
        std::function<GC_ERROR(void*, size_t*)> call;
        size_t expected;
    };
    const Query queries[] = {
        {"TLGetInterfaceID",
         [&](void* b, size_t* n) { return p.TLGetInterfaceID(o.tl, 0, static_cast<char*>(b), n); },
         ifId.size() + 1},
        {"TLGetInterfaceInfo",
         [&](void* b, size_t* n) {
             return p.TLGetInterfaceInfo(o.tl, ifId.c_str(), INTERFACE_INFO_ID, nullptr, b, n);
         },
         ifId.size() + 1},
        {"IFGetDeviceID",
         [&](void* b, size_t* n) { return p.IFGetDeviceID(h, 0, static_cast<char*>(b), n); },
         devId.size() + 1},
        {"IFGetDeviceInfo",
         [&](void* b, size_t* n) {
             return p.IFGetDeviceInfo(h, devId.c_str(), DEVICE_INFO_TIMESTAMP_FREQUENCY, nullptr, b,
                                      n);
         },
         8},
        {"GCGetPortURLInfo",
         [&](void* b, size_t* n) {
             return p.GCGetPortURLInfo(port, 0, URL_INFO_FILE_SIZE, nullptr, b, n);
         },
         8},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.name);
        size_t n = 0;
        // The steps run from size query to short buffer, roomy buffer and missing size pointer.
        // For an 8-byte answer the buffer has 16 bytes: a capacity of 7 is refused and n becomes
        // 8, then a capacity of 16 succeeds, n is 8 again and byte 8 still holds 0xAA.
        ASSERT_EQ(q.call(nullptr, &n), GC_ERR_SUCCESS);
        EXPECT_EQ(n, q.expected);
        std::vector<uint8_t> buf(q.expected + 8, 0xAA);
        // One byte short is the tightest failing case; for text it is the size that forgets the
        // terminator.
        n = q.expected - 1;
        EXPECT_EQ(q.call(buf.data(), &n), GC_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(n, q.expected);
        EXPECT_EQ(buf[0], 0xAA);  // nothing written
        n = buf.size();
        EXPECT_EQ(q.call(buf.data(), &n), GC_ERR_SUCCESS);
        EXPECT_EQ(n, q.expected);
        EXPECT_EQ(buf[q.expected], 0xAA);  // nothing beyond
        EXPECT_EQ(q.call(buf.data(), nullptr), GC_ERR_INVALID_PARAMETER);
    }
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t n = 0;
    // The data type is filled in by a size query too, with no buffer given.
    ASSERT_EQ(p.IFGetDeviceInfo(h, devId.c_str(), DEVICE_INFO_MODEL, &type, nullptr, &n),
              GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    // An unknown command gets the same result as an unknown device ID, while an index out of range
    // in the two calls below has a result of its own.
    EXPECT_EQ(p.IFGetDeviceInfo(h, devId.c_str(), 4242, &type, nullptr, &n), GC_ERR_INVALID_ID);
    EXPECT_EQ(p.IFGetDeviceID(h, 7, nullptr, &n), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(p.TLGetInterfaceID(o.tl, 7, nullptr, &n), GC_ERR_INVALID_INDEX);
}

TEST_F(VirtualProducer, BogusHandlesAreRefusedEverywhere) {
    Producer& p = o.p;
    ASSERT_TRUE(p.ok());
    IF_HANDLE h = o.OpenInterface(0);
    DEV_HANDLE d = o.OpenDevice(h, 0);
    DS_HANDLE ds = o.OpenStream(d);
    BUFFER_HANDLE buf = nullptr;
    // Real handles at each level are needed, both as the valid partner in the mixed calls and to
    // show at the end that the refused calls did no harm.
    ASSERT_EQ(p.DSAllocAndAnnounceBuffer(ds, 4096, nullptr, &buf), GC_ERR_SUCCESS);
    // The array is readable memory full of zeros, while 0x10 is normally not mapped. A producer
    // that looked inside a handle to validate it would crash on the latter, so it has to compare
    // handles with those it gave out.
    int junk[16] = {};
    // A random address, an address inside a real module, and handles of the wrong kind.
    void* bogus[] = {junk, static_cast<char*>(d) + 8, reinterpret_cast<void*>(0x10)};
    uint32_t u = 0;
    size_t n = 8;
    char text[64];
    uint8_t data[8];
    // x goes to the system, interface, port and event calls; the other three go to device, stream
    // and buffer calls, so a real handle of the wrong kind can be tried in each place. x is a copy
    // because DevGetPort and GCRegisterEvent also take its address for output, and the caller's
    // array should not change.
    auto expectInvalid = [&](void* x, void* wrongDev, void* wrongDs, void* wrongBuf) {
        EXPECT_EQ(p.TLClose(x), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.TLGetNumInterfaces(x, &u), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.TLUpdateInterfaceList(x, nullptr, 0), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.IFClose(x), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.IFGetNumDevices(x, &u), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.IFUpdateDeviceList(x, nullptr, 0), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.IFGetDeviceID(x, 0, text, &n), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DevGetPort(wrongDev, &x), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DevClose(wrongDev), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DevGetNumDataStreams(wrongDev, &u), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.GCReadPort(x, 0x11000, data, &n), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.GCWritePort(x, 0x11000, data, &n), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.GCGetNumPortURLs(x, &u), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSStartAcquisition(wrongDs, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
                  GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSStopAcquisition(wrongDs, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_INVALID_HANDLE);
        // Bad stream with a real buffer here, real stream with a bad buffer in the next call: each
        // handle has to be checked on its own.
        EXPECT_EQ(p.DSQueueBuffer(wrongDs, buf), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSQueueBuffer(ds, wrongBuf), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSGetBufferInfo(ds, wrongBuf, BUFFER_INFO_BASE, nullptr, data, &n),
                  GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSGetBufferChunkData(ds, wrongBuf, nullptr, &n), GC_ERR_INVALID_HANDLE);
        // A revoke or close that went through by mistake would free something the rest of the test
        // needs, which the final DSQueueBuffer on the real stream and buffer would show.
        EXPECT_EQ(p.DSRevokeBuffer(ds, wrongBuf, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSGetInfo(wrongDs, STREAM_INFO_ID, nullptr, nullptr, &n),
                  GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSClose(wrongDs), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.GCRegisterEvent(x, EVENT_NEW_BUFFER, &x), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.EventGetData(x, data, &n, 0), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.GCLoadUpgradeFile(x, "/dev/null"), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.GCSetConfigIntValue(x, 1, 1), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.IFGetVersionString(x, text, 64, text, 64), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(p.DSRegisterExceptionCallback(wrongDs, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
    };
    for (void* x : bogus)
        expectInvalid(x, x, x, x);
    // Null is tried apart from the bogus list and has to give the invalid handle result, not an
    // invalid parameter.
    expectInvalid(nullptr, nullptr, nullptr, nullptr);
    // A buffer handle is no stream and a stream no device.
    expectInvalid(buf, ds, buf, ds);
    // Still working after all that.
    ASSERT_EQ(p.DSQueueBuffer(ds, buf), GC_ERR_SUCCESS);
}

}  // namespace

namespace {

// The library's own binding takes every build: all entries resolve (the optional ones answer
// the producer's refusal of a null handle rather than "not loaded"), and the system module
// opens with the interfaces of the build.
TEST_P(EachProducer, LoadsThroughTheLibrarysProducerBinding) {
    const Variant& v = GetParam();
    // One instance shared by the whole test process, so a producer loaded for one variant stays
    // loaded for the next unless it is unloaded at the end.
    nsTessaro::CGenTLLibrary* lib = nsTessaro::CGenTLLibrary::GetInstance();
    uint32_t index = 0;
    // Fills in the index that selects this producer in all the calls below, so a failure here has
    // to end the test.
    ASSERT_EQ(lib->LoadCti(ProducerPath(v.file).c_str(), &index), ZT_OK);
    bool8_t changed = 0;
    EXPECT_EQ(lib->TLUpdateInterfaceList(index, &changed, GENTL_INFINITE), ZT_OK);
    // The first refresh after loading takes the list from empty to the interfaces of the build, so
    // it must report a change.
    EXPECT_EQ(changed, 1);
    uint32_t count = 0;
    EXPECT_EQ(lib->TLGetNumInterfaces(index, &count), ZT_OK);
    EXPECT_EQ(count, v.interfaces.size());
    uint32_t progress = 0;
    char a[64], b[64];
    size_t chunks = 0;
    // The producer refuses a null handle with GC_ERR_INVALID_HANDLE, which the binding turns into
    // ZT_E_BAD_STATE. That result proves the call reached the producer, as an entry that had not
    // been resolved would answer differently.
    EXPECT_EQ(lib->GCLoadUpgradeFile(index, nullptr, "x"), ZT_E_BAD_STATE);
    EXPECT_EQ(lib->GCGetUpgradeProcess(index, nullptr, &progress), ZT_E_BAD_STATE);
    EXPECT_EQ(lib->IFSetRemoteDeviceIP(index, nullptr, "d", 1, 1), ZT_E_BAD_STATE);
    EXPECT_EQ(lib->IFSetRemoteDeviceIPConfig(index, nullptr, "d", 1), ZT_E_BAD_STATE);
    EXPECT_EQ(lib->GCSetConfigIntValue(index, nullptr, 1, 1), ZT_E_BAD_STATE);
    EXPECT_EQ(lib->IFGetVersionString(index, nullptr, a, 64, b, 64), ZT_E_BAD_STATE);
    EXPECT_EQ(lib->DSRegisterExceptionCallback(index, nullptr, nullptr, nullptr), ZT_E_BAD_STATE);
    EXPECT_EQ(lib->DSGetBufferChunkData(index, nullptr, nullptr, nullptr, &chunks), ZT_E_BAD_STATE);
    // Takes the producer out of the shared instance again, so the next variant does not find this
    // one still loaded.
    EXPECT_EQ(lib->UnloadCti(index), ZT_OK);
}

}  // namespace
