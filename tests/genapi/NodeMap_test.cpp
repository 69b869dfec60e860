// Loading descriptions into a node map: text, zip data, the engine's own fake camera, and the
// failures a loader must report.
#include <arv.h>

#include "SampleMap.h"
#include "ZipData.h"

using namespace GenApi;
using tessaro_test::RamPort;
using tessaro_test::ReadTestData;
using tessaro_test::SampleMapTest;

namespace {

// The smallest description the load tests need: one big-endian register of four bytes at 0x10,
// reached through the port node Device. Callers pass its size less one, because the zero that ends
// the array is not part of the XML.
const char kMinimal[] =
    R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Mini" VendorName="V" SchemaMajorVersion="1" SchemaMinorVersion="1"
    SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Value</pFeature></Category>
  <IntReg Name="Value"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>)";

}  // namespace

TEST_F(SampleMapTest, DeviceInformationComesFromTheRegisterDescription) {
    const CDeviceInfo& info = map.GetDeviceInfo();
    EXPECT_EQ(info.GetModelName(), "TS-Sample");
    EXPECT_EQ(info.GetVendorName(), "Tessaro Test");
    EXPECT_EQ(info.GetToolTip(), "Sample camera for the GenICam layer");
    EXPECT_EQ(info.GetProductGuid(), "{8C3A1F52-6E0D-4B7A-9F21-3D5E7A90B4C1}");
    EXPECT_EQ(info.GetVersionGuid(), "{1B7E2D90-44AC-4E3F-8A6B-0C9D5F1E2A37}");
    EXPECT_EQ(info.GetStandardNameSpace(), "None");
    // Both version calls fill the same three variables, so the first result has to be compared
    // before the second call overwrites it. Packing the parts into a vector compares them in order
    // and prints the whole version when one differs.
    uint16_t a = 0, b = 0, c = 0;
    info.GetDeviceVersion(a, b, c);
    EXPECT_EQ((std::vector<uint16_t>{a, b, c}), (std::vector<uint16_t>{2, 5, 17}));
    info.GetSchemaVersion(a, b, c);
    EXPECT_EQ((std::vector<uint16_t>{a, b, c}), (std::vector<uint16_t>{1, 1, 0}));
    EXPECT_EQ(map.GetDeviceName(), "Device");
}

// A name without a node gives null and no exception, so a caller has to test the result. The tag
// of the root element is not a node name either. An unloaded map behaves differently: there the
// lookup throws.
TEST_F(SampleMapTest, LookupByNameFindsNodesAndNothingElse) {
    EXPECT_NE(map.GetNode("Width"), nullptr);
    EXPECT_EQ(map.GetNode("Width")->GetName(), "Width");
    EXPECT_EQ(map.GetNode("NoSuchFeature"), nullptr);
    EXPECT_EQ(map.GetNode(""), nullptr);
    EXPECT_EQ(map.GetNode("RegisterDescription"), nullptr);
    // Entries are nodes of their own under a qualified name.
    ASSERT_NE(map.GetNode("EnumEntry_PixelFormat_Mono16"), nullptr);
    // A lower bound, so nodes can be added to the sample without touching this test.
    NodeList_t nodes;
    map.GetNodes(nodes);
    EXPECT_GT(nodes.size(), 40u);
}

// The text is a valid description, so the refusal comes from the state of the map and not from the
// content.
TEST_F(SampleMapTest, ASecondLoadIsRefused) {
    const std::string text = ReadTestData("SampleCamera.xml");
    try {
        map.LoadXMLFromString(text.data(), text.size());
        FAIL() << "second load accepted";
    } catch (const RuntimeException& e) {
        // A bad description raises the same class, so only the message tells the two cases apart.
        EXPECT_STREQ(e.GetDescription(), "Node map already created");
    }
    EXPECT_NE(map.GetNode("Width"), nullptr);  // the first description stays
}

TEST(NodeMapLoad, ParsesExactlyTheGivenLength) {
    // Bytes past the length (here garbage that would break the XML) are never looked at.
    std::string text = kMinimal;
    // Taken before the append, so it counts the XML alone; afterwards size() would be nine larger
    // and take in the garbage.
    const size_t length = text.size();
    text += "<<garbage";
    CNodeMap map;
    map.LoadXMLFromString(text.data(), length);
    EXPECT_TRUE(map.IsLoaded());
    EXPECT_NE(map.GetNode("Value"), nullptr);
}

