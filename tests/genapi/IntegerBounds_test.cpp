// Where an integer's bounds come from, and the one range check of a write: numbers of the
// description, a constant node, registers that change under the map, and a register narrower
// than the bounds its integer claims.
#include <genapi/GenApi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kit/RamPort.h"

using namespace GenApi;
using tessaro_test::RamPort;

namespace {

// These repeat the Address elements of the description below and must change together with them.
constexpr int64_t kValueReg = 0x00, kMaxReg = 0x08, kIncReg = 0x0C, kWideReg = 0x10;

// Numbers and Linked write the same ValueReg, but Numbers has its bounds as literals, while Linked
// gets its minimum from a constant, its maximum straight from a register and its increment through
// a further Integer node.
const char kBounds[] = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Bounds" VendorName="V" SchemaMajorVersion="1" SchemaMinorVersion="1"
    SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>Numbers</pFeature><pFeature>Linked</pFeature><pFeature>Wide</pFeature></Category>
  <Integer Name="Numbers"><pValue>ValueReg</pValue><Min>4</Min><Max>100</Max><Inc>4</Inc></Integer>
  <Integer Name="Linked"><pValue>ValueReg</pValue><pMin>ConstMin</pMin><pMax>MaxReg</pMax><pInc>IncVar</pInc></Integer>
  <Integer Name="ConstMin"><Value>8</Value></Integer>
  <Integer Name="IncVar"><pValue>IncReg</pValue></Integer>
  <Integer Name="Wide"><pValue>WideReg</pValue><Min>0</Min><Max>1099511627776</Max></Integer>
  <IntReg Name="ValueReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="MaxReg"><Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="IncReg"><Address>0x0C</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="WideReg"><Address>0x10</Address><Length>2</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>)";

class BoundsTest : public ::testing::Test {
  protected:
    // Linked starts with maximum 200 and increment 4. Each test gets a new port and map, so
    // registers changed in one test do not reach another.
    void SetUp() override {
        port.AddRegion(0, 0x20);
        port.PokeBE32(kMaxReg, 200);
        port.PokeBE32(kIncReg, 4);
        map.LoadXMLFromString(kBounds, std::strlen(kBounds));
        ASSERT_TRUE(map.Connect(&port, "Device"));
    }
    // A missing node or one of another type throws, so a misspelt name fails the test instead of
    // dereferencing null.
    IInteger& Node(const char* name) {
        auto* p = dynamic_cast<IInteger*>(map.GetNode(name));
        if (!p)
            throw std::runtime_error(std::string("no integer ") + name);
        return *p;
    }
    // The text of the range error a write throws; empty when it threw none.
    std::string RangeError(const char* name, int64_t value) {
        // Only a range error becomes text; any other exception passes through and fails the test.
        // An empty result therefore means the write was accepted.
        try {
            Node(name).SetValue(value);
        } catch (const OutOfRangeException& e) {
            return e.GetDescription();
        }
        return "";
    }
    // Counts the writes logged since the last ClearLog, so clear the log right before the access
    // under test.
    size_t Writes() const {
        size_t n = 0;
        for (const auto& a : port.Log())
            n += a.op == 'W';
        return n;
    }

    RamPort port;
    CNodeMap map;
};

}  // namespace

// Each value breaks a single rule, so the expected text is unambiguous: 104 is 4 + 25 * 4 and
// fails only the maximum, while 10 lies within 4 to 100 but is 6 above the minimum, no multiple of
// 4.
TEST_F(BoundsTest, RefusalsNameTheBoundTheyBreakAndWriteNothing) {
    struct Case {
        const char* name;
        int64_t value;
        const char* text;
    } cases[] = {
        {"Numbers", 0, "Value 0 of 'Numbers' must be greater than or equal 4"},
        {"Numbers", 104, "Value 104 of 'Numbers' must be smaller than or equal 100"},
        {"Numbers", 10, "Value 10 of 'Numbers' must be 4 plus a multiple of 4"},
        {"Linked", 4, "Value 4 of 'Linked' must be greater than or equal 8"},
        {"Linked", 204, "Value 204 of 'Linked' must be smaller than or equal 200"},
        {"Linked", 14, "Value 14 of 'Linked' must be 8 plus a multiple of 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        port.ClearLog();
        EXPECT_EQ(RangeError(c.name, c.value), c.text);
        EXPECT_EQ(Writes(), 0u);
    }
    // The maximum itself is allowed: 100 is 4 + 24 * 4 and 200 is 8 + 48 * 4. Both writes land in
    // ValueReg, so the later 200 is what remains.
    EXPECT_EQ(RangeError("Numbers", 100), "");
    EXPECT_EQ(RangeError("Linked", 200), "");
    EXPECT_EQ(port.PeekBE32(kValueReg), 200u);
}

TEST_F(BoundsTest, BoundsFromRegistersFollowTheDevice) {
    auto& linked = Node("Linked");
    // Asked once and again, so a bound remembered after the first answer shows.
    EXPECT_EQ(linked.GetMax(), 200);
    EXPECT_EQ(linked.GetInc(), 4);
    EXPECT_EQ(linked.GetMin(), 8);
    // 196 is 8 + 47 * 4, valid under the first bounds; the same value is refused below once the
    // maximum drops.
    linked.SetValue(196);
    // Poking the port changes the registers without going through the map, as a device would by
    // itself.
    port.PokeBE32(kMaxReg, 100);
    port.PokeBE32(kIncReg, 6);
    EXPECT_EQ(linked.GetMax(), 100);
    EXPECT_EQ(linked.GetInc(), 6);
    EXPECT_EQ(linked.GetMin(), 8);
    // 196 is also off the new step, as 188 is no multiple of 6, yet the error names the maximum:
    // that bound is reported ahead of the increment.
    EXPECT_EQ(RangeError("Linked", 196), "Value 196 of 'Linked' must be smaller than or equal 100");
    // 16 is 8 above the minimum, which fits the old increment 4 but not 6, so a stale increment
    // would let it through. The 14 written next is the reverse: 6 above the minimum, valid only
    // with the new one.
    EXPECT_EQ(RangeError("Linked", 16), "Value 16 of 'Linked' must be 8 plus a multiple of 6");
    linked.SetValue(14);
    EXPECT_EQ(port.PeekBE32(kValueReg), 14u);
}

TEST_F(BoundsTest, TheRegisterBehindAnIntegerKeepsItsOwnRange) {
    // The integer allows 2^40, its two-byte register no more than 0xFFFF: the engine's check of
    // the register stays and nothing is written.
    auto& wide = Node("Wide");
    // 0xFFFF is the largest value two unsigned bytes hold, so this write must pass both ranges.
    wide.SetValue(0xFFFF);
    EXPECT_EQ(port.PeekBytes(kWideReg, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
    // Without this the accepted write above would be counted as well.
    port.ClearLog();
    EXPECT_THROW(wide.SetValue(0x10000), OutOfRangeException);
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(wide.GetValue(), 0xFFFF);
}
