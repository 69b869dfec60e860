// Event lists, the acquisition pair and the chunk count of the node-map owner, over small
// descriptions of the test's own: the device list from EventSelector values (cut at 256
// entries and 16 bits), the interface list from plain XML with its port lookups, the
// acquisition commands with missing nodes and port failures, the chunk count by chunk mode.
#include <SimCam.h>

#include "XmlParseFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Values count up from firstValue in step with the names: Entries(300, 0x9000) runs from Ev0 =
// 0x9000 to Ev299 = 0x912B, so a test can work out the expected id from the index.
std::string Entries(int count, int64_t firstValue) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "<EnumEntry Name=\"Ev" + std::to_string(i) + "\"><Value>" +
             std::to_string(firstValue + i) + "</Value></EnumEntry>";
    return s;
}

// The enumeration takes its current value from EventSelectorReg at 0x1000, so that register is
// appended here and must not be defined again by a caller. The entries go in as ready XML, which
// lets a test mix its own with those of Entries.
std::string EventSelector(const std::string& entries) {
    return "<Enumeration Name=\"EventSelector\">" + entries +
           "<pValue>EventSelectorReg</pValue></Enumeration>\n" + IntReg("EventSelectorReg", 0x1000);
}

class XmlParseEventList : public XmlParseTest {};

// 300 entries are offered and the first 256 are expected in document order, so the last one kept
// is Ev255 with id 0x90FF. The cut is no error: the call still returns ZT_OK.
TEST_F(XmlParseEventList, DeviceListTakesNamesAndValuesUpTo256Entries) {
    LoadNodes(EventSelector(Entries(300, 0x9000)));
    auto list = std::make_unique<EventSelectorList>();
    // Filling the block with 0xAB makes leftovers visible: a count, id or name terminator that the
    // call did not write would fail the comparisons below.
    std::memset(list.get(), 0xAB, sizeof(EventSelectorList));
    ASSERT_EQ(parse.GetEventSelectorList(list.get()), ZT_OK);
    ASSERT_EQ(list->nCount, 256u);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_STREQ(list->entries[i].chName, ("Ev" + std::to_string(i)).c_str());
        EXPECT_EQ(list->entries[i].nEventID, 0x9000 + i);
    }
}

// The id field is narrower than the node's value: 0x12345 & 0xFFFF = 0x2345. The name of 140
// characters keeps its first 127, which leaves room for the terminator.
TEST_F(XmlParseEventList, DeviceListKeepsTheLow16BitsAndCutsLongNames) {
    const std::string longName(140, 'N');
    LoadNodes(EventSelector(
        "<EnumEntry Name=\"Wide\"><Value>0x12345</Value></EnumEntry><EnumEntry Name=\"" + longName +
        "\"><Value>7</Value></EnumEntry>"));
    auto list = std::make_unique<EventSelectorList>();
    ASSERT_EQ(parse.GetEventSelectorList(list.get()), ZT_OK);
    ASSERT_EQ(list->nCount, 2u);
    EXPECT_STREQ(list->entries[0].chName, "Wide");
    EXPECT_EQ(list->entries[0].nEventID, 0x2345);
    EXPECT_EQ(std::string(list->entries[1].chName), longName.substr(0, 127));
}

TEST_F(XmlParseEventList, DeviceListRefusals) {
    auto list = std::make_unique<EventSelectorList>();
    // 77 is a marker. Finding it again after the first two refusals shows that they leave the
    // caller's count alone.
    list->nCount = 77;
    EXPECT_EQ(parse.GetEventSelectorList(list.get()), ZT_E_BAD_STATE) << "nothing loaded";
    // The name is right but the node is an integer, so a lookup by name that skipped the type
    // check would go wrong here.
    LoadNodes(IntReg("EventSelector", 0x1000));
    EXPECT_EQ(parse.GetEventSelectorList(list.get()), ZT_E_NOT_SUPPORTED) << "not an enumeration";
    EXPECT_EQ(list->nCount, 77u);
    // An owner whose description has no EventSelector at all gives the same status as one with a
    // node of the wrong type.
    CZtXmlParse none("None(1)");
    const std::string text = Description(IntReg("Width", 0x1000));
    ASSERT_EQ(none.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())), ZT_OK);
    EXPECT_EQ(none.GetEventSelectorList(list.get()), ZT_E_NOT_SUPPORTED);
}

