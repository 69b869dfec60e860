// The node tree, node feature records, their update with the node-update callback, and the
// node queries.
#include <algorithm>
#include <memory>
#include <vector>

#include "XmlParseFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Browses the sample description by node name, reads typed feature records, writes them back and
// asks for invalidators. The fixture loads the sample before each case; the cases then poke
// registers or inject failures in the RAM port to steer access modes and values. The entry's name
// selects the node and its interface type selects the record layout, so a hand-made entry is
// enough to start from. Many buffers are filled with a byte pattern first, which shows the fields
// a call wrote, cleared or left alone.
class SampleTree : public XmlParseTest {
  protected:
    // An assertion that fails inside LoadSample only leaves that function, but googletest skips
    // the test body after a fatal failure in SetUp, so the cases can rely on a loaded map.
    void SetUp() override { LoadSample(); }
    ZT_XML_NODE_ENTRY Entry(const char* name, uint32_t type) {
        ZT_XML_NODE_ENTRY e{};
        // Copied without a length check: the name must fit the 64-byte field with its terminator.
        std::strcpy(e.strName, name);
        e.enInterfaceType = type;
        return e;
    }
    std::unique_ptr<ZT_XML_NODE_LIST> list = std::make_unique<ZT_XML_NODE_LIST>();
};

