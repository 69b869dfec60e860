// What a node tells about itself: interface type, access mode, visibility, texts, properties,
// links (children, invalidators, selectors) and category contents.
#include "SampleMap.h"

using namespace GenApi;
using tessaro_test::SampleMapTest;

namespace {

// Keeps the order of the list, so comparing the result with a vector checks the order as well as
// the content.
std::vector<std::string> Names(const NodeList_t& nodes) {
    std::vector<std::string> v;
    for (INode* p : nodes)
        v.push_back(p->GetName());
    return v;
}

}  // namespace

TEST_F(SampleMapTest, PrincipalInterfaceTypesKeepTheirNumbers) {
    // Plain numbers instead of the enumerators: a renumbered enum would still compile, but it
    // fails here.
    const std::pair<const char*, uint32_t> cases[] = {
        {"Width", 2},
        {"Height", 2},
        {"PayloadSize", 2},
        {"ReverseX", 3},
        {"AcquisitionStart", 4},
        {"ExposureTime", 5},
        {"Gain", 5},
        {"DeviceTemperature", 5},
        {"AcquisitionFrameRate", 5},
        {"DeviceUserID", 6},
        {"UserData", 7},
        {"Root", 8},
        {"PixelFormat", 9},
        {"EnumEntry_PixelFormat_Mono8", 10},
        {"Device", 11},
    };
    for (const auto& [name, type] : cases) {
        INode* p = map.GetNode(name);
        // Stops the test before a null pointer is used, and names the row that is missing from the
        // sample.
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(uint32_t(p->GetPrincipalInterfaceType()), type) << name;
    }
    // Interfaces a node offers beside its principal one.
    EXPECT_NE(dynamic_cast<IRegister*>(map.GetNode("Height")), nullptr);
    // The principal type does not tell whether a node is a register. Width and Height are both
    // integers, but Width takes its value from WidthReg, while Height is a register itself and
    // offers both interfaces.
    EXPECT_EQ(dynamic_cast<IRegister*>(map.GetNode("Width")), nullptr);
    // There is no crossing between number types: a float node does not offer IInteger, nor an
    // integer node IFloat. Code that wants a number has to pick the interface by the principal
    // type.
    EXPECT_EQ(dynamic_cast<IInteger*>(map.GetNode("ExposureTime")), nullptr);
    EXPECT_EQ(dynamic_cast<IFloat*>(map.GetNode("Width")), nullptr);
    // A category groups features and has no value of its own, so code that walks the tree must
    // expect this cast to fail.
    EXPECT_EQ(dynamic_cast<IValue*>(map.GetNode("Root")), nullptr);
    EXPECT_NE(dynamic_cast<IValue*>(map.GetNode("PixelFormat")), nullptr);
    // Compares pointers, not names: the way back from a value interface must end at the very node
    // the map hands out.
    EXPECT_EQ(dynamic_cast<IValue*>(map.GetNode("PixelFormat"))->GetNode(),
              map.GetNode("PixelFormat"));
    EXPECT_EQ(Node<IRegister>("Height").GetAddress(), 0x104);
}

TEST_F(SampleMapTest, AccessModesKeepTheirNumbers) {
    // The two enumeration entries differ because BayerRG8 depends on SensorIsColor, which is off
    // at the start, while Mono8 has no such condition. An available entry is still RO: a program
    // selects it through the enumeration and does not write to it.
    const std::pair<const char*, EAccessMode> cases[] = {
        {"Width", RW},
        {"DeviceVendorName", RO},
        {"UserPassword", WO},
        {"FocusPosition", NI},
        {"EnumEntry_PixelFormat_BayerRG8", NA},
        {"EnumEntry_PixelFormat_Mono8", RO},
        {"Root", RO},
        {"PayloadSize", RO},
        {"Device", RW},
    };
    for (const auto& [name, mode] : cases)
        EXPECT_EQ(map.GetNode(name)->GetAccessMode(), mode) << name;
    // The first and last values are pinned as numbers; the table above compares enumerators and
    // would not notice a renumbering.
    EXPECT_EQ(uint32_t(NI), 0u);
    EXPECT_EQ(uint32_t(RW), 4u);
    EXPECT_TRUE(IsReadable(map.GetNode("DeviceVendorName")));
    EXPECT_FALSE(IsWritable(map.GetNode("DeviceVendorName")));
    EXPECT_TRUE(IsWritable(map.GetNode("UserPassword")));
    EXPECT_FALSE(IsReadable(map.GetNode("UserPassword")));
    EXPECT_FALSE(IsImplemented(map.GetNode("FocusPosition")));
    // NI and NA are different answers. This entry exists but is switched off for now, so it counts
    // as implemented and not as available; FocusPosition fails the first test already.
    EXPECT_TRUE(IsImplemented(map.GetNode("EnumEntry_PixelFormat_BayerRG8")));
    EXPECT_FALSE(IsAvailable(map.GetNode("EnumEntry_PixelFormat_BayerRG8")));
    // The cast gives nullptr the type of a failed lookup. Null counts as not readable, so the
    // result of GetNode can be passed in without a check of its own.
    EXPECT_FALSE(IsReadable(static_cast<INode*>(nullptr)));
}