TEST_F(XmlParseEventList, DeviceListFailureWhileReadingTheSelector) {
    // The selector's entries depend on a register that the port refuses.
    LoadNodes(
        "<Enumeration Name=\"EventSelector\"><EnumEntry "
        "Name=\"A\"><pIsImplemented>Gate</pIsImplemented>"
        "<Value>1</Value></EnumEntry><pValue>EventSelectorReg</pValue></Enumeration>\n" +
        IntReg("EventSelectorReg", 0x1000) + IntReg("Gate", 0x1004));
    // The fault is set after loading and covers reads of Gate at 0x1004, so the description loads
    // normally and the failure appears while the entry is checked for being implemented. The
    // port's 0x80000206 comes back as ZT_E_GC_GENERIC, unlike in the acquisition pair, which
    // passes port codes on.
    port.InjectFault(0x80000206u, 'R', 0x1004);
    auto list = std::make_unique<EventSelectorList>();
    list->nCount = 77;
    LogCapture capture;
    EXPECT_EQ(parse.GetEventSelectorList(list.get()), ZT_E_GC_GENERIC)
        << "statuses are not told apart here";
    EXPECT_EQ(list->nCount, 77u);
    EXPECT_TRUE(capture.Contains("Get Event Selector List failed"));
}

// The interface description as the tinyxml2 reader sees it.
std::string Interface(const std::string& selectorEntries, const std::string& others) {
    // The selector sits inside a group while the ports in others hang directly below the root, so
    // the two are found at different depths. It has no pValue, as this list is built from the XML
    // text without a node map or port access.
    return "<?xml version=\"1.0\"?>\n<RegisterDescription>\n<Group Name=\"Events\">\n"
           "<Enumeration Name=\"EventSelector\">" +
           selectorEntries + "</Enumeration>\n</Group>\n" + others + "</RegisterDescription>\n";
}

// The value is raw text, so a test can pass hexadecimal, decimal or an empty string; the last
// gives a Value element without text.
std::string IfEntry(const char* name, const char* value) {
    return std::string("<EnumEntry Name=\"") + name + "\"><Value>" + value + "</Value></EnumEntry>";
}

// A null eventId leaves the EventID element out, which is a different case from an empty element:
// without the element the entry's own value stands, with an empty one the lookup is refused.
std::string IfPort(const char* name, const char* eventId) {
    std::string s = std::string("<Port Name=\"Event") + name + "Port\">";
    if (eventId)
        s += std::string("<EventID>") + eventId + "</EventID>";
    return s + "</Port>\n";
}

class XmlParseIFEvents : public XmlParseTest {
  protected:
    uint32_t List(const std::string& xml, EventSelectorMap& map) {
        return parse.GetIFEventSelectorList(xml.data(), static_cast<uint32_t>(xml.size()), &map);
    }
};