TEST_F(SampleTree, RootEntryIsTheRootCategory) {
    ZT_XML_NODE_ENTRY root;
    // The pattern shows which fields the root call fills. Names, type and visibility must be
    // replaced, while description and reserved words keep 0x5C.
    std::memset(&root, 0x5C, sizeof(root));
    ASSERT_EQ(parse.XML_GetRootNode(&root), ZT_OK);
    EXPECT_STREQ(root.strName, "Root");
    EXPECT_STREQ(root.strDisplayName, "Root");
    EXPECT_EQ(root.enInterfaceType, ZT_XML_INTF_CATEGORY);
    EXPECT_EQ(root.enVisibility, 0u);
    EXPECT_EQ(static_cast<uint8_t>(root.strDescription[0]), 0x5C)
        << "the root call leaves the description";
    EXPECT_EQ(root.nReserved[3], 0x5C5C5C5Cu);

    // Null arguments are refused silently, in contrast to a wrong node name, which is logged.
    LogCapture capture;
    EXPECT_EQ(parse.XML_GetRootNode(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_GetChildren(&root, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_GetChildren(nullptr, list.get()), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(SampleTree, ChildrenAreListedInOrderWithTheirTexts) {
    // Three outcomes are told apart by this pattern: fields written with text, descriptions set to
    // zero, and memory left as it was.
    std::memset(list.get(), 0x7E, sizeof(*list));
    ZT_XML_NODE_ENTRY root = Entry("Root", 0);  // only the name is read
    ASSERT_EQ(parse.XML_GetChildren(&root, list.get()), ZT_OK);
    ASSERT_EQ(list->nNodeNum, 5u);
    EXPECT_STREQ(list->stNodes[0].strName, "DeviceControl");
    EXPECT_STREQ(list->stNodes[0].strDisplayName, "Device Control");
    EXPECT_STREQ(list->stNodes[4].strName, "TransportLayerControl");
    EXPECT_EQ(list->stNodes[0].strDescription[511], 0)
        << "descriptions of listed entries are zeroed";
    EXPECT_EQ(list->stNodes[0].nReserved[0], 0x7E7E7E7Eu);
    // With five children, index 5 is the first entry past the count, and the call must not clear
    // the unused rest of the list.
    EXPECT_EQ(list->stNodes[5].enInterfaceType, 0x7E7E7E7Eu);

    ZT_XML_NODE_ENTRY image = Entry("ImageFormatControl", 0);
    // The list is reused without clearing; the seven new entries replace the root's children and
    // the count.
    ASSERT_EQ(parse.XML_GetChildren(&image, list.get()), ZT_OK);
    ASSERT_EQ(list->nNodeNum, 7u);
    EXPECT_STREQ(list->stNodes[0].strName, "Width");
    EXPECT_STREQ(list->stNodes[0].strDisplayName, "Image Width");
    EXPECT_STREQ(list->stNodes[0].strToolTip, "Width of the image in pixels");
    EXPECT_EQ(list->stNodes[0].enInterfaceType, ZT_XML_INTF_INTEGER);
    EXPECT_EQ(list->stNodes[3].enInterfaceType, ZT_XML_INTF_ENUMERATION);
}

TEST_F(SampleTree, ANodeWithoutChildrenListsNothingAndTouchesNothing) {
    std::memset(list.get(), 0x7E, sizeof(*list));
    // The count is set apart from the pattern, so the check below holds whether the call stores
    // zero or leaves the field alone.
    list->nNodeNum = 0;
    ZT_XML_NODE_ENTRY leaf = Entry("SensorWidth", 0);
    // A node that exists but has no children is a success, unlike an unknown name.
    ASSERT_EQ(parse.XML_GetChildren(&leaf, list.get()), ZT_OK);
    EXPECT_EQ(list->nNodeNum, 0u);
    EXPECT_EQ(list->stNodes[0].enInterfaceType, 0x7E7E7E7Eu);
}

TEST_F(SampleTree, AWrongNameIsRefusedAndLogged) {
    // An arbitrary count that must survive the refused calls.
    list->nNodeNum = 3;
    ZT_XML_NODE_ENTRY bad = Entry("NoSuchNode", 0);
    LogCapture capture;
    EXPECT_EQ(parse.XML_GetChildren(&bad, list.get()), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("NodeName is wrong, NodeName[NoSuchNode]"));
    // The log prints the status as a signed number: -2147483644 is 0x80000004.
    EXPECT_TRUE(capture.Contains("ErrCode[-2147483644]"));
    EXPECT_EQ(list->nNodeNum, 3u);

    // A name filling its whole field without a terminator is read only within the field.
    ZT_XML_NODE_ENTRY unterminated{};
    // All 64 bytes of the name are used and no terminator is left. The expected log text has its
    // bracket right after the 64th A, so the name must be bounded by its field.
    std::memset(unterminated.strName, 'A', sizeof(unterminated.strName));
    std::memset(unterminated.strToolTip, 'B', sizeof(unterminated.strToolTip));
    EXPECT_EQ(parse.XML_GetChildren(&unterminated, list.get()), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("NodeName[" + std::string(64, 'A') + "]"));
}

TEST_F(SampleTree, AccessModeAndInterfaceType) {
    struct Case {
        const char* name;
        uint32_t mode, type;
    } cases[] = {
        {"Width", ZT_XML_ACCESS_RW, ZT_XML_INTF_INTEGER},
        {"DeviceVendorName", ZT_XML_ACCESS_RO, ZT_XML_INTF_STRING},
        {"UserPassword", ZT_XML_ACCESS_WO, ZT_XML_INTF_STRING},
        {"FocusPosition", ZT_XML_ACCESS_NI, ZT_XML_INTF_INTEGER},
        {"ExposureTime", ZT_XML_ACCESS_RW, ZT_XML_INTF_FLOAT},
        {"UserData", ZT_XML_ACCESS_RW, ZT_XML_INTF_REGISTER},
        {"Device", ZT_XML_ACCESS_RW, ZT_XML_INTF_PORT},
        {"EnumEntry_PixelFormat_Mono8", ZT_XML_ACCESS_RO, ZT_XML_INTF_ENUMENTRY},
    };
    // Both results start at 99, so a call that returned ZT_OK without storing anything would fail
    // the comparison. A node that is not implemented still answers with ZT_OK and reports NI as
    // its mode.
    for (const Case& c : cases) {
        uint32_t mode = 99, type = 99;
        ASSERT_EQ(parse.XML_GetNodeAccessMode(c.name, &mode), ZT_OK) << c.name;
        ASSERT_EQ(parse.XML_GetNodeInterfaceType(c.name, &type), ZT_OK) << c.name;
        EXPECT_EQ(mode, c.mode) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    port.PokeBE32(0x1A4, 1);  // TLParamsLocked
    uint32_t mode = 0;
    // Width was RW in the table above and turns RO here without any call to InvalidateNodes, so
    // the mode has to follow the lock register's present content.
    ASSERT_EQ(parse.GetNodeAccessMode("Width", &mode), ZT_OK);
    EXPECT_EQ(mode, ZT_XML_ACCESS_RO);

    LogCapture capture;
    // An unknown name gives the generic error here and no log line, whereas XML_GetChildren
    // answers the same mistake with ZT_E_INVALID_PARAM and a log entry.
    EXPECT_EQ(parse.GetNodeAccessMode("NoSuchNode", &mode), ZT_E_GC_GENERIC);
    EXPECT_EQ(parse.GetNodeInterfaceType("NoSuchNode", &mode), ZT_E_GC_GENERIC);
    EXPECT_EQ(parse.GetNodeAccessMode(nullptr, &mode), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetNodeInterfaceType("Width", nullptr), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(SampleTree, APortFailureIsGenericForAttributesButTheTransportsCodeForFeatures) {
    port.InjectFault(ZT_E_COMM, 'R', 0x1A4);  // the lock register decides Width's access mode
    LogCapture capture;
    uint32_t mode = 99;
    // The mode query does not hand on the port's status: the injected ZT_E_COMM comes out as
    // ZT_E_INVALID_PARAM, and the result variable keeps its marker.
    EXPECT_EQ(parse.GetNodeAccessMode("Width", &mode), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Unknow Exception"));
    EXPECT_EQ(mode, 99u);
    ZT_XML_NODE_ENTRY width = Entry("Width", ZT_XML_INTF_INTEGER);
    ZT_XML_FEATURE_INTEGER record{};
    // The record needs the same lock register for its access mode, but this path returns the
    // transport's own code.
    EXPECT_EQ(parse.XML_GetNodeFeature(&width, &record), ZT_E_COMM);
    // ZT_E_COMM as a signed number: 0x80000206 is 2147484166, and less 4294967296 that gives
    // -2147483130.
    EXPECT_TRUE(capture.Contains("ErrCode[-2147483130]"));
    ZT_TS_INT_VALUE value{};
    EXPECT_EQ(parse.GetIntValue("Width", &value, false), ZT_OK) << "a lock never decides a read";
    EXPECT_EQ(parse.SetIntValue("Width", 800), ZT_E_COMM) << "a write needs the lock register";
}

TEST_F(SampleTree, IntegerFeatureRecord) {
    ZT_XML_NODE_ENTRY width = Entry("Width", ZT_XML_INTF_INTEGER);
    // A text that differs from the node's own shows which source wins. For an implemented node it
    // is the node.
    std::strcpy(width.strDisplayName, "from the entry");
    ZT_XML_FEATURE_INTEGER r;
    std::memset(&r, 0xAB, sizeof(r));
    ASSERT_EQ(parse.XML_GetNodeFeature(&width, &r), ZT_OK);
    EXPECT_STREQ(r.strName, "Width");
    EXPECT_STREQ(r.strDisplayName, "Image Width") << "texts are read from the node again";
    EXPECT_STREQ(r.strToolTip, "Width of the image in pixels");
    EXPECT_EQ(r.enAccessMode, ZT_XML_ACCESS_RW);
    EXPECT_EQ(r.nValue, 640);
    EXPECT_EQ(r.nMinValue, 16);
    EXPECT_EQ(r.nMaxValue, 4096);
    EXPECT_EQ(r.nIncrement, 8);
    EXPECT_EQ(r.nReserved[3], 0u) << "the record is cleared first";
    EXPECT_EQ(r.strDescription[0], 0);

    // Not implemented: head, visibility and access mode only.
    ZT_XML_NODE_ENTRY focus = Entry("FocusPosition", ZT_XML_INTF_INTEGER);
    // Here the entry's text must survive, because for a node that is not implemented the head is
    // copied from the entry and the node's texts are not read.
    std::strcpy(focus.strDisplayName, "entry text");
    // Filled again because the record still holds Width's numbers. The zeros expected below then
    // prove the clearing.
    std::memset(&r, 0xAB, sizeof(r));
    ASSERT_EQ(parse.XML_GetNodeFeature(&focus, &r), ZT_OK);
    EXPECT_EQ(r.enAccessMode, ZT_XML_ACCESS_NI);
    EXPECT_STREQ(r.strDisplayName, "entry text");
    EXPECT_EQ(r.nValue, 0);
    EXPECT_EQ(r.nMaxValue, 0);
}

TEST_F(SampleTree, OtherFeatureRecords) {
    {
        ZT_XML_NODE_ENTRY e = Entry("PixelFormat", ZT_XML_INTF_ENUMERATION);
        auto r = std::make_unique<ZT_XML_FEATURE_ENUMERATION>();
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, r.get()), ZT_OK);
        EXPECT_EQ(r->nValue, 0x01080001);
        ASSERT_EQ(r->nSymbolicNum, 2u);
        EXPECT_STREQ(r->strSymbolic[0], "Mono8");
        EXPECT_STREQ(r->strSymbolic[1], "Mono16");
        // The slot after the last counted name is empty, since the record is cleared before the
        // names go in.
        EXPECT_EQ(r->strSymbolic[2][0], 0);
        EXPECT_STREQ(r->strCurrentSymbolic, "Mono8");
        EXPECT_STREQ(r->strName, "PixelFormat");
        EXPECT_EQ(r->enAccessMode, ZT_XML_ACCESS_RW);
    }
    {
        ZT_XML_NODE_ENTRY e = Entry("UserData", ZT_XML_INTF_REGISTER);
        ZT_XML_FEATURE_REGISTER r{};
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, &r), ZT_OK);
        EXPECT_EQ(r.nAddress, 0x150) << "the address, not the content";
    }
    {
        ZT_XML_NODE_ENTRY e = Entry("ExposureTime", ZT_XML_INTF_FLOAT);
        const double exposure = 250.5;
        // The eight bytes go in as the host stores a double, so the register's byte order has to
        // match the host's.
        port.Poke(0x120, &exposure, 8);
        ZT_XML_FEATURE_FLOAT r{};
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, &r), ZT_OK);
        EXPECT_DOUBLE_EQ(r.dfValue, 250.5);
        EXPECT_DOUBLE_EQ(r.dfMaxValue, 1000000);
        EXPECT_DOUBLE_EQ(r.dfMinValue, 10);
    }
    {
        // Six bytes: five characters and the terminator that ends the string in the register.
        port.Poke(0x20, "cam-3", 6);
        ZT_XML_NODE_ENTRY e = Entry("DeviceUserID", ZT_XML_INTF_STRING);
        ZT_XML_FEATURE_STRING r{};
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, &r), ZT_OK);
        EXPECT_STREQ(r.strValue, "cam-3");
    }
    {
        port.PokeBE32(0x140, 1);
        ZT_XML_NODE_ENTRY e = Entry("ReverseX", ZT_XML_INTF_BOOLEAN);
        ZT_XML_FEATURE_BOOLEAN r{};
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, &r), ZT_OK);
        EXPECT_EQ(r.bValue, 1);
    }
    {
        ZT_XML_NODE_ENTRY e = Entry("EnumEntry_PixelFormat_Mono16", ZT_XML_INTF_ENUMENTRY);
        auto r = std::make_unique<ZT_XML_FEATURE_ENUMENTRY>();
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, r.get()), ZT_OK);
        EXPECT_EQ(r->nValue, 0x01100007);
        EXPECT_EQ(r->enAccessMode, ZT_XML_ACCESS_RO);
    }
    {
        ZT_XML_NODE_ENTRY e = Entry("AcquisitionStart", ZT_XML_INTF_COMMAND);
        ZT_XML_FEATURE_COMMAND r{};
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, &r), ZT_OK);
        EXPECT_STREQ(r.strDisplayName, "AcquisitionStart");
        EXPECT_EQ(port.CountAccesses('W', 0x144), 0u) << "reading the record executes nothing";
    }
    {
        // The entry asks for the general value type although Width is an integer. The record keeps
        // the type that was asked for and carries the texts but no number.
        ZT_XML_NODE_ENTRY e = Entry("Width", ZT_XML_INTF_VALUE);
        ZT_XML_FEATURE_VALUE r{};
        ASSERT_EQ(parse.XML_GetNodeFeature(&e, &r), ZT_OK) << "any value node reads as a value";
        EXPECT_STREQ(r.strName, "Width");
        EXPECT_STREQ(r.strDisplayName, "Image Width");
        EXPECT_EQ(r.enInterfaceType, ZT_XML_INTF_VALUE);
    }
}