TEST_F(SampleMapTest, TextsVisibilityAndNameSpace) {
    INode* width = map.GetNode("Width");
    EXPECT_EQ(width->GetDisplayName(), "Image Width");
    EXPECT_EQ(width->GetToolTip(), "Width of the image in pixels");
    EXPECT_EQ(map.GetNode("Height")->GetDisplayName(), "Height");  // none given: the name
    EXPECT_EQ(map.GetNode("DeviceVendorName")->GetDescription(),
              "Name of the maker of the device.");
    // A missing tooltip stays empty, unlike a missing display name, which falls back to the node's
    // name.
    EXPECT_EQ(map.GetNode("Height")->GetToolTip(), "");
    // One node for each level from 0 to 3, compared as numbers so that a reordered enum is
    // noticed.
    const std::pair<const char*, uint32_t> visibility[] = {
        {"Width", 0}, {"Gain", 1}, {"BlackLevel", 2}, {"WidthReg", 3}};
    for (const auto& [name, v] : visibility)
        EXPECT_EQ(uint32_t(map.GetNode(name)->GetVisibility()), v) << name;
    EXPECT_EQ(width->GetNameSpace(), Standard);
    EXPECT_EQ(map.GetNode("UserData")->GetNameSpace(), Custom);
    // An address check: the node must point back to this map object.
    EXPECT_EQ(width->GetNodeMap(), &map);
}

TEST_F(SampleMapTest, RepresentationUnitAndDisplay) {
    EXPECT_EQ(Node<IInteger>("GevCurrentIPAddress").GetRepresentation(), IPV4Address);
    EXPECT_EQ(Node<IInteger>("GevMACAddress").GetRepresentation(), MACAddress);
    EXPECT_EQ(Node<IInteger>("DeviceChecksum").GetRepresentation(), HexNumber);
    EXPECT_EQ(Node<IInteger>("Width").GetUnit(), "px");
    // Minimum and increment together fix the valid widths as 16 + n * 8. The maximum lies on that
    // grid: 16 + 510 * 8 = 4096.
    EXPECT_EQ(Node<IInteger>("Width").GetMin(), 16);
    EXPECT_EQ(Node<IInteger>("Width").GetMax(), 4096);
    EXPECT_EQ(Node<IInteger>("Width").GetInc(), 8);
    // Worked out from the current Width and not fixed in the description: 4096 - 640 = 3456. A
    // test that changes Width first has to expect another limit here.
    EXPECT_EQ(Node<IInteger>("OffsetX").GetMax(), 4096 - 640);
    auto& exposure = Node<IFloat>("ExposureTime");
    EXPECT_EQ(exposure.GetUnit(), "us");
    EXPECT_EQ(exposure.GetDisplayNotation(), fnFixed);
    EXPECT_EQ(exposure.GetDisplayPrecision(), 3);
    EXPECT_EQ(exposure.GetMin(), 10.0);
    EXPECT_EQ(exposure.GetMax(), 1000000.0);
    // An increment is optional for floats, and GetInc throws where none is given, as Gain shows
    // below. Callers therefore have to ask HasInc first.
    ASSERT_TRUE(exposure.HasInc());
    EXPECT_EQ(exposure.GetInc(), 0.5);
    auto& gain = Node<IFloat>("Gain");
    EXPECT_EQ(gain.GetUnit(), "dB");
    EXPECT_FALSE(gain.HasInc());
    EXPECT_THROW(gain.GetInc(), LogicalErrorException);
}

