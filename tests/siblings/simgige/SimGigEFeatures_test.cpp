// The simulated camera through the transport library: discovery, the description read back
// over GVCP, every feature of the description read through the GenICam layer, and writes
// landing in the camera's registers.
#include "SimGigEStandIn.h"

#include "BasicComponent/Tools/XmlParse.h"

#include <cmath>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <vector>

using namespace simgige_test;
using nsTessaro::CZtXmlParse;

namespace {

// A device field that fills all n bytes may have no terminator, so the length is bounded by the
// field's size.
std::string Text(const char* field, size_t n) {
    return std::string(field, strnlen(field, n));
}

// Feature names the description's categories list.
std::set<std::string> ListedFeatures(const std::string& xml) {
    std::set<std::string> names;
    // The pattern takes names written directly between the tags; an element with attributes or
    // spaces around the name would be missed. The set folds repeated names into one.
    std::regex feature("<pFeature>([A-Za-z0-9_]+)</pFeature>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), feature);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// The base class starts the camera and connects the handle; this class puts the description's
// features on top. A test calls Load first, then reads by feature name, with each value travelling
// from the parser through the port and the library to the camera.
class SimGigEFeatures : public SimGigEStandIn {
  protected:
    // The later reads name no port, so the parser depends on the one given at load time. Members
    // are destroyed in reverse order, so the port has to stay declared ahead of the parser to
    // outlive it.
    std::unique_ptr<StandInPort> port;
    CZtXmlParse parse{"Sim(SIMS01)"};

    // A failed ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test too.
    void Load() {
        const std::string xml = Description();
        ASSERT_FALSE(xml.empty());
        port = std::make_unique<StandInPort>(lib, h);
        ASSERT_EQ(parse.XML_LoadFromData(port.get(), xml.data(), uint32_t(xml.size())), ZT_OK);
    }
    // A failed read here or in the three readers below is recorded without ending the test, and
    // the caller gets the empty or zero value.
    std::string Str(const char* name) {
        ZT_TS_STRING_VALUE v{};
        EXPECT_EQ(parse.GetStringValue(name, &v, true), ZT_OK) << name;
        return Text(v.strValue, sizeof v.strValue);
    }
    int64_t Int(const char* name) {
        ZT_TS_INT_VALUE_EX v{};
        EXPECT_EQ(parse.GetIntValueEx(name, &v, true), ZT_OK) << name;
        return v.nValue;
    }
    double Float(const char* name) {
        ZT_TS_FLOAT_VALUE v{};
        EXPECT_EQ(parse.GetFloatValue(name, &v, true), ZT_OK) << name;
        return v.fValue;
    }
    // Two steps: the feature gives its number, then the entry with that number gives its symbolic
    // name.
    std::string Enum(const char* name) {
        ZT_TS_ENUM_VALUE v{};
        EXPECT_EQ(parse.GetEnumValue(name, &v, true), ZT_OK) << name;
        ZT_TS_ENUM_ENTRY e{};
        e.nValue = v.nValue;
        EXPECT_EQ(parse.GetEnumEntrySymbolic(name, &e), ZT_OK) << name;
        return Text(e.strSymbolic, sizeof e.strSymbolic);
    }
};

}  // namespace

TEST_F(SimGigEFeatures, DiscoveryOnLoopbackFindsTheCamera) {
    // Discovery works on an object of its own, apart from the control handle that the fixture has
    // already connected.
    void* net = lib.ZT_GEV_CreateNetObject();
    ASSERT_NE(net, nullptr);
    std::vector<ZT_GEV_ENUM_DEVICE_INFO> list(64);
    uint32_t found = 0;
    ASSERT_EQ(lib.ZT_GEV_SetEnumDevTimeout(300), ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_EnumDevice(net, &found, list.data(), uint32_t(list.size()), 0, 1), ZT_OK);
    const ZT_GEV_ENUM_DEVICE_INFO* mine = nullptr;
    // Several cameras may be listed, in no promised order, so the serial decides.
    for (uint32_t i = 0; i < found; ++i)
        if (Text(list[i].chSerialNumber, 16) == kSerial)
            mine = &list[i];
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->nCurrentIp, ZTSIM_GEV_CAMERA_IP);
    // For this camera the field carries the control port, which a client needs along with the
    // address.
    EXPECT_EQ(mine->nPassThrough, ZTSIM_GEV_CONTROL_PORT);
    EXPECT_EQ(lib.ZT_GEV_DestroyNetObject(net), ZT_OK);
}

TEST_F(SimGigEFeatures, TheDescriptionReadOverGvcpIsTheFile) {
    const std::string file = ReadFile(OutFile(ZTSIM_GEV_DESCRIPTION_FILE));
    EXPECT_EQ(Description(), file);
    uint32_t len = 0;
    std::string buffer(file.size(), '\0');
    // The buffer is as large as the whole text, so the refusal is about the form asked for and not
    // about room.
    EXPECT_EQ(lib.ZT_GEV_GetGenICamZip(h, buffer.data(), uint32_t(buffer.size()), &len),
              ZT_E_NOT_SUPPORTED)
        << "the text form is served";
}

TEST_F(SimGigEFeatures, TheZippedDescriptionReadOverGvcpIsTheArchive) {
    // The connection is closed before its camera stops, and the camera stops before the next
    // start, since a process can run only one. Both pointers are cleared at once: if a later step
    // fails, TearDown skips what is null and releases nothing twice.
    ASSERT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
    h = nullptr;
    ASSERT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
    cam = nullptr;
    const std::string zip = ReadFile(OutFile(ZTSIM_GEV_DESCRIPTION_ZIP));
    ASSERT_EQ(ZTSIM_StartGigECamera(kSerial, OutFile(ZTSIM_GEV_DESCRIPTION_ZIP).c_str(), &cam),
              ZT_OK);
    ASSERT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(ZTSIM_GEV_CAMERA_IP, ZTSIM_GEV_CAMERA_IP);
    ASSERT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    uint32_t len = 0;
    // The first call learns the length, the second fetches the bytes.
    ASSERT_EQ(lib.ZT_GEV_GetGenICamZip(h, nullptr, 0, &len), ZT_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(len, zip.size());
    std::string got(len, '\0');
    ASSERT_EQ(lib.ZT_GEV_GetGenICamZip(h, got.data(), len, &len), ZT_OK);
    EXPECT_EQ(got, zip);
    // The port is declared ahead of the parser that uses it, and both are gone before TearDown
    // destroys the handle.
    StandInPort zport(lib, h);
    CZtXmlParse zparse("Sim(zip)");
    ASSERT_EQ(zparse.XML_LoadFromZip(&zport, got.data(), len), ZT_OK);
    ZT_TS_INT_VALUE width{};
    // Reading a value shows that the parser unpacked the archive and that its register addresses
    // work against the camera, not merely that the bytes arrived.
    ASSERT_EQ(zparse.GetIntValue("Width", &width, true), ZT_OK);
    EXPECT_EQ(width.nValue, 512u);
}

TEST_F(SimGigEFeatures, EveryFeatureReadsThroughTheGenICamLayer) {
    ASSERT_NO_FATAL_FAILURE(Load());
    // Walk the tree from the root: every feature gives its record and its value.
    std::set<std::string> seen;
    // A std::function lets the lambda call itself for nested categories. A failed ASSERT inside
    // returns from that one call only, so the walk goes on with the branches around it.
    std::function<void(const ZT_XML_NODE_ENTRY&)> walk = [&](const ZT_XML_NODE_ENTRY& node) {
        // Each level of the recursion has its own list, since the parent is still going through
        // its entries; on the heap it costs little stack.
        auto children = std::make_unique<ZT_XML_NODE_LIST>();
        ASSERT_EQ(parse.XML_GetChildren(&node, children.get()), ZT_OK) << node.strName;
        for (uint32_t i = 0; i < children->nNodeNum; ++i) {
            const ZT_XML_NODE_ENTRY& child = children->stNodes[i];
            const char* name = child.strName;
            // Categories are recorded as well as features, because the description lists nested
            // categories with the same tag. The root is not recorded.
            seen.insert(name);
            if (child.enInterfaceType == ZT_XML_INTF_CATEGORY) {
                walk(child);
                continue;
            }
            // One buffer size serves every kind of node here, so it must hold the largest record;
            // a new interface type with a larger one would need more room.
            std::vector<uint8_t> record(sizeof(ZT_XML_FEATURE_ENUMENTRY));
            EXPECT_EQ(parse.XML_GetNodeFeature(&child, record.data()), ZT_OK) << name;
            uint32_t access = 0;
            ASSERT_EQ(parse.GetNodeAccessMode(name, &access), ZT_OK) << name;
            switch (child.enInterfaceType) {
                case ZT_XML_INTF_INTEGER:
                    Int(name);
                    break;
                case ZT_XML_INTF_FLOAT:
                    Float(name);
                    break;
                case ZT_XML_INTF_STRING:
                    Str(name);
                    break;
                case ZT_XML_INTF_ENUMERATION:
                    EXPECT_FALSE(Enum(name).empty()) << name;
                    break;
                // A command has no value to read, so being writable is what is checked.
                case ZT_XML_INTF_COMMAND:
                    EXPECT_TRUE(access == ZT_XML_ACCESS_WO || access == ZT_XML_ACCESS_RW) << name;
                    break;
                // An interface type not handled above fails the test, so that a new kind of
                // feature is not passed over silently.
                default:
                    ADD_FAILURE() << name << " has interface " << child.enInterfaceType;
            }
            if (child.enInterfaceType != ZT_XML_INTF_COMMAND) {
                EXPECT_TRUE(access == ZT_XML_ACCESS_RO || access == ZT_XML_ACCESS_RW)
                    << name << " access " << access;
            }
        }
    };
    ZT_XML_NODE_ENTRY root{};
    ASSERT_EQ(parse.XML_GetRootNode(&root), ZT_OK);
    walk(root);
    // Equal sets work in both directions: a listed feature that the walk missed fails, and so does
    // a node that the file does not list.
    EXPECT_EQ(seen, ListedFeatures(ReadFile(OutFile(ZTSIM_GEV_DESCRIPTION_FILE))));

    // The values are the camera's own.
    EXPECT_EQ(Str("DeviceVendorName"), "Aravis");
    EXPECT_EQ(Str("DeviceModelName"), "Fake");
    EXPECT_EQ(Str("DeviceSerialNumber"), kSerial);
    EXPECT_FALSE(Str("DeviceVersion").empty());
    EXPECT_EQ(Str("DeviceFirmwareVersion"), Str("DeviceVersion"));
    EXPECT_EQ(Enum("DeviceScanType"), "Areascan");
    EXPECT_EQ(Int("SensorWidth"), 2048);
    EXPECT_EQ(Int("SensorHeight"), 2048);
    EXPECT_EQ(Int("WidthMax"), 2048);
    EXPECT_EQ(Int("HeightMax"), 2048);
    EXPECT_EQ(Int("Width"), 512);
    EXPECT_EQ(Int("Height"), 512);
    EXPECT_EQ(Int("OffsetX"), 0);
    EXPECT_EQ(Enum("PixelFormat"), "Mono8");
    // Mono8 takes one byte a pixel, so the payload is 262144 bytes.
    EXPECT_EQ(Int("PayloadSize"), 512 * 512);
    EXPECT_EQ(Enum("AcquisitionMode"), "Continuous");
    EXPECT_NEAR(Float("AcquisitionFrameRate"), 25.0, 1e-3);
    EXPECT_NEAR(Float("ExposureTime"), 10000.0, 1e-3);
    EXPECT_EQ(Enum("TriggerMode"), "Off");
    EXPECT_EQ(Enum("TriggerSelector"), "FrameStart");
    EXPECT_EQ(Enum("TriggerSource"), "Software");
    EXPECT_EQ(Int("GevTimestampTickFrequency"), 1000000000);
    // The expected values come straight from the camera's registers, so the test does not rest on
    // a particular default. The packet size is the low half of its register; the high half holds
    // flags.
    EXPECT_EQ(Int("GevHeartbeatTimeout"), int64_t(Reg(0x0938)));
    EXPECT_EQ(Int("GevSCPSPacketSize"), int64_t(Reg(0x0D04) & 0xFFFF));
    EXPECT_EQ(Int("TLParamsLocked"), 0);
    ZT_TS_INT_VALUE_EX width{};
    ASSERT_EQ(parse.GetIntValueEx("Width", &width, true), ZT_OK);
    EXPECT_EQ(width.nMinValue, 1);
    EXPECT_EQ(width.nMaxValue, 2048);
    ZT_TS_ENUM_VALUE formats{};
    ASSERT_EQ(parse.GetEnumValue("PixelFormat", &formats, true), ZT_OK);
    EXPECT_EQ(formats.nEntryNum, 15u) << "seven plain formats, JPEG and seven VK ones";
}

TEST_F(SimGigEFeatures, WritesLandInTheCameraRegisters) {
    ASSERT_NO_FATAL_FAILURE(Load());
    // The packet size shares its register with flags in the upper half. They are saved before the
    // first write, so that the packet size row can demand 1000 with the flags untouched.
    const uint32_t flags = Reg(0x0D04) & 0xFFFF0000u;
    // Each row goes in through the feature and is checked twice: in the camera's register, past
    // the parser, and again through the feature. The mask narrows the register check to the bits
    // that the feature owns, as with the port number in the low half. The rows build on each
    // other, and later checks use the width of 320 and the offset of 16.
    struct IntCase {
        const char* name;
        int64_t value;
        uint32_t address;
        uint32_t raw;
        uint32_t mask;
    } ints[] = {
        {"Width", 320, ZTSIM_GEV_REG_WIDTH, 320, ~0u},
        {"Height", 240, ZTSIM_GEV_REG_HEIGHT, 240, ~0u},
        {"OffsetX", 16, ZTSIM_GEV_REG_OFFSET_X, 16, ~0u},
        {"OffsetY", 8, ZTSIM_GEV_REG_OFFSET_Y, 8, ~0u},
        {"GevSCPSPacketSize", 1000, 0x0D04, 1000 | flags, ~0u},
        {"GevSCPD", 7, 0x0D08, 7, ~0u},
        {"GevSCDA", 0x7F000001, 0x0D18, 0x7F000001, ~0u},
        {"GevSCPHostPort", 40000, 0x0D00, 40000, 0xFFFF},
        {"GevHeartbeatTimeout", 5000, 0x0938, 5000, ~0u},
    };
    for (const IntCase& c : ints) {
        ASSERT_EQ(parse.SetIntValue(c.name, c.value), ZT_OK) << c.name;
        EXPECT_EQ(Reg(c.address) & c.mask, c.raw) << c.name;
        EXPECT_EQ(Int(c.name), c.value) << c.name;
    }
    // The payload follows the new size, still in Mono8: 320 * 240 = 76800.
    EXPECT_EQ(Int("PayloadSize"), 320 * 240);
    EXPECT_EQ(Int("OffsetX"), 16);
    ZT_TS_INT_VALUE_EX width{};
    ASSERT_EQ(parse.GetIntValueEx("Width", &width, true), ZT_OK);
    // With OffsetX at 16 the upper limit is 2032, so the limit is worked out from the camera's
    // state and not fixed.
    EXPECT_EQ(width.nMaxValue, 2048 - 16) << "the offset takes from the width";

    // The camera keeps a frame period in microseconds while the feature is a rate: 50 frames a
    // second become 1000000 / 50 = 20000. Exposure and gain go in unchanged.
    struct FloatCase {
        const char* name;
        float value;
        uint32_t address;
        uint32_t raw;
    } floats[] = {
        {"ExposureTime", 2500.0f, ZTSIM_GEV_REG_EXPOSURE_US, 2500},
        {"AcquisitionFrameRate", 50.0f, ZTSIM_GEV_REG_FRAME_PERIOD_US, 20000},
        {"Gain", 3.0f, ZTSIM_GEV_REG_GAIN, 3},
    };
    for (const FloatCase& c : floats) {
        ASSERT_EQ(parse.SetFloatValue(c.name, c.value), ZT_OK) << c.name;
        EXPECT_EQ(Reg(c.address), c.raw) << c.name;
        EXPECT_NEAR(Float(c.name), c.value, 1e-3) << c.name;
    }

    // The order matters: PixelFormat ends on RGB8, which the payload and the lock checks below
    // count on, and TriggerMode ends on Off.
    struct EnumCase {
        const char* name;
        const char* symbol;
        uint32_t address;
        uint32_t raw;
    } enums[] = {
        {"PixelFormat", "Mono16", ZTSIM_GEV_REG_PIXEL_FORMAT, 0x01100007},
        {"PixelFormat", "RGB8", ZTSIM_GEV_REG_PIXEL_FORMAT, 0x02180014},
        {"TriggerMode", "On", ZTSIM_GEV_REG_TRIGGER_MODE, 1},
        {"TriggerSource", "Software", ZTSIM_GEV_REG_TRIGGER_SOURCE, 1},
        {"TriggerMode", "Off", ZTSIM_GEV_REG_TRIGGER_MODE, 0},
        {"AcquisitionMode", "Continuous", ZTSIM_GEV_REG_ACQUISITION_MODE, 1},
    };
    for (const EnumCase& c : enums) {
        // AcquisitionMode, for one, already stands at Continuous after the start, and would pass
        // even if the feature wrote nothing.
        ASSERT_EQ(ZTSIM_WriteGigERegister(cam, c.address, 0x55), ZT_OK);  // so that the write shows
        ASSERT_EQ(parse.SetEnumValueByString(c.name, c.symbol), ZT_OK) << c.name << " " << c.symbol;
        EXPECT_EQ(Reg(c.address), c.raw) << c.name << " " << c.symbol;
        EXPECT_EQ(Enum(c.name), c.symbol);
    }
    // 320 * 240 * 3 = 230400.
    EXPECT_EQ(Int("PayloadSize"), 320 * 240 * 3) << "RGB8 takes three bytes a pixel";

    ASSERT_EQ(parse.SetCommandValue("AcquisitionStart"), ZT_OK);
    // Start and stop share one register: the first command writes 1, the second 0.
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_ACQUISITION), 1u);
    ASSERT_EQ(parse.SetCommandValue("AcquisitionStop"), ZT_OK);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_ACQUISITION), 0u);
    ASSERT_EQ(parse.SetCommandValue("TriggerSoftware"), ZT_OK);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_TRIGGER_SOFTWARE), 1u);

    ASSERT_EQ(parse.SetStringValue("DeviceUserID", "line-3"), ZT_OK);
    EXPECT_EQ(ReadText(cam, 0x00E8, 16), "line-3");
    EXPECT_EQ(Str("DeviceUserID"), "line-3");
    // A grab locks what makes the payload; the rest stays writable.
    ASSERT_EQ(parse.SetIntValue("TLParamsLocked", 1), ZT_OK);
    EXPECT_EQ(Int("TLParamsLocked"), 1);
    // The values tried under the lock would otherwise be allowed, so the access error can only
    // come from the lock.
    EXPECT_EQ(parse.SetIntValue("Width", 64), ZT_E_GC_ACCESS);
    EXPECT_EQ(parse.SetIntValue("Height", 64), ZT_E_GC_ACCESS);
    EXPECT_EQ(parse.SetEnumValueByString("PixelFormat", "Mono8"), ZT_E_GC_ACCESS);
    // The error alone would not show that nothing was sent; the registers still hold the earlier
    // values.
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_WIDTH), 320u);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_HEIGHT), 240u);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_PIXEL_FORMAT), 0x02180014u);
    ASSERT_EQ(parse.SetFloatValue("ExposureTime", 3000.0f), ZT_OK);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_EXPOSURE_US), 3000u);
    // Unlocked before the range checks, or Width would be refused for access and its range never
    // tested.
    ASSERT_EQ(parse.SetIntValue("TLParamsLocked", 0), ZT_OK);

    // Out of range or read-only: refused, and the camera keeps its value.
    EXPECT_EQ(parse.SetIntValue("Width", 2048), ZT_E_GC_OUT_OF_RANGE) << "the offset leaves 2032";
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_WIDTH), 320u);
    EXPECT_EQ(parse.SetIntValue("GevSCPSPacketSize", 100), ZT_E_GC_OUT_OF_RANGE);
    EXPECT_EQ(Reg(0x0D04) & 0xFFFF, 1000u);
    // 5000 frames a second would need a period of 200 microseconds, well under the 20000 that must
    // stay in the register.
    EXPECT_EQ(parse.SetFloatValue("AcquisitionFrameRate", 5000.0f), ZT_E_GC_OUT_OF_RANGE);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_FRAME_PERIOD_US), 20000u);
    // A read-only feature gives the same access error as a locked one, whatever the value.
    EXPECT_EQ(parse.SetIntValue("SensorWidth", 100), ZT_E_GC_ACCESS);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_SENSOR_WIDTH), 2048u);
    // A format name that the camera does not offer is an invalid parameter, neither a range nor an
    // access error, and RGB8 stays set.
    EXPECT_EQ(parse.SetEnumValueByString("PixelFormat", "Mono10"), ZT_E_INVALID_PARAM);
    EXPECT_EQ(Reg(ZTSIM_GEV_REG_PIXEL_FORMAT), 0x02180014u);
}