TEST_F(SampleTree, RefusedFeatureRecords) {
    // Larger than the integer record of 1216 bytes, so that bytes past the record's end can be
    // checked too.
    std::vector<uint8_t> record(2000, 0xAB);
    LogCapture capture;
    ZT_XML_NODE_ENTRY category = Entry("Root", ZT_XML_INTF_CATEGORY);
    // The type alone decides this refusal. It comes before the record is cleared, so the first
    // byte keeps its pattern.
    EXPECT_EQ(parse.XML_GetNodeFeature(&category, record.data()), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(record[0], 0xAB) << "untouched";
    ZT_XML_NODE_ENTRY base = Entry("Width", ZT_XML_INTF_BASE);
    EXPECT_EQ(parse.XML_GetNodeFeature(&base, record.data()), ZT_E_NOT_SUPPORTED);
    // 12 lies outside the known interface types and is refused like the category and base types.
    ZT_XML_NODE_ENTRY big = Entry("Width", 12);
    EXPECT_EQ(parse.XML_GetNodeFeature(&big, record.data()), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(record[0], 0xAB);

    // The type is supported but does not fit the node, a float. The record is cleared by the
    // requested type before the mismatch is found, so byte 1215, the last of the integer record,
    // is zero and byte 1216 is untouched.
    ZT_XML_NODE_ENTRY asInt = Entry("ExposureTime", ZT_XML_INTF_INTEGER);
    EXPECT_EQ(parse.XML_GetNodeFeature(&asInt, record.data()), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("NodeName is wrong, NodeName[ExposureTime]"));
    EXPECT_EQ(record[1215], 0) << "cleared to the integer record's size";
    EXPECT_EQ(record[1216], 0xAB);

    EXPECT_EQ(parse.XML_GetNodeFeature(nullptr, record.data()), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.XML_GetNodeFeature(&asInt, nullptr), ZT_E_INVALID_PARAM);

    // An enumeration whose register holds no entry's value has no current entry.
    port.PokeBE32(0x130, 0x12345);
    ZT_XML_NODE_ENTRY pixel = Entry("PixelFormat", ZT_XML_INTF_ENUMERATION);
    auto r = std::make_unique<ZT_XML_FEATURE_ENUMERATION>();
    // The names are collected before the current entry is looked up, so the failed call still
    // leaves both names and their count in the record.
    EXPECT_EQ(parse.XML_GetNodeFeature(&pixel, r.get()), ZT_E_UNKNOWN);
    EXPECT_EQ(r->nSymbolicNum, 2u);
    EXPECT_EQ(r->strCurrentSymbolic[0], 0);
}

// Uses no fixture, because the fixture's sample would give it a loaded map.
TEST(XmlParseUnloaded, FeatureRecordOfAnUnloadedMapIsAnAccessFailure) {
    CZtXmlParse parse("none");
    ZT_XML_NODE_ENTRY e{};
    std::strcpy(e.strName, "Width");
    e.enInterfaceType = ZT_XML_INTF_INTEGER;
    std::vector<uint8_t> record(sizeof(ZT_XML_FEATURE_INTEGER), 0xAB);
    LogCapture capture;
    EXPECT_EQ(parse.XML_GetNodeFeature(&e, record.data()), ZT_E_GC_ACCESS);
    EXPECT_TRUE(capture.Contains("AccessException["));
    // On an unloaded map the failure comes before the clearing, unlike the type mismatch on a
    // loaded one, so the record keeps its pattern.
    EXPECT_EQ(record[0], 0xAB);
    EXPECT_EQ(parse.InvalidateNodes(), ZT_E_GC_GENERIC);
    EXPECT_TRUE(capture.Contains("Invalidate Node failed"));
}

// ---- update and the node-update callback ----

struct Notified {
    // Adds up over all notifications, while the other fields describe the latest one only.
    int calls = 0;
    uint32_t type = 0;
    // Kept for comparing addresses: the callback should get the very record the caller passed in,
    // not a copy.
    void* record = nullptr;
    std::vector<std::string> names;
    std::vector<uint32_t> types;
};

// The user pointer must be the Notified object given at registration, which has to live as long as
// the callback stays registered.
void OnUpdate(uint32_t type, void* record, ZT_XML_NODE_LIST* list, void* user) {
    auto* n = static_cast<Notified*>(user);
    ++n->calls;
    n->type = type;
    n->record = record;
    // Emptied on each call. Without this, the names of an earlier write would remain and the check
    // for an empty list could not work.
    n->names.clear();
    n->types.clear();
    for (uint32_t i = 0; i < list->nNodeNum; ++i) {
        n->names.emplace_back(list->stNodes[i].strName);
        n->types.push_back(list->stNodes[i].enInterfaceType);
        // Entries in a notification carry the node's name in the tooltip field as well, unlike the
        // entries of XML_GetChildren, which hold the real tooltip.
        EXPECT_STREQ(list->stNodes[i].strToolTip, list->stNodes[i].strName);
    }
}

TEST_F(SampleTree, AnIntegerWriteNamesTheNodesItMadeStale) {
    Notified notified;
    ASSERT_EQ(parse.RegisterUpdateCallBack(&OnUpdate, &notified), ZT_OK);
    ZT_XML_FEATURE_INTEGER r{};
    std::strcpy(r.strName, "Width");
    r.nValue = 800;
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_INTEGER, &r), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x100), 800u);
    // Checked right after the write returns, so the callback has to run within
    // XML_UpdateNodeFeature.
    ASSERT_EQ(notified.calls, 1);
    EXPECT_EQ(notified.type, ZT_XML_INTF_INTEGER);
    EXPECT_EQ(notified.record, &r);
    // The nodes that name Width as their invalidator.
    std::vector<std::string> names = notified.names;
    // Sorted so that the check depends on the set of nodes and not on the order in which they are
    // reported.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"OffsetX", "OffsetXMax", "PayloadSize"}));

    // A node that invalidates nothing: the callback still comes, with an empty list.
    ZT_XML_FEATURE_INTEGER ip{};
    std::strcpy(ip.strName, "GevCurrentIPAddress");
    ip.nValue = 0x0A000001;
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_INTEGER, &ip), ZT_OK);
    EXPECT_EQ(notified.calls, 2);
    EXPECT_TRUE(notified.names.empty());

    // A boolean write notifies too.
    ZT_XML_FEATURE_BOOLEAN b{};
    std::strcpy(b.strName, "ReverseX");
    b.bValue = 1;
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_BOOLEAN, &b), ZT_OK);
    EXPECT_EQ(notified.calls, 3);
    EXPECT_EQ(notified.type, ZT_XML_INTF_BOOLEAN);
    EXPECT_EQ(port.PeekBE32(0x140), 1u);

    // Registering null takes the callback away. The write that follows must still succeed, with
    // the count staying at 3.
    ASSERT_EQ(parse.RegisterUpdateCallBack(nullptr, nullptr), ZT_OK);
    r.nValue = 640;
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_INTEGER, &r), ZT_OK);
    EXPECT_EQ(notified.calls, 3) << "no callback, nobody notified";
}