// After a failed load the map stays unloaded: lookups throw instead of answering null, and even a
// valid description is refused. That is why the loop makes a fresh map for each text.
TEST(NodeMapLoad, BadDescriptionsAreRuntimeErrorsAndLeaveAnUnloadedMap) {
    // The cycles come in two shapes: A and B name each other through pValue, and K reads itself
    // through a formula variable. The formulas fail on an open bracket, on Y where only X is
    // declared, and on a missing operand after FROM*. A length of 9 is one byte more than a 64-bit
    // integer holds, and 2 fits neither single nor double precision.
    const std::string cases[] = {
        "<RegisterDescription><Category Name=\"Root\">",  // not well-formed
        "this is no xml at all",                          // not XML
        "<?xml version=\"1.0\"?><Other Name=\"x\"/>",     // not a register description
        // Values that refer to themselves: the engine would never finish reading them.
        "<RegisterDescription><Integer Name=\"A\"><pValue>B</pValue></Integer>"
        "<Integer Name=\"B\"><pValue>A</pValue></Integer><Port "
        "Name=\"Device\"/></RegisterDescription>",
        "<RegisterDescription><IntSwissKnife Name=\"K\"><pVariable Name=\"X\">K</pVariable>"
        "<Formula>X+1</Formula></IntSwissKnife></RegisterDescription>",
        // Formulas the engine cannot read (it would answer 0).
        "<RegisterDescription><Integer Name=\"A\"><Value>3</Value></Integer><IntSwissKnife "
        "Name=\"K\">"
        "<pVariable "
        "Name=\"X\">A</pVariable><Formula>X+(</Formula></IntSwissKnife></RegisterDescription>",
        "<RegisterDescription><Integer Name=\"A\"><Value>3</Value></Integer><IntSwissKnife "
        "Name=\"K\">"
        "<pVariable "
        "Name=\"X\">A</pVariable><Formula>Y*2</Formula></IntSwissKnife></RegisterDescription>",
        "<RegisterDescription><Integer Name=\"A\"><Value>3</Value></Integer><Converter Name=\"C\">"
        "<FormulaTo>FROM*</FormulaTo><FormulaFrom>TO/10</FormulaFrom><pValue>A</pValue></"
        "Converter></RegisterDescription>",
        // Register lengths the engine cannot serve: nothing, too long for a number, absurd.
        "<RegisterDescription><IntReg Name=\"R\"><Address>0</Address><Length>0</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg><Port "
        "Name=\"Device\"/></RegisterDescription>",
        "<RegisterDescription><IntReg Name=\"R\"><Address>0</Address><Length>9</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg><Port "
        "Name=\"Device\"/></RegisterDescription>",
        "<RegisterDescription><FloatReg Name=\"R\"><Address>0</Address><Length>2</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg><Port "
        "Name=\"Device\"/></RegisterDescription>",
        "<RegisterDescription><Register Name=\"R\"><Address>0</Address><Length>-5</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></Register><Port "
        "Name=\"Device\"/></RegisterDescription>",
        "<RegisterDescription><StringReg Name=\"R\"><Address>0</Address><Length>100000000</Length>"
        "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg><Port "
        "Name=\"Device\"/></RegisterDescription>",
    };
    for (const std::string& text : cases) {
        // The cases have no names, so a failure prints the XML itself.
        SCOPED_TRACE(text);
        CNodeMap map;
        EXPECT_THROW(map.LoadXMLFromString(text.data(), text.size()), RuntimeException);
        EXPECT_FALSE(map.IsLoaded());
        // EXPECT_THROW checks just the class; the try block is needed to reach the message.
        try {
            map.GetNode("Width");
            FAIL() << "lookup on an unloaded map";
        } catch (const AccessException& e) {
            EXPECT_STREQ(e.GetDescription(), "Feature not present (reference not valid)");
        }
        EXPECT_THROW(map.GetDeviceInfo(), AccessException);
        // The failed map takes no second description either.
        EXPECT_THROW(map.LoadXMLFromString(kMinimal, sizeof kMinimal - 1), RuntimeException);
    }
}