// Entry B has no port. A is expected in the map under 0x9C02, the id from its port and not its
// entry value 1, even though the call as a whole reports failure; a caller can therefore get a
// partly filled map along with an error.
TEST_F(XmlParseIFEvents, EveryEntryIsTriedAndAnyFailureIsReported) {
    for (const bool bFailingFirst : {false, true}) {
        SCOPED_TRACE(bFailingFirst);
        const std::string a = IfEntry("A", "1"), b = IfEntry("B", "2");
        // With B first, A is reached after the failure, which proves the loop goes on; with B
        // last, the error must survive to the end of the list.
        const std::string xml = Interface(bFailingFirst ? b + a : a + b, IfPort("A", "9C02"));
        EventSelectorMap map;
        LogCapture capture;
        EXPECT_EQ(List(xml, map), ZT_E_INVALID_PARAM);
        ASSERT_EQ(map.size(), 1u);
        EXPECT_STREQ(map.at(0x9C02).chName, "A");
        EXPECT_EQ(map.at(0x9C02).nEventID, 0x9C02);
        EXPECT_TRUE(capture.Contains("event B not found"));
        // The status is printed as a signed number: -2147483644 has the same 32 bits as
        // 0x80000004.
        EXPECT_TRUE(capture.Contains("Event B, GetEventID error :-2147483644"));
    }
}

// Entry values follow their prefix: "0x10" is stored under 16 and "17" under decimal 17. Z shows
// the precedence, since its port's 0x9001 replaces the entry value 5.
TEST_F(XmlParseIFEvents, PortsWithoutEventIdKeepTheirOwnValues) {
    const std::string xml =
        Interface(IfEntry("X", "0x10") + IfEntry("Y", "17") + IfEntry("Z", "5"),
                  IfPort("X", nullptr) + IfPort("Y", nullptr) + IfPort("Z", "0x9001"));
    EventSelectorMap map;
    ASSERT_EQ(List(xml, map), ZT_OK);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_STREQ(map.at(0x10).chName, "X");
    EXPECT_STREQ(map.at(17).chName, "Y");
    EXPECT_STREQ(map.at(0x9001).chName, "Z");
    // GetEventID itself leaves the caller's preset when the port has no EventID.
    uint32_t id = 1234;
    // The lookup works on the document kept from the List call above. It succeeds without writing,
    // so a caller must preset the id to tell this case apart.
    EXPECT_EQ(parse.GetEventID("X", &id), ZT_OK);
    EXPECT_EQ(id, 1234u);
}