// Registers the callback as before and then writes one float, one string, two commands and one
// enumeration. The counter is read only at the end, so a single notification from any of them
// would show.
TEST_F(SampleTree, OtherWritesNeverNotify) {
    Notified notified;
    parse.RegisterUpdateCallBack(&OnUpdate, &notified);
    ZT_XML_FEATURE_FLOAT f{};
    std::strcpy(f.strName, "ExposureTime");
    f.dfValue = 100;
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_FLOAT, &f), ZT_OK);
    ZT_XML_FEATURE_STRING s{};
    std::strcpy(s.strName, "DeviceUserID");
    std::strcpy(s.strValue, "view-set");
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_STRING, &s), ZT_OK);
    // Nine bytes are read: the eight characters and the terminator, which the string constructor
    // needs to find the end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(port.PeekBytes(0x20, 9).data())),
              "view-set");
    ZT_XML_FEATURE_COMMAND c{};
    std::strcpy(c.strName, "AcquisitionStart");
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_COMMAND, &c), ZT_OK);
    // Executing the command twice must give two register writes; a repeated command is not dropped
    // as unchanged.
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_COMMAND, &c), ZT_OK);
    EXPECT_EQ(port.CountAccesses('W', 0x144), 2u);

    auto e = std::make_unique<ZT_XML_FEATURE_ENUMERATION>();
    std::strcpy(e->strName, "PixelFormat");
    std::strcpy(e->strCurrentSymbolic, "Mono16");
    // A misleading number on purpose. The write goes by the symbolic name, so 12345 is ignored and
    // replaced by the value of Mono16.
    e->nValue = 12345;
    ASSERT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_ENUMERATION, e.get()), ZT_OK);
    EXPECT_EQ(e->nValue, 0x01100007) << "the entry's value is handed back";
    EXPECT_EQ(port.PeekBE32(0x130), 0x01100007u);
    EXPECT_EQ(notified.calls, 0);
}

