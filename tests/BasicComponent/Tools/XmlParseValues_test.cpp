// Typed values through the node-map owner: records written only on success, statuses of the
// layer's refusals and of the port's failures, and the edges of the 32-bit records.
#include <cmath>
#include <functional>
#include <memory>

#include "XmlParseFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Loads the fixture's sample description before each test, so every test starts from the same
// nodes and register contents. Tests that need special nodes derive from XmlParseTest directly and
// call LoadNodes themselves.
class SampleValues : public XmlParseTest {
  protected:
    void SetUp() override { LoadSample(); }
};

TEST_F(SampleValues, IntegerReadsFillValueAndLimitsAndWritesReachTheRegister) {
    ZT_TS_INT_VALUE value;
    // The fill makes a field that the read leaves alone recognisable. A read that cleared the
    // whole record first would leave 0 in nReserved[0] instead of 0xCCCCCCCC.
    std::memset(&value, 0xCC, sizeof(value));
    ASSERT_EQ(parse.GetIntValue("Width", &value, false), ZT_OK);
    EXPECT_EQ(value.nValue, 640u);
    EXPECT_EQ(value.nMaxValue, 4096u);
    EXPECT_EQ(value.nMinValue, 16u);
    EXPECT_EQ(value.nIncrement, 8u);
    EXPECT_EQ(value.nReserved[0], 0xCCCCCCCCu) << "reserved words are never touched";

    // 1024 lies within 16 to 4096 and on the step of 8 (16 + 126 * 8), so neither the limits nor
    // the increment stand in the way.
    ASSERT_EQ(parse.SetIntValue("Width", 1024), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x100), 1024u);
    ZT_TS_INT_VALUE_EX ex{};
    // The limit must be computed from the width just written: 4096 - 1024 = 3072. One still based
    // on the old width of 640 would be 3456.
    ASSERT_EQ(parse.GetIntValueEx("OffsetX", &ex, true), ZT_OK);
    EXPECT_EQ(ex.nMaxValue, 4096 - 1024) << "a formula limit follows the write";
}

TEST_F(SampleValues, RefusalsOfTheLayerComeBackByClass) {
    // Each row is one refused write, with its status and the start of its log line. The expected
    // text stops at the opening bracket, so the wording of the exception itself stays free.
    struct Case {
        const char* name;
        int64_t value;
        uint32_t status;
        const char* line;
    } cases[] = {
        {"Width", 5000, ZT_E_GC_OUT_OF_RANGE,
         "Set Node Value, NodeName[Width], OutOfRangeException["},
        {"DeviceChecksum", 1, ZT_E_GC_ACCESS,
         "Set Node Value, NodeName[DeviceChecksum], AccessException["},
        {"FocusPosition", 0, ZT_E_GC_ACCESS,
         "Set Node Value, NodeName[FocusPosition], AccessException["},
    };
    for (const Case& c : cases) {
        // A new capture for each row keeps a line logged by an earlier row from satisfying this
        // one.
        LogCapture capture;
        EXPECT_EQ(parse.SetIntValue(c.name, c.value), c.status) << c.name;
        EXPECT_TRUE(capture.Contains(c.line)) << c.name;
    }
    // The refused 5000 is above the maximum of 4096 and must not have reached the register, which
    // still holds the sample's 640.
    EXPECT_EQ(port.PeekBE32(0x100), 640u);
}

TEST_F(SampleValues, AMissingNodeOrAnotherInterfaceIsTheSameGenericRefusal) {
    ZT_TS_INT_VALUE value{};
    ZT_TS_FLOAT_VALUE fvalue{};
    ZT_TS_ENUM_VALUE evalue{};
    bool b = false;
    ZT_TS_STRING_VALUE svalue{};
    // The calls take different record types, so each is wrapped in a lambda of one common
    // signature. The lambdas hold references to the records above, which therefore have to outlive
    // the table.
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
    } cases[] = {
        {"ExposureTime", [&] { return parse.GetIntValue("ExposureTime", &value, false); }},
        {"Width", [&] { return parse.GetFloatValue("Width", &fvalue, false); }},
        {"Width", [&] { return parse.GetEnumValue("Width", &evalue, false); }},
        {"Width", [&] { return parse.SetEnumValue("Width", 1); }},
        {"ReverseX", [&] { return parse.SetCommandValue("ReverseX"); }},
        {"Width", [&] { return parse.GetBooleanValue("Width", &b, false); }},
        {"Width", [&] { return parse.GetStringValue("Width", &svalue, false); }},
        {"NoSuchNode", [&] { return parse.SetStringValue("NoSuchNode", "x"); }},
        {"NoSuchNode", [&] { return parse.SetFloatValue("NoSuchNode", 1.0f); }},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        // Width exists but is an integer, so reading it as a float gives the same status and the
        // same "does not exist" line as NoSuchNode. Setters log "Get Node Value" here too, because
        // it is the lookup that fails and not the write.
        EXPECT_EQ(c.call(), ZT_E_GC_GENERIC) << c.name;
        EXPECT_TRUE(capture.Contains(std::string("Get Node Value, Node does not exist, NodeName[") +
                                     c.name + "]"))
            << c.name;
    }
    // 0x144 is the register that AcquisitionStart writes. The command call on ReverseX, a boolean,
    // must not end in a write there.
    EXPECT_EQ(port.CountAccesses('W', 0x144), 0u) << "nothing executed";
}

