/*
 * Checks how CXmlFeatureFile reads an XML feature document, from memory or from a path, into
 * twelve texts, a state and a status. Entry and Document assemble the input, and the cases vary
 * which entries the two sections hold. A load succeeds once at least one section yields its
 * parameters text; m_nState is then 2, and it is 0 after a refused document. LogCapture shows
 * which gaps were reported and under which device id.
 */
#include "Modules/Base/XmlFeatureFile.h"

#include <gtest/gtest.h>

#include "kit/LogCapture.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// The value goes in unescaped, so a '<' or '&' in it would break the document; tabs and line
// breaks are fine.
std::string Entry(const std::string& name, const std::string& value) {
    return "    <Item Name=\"" + name + "\"><Description>d</Description><Value>" + value +
           "</Value></Item>\n";
}

// Holds the finished entries of both sections. An empty string still leaves the section in the
// document, just without entries.
struct Sections {
    std::string interfaceEntries;
    std::string deviceEntries;
};

// The FileInfo category comes first, so a reader has to find the sections by their Name attribute
// and not by position.
std::string Document(const Sections& s) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DeviceFeatureParam>\n"
           "  <Category Name=\"FileInfo\"><Item Name=\"File "
           "Version\"><Value>0000.0000.0001</Value></Item></Category>\n"
           "  <Category Name=\"InterfaceModule\">\n" +
           s.interfaceEntries +
           "  </Category>\n"
           "  <Category Name=\"DeviceModule\">\n" +
           s.deviceEntries +
           "  </Category>\n"
           "</DeviceFeatureParam>\n";
}

// The tabs and line breaks belong to the value: the tests compare the whole text, so a parser that
// trims or folds white space fails them.
const std::string kInterfaceParams = "# persistence\nWidth\t640\nHeight\t480\n";
const std::string kDeviceParams = "ExposureTime\t5000\n";

// The interface section uses names that start with "Device" as well, and four of them occur again
// in the device section. A lookup has to stay within its section, or the two would get each
// other's values.
std::string FullInterface() {
    return Entry("DeviceModuleName", "FG Board") + Entry("DeviceType", "CXP") +
           Entry("DeviceSerialNumber", "SN42") + Entry("DeviceVersion", "1.2") +
           Entry("DeviceFirmwareVersion", "FW7") + Entry("InterfaceParameters", kInterfaceParams);
}

// This section has a DeviceID but no DeviceVersion, so both sections have six entries, twelve in
// total.
std::string FullDevice() {
    return Entry("DeviceID", "dev0") + Entry("DeviceModuleName", "Cam") +
           Entry("DeviceType", "CXP-12") + Entry("DeviceSerialNumber", "C99") +
           Entry("DeviceFirmwareVersion", "FW3") + Entry("DeviceParameters", kDeviceParams);
}

}  // namespace

TEST(XmlFeatureFile, ACompleteDocumentFillsAllTwelveTexts) {
    TempDir tmp;
    std::string doc = Document({FullInterface(), FullDevice()});
    std::string path = tmp.Write("features.xml", doc);
    // Both ways of loading get the same bytes and have to give the same result; the trace tells
    // which one failed.
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "file" : "memory");
        CXmlFeatureFile file;
        // A new object is in state 0, so the 2 checked below comes from the load.
        EXPECT_EQ(file.m_nState, 0u);
        ZT_STATUS st = fromFile ? file.LoadConfigFileFromPath(path.c_str(), "IF0")
                                : file.LoadConfigFile(doc.c_str(), "IF0");
        ASSERT_EQ(st, ZT_OK);
        EXPECT_EQ(file.m_nState, 2u);
        EXPECT_EQ(file.m_strInterfaceModuleName, "FG Board");
        EXPECT_EQ(file.m_strInterfaceType, "CXP");
        EXPECT_EQ(file.m_strInterfaceSerialNumber, "SN42");
        EXPECT_EQ(file.m_strInterfaceVersion, "1.2");
        EXPECT_EQ(file.m_strInterfaceFirmwareVersion, "FW7");
        EXPECT_EQ(file.m_strInterfaceParameters, kInterfaceParams);  // line breaks kept
        EXPECT_EQ(file.m_strDeviceID, "dev0");
        EXPECT_EQ(file.m_strDeviceModuleName, "Cam");
        EXPECT_EQ(file.m_strDeviceType, "CXP-12");
        EXPECT_EQ(file.m_strDeviceSerialNumber, "C99");
        EXPECT_EQ(file.m_strDeviceFirmwareVersion, "FW3");
        EXPECT_EQ(file.m_strDeviceParameters, kDeviceParams);
    }
}