TEST_F(SampleTree, RefusedUpdates) {
    LogCapture capture;
    EXPECT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_INTEGER, nullptr), ZT_E_INVALID_PARAM);
    ZT_XML_FEATURE_REGISTER reg{};
    std::strcpy(reg.strName, "UserData");
    // The types that have no update path. The record is non-null and names a real node, so the
    // type is the only reason for refusal.
    for (uint32_t type : {0u, 1u, 7u, 8u, 10u, 11u, 12u})
        EXPECT_EQ(parse.XML_UpdateNodeFeature(type, &reg), ZT_E_NOT_SUPPORTED) << type;

    ZT_XML_FEATURE_INTEGER r{};
    std::strcpy(r.strName, "ExposureTime");
    EXPECT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_INTEGER, &r), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("NodeName is wrong, NodeName[ExposureTime]"));
    std::strcpy(r.strName, "Width");
    // Only the upper limit is broken: 5000 is above 4096, but (5000 - 16) / 8 = 623 is a whole
    // number of increments. The register must still hold 640 afterwards.
    r.nValue = 5000;
    EXPECT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_INTEGER, &r), ZT_E_GC_OUT_OF_RANGE);
    EXPECT_TRUE(capture.Contains("OutOfRangeException["));
    EXPECT_EQ(port.PeekBE32(0x100), 640u);

    auto e = std::make_unique<ZT_XML_FEATURE_ENUMERATION>();
    std::strcpy(e->strName, "PixelFormat");
    // No entry of the sample has this name, so there is no value to write and the register stays
    // as it was.
    std::strcpy(e->strCurrentSymbolic, "Mono12");
    EXPECT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_ENUMERATION, e.get()), ZT_E_UNKNOWN);
    EXPECT_EQ(port.PeekBE32(0x130), 0x01080001u);

    // Only writes to ReverseX's register fail, so reads made along the way are not disturbed and
    // the error belongs to the write itself.
    port.InjectFault(ZT_E_COMM, 'W', 0x140);
    ZT_XML_FEATURE_BOOLEAN b{};
    std::strcpy(b.strName, "ReverseX");
    b.bValue = 1;
    EXPECT_EQ(parse.XML_UpdateNodeFeature(ZT_XML_INTF_BOOLEAN, &b), ZT_E_COMM);
}