// The counterpart of the refused formulas: the check at load must accept constants, named
// expressions and a divisor that can become zero. D would divide by zero at X = 7, but A holds 4,
// and the test asks only that the node exists.
TEST(NodeMapLoad, FormulasWithConstantsExpressionsAndDivisionsLoad) {
    const char text[] =
        "<RegisterDescription><Integer Name=\"A\"><Value>4</Value></Integer>"
        "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">A</pVariable><Constant "
        "Name=\"C\">3</Constant>"
        "<Expression Name=\"E\">X*C</Expression><Formula>E/(X-1)</Formula></IntSwissKnife>"
        // Divides by zero for some inputs: still a formula that reads.
        "<IntSwissKnife Name=\"D\"><pVariable "
        "Name=\"X\">A</pVariable><Formula>X/(X-7)</Formula></IntSwissKnife>"
        "<Port Name=\"Device\"/></RegisterDescription>";
    CNodeMap map;
    map.LoadXMLFromString(text, sizeof text - 1);
    // X is 4 and C is 3, so E is 12 and the divisor 3. The quotient is exact, so the check does
    // not depend on how the engine rounds a division.
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("K"))->GetValue(), 4);  // 4*3/(4-1)
    EXPECT_NE(map.GetNode("D"), nullptr);
}

// Keeps the cycle check from being too strict. C names itself as A and B do in the refused texts,
// but through pIsAvailable and not through pValue or a formula variable, so it has to load.
TEST(NodeMapLoad, AvailabilityMayReferToTheNodeItself) {
    // Not a value cycle: availability is worked out from other nodes' values only.
    const char text[] =
        "<RegisterDescription><Integer "
        "Name=\"C\"><pIsAvailable>C</pIsAvailable><Value>1</Value></Integer>"
        "<Port Name=\"Device\"/></RegisterDescription>";
    CNodeMap map;
    map.LoadXMLFromString(text, sizeof text - 1);
    // This call could run without end if availability followed its own link, so returning at all
    // is part of the test.
    EXPECT_EQ(map.GetNode("C")->GetAccessMode(), RW);
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("C"))->GetValue(), 1);
}

// A missing buffer is an error of the caller and has its own class, apart from the
// RuntimeException for unreadable content. The length of 10 beside a null pointer shows that the
// pointer is checked too. The zip call gets its own map, so nothing left by the first failure can
// decide its result.
TEST(NodeMapLoad, EmptyInputIsAnInvalidArgument) {
    CNodeMap map;
    EXPECT_THROW(map.LoadXMLFromString(nullptr, 10), InvalidArgumentException);
    CNodeMap zipMap;
    EXPECT_THROW(zipMap.LoadXMLFromZIPData(nullptr, 0), InvalidArgumentException);
}

TEST(NodeMapLoad, ZipDataLoadsLikeTheText) {
    const std::string text = ReadTestData("SampleCamera.xml");
    // Both ways of storing an item in an archive have to give the same map. The map is made inside
    // the loop because it accepts one description.
    for (bool deflate : {true, false}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const std::string zip = tessaro_test::ZipOneItem("TS-Sample.xml", text, deflate);
        CNodeMap map;
        map.LoadXMLFromZIPData(zip.data(), zip.size());
        ASSERT_TRUE(map.IsLoaded());
        EXPECT_EQ(map.GetDeviceInfo().GetModelName(), "TS-Sample");
        RamPort port;
        port.AddRegion(0, 0x200);
        // Differs from the 640 used elsewhere, so a correct reading has to come from this port.
        port.PokeBE32(0x100, 1024);
        ASSERT_TRUE(map.Connect(&port));
        EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("Width"))->GetValue(), 1024);
    }
}

// The first archive is intact and its item holds a valid description, but the item is called
// readme.txt, so the loader must go by the item's name and not try whatever it finds.
TEST(NodeMapLoad, BadZipDataIsARuntimeError) {
    const std::string text = kMinimal;
    std::string damaged = tessaro_test::ZipOneItem("a.xml", text, true);
    // Cutting off the second half removes the central directory, which a zip archive keeps at its
    // end.
    damaged.resize(damaged.size() / 2);
    const std::string cases[] = {
        tessaro_test::ZipOneItem("readme.txt", text, true),  // no description inside
        damaged,                                             // cut short
        std::string(64, 'Z'),                                // no archive at all
    };
    for (const std::string& zip : cases) {
        CNodeMap map;
        EXPECT_THROW(map.LoadXMLFromZIPData(zip.data(), zip.size()), RuntimeException);
        EXPECT_FALSE(map.IsLoaded());
    }
}

