// The feature bag: the text format byte for byte, selector combinations, a round trip over
// the sample camera, values verbatim with line ends refused, and malformed files refused.
#include <sstream>

#include "SampleMap.h"

using namespace GenApi;
using tessaro_test::RamPort;
using tessaro_test::SampleMapTest;

namespace {

// A small description: an integer, a selector with the feature it selects, a string, a
// command and a read-only integer.
const char kTinyXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Tiny" VendorName="Acme" ToolTip="Tiny camera"
    StandardNameSpace="None" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="2" SubMinorVersion="3" ProductGuid="{P-1}" VersionGuid="{V-1}"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>Width</pFeature>
    <pFeature>Sel</pFeature>
    <pFeature>Level</pFeature>
    <pFeature>Label</pFeature>
    <pFeature>Go</pFeature>
    <pFeature>Fixed</pFeature>
  </Category>
  <IntReg Name="Width">
    <Streamable>Yes</Streamable>
    <Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Enumeration Name="Sel">
    <pSelected>Level</pSelected>
    <EnumEntry Name="A"><Value>0</Value></EnumEntry>
    <EnumEntry Name="B"><Value>1</Value></EnumEntry>
    <pValue>SelReg</pValue>
  </Enumeration>
  <IntReg Name="SelReg">
    <Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Level">
    <Streamable>Yes</Streamable>
    <pInvalidator>Sel</pInvalidator>
    <Address>0x10</Address><pIndex Offset="4">SelReg</pIndex>
    <Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <StringReg Name="Label">
    <Streamable>Yes</Streamable>
    <Address>0x20</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
  </StringReg>
  <Command Name="Go">
    <Streamable>Yes</Streamable>
    <pValue>GoReg</pValue><CommandValue>1</CommandValue>
  </Command>
  <IntReg Name="GoReg">
    <Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Fixed">
    <Streamable>Yes</Streamable>
    <Address>0x0C</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

class TinyMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        port.AddRegion(0, 0x40);
        port.PokeBE32(0x00, 7);     // Width
        port.PokeBE32(0x10, 3);     // Level[A]
        port.PokeBE32(0x14, 9);     // Level[B]
        port.Poke(0x20, "cam", 3);  // Label
        map.LoadXMLFromString(kTinyXml, sizeof(kTinyXml) - 1);
        ASSERT_TRUE(map.Connect(&port, "Device"));
    }
    RamPort port;
    CNodeMap map;
};

const char kTinyHeader[] =
    "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n"
    "# GenApi persistence file (version 3.0.1)\n"
    "# Device = Acme::Tiny -- Tiny camera -- Device version = 1.2.3 -- Product GUID = {P-1}"
    " -- Product version GUID = {V-1}\n";

}  // namespace

TEST_F(TinyMapTest, TextFormatByteExact) {
    CFeatureBag bag;
    // Commands, read-only features and the non-streamable selector get no line of their own;
    // the selected feature is written once per selector value, then the selector restored.
    EXPECT_EQ(bag.StoreToBag(&map), 4);
    EXPECT_EQ(bag.ToText(), std::string(kTinyHeader) +
                                "Width\t7\n"
                                "Sel\tA\n"
                                "Level\t3\n"
                                "Sel\tB\n"
                                "Level\t9\n"
                                "Sel\tA\n"
                                "Label\tcam\n");
    EXPECT_EQ(port.PeekBE32(0x04), 0u);  // the selector is back where it was
    std::ostringstream s;
    s << bag;
    EXPECT_EQ(s.str(), bag.ToText());
    // A limit counts features, not selector lines.
    EXPECT_EQ(bag.StoreToBag(&map, 1), 1);
    EXPECT_EQ(bag.GetNames(), (StringList_t{"Width"}));
}

TEST_F(TinyMapTest, SelectorSetWalksEveryValueAndRestores) {
    port.PokeBE32(0x04, 1);  // Sel = B
    CSelectorSet set(map.GetNode("Level"));
    ASSERT_FALSE(set.IsEmpty());
    auto& level = dynamic_cast<IInteger&>(*map.GetNode("Level"));
    std::vector<int64_t> seen;
    FeatureList_t changed;
    ASSERT_TRUE(set.SetFirst());
    do {
        set.GetSelectorList(changed, true);
        EXPECT_EQ(changed.size(), 1u);  // the selector moved every time
        seen.push_back(level.GetValue());
    } while (set.SetNext());
    EXPECT_EQ(seen, (std::vector<int64_t>{3, 9}));
    EXPECT_FALSE(set.SetNext());
    set.Restore();
    EXPECT_EQ(port.PeekBE32(0x04), 1u);
    set.GetSelectorList(changed, true);
    EXPECT_TRUE(changed.empty());  // last reported B, restored to B
    set.GetSelectorList(changed, false);
    EXPECT_EQ(changed.size(), 1u);
    EXPECT_TRUE(CSelectorSet(map.GetNode("Width")).IsEmpty());
}