TEST_F(SampleValues, NullArgumentsAreRefusedWithoutALogLineOrAnAccess) {
    LogCapture capture;
    bool b = false;
    ZT_TS_STRING_VALUE s{};
    EXPECT_EQ(parse.GetIntValue("Width", nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetIntValueEx("Width", nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetFloatValue("ExposureTime", nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetEnumValue("PixelFormat", nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetEnumValueEx("PixelFormat", nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetEnumEntrySymbolic("PixelFormat", nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.SetEnumValueByString("PixelFormat", nullptr), ZT_E_INVALID_PARAM);
    // An empty symbolic is refused just like a null one. SetStringValue differs: there an empty
    // text is a valid value and only null is refused.
    EXPECT_EQ(parse.SetEnumValueByString("PixelFormat", ""), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetBooleanValue(nullptr, &b, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetBooleanValue("ReverseX", nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.SetBooleanValue(nullptr, true), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.SetCommandValue(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetStringValue(nullptr, &s, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetStringValue("DeviceUserID", nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.SetStringValue("DeviceUserID", nullptr), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Lines().empty());
    // An empty port log shows that the arguments are checked before any register is touched, so a
    // bad call costs no traffic to the device.
    EXPECT_TRUE(port.Log().empty());
}

TEST_F(SampleValues, APortFailureReturnsTheTransportsStatusAndLeavesTheRecord) {
    // The fault hits only reads of Width's register at 0x100, so the failure comes from fetching
    // the value and not from finding the node.
    port.InjectFault(ZT_E_COMM, 'R', 0x100);
    ZT_TS_INT_VALUE value{};
    // 77 differs from both the register's 640 and a cleared 0, so either kind of write to the
    // record would show.
    value.nValue = 77;
    LogCapture capture;
    EXPECT_EQ(parse.GetIntValue("Width", &value, false), ZT_E_COMM);
    EXPECT_TRUE(capture.Contains("Get Node Value, NodeName[Width], ErrCode[0x80000206]"));
    EXPECT_EQ(value.nValue, 77u);
    // The read fault is removed first, so that the write fault on the command register is the only
    // one active for the next call.
    port.ClearFaults();
    port.InjectFault(ZT_E_COMM, 'W', 0x144);
    EXPECT_EQ(parse.SetCommandValue("AcquisitionStart"), ZT_E_COMM);
    EXPECT_TRUE(
        capture.Contains("Set Node Value, NodeName[AcquisitionStart], ErrCode[0x80000206]"));
}

TEST_F(SampleValues, FloatsAreSinglePrecisionWithMaximumBeforeMinimum) {
    // 1234.5 is exact in both double and single precision, so narrowing it for the record loses
    // nothing and the comparison tests the read alone.
    const double exposure = 1234.5;
    port.Poke(0x120, &exposure, 8);  // little-endian double
    ZT_TS_FLOAT_VALUE value{};
    ASSERT_EQ(parse.GetFloatValue("ExposureTime", &value, false), ZT_OK);
    EXPECT_FLOAT_EQ(value.fValue, 1234.5f);
    EXPECT_FLOAT_EQ(value.fMaxValue, 1000000.0f);
    EXPECT_FLOAT_EQ(value.fMinValue, 10.0f);
    // 500.25 is a sum of powers of two and survives the way from float to double unchanged. A
    // value such as 0.1f would come back as a slightly different double and fail the exact check
    // below.
    ASSERT_EQ(parse.SetFloatValue("ExposureTime", 500.25f), ZT_OK);
    double back = 0;
    port.Peek(0x120, &back, 8);
    EXPECT_DOUBLE_EQ(back, 500.25);
    // 1.0 is below the node's minimum of 10, so the limits apply to floats on writing as well.
    EXPECT_EQ(parse.SetFloatValue("ExposureTime", 1.0f), ZT_E_GC_OUT_OF_RANGE);
}

TEST_F(SampleValues, EnumerationsByValueAndByName) {
    ZT_TS_ENUM_VALUE value;
    // With this fill, an entry slot beyond nEntryNum can be told from one that was written or
    // cleared: slot 2 has to stay 0xEEEEEEEE.
    std::memset(&value, 0xEE, sizeof(value));
    ASSERT_EQ(parse.GetEnumValue("PixelFormat", &value, false), ZT_OK);
    EXPECT_EQ(value.nValue, 0x01080001u);
    ASSERT_EQ(value.nEntryNum, 2u) << "BayerRG8 is not available on a mono sensor";
    EXPECT_EQ(value.nEntryValues[0], 0x01080001u);
    EXPECT_EQ(value.nEntryValues[1], 0x01100007u);
    EXPECT_EQ(value.nEntryValues[2], 0xEEEEEEEEu) << "only the listed entries are written";

    // The name is translated to the entry's value, so the register receives 0x01100007 and not the
    // text.
    ASSERT_EQ(parse.SetEnumValueByString("PixelFormat", "Mono16"), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x130), 0x01100007u);
    ASSERT_EQ(parse.SetEnumValue("GainSelector", 2), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x170), 2u);

    LogCapture capture;
    // An unknown name fails while it is being looked up, before any write, so the register keeps
    // the Mono16 set above. The status differs from that of an unknown number, which ends in
    // ZT_E_GC_INVALID_ARGUMENT.
    EXPECT_EQ(parse.SetEnumValueByString("PixelFormat", "mono8"), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Cannot find Value[mono8] in Symbolics"));
    EXPECT_EQ(port.PeekBE32(0x130), 0x01100007u);
    EXPECT_EQ(parse.SetEnumValue("PixelFormat", 0xFFFFFFFFu), ZT_E_GC_INVALID_ARGUMENT)
        << "no entry has it";

    ZT_TS_ENUM_ENTRY entry{};
    // nValue is the input of this call and strSymbolic its output: the caller sets the number and
    // gets the name back.
    entry.nValue = 0x01100007;
    ASSERT_EQ(parse.GetEnumEntrySymbolic("PixelFormat", &entry), ZT_OK);
    EXPECT_STREQ(entry.strSymbolic, "Mono16");
    std::strcpy(entry.strSymbolic, "untouched");
    // No entry has the value 12345. The marker text copied in just before must survive, as the
    // name is written only when an entry is found.
    entry.nValue = 12345;
    EXPECT_EQ(parse.GetEnumEntrySymbolic("PixelFormat", &entry), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Get Entry, Entry does not exist, NodeName[PixelFormat]"));
    EXPECT_STREQ(entry.strSymbolic, "untouched");
}

TEST_F(SampleValues, BooleansCommandsAndStrings) {
    ASSERT_EQ(parse.SetBooleanValue("ReverseX", true), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x140), 1u);
    bool b = false;
    ASSERT_EQ(parse.GetBooleanValue("ReverseX", &b, true), ZT_OK);
    EXPECT_TRUE(b);

    ASSERT_EQ(parse.SetCommandValue("AcquisitionStart"), ZT_OK);
    // The repeated call must write again. A layer that skipped a write because the register
    // already held the value would count 1 here.
    ASSERT_EQ(parse.SetCommandValue("AcquisitionStart"), ZT_OK);
    EXPECT_EQ(port.CountAccesses('W', 0x144), 2u) << "one execution per call";

    ASSERT_EQ(parse.SetStringValue("DeviceUserID", "cam-7"), ZT_OK);
    ZT_TS_STRING_VALUE s;
    std::memset(&s, 0x11, sizeof(s));
    ASSERT_EQ(parse.GetStringValue("DeviceUserID", &s, false), ZT_OK);
    EXPECT_STREQ(s.strValue, "cam-7");
    // The limit is the capacity of the node, 16, and not the length of the current text, which is
    // 5 for "cam-7".
    EXPECT_EQ(s.nLengthLimit, 16);
    EXPECT_EQ(s.nReserved[0], 0x11111111u);
    // The empty text has to replace "cam-7" in the register. If it were dropped as nothing to
    // write, the read below would still return the old name.
    ASSERT_EQ(parse.SetStringValue("DeviceUserID", ""), ZT_OK) << "an empty text is a text";
    ASSERT_EQ(parse.GetStringValue("DeviceUserID", &s, false), ZT_OK);
    EXPECT_STREQ(s.strValue, "");
    // The text has 26 characters against a limit of 16. It is refused as a whole and not
    // shortened.
    EXPECT_EQ(parse.SetStringValue("DeviceUserID", "a text longer than sixteen"),
              ZT_E_GC_OUT_OF_RANGE);
}

// ---- edges that need nodes of their own ----

TEST_F(XmlParseTest, ALegalMinimumOfMinusOneDoesNotFailTheThirtyTwoBitRead) {
    // Offset takes its value from the signed register Level but has limits of its own, so -1 is a
    // legal value as well as the minimum.
    LoadNodes(
        IntReg("Level", 0x1000, "", "RW", "Signed") +
        "<Integer Name=\"Offset\"><pValue>Level</pValue><Min>-1</Min><Max>100</Max></Integer>");
    ZT_TS_INT_VALUE value{};
    ASSERT_EQ(parse.GetIntValue("Offset", &value, false), ZT_OK);
    EXPECT_EQ(value.nValue, 0u);
    // The record's fields are unsigned, so -1 appears as its 32-bit pattern 0xFFFFFFFF. Only the
    // Ex record, read below, shows it as -1.
    EXPECT_EQ(value.nMinValue, 0xFFFFFFFFu);
    EXPECT_EQ(value.nMaxValue, 100u);
    ASSERT_EQ(parse.SetIntValue("Offset", -1), ZT_OK);
    ASSERT_EQ(parse.GetIntValue("Offset", &value, false), ZT_OK);
    EXPECT_EQ(value.nValue, 0xFFFFFFFFu);
    ZT_TS_INT_VALUE_EX ex{};
    ASSERT_EQ(parse.GetIntValueEx("Offset", &ex, false), ZT_OK);
    EXPECT_EQ(ex.nValue, -1);
    EXPECT_EQ(ex.nMinValue, -1);
}

TEST_F(XmlParseTest, AValueTheThirtyTwoBitRecordCannotCarryIsRefused) {
    // The register is 8 bytes wide and unsigned, so it can hold values that do not fit into the
    // 32-bit record.
    LoadNodes(
        "<IntReg "
        "Name=\"Counter\"><Address>0x1000</Address><Length>8</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>");
    // In big-endian order the first four bytes are the high word: 1 * 2^32 + 5. Cutting it to 32
    // bits would give a plausible but wrong 5.
    port.PokeBytes(0x1000, {0, 0, 0, 1, 0, 0, 0, 5});  // 0x100000005
    ZT_TS_INT_VALUE value{};
    value.nValue = 9;
    LogCapture capture;
    EXPECT_EQ(parse.GetIntValue("Counter", &value, false), ZT_E_GC_GENERIC);
    // The logged value shows only the low 32 bits, so 0x100000005 appears as 0x5. The real number
    // has to be read through GetIntValueEx.
    EXPECT_TRUE(capture.Contains("Node[Counter] value error, NodeValue[0x5]"));
    EXPECT_TRUE(capture.Contains("Get Node Value, NodeName[Counter], ErrCode[0x80000100]"));
    EXPECT_EQ(value.nValue, 9u);
    ZT_TS_INT_VALUE_EX ex{};
    ASSERT_EQ(parse.GetIntValueEx("Counter", &ex, false), ZT_OK);
    EXPECT_EQ(ex.nValue, 0x100000005);
    // A large maximum alone is no reason to refuse.
    port.PokeBytes(0x1000, {0, 0, 0, 0, 0, 0, 0, 5});
    // The high word is now zero, so the value fits and the read succeeds, although the register's
    // range still exceeds 32 bits.
    ASSERT_EQ(parse.GetIntValue("Counter", &value, false), ZT_OK);
    EXPECT_EQ(value.nValue, 5u);
}

TEST_F(XmlParseTest, AFloatMaximumBeyondSinglePrecisionIsInfinity) {
    LoadNodes(
        "<FloatReg "
        "Name=\"Reg\"><Address>0x1000</Address><Length>8</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>"
        "<Float Name=\"Huge\"><pValue>Reg</pValue><Min>0</Min><Max>1e300</Max></Float>");
    ZT_TS_FLOAT_VALUE value{};
    ASSERT_EQ(parse.GetFloatValue("Huge", &value, false), ZT_OK);
    // 1e300 is far above the largest float, about 3.4e38. The limit becomes infinity and the read
    // still succeeds.
    EXPECT_TRUE(std::isinf(value.fMaxValue));
}

// Entry Ei gets the value i + 100, so a list index can be checked by its value: with 70 entries
// the list runs from E0 = 100 to E69 = 169.
std::string ManyEntries(int count) {
    std::string s = "<Enumeration Name=\"Mode\">";
    for (int i = 0; i < count; ++i)
        s += "<EnumEntry Name=\"E" + std::to_string(i) + "\"><Value>" + std::to_string(i + 100) +
             "</Value></EnumEntry>";
    return s + "<pValue>ModeReg</pValue></Enumeration>" + IntReg("ModeReg", 0x1000);
}

TEST_F(XmlParseTest, EnumerationListsStopAtTheirRecordsCapacity) {
    LoadNodes(ManyEntries(70));
    port.PokeBE32(0x1000, 105);
    ZT_TS_ENUM_VALUE value{};
    ASSERT_EQ(parse.GetEnumValue("Mode", &value, false), ZT_OK);
    EXPECT_EQ(value.nValue, 105u);
    // 64 of the 70 entries fit. nEntryNum counts the entries written and not those of the node, so
    // a caller may loop up to it; the last one is 63 + 100 = 163.
    EXPECT_EQ(value.nEntryNum, 64u);
    EXPECT_EQ(value.nEntryValues[63], 163u);
    auto ex = std::make_unique<ZT_TS_ENUM_VALUE_EX>();
    std::memset(ex.get(), 0xEE, sizeof(*ex));
    ASSERT_EQ(parse.GetEnumValueEx("Mode", ex.get(), false), ZT_OK);
    EXPECT_EQ(ex->nEntryNum, 70u);
    EXPECT_EQ(ex->nEntryValues[69], 169u);
    // The larger record holds all 70 entries, and slot 70, the first one after them, keeps its
    // fill.
    EXPECT_EQ(ex->nEntryValues[70], 0xEEEEEEEEu);
    EXPECT_EQ(ex->nReserved[0], 0xEEEEEEEEu);
}

TEST_F(XmlParseTest, TextsLongerThanTheirFieldsAreCutOrRefusedNeverOverrun) {
    const std::string longName(80, 'N');
    LoadNodes(
        "<StringReg "
        "Name=\"Long\"><Address>0x1000</Address><Length>300</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort></StringReg>"
        "<Enumeration Name=\"Sel\"><EnumEntry Name=\"" +
        longName +
        "\"><Value>1</Value></EnumEntry>"
        "<EnumEntry "
        "Name=\"Short\"><Value>2</Value></EnumEntry><pValue>SelReg</pValue></Enumeration>" +
        IntReg("SelReg", 0x1200));
    // All 300 bytes are filled, so the register holds no terminating zero and the reader has to
    // stop by length.
    port.Poke(0x1000, std::string(300, 'x').data(), 300);
    ZT_TS_STRING_VALUE s;
    std::memset(&s, 0x22, sizeof(s));
    ASSERT_EQ(parse.GetStringValue("Long", &s, false), ZT_OK);
    // 255 characters and the terminating zero are what the field takes. nLengthLimit still reports
    // the node's 300, which is how a caller can tell that the text may have been cut.
    EXPECT_EQ(std::strlen(s.strValue), 255u);
    EXPECT_EQ(s.nLengthLimit, 300);
    EXPECT_EQ(s.nReserved[0], 0x22222222u);

    ZT_TS_ENUM_ENTRY entry;
    std::memset(&entry, 0x33, sizeof(entry));
    entry.nValue = 1;
    // Unlike a string value, a symbolic that does not fit is refused and not cut, since a
    // shortened name would no longer identify its entry. The record keeps its fill.
    EXPECT_EQ(parse.GetEnumEntrySymbolic("Sel", &entry), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(static_cast<uint8_t>(entry.strSymbolic[0]), 0x33);
    EXPECT_EQ(entry.nReserved[0], 0x33333333u);
    entry.nValue = 2;
    ASSERT_EQ(parse.GetEnumEntrySymbolic("Sel", &entry), ZT_OK);
    EXPECT_STREQ(entry.strSymbolic, "Short");
}

}  // namespace
