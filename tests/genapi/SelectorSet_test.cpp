// Selector sets over nested and integer selectors: every combination in odometer order, the
// selectors put back, and a selector too wide to walk refused.
#include <genapi/GenApi.h>
#include <gtest/gtest.h>

#include "kit/RamPort.h"

using namespace GenApi;

namespace {

// The description and fixture give the two tests a small camera with selectors to walk by hand
// through CSelectorSet and in bulk through CFeatureBag. Outer selects Inner and Value, and Inner
// selects Value too, which makes a nested pair of 2 x 3 combinations. Wide selects Far and, with
// no increment given, spans 100001 values. The registers live in the RAM port, so a test can
// compare what the map reports with what memory holds. Value's address follows InnerReg: Inner 0,
// 2 and 4 put it at 0x10, 0x18 and 0x20, below Far at 0x30.
const char kXml[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Sel" VendorName="Acme" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
    MinorVersion="0" SubMinorVersion="0" ProductGuid="{A}" VersionGuid="{B}"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>Outer</pFeature>
    <pFeature>Inner</pFeature>
    <pFeature>Value</pFeature>
    <pFeature>Wide</pFeature>
    <pFeature>Far</pFeature>
  </Category>
  <Enumeration Name="Outer">
    <pSelected>Inner</pSelected>
    <pSelected>Value</pSelected>
    <EnumEntry Name="X"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Y"><Value>1</Value></EnumEntry>
    <pValue>OuterReg</pValue>
  </Enumeration>
  <IntReg Name="OuterReg">
    <Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Inner">
    <pSelected>Value</pSelected>
    <pValue>InnerReg</pValue>
    <Min>0</Min><Max>4</Max><Inc>2</Inc>
  </Integer>
  <IntReg Name="InnerReg">
    <Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Value">
    <Streamable>Yes</Streamable>
    <Address>0x10</Address><pIndex Offset="4">InnerReg</pIndex>
    <Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Integer Name="Wide">
    <pSelected>Far</pSelected>
    <pValue>WideReg</pValue>
    <Min>0</Min><Max>100000</Max>
  </Integer>
  <IntReg Name="WideReg">
    <Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <IntReg Name="Far">
    <Streamable>Yes</Streamable>
    <Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess>
  </IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

class SelectorSetTest : public ::testing::Test {
  protected:
    // The selectors start on values other than the first combination, X0, so a walk that failed to
    // put them back would show in the registers.
    void SetUp() override {
        port.AddRegion(0, 0x40);
        port.PokeBE32(0x00, 1);  // Outer = Y
        port.PokeBE32(0x04, 2);  // Inner = 2
        port.PokeBE32(0x08, 7);  // Wide = 7
        // The size leaves out the literal's terminating zero, which is not part of the XML.
        map.LoadXMLFromString(kXml, sizeof(kXml) - 1);
        ASSERT_TRUE(map.Connect(&port, "Device"));
    }
    // Reads through the node map, so an enumeration gives its entry name and an integer its
    // digits: Outer = 1 gives "Y", Inner = 2 gives "2".
    std::string Text(const char* name) {
        return dynamic_cast<IValue&>(*map.GetNode(name)).ToString();
    }

    // The map keeps a pointer to the port, so the port comes first and is destroyed last.
    tessaro_test::RamPort port;
    CNodeMap map;
};

}  // namespace

TEST_F(SelectorSetTest, NestedSelectorsWalkEveryCombinationOutermostFirst) {
    CSelectorSet set(map.GetNode("Value"));
    FeatureList_t list;
    set.GetSelectorList(list);
    // Value is selected by both nodes; the order of this list also fixes which one moves slowest
    // in the walk below.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->GetNode()->GetName(), "Outer");
    EXPECT_EQ(list[1]->GetNode()->GetName(), "Inner");

    std::vector<std::string> seen;
    std::vector<size_t> changedCounts;
    // SetFirst already sets a combination, so the loop body must run before the first SetNext; a
    // plain while loop would miss X0.
    ASSERT_TRUE(set.SetFirst());
    do {
        seen.push_back(Text("Outer") + Text("Inner"));
        // With true, the list holds just the selectors that the last step moved. Going from X4 to
        // Y0 wraps Inner from 4 to 0 and moves Outer, hence 2 in the fourth place.
        set.GetSelectorList(list, true);
        changedCounts.push_back(list.size());
    } while (set.SetNext());
    EXPECT_EQ(seen, (std::vector<std::string>{"X0", "X2", "X4", "Y0", "Y2", "Y4"}));
    // All at first, then only the inner one, both when the outer one moves.
    EXPECT_EQ(changedCounts, (std::vector<size_t>{2, 1, 1, 2, 1, 1}));
    // SetNext returning false does not end the test's duty to the camera: the starting values, Y
    // and 2, are checked after this call.
    set.Restore();
    EXPECT_EQ(port.PeekBE32(0x00), 1u);
    EXPECT_EQ(port.PeekBE32(0x04), 2u);
}

TEST_F(SelectorSetTest, SelectorTooWideToWalkIsRefusedAndTheBagSavesTheCurrentValueOnce) {
    CSelectorSet set(map.GetNode("Far"));
    // The set does hold a selector, so the refusal below comes from its range and not from having
    // nothing to walk.
    ASSERT_FALSE(set.IsEmpty());
    EXPECT_FALSE(set.SetFirst());
    EXPECT_FALSE(set.SetNext());
    // Restore after a refused start must leave Wide at 7.
    set.Restore();
    EXPECT_EQ(port.PeekBE32(0x08), 7u);

    CFeatureBag bag;
    port.PokeBE32(0x30, 99);
    // The count is of stored entries that are features, not of names: 2 x 3 for Value plus 1 for
    // Far.
    EXPECT_EQ(bag.StoreToBag(&map), 7);  // Value under 6 combinations, Far once
    const StringList_t& names = bag.GetNames();
    // Guards the end() - 2 arithmetic below.
    ASSERT_GE(names.size(), 2u);
    // Wide's own value comes just before Far, so that loading the bag in order sets the selector
    // first.
    EXPECT_EQ(StringList_t(names.end() - 2, names.end()), (StringList_t{"Wide", "Far"}));
    EXPECT_EQ(StringList_t(bag.GetValues().end() - 2, bag.GetValues().end()),
              (StringList_t{"7", "99"}));
    EXPECT_EQ(port.PeekBE32(0x08), 7u);
}