TEST_F(TinyMapTest, ValuesAreWrittenAndReadVerbatim) {
    // Backslashes and TABs pass as they are: after the first TAB the line is the value.
    const std::string value = "C:\\cam\\a\tb\\";
    dynamic_cast<IString&>(*map.GetNode("Label")).SetValue(value);
    CFeatureBag bag;
    bag.StoreToBag(&map);
    const std::string text = bag.ToText();
    EXPECT_NE(text.find("\nLabel\t" + value + "\n"), std::string::npos) << text;

    dynamic_cast<IString&>(*map.GetNode("Label")).SetValue("x");
    CFeatureBag back;
    back.FromText(text);
    EXPECT_EQ(back.GetNames(), bag.GetNames());
    EXPECT_EQ(back.GetValues(), bag.GetValues());
    StringList_t errors;
    EXPECT_TRUE(back.LoadFromBag(&map, true, &errors)) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(dynamic_cast<IString&>(*map.GetNode("Label")).GetValue(), value);
    EXPECT_EQ(back.ToText(), text) << "byte for byte";
}

TEST_F(TinyMapTest, ValueWithALineEndCannotBeWritten) {
    // Such a value would end its line early and add one of its own: the text is refused,
    // naming the feature, instead of being written wrong.
    for (const std::string evil : {"a\nFixed\t5", "a\r", "\n", "a\r\nb"}) {
        dynamic_cast<IString&>(*map.GetNode("Label")).SetValue(evil);
        CFeatureBag bag;
        bag.StoreToBag(&map);
        try {
            bag.ToText();
            ADD_FAILURE() << "written";
        } catch (const InvalidArgumentException& e) {
            EXPECT_NE(std::string(e.what()).find("'Label'"), std::string::npos) << e.what();
        }
        std::ostringstream out;
        EXPECT_THROW(out << bag, InvalidArgumentException);
    }
    // A name that could split a line is refused too.
    CFeatureBag bad;
    bad.Add("Width\nFixed", "1");
    EXPECT_THROW(bad.ToText(), InvalidArgumentException);
}

TEST(FeatureBagText, MalformedTextsAreRefusedAndLeaveTheBagAlone) {
    const std::string head = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n# v\n# info\n";
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"empty", "", "The stream is eof"},
        {"no magic", "Width\t7\n", "missing the magic GUID"},
        {"other first line", "# hello\n# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n",
         "missing the magic GUID"},
        {"no tab", head + "Width\t7\nHeight 5\n", "line 5: no TAB"},
        {"empty name", head + "\t5\n", "line 4: empty feature name"},
        {"blank in name", head + "Wi dth\t5\n", "blank in feature name"},
        {"binary junk", std::string("\x00\xff\x01", 3), "missing the magic GUID"},
    };
    for (const auto& c : cases) {
        CFeatureBag bag;
        bag.Add("Kept", "1");
        try {
            bag.FromText(c.text);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const RuntimeException& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
        EXPECT_EQ(bag.GetNames(), (StringList_t{"Kept"})) << c.what;
        std::istringstream in(c.text);
        EXPECT_THROW(in >> bag, RuntimeException) << c.what;
    }
}

TEST(FeatureBagText, LayoutVariantsAreRead) {
    CFeatureBag bag;
    // CR LF line ends, blank lines, leading blanks, comments anywhere, values with blanks
    // and an empty value; only the magic line is required. Values as other tools write
    // them: a lone backslash, one at the end, a TAB and blanks inside, all kept as they are.
    bag.FromText(
        "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\r\n# version\r\n# the info\r\n\r\n"
        "  Width\t7\r\n# note\r\nLabel\tone two\r\nEmpty\t\n"
        "Path\tC:\\dir\\x\nTail\tab\\\nTabs\t a\tb \r\n");
    EXPECT_EQ(bag.GetInfo(), "the info");
    EXPECT_EQ(bag.GetNames(), (StringList_t{"Width", "Label", "Empty", "Path", "Tail", "Tabs"}));
    EXPECT_EQ(bag.GetValues(), (StringList_t{"7", "one two", "", "C:\\dir\\x", "ab\\", " a\tb "}));
    bag.FromText("# {05D8C294-F295-4dfb-9D01-096BD04049F4}");
    EXPECT_EQ(bag.GetSize(), 0u);
}