TEST(XmlFeatureFile, OnlyTheNameAttributeAndTheFirstValueCount) {
    // Element names are free, the first match wins, and text in CDATA is text.
    std::string doc =
        "<Root>\n"
        "  <Other Name=\"Unrelated\"/>\n"
        "  <Section Name=\"InterfaceModule\">\n"
        "    <X Name=\"DeviceFirmwareVersion\"><Value>first</Value><Value>second</Value></X>\n"
        "    <Y Name=\"DeviceFirmwareVersion\"><Value>later entry</Value></Y>\n"
        "    <Z Name=\"InterfaceParameters\"><Value><![CDATA[A\t<1>&2\n]]></Value></Z>\n"
        "  </Section>\n"
        "  <Section Name=\"InterfaceModule\"><X "
        "Name=\"InterfaceParameters\"><Value>ignored</Value></X></Section>\n"
        "</Root>\n";
    CXmlFeatureFile file;
    ASSERT_EQ(file.LoadConfigFile(doc.c_str(), "IF0"), ZT_OK);
    // Both rivals lose: the second Value in the same entry and the later entry of the same name.
    EXPECT_EQ(file.m_strInterfaceFirmwareVersion, "first");
    // Inside CDATA the '<', '>' and '&' are plain characters and arrive unchanged. The value also
    // comes from the first InterfaceModule section, as the second one would give "ignored".
    EXPECT_EQ(file.m_strInterfaceParameters, "A\t<1>&2\n");
    // There is no device section here, and the load still succeeds, since the interface parameters
    // were found.
    EXPECT_EQ(file.m_strDeviceParameters, "");
}