// Port ids are read as hexadecimal even without a prefix, unlike entry values: "12345" becomes
// 0x12345 and is cut to 0x2345. Deep lies in a group within a group and is the entry that turns
// the result into an error; NoValue and the Other element are passed over.
TEST_F(XmlParseIFEvents, LookupRules) {
    // Ports one level deep and inside a group are found; three levels deep is too deep.
    const std::string xml =
        Interface(IfEntry("Flat", "1") + IfEntry("Grouped", "2") + IfEntry("Deep", "3") +
                      IfEntry("NoValue", "") + "<Other Name=\"Skipped\"/>",
                  IfPort("Flat", "  0x1A2Bzz") + "<Group Name=\"G\">" + IfPort("Grouped", "12345") +
                      "<Group Name=\"H\">" + IfPort("Deep", "7") + "</Group></Group>\n" +
                      "<Port Name=\"EventEmptyPort\"><EventID></EventID></Port>\n");
    EventSelectorMap map;
    LogCapture capture;
    EXPECT_EQ(List(xml, map), ZT_E_INVALID_PARAM);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_STREQ(map.at(0x1A2B).chName, "Flat")
        << "white space, 0x prefix, stop at the first non-digit";
    EXPECT_STREQ(map.at(0x2345).chName, "Grouped") << "hexadecimal, low 16 bits";
    EXPECT_TRUE(capture.Contains("event Deep not found"));
    EXPECT_FALSE(capture.Contains("NoValue")) << "an entry without Value text is skipped silently";
    uint32_t id = 5;
    EXPECT_EQ(parse.GetEventID("Empty", &id), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Get Event Empty ID Err "));
    EXPECT_EQ(parse.GetEventID("flat", &id), ZT_E_INVALID_PARAM)
        << "names compare case-sensitively";
    EXPECT_EQ(parse.GetEventID(nullptr, &id), ZT_E_INVALID_PARAM);
    // Refused lookups leave the document usable. The full id comes back here as 32 bits.
    EXPECT_EQ(parse.GetEventID("Flat", &id), ZT_OK);
    EXPECT_EQ(id, 0x1A2Bu);
}

// Each parse replaces the document that GetEventID searches, so the steps below depend on their
// order: nothing parsed, parsed twice, lost by a broken parse, then present again.
TEST_F(XmlParseIFEvents, ReparsingAndParseFailures) {
    uint32_t id = 0;
    EXPECT_EQ(parse.GetEventID("A", &id), ZT_E_BAD_STATE) << "nothing parsed yet";
    const std::string xml = Interface(IfEntry("A", "1"), IfPort("A", "9C02"));
    EventSelectorMap first, second;
    ASSERT_EQ(List(xml, first), ZT_OK);
    ASSERT_EQ(List(xml, second), ZT_OK);
    ASSERT_EQ(first.size(), 1u);
    // Comparing whole entries also covers the bytes behind the name's terminator, so these must be
    // set the same way on each run and not left as they were in memory.
    EXPECT_EQ(std::memcmp(&first.at(0x9C02), &second.at(0x9C02), sizeof(EventSelectorEntry)), 0);
    EXPECT_EQ(parse.GetEventID("A", &id), ZT_OK);
    EXPECT_EQ(id, 0x9C02u);

    LogCapture capture;
    // The text ends in the middle of a tag. One such failure logs two lines, and both are checked.
    const std::string broken = "<RegisterDescription><Group";
    EventSelectorMap map;
    EXPECT_EQ(List(broken, map), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Xml Parse error, 0x80000004 "));
    EXPECT_TRUE(capture.Contains("Xml Parse err 0x80000004 "));
    EXPECT_EQ(parse.GetEventID("A", &id), ZT_E_BAD_STATE)
        << "the document went with the failed parse";
    EXPECT_TRUE(map.empty());

    // A comment alone is no root element, so this is refused with the same status but a message of
    // its own.
    const std::string noElement = "<!-- nothing -->";
    EXPECT_EQ(List(noElement, map), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Xml Not find element 0x80000004 "));
    // The text is well formed but has no selector, so the list fails while the document stays. The
    // port has no EventID, which is why the lookup of A below still returns ZT_OK.
    const std::string noSelector =
        "<RegisterDescription><Port Name=\"EventAPort\"/></RegisterDescription>";
    EXPECT_EQ(List(noSelector, map), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("GetEventSelectorList Not find Node EventSelector"));
    EXPECT_EQ(parse.GetEventID("A", &id), ZT_OK) << "a parse that succeeded keeps the document";

    EXPECT_EQ(parse.GetIFEventSelectorList(nullptr, 5, &map), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetIFEventSelectorList(xml.data(), 0, &map), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetIFEventSelectorList(xml.data(), static_cast<uint32_t>(xml.size()), nullptr),
              ZT_E_INVALID_PARAM);
}

// The simulated camera's own description: every EventSelector entry has its port.
TEST_F(XmlParseIFEvents, SimulatedCameraDescription) {
    const std::string& xml = simcam::Camera::descriptionXml();
    EventSelectorMap map;
    ASSERT_EQ(List(xml, map), ZT_OK);
    // The map is keyed by id, so a count of nine also shows that no two events share an id; a
    // clash would leave fewer entries.
    ASSERT_EQ(map.size(), 9u);
    EXPECT_STREQ(map.at(simcam::ev::FrameStart).chName, "FrameStart");
    EXPECT_STREQ(map.at(simcam::ev::SerialPortReceive).chName, "SerialPortReceive");
}

// ---- acquisition pair ----

constexpr int64_t kLockedReg = 0x1000, kStartReg = 0x1004, kStopReg = 0x1008;

// Executing the command writes its CommandValue 1 through pValue into the named register, so a 1
// found there proves that the command ran.
std::string Command(const char* name, const char* reg) {
    return std::string("<Command Name=\"") + name + "\"><pValue>" + reg +
           "</pValue><CommandValue>1</CommandValue></Command>\n";
}

// Width is present in each variant, so a description with both flags false still holds a node and
// loads; missing nodes can then be told from a missing description.
std::string AcquisitionNodes(bool bLocked, bool bCommands) {
    std::string s;
    if (bLocked)
        s += IntReg("TLParamsLocked", kLockedReg);
    if (bCommands)
        s += Command("AcquisitionStart", "StartReg") + IntReg("StartReg", kStartReg) +
             Command("AcquisitionStop", "StopReg") + IntReg("StopReg", kStopReg);
    return s + IntReg("Width", 0x1010);
}

// The chunk count test at the end uses this fixture too.
class XmlParseAcquisition : public XmlParseTest {};

TEST_F(XmlParseAcquisition, StartLocksThenStartsStopStopsThenUnlocks) {
    LoadNodes(AcquisitionNodes(true, true));
    // Clearing the log drops the accesses made so far, so the order below comes from
    // SetAcquisitionStart alone.
    port.ClearLog();
    ASSERT_EQ(parse.SetAcquisitionStart(), ZT_OK);
    EXPECT_EQ(port.PeekBE32(kLockedReg), 1u);
    EXPECT_EQ(port.PeekBE32(kStartReg), 1u);
    // Writes alone are collected, so reads made along the way do not disturb the comparison. The
    // lock must come before the start so that the parameters are fixed while the camera streams.
    std::vector<int64_t> order;
    for (const RamPort::Access& a : port.Log())
        if (a.op == 'W')
            order.push_back(a.address);
    EXPECT_EQ(order, (std::vector<int64_t>{kLockedReg, kStartReg}));

    port.ClearLog();
    ASSERT_EQ(parse.SetAcquisitionStop(), ZT_OK);
    EXPECT_EQ(port.PeekBE32(kStopReg), 1u);
    EXPECT_EQ(port.PeekBE32(kLockedReg), 0u);
    order.clear();
    for (const RamPort::Access& a : port.Log())
        if (a.op == 'W')
            order.push_back(a.address);
    // Stopping mirrors starting: the lock is released last, once the stop command has been
    // written.
    EXPECT_EQ(order, (std::vector<int64_t>{kStopReg, kLockedReg}));
}

// Each missing node is skipped on its own: without the lock the start command still runs, and with
// neither node both calls return ZT_OK without any port access or log line. An owner with nothing
// loaded gives ZT_E_BAD_STATE instead.
TEST_F(XmlParseAcquisition, MissingNodesAreSkipped) {
    LoadNodes(AcquisitionNodes(false, true));
    EXPECT_EQ(parse.SetAcquisitionStart(), ZT_OK);
    EXPECT_EQ(port.PeekBE32(kStartReg), 1u);

    CZtXmlParse bare("Bare(1)");
    const std::string text = Description(AcquisitionNodes(false, false));
    ASSERT_EQ(bare.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())), ZT_OK);
    port.ClearLog();
    LogCapture capture;
    EXPECT_EQ(bare.SetAcquisitionStart(), ZT_OK);
    EXPECT_EQ(bare.SetAcquisitionStop(), ZT_OK);
    EXPECT_TRUE(port.Log().empty()) << "the device is not touched";
    EXPECT_TRUE(capture.Lines().empty());

    CZtXmlParse unloaded("Unloaded(1)");
    EXPECT_EQ(unloaded.SetAcquisitionStart(), ZT_E_BAD_STATE);
    EXPECT_EQ(unloaded.SetAcquisitionStop(), ZT_E_BAD_STATE);
}

TEST_F(XmlParseAcquisition, FailuresEndThePair) {
    LoadNodes(AcquisitionNodes(true, true));
    // A failed write to the lock must end the call before the start command, or the camera would
    // run with its parameters unlocked.
    port.InjectFault(0x80000206u, 'W', kLockedReg);
    LogCapture capture;
    EXPECT_EQ(parse.SetAcquisitionStart(), 0x80000206u) << "the port's code unchanged";
    EXPECT_EQ(port.CountAccesses('W', kStartReg), 0u) << "not started";
    EXPECT_TRUE(capture.Contains("Set Acquisition Start Execute Failed, ErrorCode[0x80000206]"));
    port.ClearFaults();

    // A full start is needed first: it leaves 1 in the lock register, so the value read after the
    // failed stop shows that the unlock was not attempted.
    ASSERT_EQ(parse.SetAcquisitionStart(), ZT_OK);
    port.InjectFault(0x80000203u, 'W', kStopReg);
    EXPECT_EQ(parse.SetAcquisitionStop(), 0x80000203u);
    EXPECT_EQ(port.PeekBE32(kLockedReg), 1u) << "still locked";
    EXPECT_TRUE(capture.Contains("Set Acquisition Stop Execute Failed, ErrorCode[0x80000203]"));
    port.ClearFaults();

    // A GenICam refusal is one generic status.
    CZtXmlParse ro("ReadOnly(1)");
    // The lock node is read-only, so the refusal comes from the node map and there is no port code
    // to return; the log line names the exception instead of an ErrorCode.
    const std::string text = Description(IntReg("TLParamsLocked", kLockedReg, "", "RO"));
    ASSERT_EQ(ro.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())), ZT_OK);
    EXPECT_EQ(ro.SetAcquisitionStart(), ZT_E_GC_GENERIC);
    EXPECT_TRUE(capture.Contains("Set Acquisition Start Execute Failed, GenericException["));
}