// An unknown port name is answered with false, not with an exception, and leaves the nodes
// unconnected. The interface pointer fetched before Connect stays usable afterwards, so callers
// need not look the node up again.
TEST(NodeMapLoad, PortIsConnectedOnlyUnderItsName) {
    CNodeMap map;
    map.LoadXMLFromString(kMinimal, sizeof kMinimal - 1);
    RamPort port;
    port.AddRegion(0, 0x100);
    auto* value = dynamic_cast<IInteger*>(map.GetNode("Value"));
    ASSERT_NE(value, nullptr);
    EXPECT_THROW(value->GetValue(), AccessException);  // nothing connected yet
    EXPECT_FALSE(map.Connect(&port, "TLPort"));
    EXPECT_THROW(value->GetValue(), AccessException);
    EXPECT_TRUE(map.Connect(&port, "Device"));
    // Stored big-endian, as kMinimal declares the register; in the other byte order the node would
    // not read 77.
    port.PokeBE32(0x10, 77);
    EXPECT_EQ(value->GetValue(), 77);
}

// The engine's own fake camera: a description that is not ours (an older schema, whose
// 4-byte registers the engine reads as numbers), served by the fake camera's registers.
class FakeCameraPort : public IPort {
  public:
    explicit FakeCameraPort(ArvFakeCamera* camera) : m_camera(camera) {}
    // The interface returns nothing, so a failed access is reported by throwing the status as an
    // unsigned 32-bit number. The type matters: a catch clause for uint32_t does not convert from
    // other integer types.
    void Read(void* buffer, int64_t address, int64_t length) override {
        if (!arv_fake_camera_read_memory(m_camera, guint32(address), guint32(length), buffer))
            throw 0x80000206u;
    }
    void Write(const void* buffer, int64_t address, int64_t length) override {
        if (!arv_fake_camera_write_memory(m_camera, guint32(address), guint32(length), buffer))
            throw 0x80000206u;
    }

  private:
    // Borrowed: the constructor takes no reference, so the camera must outlive this port.
    ArvFakeCamera* m_camera;
};

TEST(NodeMapLoad, TheFakeCameraDescriptionLoadsThroughTheSamePath) {
    ArvFakeCamera* camera = arv_fake_camera_new_full("TS0001", nullptr);
    ASSERT_NE(camera, nullptr);
    size_t size = 0;
    const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
    ASSERT_NE(xml, nullptr);
    {
        // The inner block ends the life of the map and the port before the camera they read from
        // is released below.
        CNodeMap map;
        map.LoadXMLFromString(xml, size);
        FakeCameraPort port(camera);
        ASSERT_TRUE(map.Connect(&port));
        EXPECT_EQ(map.GetDeviceInfo().GetModelName(), "Fake");
        EXPECT_EQ(map.GetDeviceInfo().GetVendorName(), "Aravis");

        auto* width = dynamic_cast<IInteger*>(map.GetNode("Width"));
        ASSERT_NE(width, nullptr);
        // Read straight from the camera, so the test does not depend on the default width of the
        // installed library. The same route confirms the write further down without going through
        // the map.
        guint32 raw = 0;
        ASSERT_TRUE(arv_fake_camera_read_register(camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, &raw));
        EXPECT_EQ(width->GetValue(), int64_t(raw));
        width->SetValue(320);
        ASSERT_TRUE(arv_fake_camera_read_register(camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, &raw));
        EXPECT_EQ(raw, 320u);
        EXPECT_EQ(width->ToString(), "320");

        auto* root = dynamic_cast<ICategory*>(map.GetNode("Root"));
        ASSERT_NE(root, nullptr);
        NodeList_t features;
        root->GetFeatures(features);
        // The contents belong to the library's description, so the test asks only that the lists
        // are filled.
        EXPECT_FALSE(features.empty());
        auto* pixelFormat = dynamic_cast<IEnumeration*>(map.GetNode("PixelFormat"));
        ASSERT_NE(pixelFormat, nullptr);
        StringList_t symbolics;
        pixelFormat->GetSymbolics(symbolics);
        EXPECT_FALSE(symbolics.empty());
        // Not null means that the value now in the camera's register belongs to one of the listed
        // entries.
        ASSERT_NE(pixelFormat->GetCurrentEntry(), nullptr);
    }
    g_object_unref(camera);
}