TEST(XmlFeatureFile, MissingEntriesAreLoggedAndLeftEmpty) {
    // The firmware version guards the parameters: when its entry is missing or has no Value, the
    // parameters of that section stay empty even though they are present. Other gaps, such as an
    // empty DeviceType or a missing DeviceModuleName, are only logged. The load fails only in the
    // case where neither section gives parameters.
    struct {
        const char* what;
        Sections sections;
        ZT_STATUS expected;
        // Log lines that have to appear exactly once; other lines may appear beside them.
        std::vector<std::string> lines;
        // The two flags tell which parameters texts are filled after the load.
        bool interfaceParams;
        bool deviceParams;
    } cases[] = {
        {"interface without firmware version: its parameters are not read",
         {Entry("DeviceModuleName", "FG") + Entry("DeviceType", "CXP") +
              Entry("DeviceSerialNumber", "S") + Entry("DeviceVersion", "1") +
              Entry("InterfaceParameters", kInterfaceParams),
          FullDevice()},
         ZT_OK,
         {"Xml Error: DeviceFirmwareVersion Node is not found in InterfaceModule node"},
         false,
         true},
        {"neither parameters entry",
         {Entry("DeviceFirmwareVersion", "FW"), Entry("DeviceFirmwareVersion", "FW")},
         ZT_E_INVALID_PARAM,
         {"Xml Error: InterfaceParameters Node is not found in InterfaceModule node",
          "Xml Error: DeviceParameters Node is not found in DeviceModule node"},
         false,
         false},
        {"an empty value",
         {Entry("DeviceType", "") + Entry("DeviceFirmwareVersion", "FW") +
              Entry("InterfaceParameters", "P"),
          std::string()},
         ZT_OK,
         {"Xml Error:Failed to parse Value Node in DeviceType node",
          "Xml Error: DeviceModuleName Node is not found in InterfaceModule node"},
         true,
         false},
        {"an entry without a Value element",
         {"<Item Name=\"DeviceFirmwareVersion\"><Description>d</Description></Item>" +
              Entry("InterfaceParameters", "P"),
          FullDevice()},
         ZT_OK,
         {"Xml Error:Failed to parse Value Node in DeviceFirmwareVersion node"},
         false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CXmlFeatureFile file;
        EXPECT_EQ(file.LoadConfigFile(Document(c.sections).c_str(), "IF7"), c.expected);
        // The state follows the status, so a caller can tell from the object alone whether its
        // texts are usable.
        EXPECT_EQ(file.m_nState, c.expected == ZT_OK ? 2u : 0u);
        for (const std::string& line : c.lines) {
            EXPECT_EQ(log.Count(line), 1u) << line;
            // The id passed to the load call has to reach the log, so that a gap can be traced to
            // its device.
            EXPECT_TRUE(log.Contains("DevID:IF7")) << line;
        }
        EXPECT_EQ(!file.m_strInterfaceParameters.empty(), c.interfaceParams);
        EXPECT_EQ(!file.m_strDeviceParameters.empty(), c.deviceParams);
    }
}

TEST(XmlFeatureFile, UnusableDocumentsGiveAStatus) {
    // Text that does not parse is refused without a log line. A well-formed document without
    // sections is logged, because there the content is what falls short.
    struct {
        const char* what;
        const char* text;
        ZT_STATUS expected;
        const char* line;  // null: no line at all
    } cases[] = {
        {"feature persistence text", "# comment\nWidth\t640\n", ZT_E_INVALID_PARAM, nullptr},
        {"empty text", "", ZT_E_INVALID_PARAM, nullptr},
        {"unclosed element", "<Root><Category Name=\"InterfaceModule\">", ZT_E_INVALID_PARAM,
         nullptr},
        {"mismatched tags", "<Root></Other>", ZT_E_INVALID_PARAM, nullptr},
        {"no sections", "<Root/>", ZT_E_INVALID_PARAM,
         "Xml Error: InterfaceModule Node is not found in xml"},
        {"null text", nullptr, ZT_E_INVALID_PARAM, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CXmlFeatureFile file;
        file.m_nState = 2;  // a former load is forgotten
        file.m_strInterfaceParameters = "stale";
        EXPECT_EQ(file.LoadConfigFile(c.text, "IF0"), c.expected);
        // For a null text only the status is checked, so nothing here settles whether the former
        // texts survive such a call.
        if (c.text != nullptr) {
            EXPECT_EQ(file.m_nState, 0u);
            EXPECT_EQ(file.m_strInterfaceParameters, "");
        }
        if (c.line == nullptr) {
            // An empty log is required, not just the absence of one message.
            EXPECT_TRUE(log.Lines().empty());
        } else {
            EXPECT_TRUE(log.Contains(c.line));
        }
    }
    // Deep nesting is refused by the parser instead of exhausting the stack.
    std::string deep;
    // A parser that recursed once per element without a limit would run out of stack long before
    // 100000 levels and could not return a status.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    CXmlFeatureFile file;
    EXPECT_EQ(file.LoadConfigFile(deep.c_str(), "IF0"), ZT_E_INVALID_PARAM);
}

TEST(XmlFeatureFile, FilesThatCannotBeReadGiveAFileStatus) {
    TempDir tmp;
    CXmlFeatureFile file;
    // A null path is a wrong argument, not a file that failed to open, hence the other status.
    EXPECT_EQ(file.LoadConfigFileFromPath(nullptr, "IF0"), ZT_E_INVALID_PARAM);
    LogCapture log;
    EXPECT_EQ(file.LoadConfigFileFromPath(tmp.File("missing.xml").c_str(), "IF0"), ZT_E_FILE);
    EXPECT_TRUE(log.Contains("Open file failed"));
    // On Linux a directory can be opened for reading and only the read fails, so checking the open
    // alone would not catch it.
    EXPECT_EQ(file.LoadConfigFileFromPath(tmp.Path().c_str(), "IF0"), ZT_E_FILE);  // a directory
    std::string notXml = tmp.Write("params.txt", "Width\t640\n");
    // The file itself reads well, so the status is the one for bad content and not ZT_E_FILE.
    EXPECT_EQ(file.LoadConfigFileFromPath(notXml.c_str(), "IF0"), ZT_E_INVALID_PARAM);
}