// ---- node queries ----

TEST_F(SampleTree, InvalidatorsOfAFeatureAndOfItsValueNode) {
    InvalidatorList list;
    ASSERT_EQ(parse.GetInvalidators("OffsetX", &list), ZT_OK);
    ASSERT_EQ(list.nCount, 1u);
    EXPECT_STREQ(list.strNames[0], "Width");
    ASSERT_EQ(parse.GetInvalidators("PayloadSize", &list), ZT_OK);
    ASSERT_EQ(list.nCount, 3u);
    EXPECT_STREQ(list.strNames[2], "PixelFormat");

    // The list still holds three names from the query before. An unknown node counts as success
    // here and must bring the count down to zero.
    ASSERT_EQ(parse.GetInvalidators("NoSuchNode", &list), ZT_OK);
    EXPECT_EQ(list.nCount, 0u);
    LogCapture capture;
    // An existing node without invalidators gives the same empty result, but this one is logged.
    ASSERT_EQ(parse.GetInvalidators("Height", &list), ZT_OK);
    EXPECT_EQ(list.nCount, 0u);
    EXPECT_TRUE(capture.Contains("Get Invalidators failed, cannot find Invalidator! strValue[]"));
    EXPECT_EQ(parse.InvalidateNodes(), ZT_OK);
}