// A property that occurs several times comes back as one string, its parts joined by tabs in the
// order of the description. Attributes are joined the same way.
TEST_F(SampleMapTest, PropertiesByElementName) {
    std::string value, attribute;
    ASSERT_TRUE(map.GetNode("PayloadSize")->GetProperty("pInvalidator", value, attribute));
    EXPECT_EQ(value, "Width\tHeight\tPixelFormat");
    // A property every node may have is found, empty, when absent ...
    ASSERT_TRUE(map.GetNode("Width")->GetProperty("pInvalidator", value, attribute));
    // The string still held the three names from the call before, so this also shows that a
    // property found empty overwrites the caller's variable.
    EXPECT_EQ(value, "");
    ASSERT_TRUE(map.GetNode("Width")->GetProperty("pValue", value, attribute));
    // Width delegates to another node and so has a pValue. Height holds its own register, which is
    // why the same question is answered with false below.
    EXPECT_EQ(value, "WidthReg");
    // ... others only when present.
    EXPECT_FALSE(map.GetNode("Height")->GetProperty("pValue", value, attribute));
    EXPECT_FALSE(map.GetNode("Width")->GetProperty("NoSuchProperty", value, attribute));
    ASSERT_TRUE(map.GetNode("Width")->GetProperty("Streamable", value, attribute));
    EXPECT_EQ(value, "Yes");
    ASSERT_TRUE(map.GetNode("Width")->GetProperty("Name", value, attribute));
    EXPECT_EQ(value, "Width");
    // Attributes of a property: the variable names of a formula, the offset of an index.
    ASSERT_TRUE(map.GetNode("OffsetXMax")->GetProperty("pVariable", value, attribute));
    // The two lists match by position: SW stands for SensorWidth in the formula, and W for Width.
    EXPECT_EQ(value, "SensorWidth\tWidth");
    EXPECT_EQ(attribute, "SW\tW");
    ASSERT_TRUE(map.GetNode("BlackLevel")->GetProperty("pIndex", value, attribute));
    // The offset is the distance in bytes between the registers of neighbouring selector values,
    // which agrees with the addresses 0x180, 0x184 and 0x188 that BlackLevel uses for All, Red and
    // Blue.
    EXPECT_EQ(value, "GainSelectorReg");
    EXPECT_EQ(attribute, "4");
    ASSERT_TRUE(map.GetNode("EnumEntry_PixelFormat_BayerRG8")
                    ->GetProperty("pIsAvailable", value, attribute));
    EXPECT_EQ(value, "SensorIsColor");
    EXPECT_EQ(attribute, "");
    EXPECT_TRUE(map.GetNode("Width")->IsStreamable());
    // The flag belongs to the node that carries it and is not passed on to the register behind it.
    EXPECT_FALSE(map.GetNode("WidthReg")->IsStreamable());
}

TEST_F(SampleMapTest, InvalidatorsAndDependingNodes) {
    NodeList_t nodes;
    // Both calls give the same list. They also replace what the caller's list held: had the second
    // one appended, six names would be found.
    map.GetNode("PayloadSize")->GetChildren(nodes, ctInvalidatingChildren);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"Width", "Height", "PixelFormat"}));
    map.GetNode("PayloadSize")->GetInvalidators(nodes);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"Width", "Height", "PixelFormat"}));
    // The description keeps these links on the node that becomes stale, so Width has none of its
    // own. GetInvalidatedNodes follows them backwards, from the changed node to those that name
    // it.
    map.GetNode("Width")->GetChildren(nodes, ctInvalidatingChildren);
    EXPECT_TRUE(nodes.empty());
    map.GetNode("Width")->GetInvalidatedNodes(nodes);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"OffsetX", "OffsetXMax", "PayloadSize"}));
    map.GetNode("GainSelector")->GetInvalidatedNodes(nodes);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"Gain", "BlackLevel"}));
    // Everything a change of Width makes stale, directly or through others.
    map.GetNode("Width")->GetChildren(nodes, ctDependingNodes);
    // Searched by name and not compared as a whole, so the sample can gain more dependent nodes.
    std::vector<std::string> names = Names(nodes);
    for (const char* n : {"PayloadSize", "OffsetX", "OffsetXMax"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    EXPECT_EQ(std::find(names.begin(), names.end(), "Height"), names.end());
    // The category lists Width and counts as its parent in the next test, but showing a feature
    // does not make a category depend on its value.
    EXPECT_EQ(std::find(names.begin(), names.end(), "ImageFormatControl"), names.end());
    // Starts one step lower, at the register: Width depends on it directly, PayloadSize only by
    // way of Width.
    map.GetNode("WidthReg")->GetChildren(nodes, ctDependingNodes);
    names = Names(nodes);
    EXPECT_NE(std::find(names.begin(), names.end(), "Width"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "PayloadSize"), names.end());
    // A link type outside the enum is refused, not answered with an empty list.
    EXPECT_THROW(map.GetNode("Width")->GetChildren(nodes, ELinkType(42)), InvalidArgumentException);
}

TEST_F(SampleMapTest, ReadingWritingChildrenAndParents) {
    NodeList_t nodes;
    map.GetNode("Width")->GetChildren(nodes, ctReadingChildren);
    // Reading takes in more than the value: TLParamsLocked decides the access mode and WidthMax
    // the upper limit, while WidthReg holds the number. Writing passes the value on to WidthReg
    // alone.
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"TLParamsLocked", "WidthReg", "WidthMax"}));
    map.GetNode("Width")->GetChildren(nodes, ctWritingChildren);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"WidthReg"}));
    map.GetNode("GainSelector")->GetChildren(nodes, ctReadingChildren);
    EXPECT_EQ(Names(nodes),
              (std::vector<std::string>{"EnumEntry_GainSelector_All", "EnumEntry_GainSelector_Red",
                                        "EnumEntry_GainSelector_Blue", "GainSelectorReg"}));
    map.GetNode("WidthReg")->GetParents(nodes);
    // Only direct parents are listed; PayloadSize uses this register too, but through Width.
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"Width"}));
    // Parents are the nodes that refer to Width for whatever reason: the category that lists it as
    // well as the formulas that read it.
    map.GetNode("Width")->GetChildren(nodes, ctParentNodes);
    for (const char* n : {"ImageFormatControl", "OffsetXMax", "PayloadSize"}) {
        std::vector<std::string> v = Names(nodes);
        EXPECT_NE(std::find(v.begin(), v.end(), n), v.end()) << n;
    }
}

