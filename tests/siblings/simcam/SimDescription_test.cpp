// The description loads in aravis's GenICam engine and every feature reaches its register.
#include "ArvSimDevice.h"

#include <SimDescription.h>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <bit>
#include <cmath>
#include <set>

using namespace simcam;

namespace {

// Checks the camera's GenICam description against the camera itself: values go in or out through
// aravis nodes and are compared with raw memory, with the Camera accessors or with the feature
// tables. Writes through arv pass aravis's own checks first, while writes through cam meet the
// device's checks alone, and several tests use that difference to tell which side refused a value.
// Other tests read the same description as plain XML or unpack it from its zip.
class DescriptionTest : public ::testing::Test {
  protected:
    // Declared before arv, so it is built first and destroyed last; arv holds a plain pointer to
    // it.
    Camera cam;
    ArvSim arv{cam};
};

TEST_F(DescriptionTest, EveryFeatureAndCategoryIsANode) {
    ASSERT_NE(arv.Gc(), nullptr);
    // The check runs from the tables to the description: a table entry without a node fails, while
    // an extra node in the XML goes unnoticed.
    for (const FeatureDef& f : features())
        EXPECT_NE(arv.Node(f.name), nullptr) << f.name;
    for (const PortDef& p : ports())
        EXPECT_NE(arv.Node(p.name), nullptr) << p.name;
    std::set<std::string> listed;
    // The category hands out feature names as C strings, not nodes.
    for (const GSList* l = arv_gc_category_get_features(ARV_GC_CATEGORY(arv.Node("Root"))); l;
         l = l->next)
        listed.insert(static_cast<const char*>(l->data));
    for (const char* c : categories())
        EXPECT_TRUE(listed.count(c)) << c;
    // Every visible feature sits in its category.
    for (const FeatureDef& f : features()) {
        // A helper needs a node, as checked above, but no place in a category.
        if (f.helper)
            continue;
        bool found = false;
        for (const GSList* l = arv_gc_category_get_features(ARV_GC_CATEGORY(arv.Node(f.category)));
             l; l = l->next)
            found = found || std::string(static_cast<const char*>(l->data)) == f.name;
        EXPECT_TRUE(found) << f.name;
    }
}

// Reads each readable device feature through aravis and compares with the register bytes.
TEST_F(DescriptionTest, EveryReadableFeatureReadsBackItsRegister) {
    ASSERT_EQ(cam.serialInject("x", 1), 0u);  // keeps the destructive receive read empty
    int checked = 0;
    for (const FeatureDef& f : features()) {
        // A write-only register refuses the raw read, so there would be nothing to compare with.
        // Features tied to a port are left out as well.
        if (f.port || f.access == kWO)
            continue;
        SCOPED_TRACE(f.name);
        GError* e = nullptr;
        ArvGcNode* n = arv.Node(f.name);
        // Handled before the memory read, because a constant is compared with the table's value
        // and not with register bytes.
        if (f.kind == Kind::Constant) {
            EXPECT_EQ(arv_gc_integer_get_value(ARV_GC_INTEGER(n), &e), f.initInt);
            EXPECT_EQ(ArvSim::Take(e), ZT_OK);
            ++checked;
            continue;
        }
        std::vector<uint8_t> raw(f.length);
        ASSERT_EQ(cam.readMemory(f.address, raw.data(), f.length), ZT_OK);
        uint64_t be = 0;
        // Builds the value from big-endian bytes: 00 00 02 80 becomes 0x280, which is 640. At most
        // 8 bytes fit; the string and register cases below use raw instead.
        for (uint32_t i = 0; i < std::min<uint32_t>(f.length, 8); ++i)
            be = (be << 8) | raw[i];
        switch (f.kind) {
            case Kind::Integer:
                // A 4-byte register is zero-extended here, so FF FF FF FF must read as 4294967295
                // and not as -1.
                EXPECT_EQ(arv_gc_integer_get_value(ARV_GC_INTEGER(n), &e),
                          static_cast<int64_t>(be));
                break;
            case Kind::Boolean:
                EXPECT_EQ(arv_gc_boolean_get_value(ARV_GC_BOOLEAN(n), &e) != 0, be != 0);
                break;
            case Kind::Enumeration:
                EXPECT_EQ(arv_gc_enumeration_get_int_value(ARV_GC_ENUMERATION(n), &e),
                          static_cast<int64_t>(be));
                break;
            case Kind::Float:
                // Takes the eight bytes as the bits of a double, so a float feature kept in a
                // 4-byte register would need a case of its own.
                EXPECT_DOUBLE_EQ(arv_gc_float_get_value(ARV_GC_FLOAT(n), &e),
                                 std::bit_cast<double>(be));
                break;
            case Kind::String: {
                const char* s = arv_gc_string_get_value(ARV_GC_STRING(n), &e);
                // Compared up to the first NUL, so padding after the text is ignored.
                EXPECT_STREQ(s ? s : "", reinterpret_cast<const char*>(raw.data()));
                break;
            }
            case Kind::Register: {
                // The filler makes bytes that aravis did not write stand out in the comparison.
                std::vector<uint8_t> got(f.length, 0xEE);
                arv_gc_register_get(ARV_GC_REGISTER(n), got.data(), got.size(), &e);
                EXPECT_EQ(got, raw);
                break;
            }
            default:
                // A new Kind needs its own case above, or its readable features fail here.
                ADD_FAILURE() << "kind not covered";
        }
        EXPECT_EQ(ArvSim::Take(e), ZT_OK);
        ++checked;
    }
    // Keeps the test from passing on an empty or much shortened table, where the loop would check
    // little or nothing.
    EXPECT_GT(checked, 80);
}

TEST_F(DescriptionTest, IdentityComesFromTheConfiguration) {
    // Identity and sensor size are given at construction, so this test builds a second camera
    // beside the fixture's default one.
    Config c;
    c.id.serial = "XY-42";
    c.id.boardDeviceType = 7;
    c.sensorWidth = 320;
    Camera other(c);
    ArvSim a(other);
    GError* e = nullptr;
    EXPECT_STREQ(arv_gc_string_get_value(ARV_GC_STRING(a.Node("DeviceSerialNumber")), &e), "XY-42");
    int64_t v = 0;
    EXPECT_EQ(a.GetInt("BoardDeviceType", &v), ZT_OK);
    EXPECT_EQ(v, 7);
    // Width starts at the full sensor width, so it follows the configuration too.
    EXPECT_EQ(a.GetInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 320);
    EXPECT_EQ(a.GetInt("WidthMax", &v), ZT_OK);
    EXPECT_EQ(v, 320);
}

TEST_F(DescriptionTest, WideSensorsAndTheirLimits) {
    Config c;
    // Too large for 16 bits: a width cut to 16 bits anywhere on the way would read back as 4464.
    c.sensorWidth = 70000;
    c.sensorHeight = 100000;  // cut so that a full RGB frame fits the 32-bit payload size
    Camera wide(c);
    ArvSim a(wide);
    int64_t v = 0;
    EXPECT_EQ(a.GetInt("WidthMax", &v), ZT_OK);
    EXPECT_EQ(v, 70000);
    EXPECT_EQ(a.GetInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 70000);
    int64_t h = 0;
    EXPECT_EQ(a.GetInt("SensorHeight", &h), ZT_OK);
    // RGB8 takes 3 bytes a pixel, so a row is 210000 bytes and at most 20452 rows stay below 2^32.
    // The exact height is left open; it must be lower than asked for and even.
    EXPECT_LT(h, 100000);
    EXPECT_EQ(h % 2, 0);
    ASSERT_EQ(a.SetEnum("PixelFormat", "RGB8"), ZT_OK);
    ASSERT_EQ(wide.setInt("ChunkModeActive", 1), ZT_OK);
    EXPECT_EQ(a.GetInt("PayloadSize", &v), ZT_OK);
    // Chunks come on top of the image, so the payload must exceed the bare pixels. h is 64 bits
    // wide, which keeps the product from overflowing an int.
    EXPECT_GT(v, 70000 * h * 3);
}

TEST_F(DescriptionTest, ZippedDescriptionHoldsThePlainOne) {
    const std::vector<uint8_t>& zip = Camera::descriptionZip();
    ASSERT_FALSE(zip.empty());
    ArvZip* z = arv_zip_new(zip.data(), zip.size());
    ASSERT_NE(z, nullptr);
    // The list and the name taken from it belong to z, so they are used before arv_zip_free and
    // not freed on their own.
    const GSList* files = arv_zip_get_file_list(z);
    ASSERT_EQ(g_slist_length(const_cast<GSList*>(files)), 1u);
    const char* name = arv_zip_file_get_name(static_cast<ArvZipFile*>(files->data));
    EXPECT_STREQ(name, Camera::descriptionFileName());
    size_t size = 0;
    void* data = arv_zip_get_file(z, name, &size);
    ASSERT_NE(data, nullptr);
    // Built with the explicit size, because the unpacked buffer need not end in a NUL.
    EXPECT_EQ(std::string(static_cast<char*>(data), size), Camera::descriptionXml());
    // The unpacked data is a separate allocation that the caller frees.
    g_free(data);
    arv_zip_free(z);
}

// The element named `name` among the root's children or their children (two levels).
const tinyxml2::XMLElement* FindNamed(const tinyxml2::XMLElement* root, const std::string& name) {
    // Tests a child before that child's own children and returns the first match in document
    // order. Deeper elements are not searched, so an entry nested further down counts as absent.
    for (auto* c = root->FirstChildElement(); c; c = c->NextSiblingElement()) {
        // With a second argument, Attribute returns non-null only when the value is equal.
        if (c->Attribute("Name", name.c_str()))
            return c;
        for (auto* g = c->FirstChildElement(); g; g = g->NextSiblingElement())
            if (g->Attribute("Name", name.c_str()))
                return g;
    }
    return nullptr;
}

// Read as plain XML, the way an interface event lookup reads it: the EventSelector entries
// two levels below the root, and for each the port "Event" + name + "Port" whose EventID (hex)
// is the entry's value. The selector's entries in aravis carry the same identifiers.
TEST_F(DescriptionTest, EventPortsCarryTheSelectorIdentifiers) {
    const std::string& xml = Camera::descriptionXml();
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(xml.data(), xml.size()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Attribute("ProductGuid"), kProductGuid);
    const tinyxml2::XMLElement* sel = FindNamed(root, "EventSelector");
    ASSERT_NE(sel, nullptr);
    int entries = 0;
    for (auto* e = sel->FirstChildElement("EnumEntry"); e;
         e = e->NextSiblingElement("EnumEntry"), ++entries) {
        const char* name = e->Attribute("Name");
        ASSERT_NE(name, nullptr);
        const tinyxml2::XMLElement* port = FindNamed(root, std::string("Event") + name + "Port");
        ASSERT_NE(port, nullptr) << name;
        const tinyxml2::XMLElement* id = port->FirstChildElement("EventID");
        ASSERT_NE(id, nullptr) << name;
        // The two texts use different bases: an EventID of 10 is hex and matches a Value of 16.
        EXPECT_EQ(std::stoul(id->GetText(), nullptr, 16),
                  std::stoul(e->FirstChildElement("Value")->GetText()))
            << name;
    }
    // Also catches a selector without entries, for which the loop above would check nothing.
    EXPECT_EQ(entries, 9);
    const tinyxml2::XMLElement* chunkPort = FindNamed(root, "ChunkWidthPort");
    ASSERT_NE(chunkPort, nullptr);
    // Compared as text, so upper case and the absence of a 0x prefix are part of what is checked.
    EXPECT_STREQ(chunkPort->FirstChildElement("ChunkID")->GetText(), "A5A5010A");
    guint n = 0;
    GError* e = nullptr;
    // Returns a newly allocated array that the test has to free.
    gint64* ids = arv_gc_enumeration_dup_available_int_values(
        ARV_GC_ENUMERATION(arv.Node("EventSelector")), &n, &e);
    ASSERT_EQ(ArvSim::Take(e), ZT_OK);
    // Must be fatal, since the lines below index up to 8.
    ASSERT_EQ(n, 9u);
    // The array keeps the order of the entries in the description, so moving an entry there
    // changes these indexes.
    EXPECT_EQ(ids[5], ev::ExposureEnd);
    EXPECT_EQ(ids[8], ev::SerialPortReceive);
    g_free(ids);
}

TEST_F(DescriptionTest, SelectedFeaturesKeepOneValuePerEntry) {
    // One feature name stands for a stored value per selector entry: turning FrameStart on must
    // leave AcquisitionStart off, and selecting FrameStart again must find it still on.
    ASSERT_EQ(arv.SetEnum("TriggerSelector", "FrameStart"), ZT_OK);
    ASSERT_EQ(arv.SetEnum("TriggerMode", "On"), ZT_OK);
    ASSERT_EQ(arv.SetEnum("TriggerSelector", "AcquisitionStart"), ZT_OK);
    EXPECT_EQ(arv.GetEnum("TriggerMode"), "Off");
    ASSERT_EQ(arv.SetEnum("TriggerSelector", "FrameStart"), ZT_OK);
    EXPECT_EQ(arv.GetEnum("TriggerMode"), "On");

    ASSERT_EQ(arv.SetEnum("BalanceRatioSelector", "Blue"), ZT_OK);
    ASSERT_EQ(arv.SetInt("BalanceRatio", 2000), ZT_OK);
    ASSERT_EQ(arv.SetEnum("BalanceRatioSelector", "Red"), ZT_OK);
    int64_t v = 0;
    EXPECT_EQ(arv.GetInt("BalanceRatio", &v), ZT_OK);
    // Red was never written, so it shows its initial 1024 and not the 2000 given to Blue.
    EXPECT_EQ(v, 1024);
}

// One row of the table below: the settings to apply and the payload in bytes they must give.
struct PayloadCase {
    const char* format;
    int64_t width, height;
    bool chunks;
    int64_t payload;
};

TEST_F(DescriptionTest, PayloadSizeFollowsWidthHeightFormatAndChunks) {
    // Chunked: image + 8, plus each enabled kind's payload + 8 (all 12 kinds: 16 + 11 x 4).
    const int64_t allChunks = 8 + (16 + 8) + 11 * (4 + 8);
    // Packed formats put 2 pixels into 3 bytes, so 100 x 2 pixels take 300 bytes. Unpacked 10- and
    // 12-bit formats take 2 bytes a pixel, so 16 x 2 gives 64. The chunk sum is 8 + 24 + 132 =
    // 164, which makes the last row 256 + 164 = 420. That row must stay last, because the step
    // after the loop builds on its settings.
    const PayloadCase cases[] = {
        {"Mono8", 640, 480, false, 640 * 480},  {"Mono8", 320, 240, false, 320 * 240},
        {"Mono10", 64, 10, false, 64 * 10 * 2}, {"Mono10Packed", 64, 10, false, 64 * 10 * 3 / 2},
        {"Mono12Packed", 100, 2, false, 300},   {"BayerGB12", 16, 2, false, 64},
        {"RGB8", 64, 4, false, 64 * 4 * 3},     {"BGR8", 64, 4, false, 64 * 4 * 3},
        {"YUV422_8", 64, 4, false, 64 * 4 * 2}, {"Mono8", 64, 4, true, 256 + allChunks},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_EQ(arv.SetInt("Width", c.width), ZT_OK);
        ASSERT_EQ(arv.SetInt("Height", c.height), ZT_OK);
        ASSERT_EQ(arv.SetEnum("PixelFormat", c.format), ZT_OK);
        GError* e = nullptr;
        // Written for unchunked rows too, so a row does not depend on the one before it.
        arv_gc_boolean_set_value(ARV_GC_BOOLEAN(arv.Node("ChunkModeActive")), c.chunks, &e);
        ASSERT_EQ(ArvSim::Take(e), ZT_OK);
        int64_t v = 0;
        EXPECT_EQ(arv.GetInt("PayloadSize", &v), ZT_OK);
        EXPECT_EQ(v, c.payload);
    }
    // Disabling one kind takes its block away.
    ASSERT_EQ(arv.SetEnum("ChunkSelector", "Timestamp"), ZT_OK);
    GError* e = nullptr;
    arv_gc_boolean_set_value(ARV_GC_BOOLEAN(arv.Node("ChunkEnable")), FALSE, &e);
    ASSERT_EQ(ArvSim::Take(e), ZT_OK);
    int64_t v = 0;
    EXPECT_EQ(arv.GetInt("PayloadSize", &v), ZT_OK);
    // Timestamp is the kind with 16 bytes, so 16 + 8 go and 420 becomes 396. Dropping one of the
    // 4-byte kinds would take away just 12.
    EXPECT_EQ(v, 256 + allChunks - 24);
}

TEST_F(DescriptionTest, RegionLimitsFollowEachOther) {
    ASSERT_EQ(arv.SetInt("Width", 600), ZT_OK);
    int64_t v = 0;
    EXPECT_EQ(arv.GetInt("OffsetXMax", &v), ZT_OK);
    // The sensor is 640 wide, so a width of 600 leaves 40 for the offset.
    EXPECT_EQ(v, 40);
    EXPECT_EQ(arv.SetInt("OffsetX", 40), ZT_OK);
    EXPECT_EQ(arv.GetInt("WidthMax", &v), ZT_OK);
    // The limit works the other way as well: an offset of 40 leaves 640 - 40 = 600.
    EXPECT_EQ(v, 600);
    // The device refuses what would leave the sensor, whatever the host checked.
    EXPECT_EQ(cam.setInt("Width", 604), ZT_E_INVALID_PARAM);
    // 42 + 600 = 642 passes the sensor's 640 columns.
    EXPECT_EQ(cam.setInt("OffsetX", 42), ZT_E_INVALID_PARAM);
    EXPECT_EQ(cam.setInt("Width", 598), ZT_E_INVALID_PARAM);  // not a multiple of 4
    // Unlike the same value sent through cam, this one is stopped by aravis against WidthMax, so
    // the status is the generic one and not ZT_E_INVALID_PARAM.
    EXPECT_EQ(arv.SetInt("Width", 604), ZT_E_GC_GENERIC) << "an error of aravis's own";
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    // None of the refused writes left a trace.
    EXPECT_EQ(v, 600);
}

TEST_F(DescriptionTest, LockedParametersRefuseWrites) {
    ASSERT_EQ(arv.SetInt("TLParamsLocked", 1), ZT_OK);
    GError* e = nullptr;
    // aravis learns of the lock from the description. The writes through cam below bypass aravis
    // and show that the device enforces the lock by itself.
    EXPECT_TRUE(arv_gc_feature_node_is_locked(ARV_GC_FEATURE_NODE(arv.Node("Width")), &e));
    // Called just to clear a possible error; the status is not checked.
    ArvSim::Take(e);
    EXPECT_EQ(cam.setInt("Width", 320), ZT_E_ACCESS_DENIED);
    EXPECT_EQ(cam.setInt("PixelFormat", pf::RGB8), ZT_E_ACCESS_DENIED);
    EXPECT_EQ(cam.setInt("Gain", 0), ZT_E_INVALID_PARAM);  // a float feature: wrong accessor
    EXPECT_EQ(cam.setFloat("Gain", 3.5), ZT_OK);           // not a locked feature
    ASSERT_EQ(arv.SetInt("TLParamsLocked", 0), ZT_OK);
    EXPECT_EQ(cam.setInt("Width", 320), ZT_OK);
}

// One raw access with the status it must return; what labels the row in failure output.
struct AccessCase {
    const char* what;
    uint64_t address;
    uint32_t length;
    bool write;
    Status expected;
};

TEST_F(DescriptionTest, DeviceChecksEveryAccess) {
    uint64_t width = 0, vendor = 0, start = 0, rxBuff = 0;
    // Addresses are looked up by name, so the rows below hold when registers move.
    ASSERT_TRUE(Camera::registerOf("Width", &width, nullptr));
    ASSERT_TRUE(Camera::registerOf("DeviceVendorName", &vendor, nullptr));
    ASSERT_TRUE(Camera::registerOf("AcquisitionStart", &start, nullptr));
    ASSERT_TRUE(Camera::registerOf("SerialReceiveBuff", &rxBuff, nullptr));
    // An access must stay within one register: 4 bytes from width + 2 end 2 bytes past it. An
    // integer must be written whole, while a string may be read in part. A mapped register used
    // against its access mode gives ZT_E_ACCESS_DENIED, anything that does not fit gives
    // ZT_E_INVALID_PARAM.
    const AccessCase cases[] = {
        {"unmapped", 0x0, 4, false, ZT_E_INVALID_PARAM},
        {"unmapped write", 0x7FFF0, 4, true, ZT_E_INVALID_PARAM},
        {"leaves its register", width + 2, 4, false, ZT_E_INVALID_PARAM},
        {"half an integer", width, 2, true, ZT_E_INVALID_PARAM},
        {"read-only", vendor, 4, true, ZT_E_ACCESS_DENIED},
        {"write-only", start, 4, false, ZT_E_ACCESS_DENIED},
        {"part of a string", vendor + 1, 3, false, ZT_OK},
        {"read-only buffer", rxBuff, 4, true, ZT_E_ACCESS_DENIED},
    };
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t buf[8] = {};
        Status s = c.write ? cam.writeMemory(c.address, buf, c.length)
                           : cam.readMemory(c.address, buf, c.length);
        EXPECT_EQ(s, c.expected);
    }
    // An access whose end wraps past the top of the address space lands nowhere.
    std::vector<uint8_t> big(0x20000);
    // Added in 64 bits, the end comes out as 0x1FFFE, an ordinary low address, so a bounds check
    // that trusts the sum would be misled.
    EXPECT_EQ(cam.readMemory(UINT64_MAX - 1, big.data(), static_cast<uint32_t>(big.size())),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(cam.writeMemory(UINT64_MAX - 1, big.data(), static_cast<uint32_t>(big.size())),
              ZT_E_INVALID_PARAM);
    uint8_t b[4];
    // A null buffer and a zero length are errors, not accesses that succeed by doing nothing.
    EXPECT_EQ(cam.readMemory(width, nullptr, 4), ZT_E_INVALID_PARAM);
    EXPECT_EQ(cam.readMemory(width, b, 0), ZT_E_INVALID_PARAM);
    EXPECT_EQ(cam.setInt("PixelFormat", 0x12345678), ZT_E_INVALID_PARAM);
    // NaN compares false with both limits, so a check for below minimum or above maximum does not
    // catch it.
    EXPECT_EQ(cam.setFloat("ExposureTime", NAN), ZT_E_INVALID_PARAM);
    EXPECT_EQ(cam.setFloat("ExposureTime", 5), ZT_E_INVALID_PARAM);
}

TEST_F(DescriptionTest, TimestampLatchAndReset) {
    // The value register holds the time of the last latch, so a latch has to come before each
    // read.
    ASSERT_EQ(arv.Execute("TimestampLatch"), ZT_OK);
    int64_t first = 0, second = 0, afterReset = 0;
    ASSERT_EQ(arv.GetInt("TimestampLatchValue", &first), ZT_OK);
    ASSERT_EQ(arv.Execute("TimestampLatch"), ZT_OK);
    ASSERT_EQ(arv.GetInt("TimestampLatchValue", &second), ZT_OK);
    // Strictly greater: the clock must advance between two latches in a row.
    EXPECT_GT(second, first);
    ASSERT_EQ(arv.Execute("TimestampReset"), ZT_OK);
    ASSERT_EQ(arv.Execute("TimestampLatch"), ZT_OK);
    ASSERT_EQ(arv.GetInt("TimestampLatchValue", &afterReset), ZT_OK);
    // The reset starts the count again, so a latch right after it lies below the earlier one.
    EXPECT_LT(afterReset, second);
}

}  // namespace