// ---- chunk count ----

std::string ChunkNodes(int entries) {
    return "<Boolean Name=\"ChunkModeActive\"><pValue>ChunkModeReg</pValue></Boolean>\n" +
           IntReg("ChunkModeReg", 0x1000) + "<Enumeration Name=\"ChunkSelector\">" +
           Entries(entries, 1) + "<pValue>ChunkSelectorReg</pValue></Enumeration>\n" +
           IntReg("ChunkSelectorReg", 0x1004);
}

// Chunk mode acts as a gate: with its register at 0 the count is refused with an access error,
// with 1 the selector's three entries are counted. The marker 99 shows that a refusal leaves the
// output alone.
TEST_F(XmlParseAcquisition, ChunkCountWhileChunkModeIsActive) {
    LoadNodes(ChunkNodes(3));
    uint32_t count = 99;
    LogCapture capture;
    EXPECT_EQ(parse.GetChunkSelectorList(&count), ZT_E_GC_ACCESS) << "chunk mode off";
    EXPECT_EQ(count, 99u);
    // The register is changed behind the node map after chunk mode has already been read as off,
    // so the next call must read it again and not rely on the earlier value.
    port.PokeBE32(0x1000, 1);
    ASSERT_EQ(parse.GetChunkSelectorList(&count), ZT_OK);
    EXPECT_EQ(count, 3u);
    // An unreadable mode is kept apart from a mode that is off: the result is the generic status,
    // not ZT_E_GC_ACCESS.
    port.InjectFault(0x80000206u, 'R', 0x1000);
    count = 99;
    EXPECT_EQ(parse.GetChunkSelectorList(&count), ZT_E_GC_GENERIC);
    EXPECT_EQ(count, 99u);
    EXPECT_TRUE(capture.Lines().empty()) << "the chunk count logs nothing";

    // Without the chunk nodes the call also fails with the generic status, where the acquisition
    // pair would skip missing nodes and report success.
    CZtXmlParse none("NoChunks(1)");
    const std::string text = Description(IntReg("Width", 0x1010));
    ASSERT_EQ(none.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())), ZT_OK);
    EXPECT_EQ(none.GetChunkSelectorList(&count), ZT_E_GC_GENERIC);
    CZtXmlParse unloaded("Unloaded(1)");
    EXPECT_EQ(unloaded.GetChunkSelectorList(&count), ZT_E_BAD_STATE);
}

}  // namespace