TEST_F(SampleMapTest, CategoriesAndFeatures) {
    NodeList_t nodes;
    Node<ICategory>("Root").GetFeatures(nodes);
    EXPECT_EQ(Names(nodes),
              (std::vector<std::string>{"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                                        "AnalogControl", "TransportLayerControl"}));
    // For a category, the reading children are the features it lists, in the order of the
    // description.
    map.GetNode("AnalogControl")->GetChildren(nodes, ctReadingChildren);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"GainSelector", "BlackLevel", "Gain"}));
    EXPECT_EQ(map.GetNode("DeviceControl")->GetDisplayName(), "Device Control");
    EXPECT_TRUE(map.GetNode("Root")->IsFeature());
    EXPECT_TRUE(map.GetNode("Width")->IsFeature());
    EXPECT_TRUE(map.GetNode("UserData")->IsFeature());
    // Nodes that merely serve a feature are not features themselves: WidthReg stands behind Width,
    // and an entry belongs to its enumeration.
    EXPECT_FALSE(map.GetNode("WidthReg")->IsFeature());
    EXPECT_FALSE(map.GetNode("EnumEntry_PixelFormat_Mono8")->IsFeature());
}

TEST_F(SampleMapTest, SelectorsAndTheFeaturesTheySelect) {
    INode* selector = map.GetNode("GainSelector");
    EXPECT_TRUE(selector->IsSelector());
    NodeList_t nodes;
    selector->GetSelectedFeatures(nodes);
    // The order is not that of GetInvalidatedNodes, which gives Gain before BlackLevel for the
    // same selector, so the two lists cannot be exchanged in these checks.
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"BlackLevel", "Gain"}));
    map.GetNode("BlackLevel")->GetSelectingFeatures(nodes);
    EXPECT_EQ(Names(nodes), (std::vector<std::string>{"GainSelector"}));
    EXPECT_FALSE(map.GetNode("Width")->IsSelector());
    map.GetNode("Width")->GetSelectingFeatures(nodes);
    // The list held GainSelector before the call, so being empty shows that it was cleared.
    EXPECT_TRUE(nodes.empty());
}

TEST_F(SampleMapTest, ThePortNodeReachesTheConnectedPort) {
    auto* device = dynamic_cast<IPort*>(map.GetNode("Device"));
    ASSERT_NE(device, nullptr);
    const uint8_t bytes[4] = {9, 8, 7, 6};
    // Raw bytes pass through the port node without any change of byte order. No other test here
    // uses 0x1F0.
    device->Write(bytes, 0x1F0, 4);
    EXPECT_EQ(port.PeekBytes(0x1F0, 4), (std::vector<uint8_t>{9, 8, 7, 6}));
    uint8_t back[4] = {};
    device->Read(back, 0x1F0, 4);
    EXPECT_EQ(back[3], 6);
    port.InjectFault(0x80000206u);
    try {
        device->Read(back, 0x1F0, 4);
        FAIL();
    } catch (uint32_t status) {
        EXPECT_EQ(status, 0x80000206u);
    }
    // The fault set above is still armed, so this class also shows that a null buffer is refused
    // before the port is asked.
    EXPECT_THROW(device->Read(nullptr, 0, 4), InvalidArgumentException);
}

TEST(GenApiExceptions, ClassesNamesAndStatus) {
    try {
        throw OutOfRangeException("too big");
    } catch (const GenericException& e) {
        EXPECT_STREQ(e.what(), "too big");
        EXPECT_STREQ(e.GetClassName(), "OutOfRangeException");
        EXPECT_EQ(e.GetStatus(), 0u);
    }
    const RuntimeException withStatus("port failed", 0x80000206u);
    EXPECT_EQ(withStatus.GetStatus(), 0x80000206u);
    EXPECT_STREQ(DynamicCastException("x").GetClassName(), "DynamicCastException");
}