TEST_F(TinyMapTest, LoadListsEveryFailureAndAppliesTheRest) {
    CFeatureBag bag;
    bag.Add("Missing", "1");
    bag.Add("Fixed", "4");                   // read-only
    bag.Add("Root", "x");                    // not a value
    bag.Add("Sel", "C");                     // no such entry
    bag.Add("Width", "11");                  // applied despite the failures around it
    bag.Add("Label", std::string(40, 'x'));  // longer than the register
    StringList_t errors;
    EXPECT_FALSE(bag.LoadFromBag(&map, true, &errors));
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_NE(errors[0].find("'Missing' is not in the node map"), std::string::npos);
    EXPECT_NE(errors[1].find("'Fixed' is not writable"), std::string::npos);
    EXPECT_NE(errors[2].find("'Root' is not a value"), std::string::npos);
    EXPECT_NE(errors[3].find("'Sel'"), std::string::npos);
    EXPECT_NE(errors[4].find("'Label'"), std::string::npos);
    EXPECT_EQ(port.PeekBE32(0x00), 11u);
    EXPECT_FALSE(bag.LoadFromBag(&map));  // without a list it still says so

    // A port failure is not a node failure: it reaches the caller unchanged.
    port.InjectFault(0x80000206u, 'W');
    CFeatureBag one;
    one.Add("Width", "12");
    EXPECT_THROW(one.LoadFromBag(&map, true, &errors), uint32_t);
}

TEST_F(SampleMapTest, RoundTripRestoresEveryValueAndSelectorBlock) {
    auto& width = Node<IInteger>("Width");
    auto& offsetX = Node<IInteger>("OffsetX");
    auto& exposure = Node<IFloat>("ExposureTime");
    auto& pixel = Node<IEnumeration>("PixelFormat");
    auto& reverse = Node<IBoolean>("ReverseX");
    auto& selector = Node<IEnumeration>("GainSelector");
    auto& black = Node<IInteger>("BlackLevel");
    auto& user = Node<IString>("DeviceUserID");

    const StringList_t entries = {"All", "Red", "Blue"};
    for (size_t i = 0; i < entries.size(); ++i) {
        selector.FromString(entries[i]);
        black.SetValue(10 + static_cast<int64_t>(i));
    }
    selector.FromString("Red");
    width.SetValue(320);
    exposure.SetValue(1234.5);
    reverse.SetValue(true);
    user.SetValue("line1");
    const std::string pixelBefore = pixel.ToString();
    const std::string exposureBefore = exposure.ToString();
    const int64_t offsetBefore = offsetX.GetValue();

    CFeatureBag bag;
    ASSERT_GT(bag.StoreToBag(&map), 0);
    const std::string text = bag.ToText();
    size_t blackLines = 0;
    for (const std::string& n : bag.GetNames())
        blackLines += n == "BlackLevel";
    EXPECT_EQ(blackLines, 3u) << text;
    EXPECT_EQ(selector.ToString(), "Red");

    // Change everything, then load the saved text.
    for (const std::string& e : entries) {
        selector.FromString(e);
        black.SetValue(0);
    }
    selector.FromString("Blue");
    width.SetValue(64);
    exposure.SetValue(50.0);
    reverse.SetValue(false);
    user.SetValue("other");

    CFeatureBag loaded;
    std::istringstream in(text);
    in >> loaded;
    StringList_t errors;
    EXPECT_TRUE(loaded.LoadFromBag(&map, true, &errors)) << (errors.empty() ? "" : errors[0]);

    EXPECT_EQ(width.GetValue(), 320);
    EXPECT_EQ(exposure.ToString(), exposureBefore);
    EXPECT_EQ(pixel.ToString(), pixelBefore);
    EXPECT_TRUE(reverse.GetValue());
    EXPECT_EQ(user.GetValue(), "line1");
    EXPECT_EQ(offsetX.GetValue(), offsetBefore);
    EXPECT_EQ(selector.ToString(), "Red");
    for (size_t i = 0; i < entries.size(); ++i) {
        selector.FromString(entries[i]);
        EXPECT_EQ(black.GetValue(), 10 + static_cast<int64_t>(i)) << entries[i];
    }
    // Saving again gives the same text.
    selector.FromString("Red");
    CFeatureBag again;
    again.StoreToBag(&map);
    EXPECT_EQ(again.ToText(), text);
}

TEST_F(TinyMapTest, FailedStoreLeavesSelectorsAndBagAsTheyWere) {
    port.PokeBE32(0x04, 1);  // Sel = B
    CFeatureBag bag;
    bag.Add("Kept", "1");
    port.InjectFault(0x80000206u, 'R', 0x10, 1);  // Level[A] unreadable once
    EXPECT_THROW(bag.StoreToBag(&map), uint32_t);
    EXPECT_EQ(port.PeekBE32(0x04), 1u);
    EXPECT_EQ(bag.GetNames(), (StringList_t{"Kept"}));
}