TEST_F(XmlParseTest, InvalidatorsFollowThePValueChainAndStopAtTen) {
    std::string nodes;
    std::string twelve;
    // Twelve plain integers, two more than the ten names a list can take.
    for (int i = 0; i < 12; ++i) {
        const std::string n = "I" + std::to_string(i);
        nodes += "<Integer Name=\"" + n + "\"><Value>" + std::to_string(i) + "</Value></Integer>";
        twelve += "<pInvalidator>" + n + "</pInvalidator>";
    }
    const std::string longName(140, 'L');
    nodes += "<Integer Name=\"" + longName + "\"><Value>0</Value></Integer>";
    nodes += IntReg("Raw", 0x1000,
                    "<pInvalidator>I0</pInvalidator><pInvalidator>I1</pInvalidator>"
                    "<pInvalidator>I2</pInvalidator>");
    // Outer names no invalidator of its own; the three it reports can only come from Raw, which
    // its pValue points to.
    nodes += "<Integer Name=\"Outer\"><pValue>Raw</pValue></Integer>";
    nodes += IntReg("Many", 0x1004, twelve);
    nodes += IntReg("LongOne", 0x1008, "<pInvalidator>" + longName + "</pInvalidator>");
    LoadNodes(nodes);

    InvalidatorList list;
    ASSERT_EQ(parse.GetInvalidators("Outer", &list), ZT_OK);
    ASSERT_EQ(list.nCount, 3u);
    EXPECT_STREQ(list.strNames[0], "I0");
    EXPECT_STREQ(list.strNames[2], "I2");
    ASSERT_EQ(parse.GetInvalidators("Many", &list), ZT_OK);
    // The list keeps I0 to I9 in the order of the description. I10 and I11 are dropped and the
    // call still succeeds.
    EXPECT_EQ(list.nCount, 10u);
    EXPECT_STREQ(list.strNames[9], "I9");
    ASSERT_EQ(parse.GetInvalidators("LongOne", &list), ZT_OK);
    ASSERT_EQ(list.nCount, 1u);
    // The name has 140 characters and the slot 128 bytes, one of them for the terminator.
    EXPECT_EQ(std::strlen(list.strNames[0]), 127u) << "cut to its slot";
}

TEST_F(XmlParseTest, MoreChildrenThanTheListHoldsAndLongNamesAreCut) {
    std::string nodes = "<Category Name=\"Root\">";
    // With the long name added below, Root has 131 features, three more than the list holds.
    for (int i = 0; i < 130; ++i)
        nodes += "<pFeature>F" + std::to_string(i) + "</pFeature>";
    const std::string longName(80, 'W');
    nodes += "<pFeature>" + longName + "</pFeature></Category>";
    for (int i = 0; i < 130; ++i)
        nodes += "<Integer Name=\"F" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
                 "</Value></Integer>";
    // In Root the long name stands at place 131, past the cut, and would never be listed. This
    // second category brings it to the first place.
    nodes += "<Category Name=\"Small\"><pFeature>" + longName + "</pFeature></Category>";
    // The node has no display name, so its own name stands in for it and is cut in the same way.
    // The tooltip of 600 characters is longer than its 512-byte field.
    nodes += "<Integer Name=\"" + longName + "\"><ToolTip>" + std::string(600, 't') +
             "</ToolTip><Value>1</Value></Integer>";
    LoadNodes(nodes);

    auto list = std::make_unique<ZT_XML_NODE_LIST>();
    ZT_XML_NODE_ENTRY root{};
    std::strcpy(root.strName, "Root");
    ASSERT_EQ(parse.XML_GetChildren(&root, list.get()), ZT_OK);
    // F0 to F127 are kept. F128, F129 and the long name are left out without an error, so a caller
    // cannot tell a cut list from the status.
    EXPECT_EQ(list->nNodeNum, 128u);
    EXPECT_STREQ(list->stNodes[127].strName, "F127");

    ZT_XML_NODE_ENTRY small{};
    std::strcpy(small.strName, "Small");
    ASSERT_EQ(parse.XML_GetChildren(&small, list.get()), ZT_OK);
    ASSERT_EQ(list->nNodeNum, 1u);
    EXPECT_EQ(std::strlen(list->stNodes[0].strName), 63u);
    EXPECT_EQ(std::strlen(list->stNodes[0].strDisplayName), 63u);
    EXPECT_EQ(std::strlen(list->stNodes[0].strToolTip), 511u);
}

}  // namespace

namespace {

TEST_F(XmlParseTest, EnumerationRecordsKeepTheFirstSixtyFourNames) {
    std::string nodes = "<Enumeration Name=\"Mode\">";
    // The entries have the values 0 to 69, so number and name match, and the last six fall outside
    // the 64 kept names.
    for (int i = 0; i < 70; ++i)
        nodes += "<EnumEntry Name=\"E" + std::to_string(i) + "\"><Value>" + std::to_string(i) +
                 "</Value></EnumEntry>";
    nodes += "<pValue>ModeReg</pValue></Enumeration>" + IntReg("ModeReg", 0x1000);
    LoadNodes(nodes);
    // Poked after the load, because LoadNodes is what maps the memory at this address. 69 selects
    // E69, an entry past the cut.
    port.PokeBE32(0x1000, 69);
    ZT_XML_NODE_ENTRY e{};
    std::strcpy(e.strName, "Mode");
    e.enInterfaceType = ZT_XML_INTF_ENUMERATION;
    auto r = std::make_unique<ZT_XML_FEATURE_ENUMERATION>();
    // Filled with a pattern so that the zero in the reserved word proves the clearing.
    std::memset(r.get(), 0xAB, sizeof(*r));
    ASSERT_EQ(parse.XML_GetNodeFeature(&e, r.get()), ZT_OK);
    EXPECT_EQ(r->nSymbolicNum, 64u);
    EXPECT_STREQ(r->strSymbolic[63], "E63");
    EXPECT_STREQ(r->strCurrentSymbolic, "E69")
        << "the current entry need not be among the kept names";
    EXPECT_EQ(r->nValue, 69);
    EXPECT_EQ(r->nReserved[0], 0u);

    // A port node goes through the same call, though it has no value: its record gives the name
    // and the access mode.
    ZT_XML_NODE_ENTRY p{};
    std::strcpy(p.strName, "Device");
    p.enInterfaceType = ZT_XML_INTF_PORT;
    ZT_XML_FEATURE_PORT pr{};
    ASSERT_EQ(parse.XML_GetNodeFeature(&p, &pr), ZT_OK);
    EXPECT_EQ(pr.enAccessMode, ZT_XML_ACCESS_RW);
    EXPECT_STREQ(pr.strName, "Device");
}

}  // namespace
