// Feature files of the node-map owner: real files in a temporary directory, a description of
// the test's own over a RAM port, and aravis's fake camera for a foreign description.
#include <arv.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Modules/GenICam/TransportLayer.h"
#include "XmlParseFixture.h"
#include "kit/TempDir.h"
#include "kit/ArvFakeCameraPort.h"

namespace {

using namespace tessaro_test;
using nsTessaro::CZtXmlParse;

// FeatureSave is expected to write this product GUID into the third header line, and DeviceFile
// repeats it so that its files pass as this device's own.
constexpr const char* kGuid = "{00000000-0000-0000-0000-000000000001}";

// Registers 0x1000 on: plain, bounded, invalidated, selected, read-only, hidden and command
// features, a float, a string and the board type (7).
const std::string kNodes = R"(
<Category Name="Root" NameSpace="Standard">
  <pFeature>Binning</pFeature><pFeature>Width</pFeature><pFeature>OffsetX</pFeature>
  <pFeature>Start</pFeature><pFeature>Temp</pFeature><pFeature>Hidden</pFeature>
  <pFeature>LevelSelector</pFeature><pFeature>Level</pFeature><pFeature>Exposure</pFeature>
  <pFeature>Label</pFeature><pFeature>BoardDeviceType</pFeature>
</Category>
)" + IntReg("Binning", 0x1000, "<Streamable>Yes</Streamable>") +
                           R"(
<Integer Name="Width"><Streamable>Yes</Streamable><pValue>WidthReg</pValue>
  <Min>16</Min><Max>4096</Max><Inc>8</Inc></Integer>
)" + IntReg("WidthReg", 0x1004) +
                           R"(
<Integer Name="OffsetX"><Streamable>Yes</Streamable><pInvalidator>Width</pInvalidator>
  <pInvalidator>Binning</pInvalidator><pValue>OffsetXReg</pValue><Min>0</Min><Max>100</Max></Integer>
)" + IntReg("OffsetXReg", 0x1008) +
                           R"(
<Command Name="Start"><Streamable>Yes</Streamable><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
)" + IntReg("StartReg", 0x100C) +
                           IntReg("Temp", 0x1010, "<Streamable>Yes</Streamable>", "RO") +
                           IntReg("Hidden", 0x1014) +
                           R"(
<Enumeration Name="LevelSelector"><Streamable>Yes</Streamable><pSelected>Level</pSelected>
  <EnumEntry Name="A"><Value>0</Value></EnumEntry><EnumEntry Name="B"><Value>1</Value></EnumEntry>
  <pValue>LevelSelectorReg</pValue></Enumeration>
)" + IntReg("LevelSelectorReg", 0x1018) +
                           R"(
<IntReg Name="Level"><Streamable>Yes</Streamable><pInvalidator>LevelSelector</pInvalidator>
  <Address>0x1020</Address><pIndex Offset="4">LevelSelectorReg</pIndex><Length>4</Length><AccessMode>RW</AccessMode>
  <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
<Float Name="Exposure"><Streamable>Yes</Streamable><pValue>ExposureReg</pValue><Min>10</Min><Max>1000</Max></Float>
<FloatReg Name="ExposureReg"><Address>0x1030</Address><Length>8</Length><AccessMode>RW</AccessMode>
  <pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>
<StringReg Name="Label"><Streamable>Yes</Streamable><Address>0x1040</Address><Length>32</Length>
  <AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
)" + IntReg("BoardDeviceType", 0x1060, "", "RO");

// getline drops the LF but keeps a CR, and a final LF adds no empty element. A file of four
// terminated lines therefore gives exactly four entries, which the size checks below count on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The last line is terminated too, so Join(Lines(text)) gives back an LF text that ends in LF.
// With "\r\n" the same call turns a saved file into its CRLF form.
std::string Join(const std::vector<std::string>& lines, const char* eol = "\n") {
    std::string out;
    for (const std::string& l : lines)
        out += l + eol;
    return out;
}

// A directory that cannot be opened gives an empty list. readdir promises no order, so the callers
// compare only with an empty list, a single name or a count.
std::vector<std::string> DirectoryEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// The zeroed list starts at count 0, and the post-increment makes nNodeNum both the next slot and
// the final count. snprintf cuts a name that is too long and still terminates it.
ZT_FEATURE_NODE_LIST NodeList(const std::vector<std::string>& names) {
    ZT_FEATURE_NODE_LIST list{};
    for (const std::string& n : names)
        std::snprintf(list.strNodeName[list.nNodeNum++], ZT_FEATURE_NODE_NAME_SIZE, "%s",
                      n.c_str());
    return list;
}

class FeatureFileTest : public XmlParseTest {
  protected:
    // The start values go straight into the port's RAM and bypass the node map. Registers left out
    // here read 0, so LevelSelector starts at entry A and Label starts empty.
    void SetUp() override {
        LoadNodes(kNodes);
        port.PokeBE32(0x1000, 1);    // Binning
        port.PokeBE32(0x1004, 640);  // Width
        port.PokeBE32(0x1008, 4);    // OffsetX
        port.PokeBE32(0x1010, 55);   // Temp
        port.PokeBE32(0x1020, 10);   // Level[A]
        port.PokeBE32(0x1024, 20);   // Level[B]
        port.PokeBE32(0x1060, 7);    // BoardDeviceType
        SetExposure(100.5);
    }
    // ExposureReg is an 8-byte big-endian double, so the bit pattern is stored from the top byte
    // down whatever the host's byte order. For 100.5 the pattern is 0x4059200000000000: the shift
    // of 56 puts 0x40 at 0x1030, the shift of 48 puts 0x59 at 0x1031.
    void SetExposure(double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        for (int i = 0; i < 8; ++i) {
            const uint8_t b = static_cast<uint8_t>(bits >> (56 - 8 * i));
            port.Poke(0x1030 + i, &b, 1);
        }
    }
    // Reads through the node map, not the RAM, so the register's decoding takes part in the check.
    // EXPECT is used because the fatal ASSERT macros work only in functions that return void.
    double Exposure() {
        ZT_TS_FLOAT_VALUE v{};
        EXPECT_EQ(parse.GetFloatValue("Exposure", &v, true), ZT_OK);
        return v.fValue;
    }
    // The whole 32-byte register is written, so the zeros after the text wipe what a longer
    // earlier label left there. The text must not be longer than the register.
    void SetLabel(const std::string& s) {
        std::vector<uint8_t> bytes(32, 0);
        std::memcpy(bytes.data(), s.data(), s.size());
        port.PokeBytes(0x1040, bytes);
    }
    std::string Label() {
        ZT_TS_STRING_VALUE v{};
        EXPECT_EQ(parse.GetStringValue("Label", &v, true), ZT_OK);
        return v.strValue;
    }
    // A file of this device's header and the given data lines.
    std::string DeviceFile(const std::vector<std::string>& data, const std::string& board = "7") {
        // The four lines have the layout that FeatureSave writes. Every call overwrites the same
        // in.mfs, so the returned path stands for the latest content only. The default board "7"
        // matches what SetUp puts at 0x1060.
        std::vector<std::string> lines = {
            std::string("# ") + GenApi::CFeatureBag::kMagicGuid,
            "# GenApi persistence file (version 3.0.1)",
            std::string("# Device = Tessaro Test::TS-Edge --  -- Device version = 1.0.0 -- Product "
                        "GUID = ") +
                kGuid + " -- Product version GUID = {00000000-0000-0000-0000-000000000002}",
            "# BoardDeviceType = " + board};
        lines.insert(lines.end(), data.begin(), data.end());
        return tmp.Write("in.mfs", Join(lines));
    }

    // googletest builds a new fixture for each test, so each one starts with its own directory and
    // can compare the complete listing.
    TempDir tmp;
};

TEST_F(FeatureFileTest,
       NodeListSaveAddsInvalidatorsWalksSelectorsAndSkipsCommandsReadOnlyAndHidden) {
    const std::string file = tmp.File("list.mfs");
    // Each name stands for one rule: OffsetX has two invalidators, Start is a command, Temp is
    // read-only, Hidden lacks the Streamable mark and LevelSelector selects Level. Binning, Width
    // and Level are not named, so they can get into the file only through those links.
    ZT_FEATURE_NODE_LIST list = NodeList({"OffsetX", "Start", "Temp", "Hidden", "LevelSelector"});
    ASSERT_EQ(parse.FeatureSave(file.c_str(), &list), ZT_OK);
    const std::vector<std::string> lines = Lines(TempDir::Read(file));
    // Stops the test before lines[3] and begin() + 4 would reach past the end of a short file.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string("# ") + GenApi::CFeatureBag::kMagicGuid);
    EXPECT_EQ(lines[1], "# GenApi persistence file (version 3.0.1)");
    // The device line is held only to its comment mark and the product GUID, so the vendor, model
    // and version text can change without breaking this test.
    EXPECT_EQ(lines[2].rfind("# ", 0), 0u);
    EXPECT_NE(lines[2].find(std::string("Product GUID = ") + kGuid), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "# BoardDeviceType = 7");
    // Invalidators in name order before the node; the selector block per entry, the restored
    // selector, then the selector itself.
    const std::vector<std::string> data(lines.begin() + 4, lines.end());
    // OffsetX names Width before Binning as its invalidators, yet Binning comes first by name.
    // Level's address is 0x1020 plus 4 times the selector: entry A reads 10 from 0x1020, entry B
    // reads 20 from 0x1024.
    EXPECT_EQ(data, (std::vector<std::string>{
                        "Binning\t1", "Width\t640", "OffsetX\t4", "LevelSelector\tA", "Level\t10",
                        "LevelSelector\tB", "Level\t20", "LevelSelector\tA", "LevelSelector\tA"}));
    // Reading Level for each entry means switching the selector in the device itself. A save that
    // stopped after entry B would leave 1 here.
    EXPECT_EQ(port.PeekBE32(0x1018), 0u) << "selector restored";

    // An empty list: the header and the board type only.
    ZT_FEATURE_NODE_LIST none{};
    // A list with count 0 is not the same as a null list pointer, which asks for the whole map.
    ASSERT_EQ(parse.FeatureSave(file.c_str(), &none), ZT_OK);
    EXPECT_EQ(Lines(TempDir::Read(file)).size(), 4u);
}

TEST_F(FeatureFileTest, NodeListRoundTripRestoresChangedValues) {
    const std::string file = tmp.File("list.mfs");
    // Width is not in the list but is changed and checked below: it reaches the file as an
    // invalidator of OffsetX.
    ZT_FEATURE_NODE_LIST list = NodeList({"OffsetX", "LevelSelector", "Exposure"});
    ASSERT_EQ(parse.FeatureSave(file.c_str(), &list), ZT_OK);

    // 1024 is valid for Width, being 16 + 126 * 8. These two changes go through the map, the ones
    // after them straight into the RAM.
    ASSERT_EQ(parse.SetIntValue("Width", 1024), ZT_OK);
    ASSERT_EQ(parse.SetIntValue("OffsetX", 50), ZT_OK);
    port.PokeBE32(0x1020, 11);
    port.PokeBE32(0x1024, 21);
    // Moves the selector to B, so the load has to switch it itself before each Level line.
    // Otherwise both values would land in 0x1024.
    port.PokeBE32(0x1018, 1);
    SetExposure(999);

    ZT_FEATURE_ERROR_LIST errors;
    // A nonzero fill shows whether the load clears the entries as well as the count. A list that
    // was zeroed beforehand would hide the difference.
    std::memset(&errors, 0xAB, sizeof(errors));
    ASSERT_EQ(parse.FeatureLoad(file.c_str(), &errors), ZT_OK);
    EXPECT_EQ(errors.nErrorNum, 0u);
    EXPECT_EQ(errors.stNodeError[0].szNodeName[0], '\0') << "the whole list is written";
    EXPECT_EQ(port.PeekBE32(0x1004), 640u);
    EXPECT_EQ(port.PeekBE32(0x1008), 4u);
    // Both Level registers come back from one file because the lines are applied in order:
    // selector A, 10, selector B, 20, and then the selector back to A.
    EXPECT_EQ(port.PeekBE32(0x1020), 10u);
    EXPECT_EQ(port.PeekBE32(0x1024), 20u);
    EXPECT_EQ(port.PeekBE32(0x1018), 0u);
    EXPECT_EQ(Exposure(), 100.5);
}

TEST_F(FeatureFileTest, BackslashesAndTabsRoundTripByteForByte) {
    // Written as other tools write them, in either mode: the value after the first TAB, as
    // it stands.
    const std::string value = "a\tb\\c\\";
    // The label holds a TAB of its own, a backslash inside and one at the end. Binning is listed
    // with it to show that an ordinary neighbour is saved and loaded unharmed.
    const ZT_FEATURE_NODE_LIST list = NodeList({"Binning", "Label"});
    const struct {
        const char* mode;
        const ZT_FEATURE_NODE_LIST* pList;
    } modes[] = {{"whole map", nullptr}, {"node list", &list}};
    // Both modes have to treat values alike, so each one runs the full cycle of save, change, load
    // and save again.
    for (const auto& m : modes) {
        SetLabel(value);
        const std::string file = tmp.File("all.mfs");
        ASSERT_EQ(parse.FeatureSave(file.c_str(), m.pList), ZT_OK) << m.mode;
        const std::string saved = TempDir::Read(file);
        size_t nLabel = 0;
        for (const std::string& l : Lines(saved)) {
            // The TAB belongs to the prefix, so only a line whose node name is exactly Label is
            // compared.
            if (l.rfind("Label\t", 0) != 0)
                continue;
            ++nLabel;
            EXPECT_EQ(l, "Label\t" + value) << m.mode;
        }
        // Without this count the loop above would also pass if the file had no Label line at all.
        EXPECT_EQ(nLabel, 1u) << m.mode;

        // Both nodes get other values first. Without that, a load that wrote nothing would still
        // pass.
        SetLabel("other");
        port.PokeBE32(0x1000, 3);
        ZT_FEATURE_ERROR_LIST errors{};
        ASSERT_EQ(parse.FeatureLoad(file.c_str(), &errors), ZT_OK) << m.mode;
        EXPECT_EQ(errors.nErrorNum, 0u) << m.mode;
        EXPECT_EQ(Label(), value) << m.mode;
        EXPECT_EQ(port.PeekBE32(0x1000), 1u) << m.mode;
        // What was read back saves to the very same bytes.
        ASSERT_EQ(parse.FeatureSave(file.c_str(), m.pList), ZT_OK) << m.mode;
        // Comparing whole files also catches an escape that grows with every round, which one
        // comparison of the value could miss.
        EXPECT_EQ(TempDir::Read(file), saved) << m.mode;
    }
}

TEST_F(FeatureFileTest, LineEndInAValueFailsTheSaveAndKeepsTheOldFile) {
    // Only Label will hold the bad value. Binning is fine, so the save has to fail as a whole
    // although one of its nodes could be written.
    const ZT_FEATURE_NODE_LIST list = NodeList({"Binning", "Label"});
    const struct {
        const char* mode;
        const ZT_FEATURE_NODE_LIST* pList;
    } modes[] = {{"whole map", nullptr}, {"node list", &list}};
    // The first value would split into two lines, and the second of them, "Level\t99", reads as a
    // valid pair that a load would apply. The CR at the end of the second value would pass for
    // part of a CRLF line end and be lost.
    for (const std::string value : {"a\nLevel\t99", "ab\r"}) {
        for (const auto& m : modes) {
            const std::string file = tmp.File("keep.mfs");
            SetLabel("good");
            // A successful save comes first, so there is real earlier content that the failing
            // save could damage.
            ASSERT_EQ(parse.FeatureSave(file.c_str(), m.pList), ZT_OK) << m.mode;
            const std::string earlier = TempDir::Read(file);

            SetLabel(value);
            // The capture starts after the good save, so the messages checked below come from the
            // failing one.
            LogCapture capture;
            EXPECT_EQ(parse.FeatureSave(file.c_str(), m.pList), ZT_E_GC_INVALID_ARGUMENT) << m.mode;
            EXPECT_TRUE(
                capture.Contains("Save Feature, FileName[" + file + "], InvalidArgumentException["))
                << m.mode;
            // The message has to name the node, since a whole-map save gives the caller no other
            // hint of which value was refused.
            EXPECT_TRUE(capture.Contains("feature 'Label'")) << m.mode;
            EXPECT_EQ(TempDir::Read(file), earlier) << m.mode;
            // The listing must hold the target alone, so a failed save also has to remove any
            // helper file it made.
            EXPECT_EQ(DirectoryEntries(tmp.Path()), std::vector<std::string>{"keep.mfs"}) << m.mode;
        }
    }
}

TEST_F(FeatureFileTest, FileWrittenElsewhereWithBackslashesLoads) {
    // Another tool writes a path as it stands: a lone backslash, one at the end.
    const struct {
        // The backslashes are doubled for C++ only. The last line holds the six characters \x\n\t
        // after its TAB, and they must not turn into control characters.
        const char* line;
        const char* value;
    } cases[] = {
        {"Label\tC:\\cam\\new", "C:\\cam\\new"},
        {"Label\tend\\", "end\\"},
        {"Label\t\\x\\n\\t", "\\x\\n\\t"},
    };
    for (const auto& c : cases) {
        SetLabel("before");
        ZT_FEATURE_ERROR_LIST errors{};
        // Binning follows the label on a line of its own, so a backslash at a line's end that
        // joined it with the next would show up as a missing 4.
        EXPECT_EQ(parse.FeatureLoad(DeviceFile({c.line, "Binning\t4"}).c_str(), &errors), ZT_OK)
            << c.line;
        EXPECT_EQ(errors.nErrorNum, 0u) << c.line;
        EXPECT_EQ(Label(), c.value) << c.line;
        EXPECT_EQ(port.PeekBE32(0x1000), 4u) << c.line;
        // Back to the start value, so that the 4 seen in the next round comes from that round's
        // load.
        port.PokeBE32(0x1000, 1);
    }
}

TEST_F(FeatureFileTest, CrLfFileLoads) {
    const std::string file = tmp.File("all.mfs");
    ASSERT_EQ(parse.FeatureSave(file.c_str(), nullptr), ZT_OK);
    // Lines and Join change only the line ends. The header lines get a CR too, so the checks on
    // the magic, version, GUID and board lines must also cope with it.
    const std::string crlf = tmp.Write("crlf.mfs", Join(Lines(TempDir::Read(file)), "\r\n"));
    // Label was empty when it was saved, so its line ends right after the TAB. A CR that was not
    // stripped would become the whole value.
    SetLabel("changed");
    port.PokeBE32(0x1000, 9);
    ZT_FEATURE_ERROR_LIST errors{};
    ASSERT_EQ(parse.FeatureLoad(crlf.c_str(), &errors), ZT_OK);
    EXPECT_EQ(errors.nErrorNum, 0u);
    EXPECT_EQ(Label(), "") << "no CR left on a value";
    EXPECT_EQ(port.PeekBE32(0x1000), 1u);
}

TEST_F(FeatureFileTest, FileOfAnotherProductOrBoardIsRefusedBeforeAnyWrite) {
    const std::string info = "# Device = X::Y --  -- Device version = 1.0.0 -- Product GUID = ";
    const std::string tail = " -- Product version GUID = {00000000-0000-0000-0000-000000000002}";
    const std::string magic = std::string("# ") + GenApi::CFeatureBag::kMagicGuid;
    const std::string version = "# GenApi persistence file (version 3.0.1)";
    // Each header differs from a matching one in a single respect. The first keeps board 7 so that
    // only the GUID can be the cause, and the two other GUID cases carry no board line at all.
    struct Case {
        const char* why;
        std::vector<std::string> header;
    } cases[] = {
        {"other product",
         {magic, version, info + "{00000000-0000-0000-0000-0000000000FF}" + tail,
          "# BoardDeviceType = 7"}},
        {"device GUID inside a longer one",
         {magic, version, info + std::string(kGuid) + "-2" + tail}},
        {"product GUID not stated", {magic, version, "# Product GUID unknown"}},
        {"board type 17 for board 7",
         {magic, version, info + kGuid + tail, "# BoardDeviceType = 17"}},
        {"board type not a number",
         {magic, version, info + kGuid + tail, "# BoardDeviceType = 7a"}},
    };
    // The near misses rule out loose comparison: the longer GUID contains the right one, 17
    // contains 7, and 7a begins with 7. A substring search or a number parser that ignores
    // trailing text would accept them.
    for (const Case& c : cases) {
        std::vector<std::string> lines = c.header;
        // A valid pair that would turn Binning from 1 into 5, so one early write is enough to be
        // seen in the register.
        lines.push_back("Binning\t5");
        const std::string file = tmp.Write("other.mfs", Join(lines));
        LogCapture capture;
        ZT_FEATURE_ERROR_LIST errors;
        // The list starts as garbage, so the zero count and the empty first name below show that
        // it is cleared on the refusal path as well.
        std::memset(&errors, 0xAB, sizeof(errors));
        EXPECT_EQ(parse.FeatureLoad(file.c_str(), &errors), ZT_E_INVALID_PARAM) << c.why;
        EXPECT_EQ(port.PeekBE32(0x1000), 1u) << c.why;
        EXPECT_EQ(errors.nErrorNum, 0u) << c.why << ": a refused file lists nothing";
        EXPECT_EQ(errors.stNodeError[0].szNodeName[0], '\0') << c.why;
        EXPECT_TRUE(capture.Contains("The stream is not a matching feature file")) << c.why;
    }
    // The matching header, and a file without the information and board lines, apply.
    EXPECT_EQ(parse.FeatureLoad(DeviceFile({"Binning\t5"}).c_str(), nullptr), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x1000), 5u);
    // The checks on product and board apply only to lines that are present. With the magic line
    // alone, a file fits any device.
    const std::string bare = tmp.Write("bare.mfs", magic + "\nBinning\t6\n");
    EXPECT_EQ(parse.FeatureLoad(bare.c_str(), nullptr), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x1000), 6u) << "the second line is data, not a version line";
}

TEST_F(FeatureFileTest, NumbersOutOfRangeAreCorrectedToTheNearestValidValue) {
    struct Case {
        const char* line;
        // A negative address marks a row for Exposure, which is compared through expectedFloat.
        // The other rows compare expected with the 32-bit register at this address.
        int64_t address;
        uint32_t expected;  // register after the load (-1: the float register)
        double expectedFloat;
    } cases[] = {
        {"Width\t8", 0x1004, 16, 0},       // below the minimum
        {"Width\t5000", 0x1004, 4096, 0},  // above the maximum
        {"Width\t203", 0x1004, 200, 0},    // off the increment, nearer the lower step
        {"Width\t206", 0x1004, 208, 0},    // off the increment, nearer the upper step
        {"Width\t4095", 0x1004, 4096, 0},  // off the increment just below the maximum
        {"Exposure\t5", -1, 0, 10},        // float below the minimum
        {"Exposure\t2e6", -1, 0, 1000},    // float above the maximum
    };
    // Width's steps count from its minimum of 16, not from 0. For 203, (203 - 16) / 8 is 23.375,
    // so the neighbours are 200 and 208, and 200 is 3 away against 5. For 206 the distances are 6
    // and 2, which gives 208. 4095 goes to 16 + 510 * 8 = 4096, which is still within the maximum.
    for (const Case& c : cases) {
        // Both registers are reset for every row, so no row can pass on a value that an earlier
        // one left behind.
        port.PokeBE32(0x1004, 640);
        SetExposure(100.5);
        LogCapture capture;
        ZT_FEATURE_ERROR_LIST errors{};
        // A corrected value is still written, but the load does not return ZT_OK: the caller
        // learns from the status and the one list entry that the device now holds something other
        // than the file's value.
        EXPECT_EQ(parse.FeatureLoad(DeviceFile({c.line}).c_str(), &errors), ZT_E_GC_OUT_OF_RANGE)
            << c.line;
        ASSERT_EQ(errors.nErrorNum, 1u) << c.line;
        EXPECT_EQ(errors.stNodeError[0].enErrCode, ZT_FEATURE_ERR_OUT_OF_RANGE) << c.line;
        EXPECT_STREQ(errors.stNodeError[0].szNodeName, c.address < 0 ? "Exposure" : "Width");
        if (c.address < 0)
            EXPECT_EQ(Exposure(), c.expectedFloat) << c.line;
        else
            EXPECT_EQ(port.PeekBE32(c.address), c.expected) << c.line;
        EXPECT_TRUE(capture.Contains("exceeds the legal range")) << c.line;
    }
}

TEST_F(FeatureFileTest, ErrorListNamesEachFailureWithItsType) {
    struct Case {
        std::vector<std::string> data;
        // status is what FeatureLoad returns, type is what the list entry says. They differ in
        // detail: a missing node, an unparsable number and a verification mismatch share
        // ZT_E_GC_GENERIC, and only the entry tells them apart.
        uint32_t status;
        uint32_t type;
        const char* name;
    } cases[] = {
        {{"Missing\t1"}, ZT_E_GC_GENERIC, ZT_FEATURE_ERR_NO_NODE, "Missing"},
        {{"OffsetX\t101"}, ZT_E_GC_OUT_OF_RANGE, ZT_FEATURE_ERR_OUT_OF_RANGE, "OffsetX"},
        {{"Binning\tnot-a-number"}, ZT_E_GC_GENERIC, ZT_FEATURE_ERR_EXCEPTION, "Binning"},
        // Written as 16, read back as "16": a difference the verification lists.
        {{"Binning\t0x10"}, ZT_E_GC_GENERIC, ZT_FEATURE_ERR_MISMATCH, "Binning"},
    };
    for (const Case& c : cases) {
        ZT_FEATURE_ERROR_LIST errors{};
        EXPECT_EQ(parse.FeatureLoad(DeviceFile(c.data).c_str(), &errors), c.status) << c.name;
        // The entry is read only if there is exactly one, which also shows that a failed pair is
        // not listed a second time by the verification.
        ASSERT_EQ(errors.nErrorNum, 1u) << c.name;
        EXPECT_EQ(errors.stNodeError[0].enErrCode, c.type) << c.name;
        EXPECT_STREQ(errors.stNodeError[0].szNodeName, c.name);
    }
    // A port failure on the write: type 100 with the transport's status; read-only and
    // hidden-from-writing nodes are skipped without an entry.
    port.InjectFault(0x80000206u, 'W', 0x1008);
    ZT_FEATURE_ERROR_LIST errors{};
    EXPECT_EQ(
        parse.FeatureLoad(DeviceFile({"Temp\t1", "OffsetX\t5", "Binning\t2"}).c_str(), &errors),
        0x80000206u);
    port.ClearFaults();
    ASSERT_EQ(errors.nErrorNum, 1u);
    EXPECT_EQ(errors.stNodeError[0].enErrCode, ZT_FEATURE_ERR_EXCEPTION);
    EXPECT_STREQ(errors.stNodeError[0].szNodeName, "OffsetX");
    // Temp keeps the value from SetUp: the line that asked for 1 was passed over.
    EXPECT_EQ(port.PeekBE32(0x1010), 55u);
    EXPECT_EQ(port.PeekBE32(0x1000), 2u) << "the pass goes on after a failure";
}

TEST_F(FeatureFileTest, SixtyFifthFailureEndsThePass) {
    std::vector<std::string> data;
    // Seventy unknown names are more than the list takes. The index in each name shows below which
    // failure went into which entry.
    for (int i = 0; i < 70; ++i)
        data.push_back("Missing" + std::to_string(i) + "\t1");
    data.push_back("Binning\t5");
    ZT_FEATURE_ERROR_LIST errors{};
    EXPECT_EQ(parse.FeatureLoad(DeviceFile(data).c_str(), &errors), ZT_E_GC_GENERIC);
    // The count reaches 65 while the entries are checked up to index 63, so the 65th failure shows
    // in the count alone. A caller must not use nErrorNum as a loop bound over the entries without
    // limiting it to 64.
    EXPECT_EQ(errors.nErrorNum, 65u);
    EXPECT_STREQ(errors.stNodeError[0].szNodeName, "Missing0");
    EXPECT_STREQ(errors.stNodeError[63].szNodeName, "Missing63");
    EXPECT_EQ(errors.stNodeError[63].enErrCode, ZT_FEATURE_ERR_NO_NODE);
    // Bytes that are still zero show that recording the 65th failure left no trace in the reserved
    // field.
    for (uint8_t b : errors.nReserved)
        EXPECT_EQ(b, 0);
    EXPECT_EQ(port.PeekBE32(0x1000), 1u) << "pairs after the 65th failure are not applied";
}

TEST_F(FeatureFileTest, FailedSaveKeepsTheOldFile) {
    // The old content is not a feature file, which shows that a save does not depend on what it
    // replaces.
    const std::string file = tmp.Write("keep.mfs", "old content\n");
    LogCapture capture;
    // Width exists and comes first, so the unknown name is met only after a node that could be
    // saved.
    ZT_FEATURE_NODE_LIST list = NodeList({"Width", "NoSuchNode"});
    EXPECT_EQ(parse.FeatureSave(file.c_str(), &list), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("Get Node Value, Node does not exist, NodeName[NoSuchNode]"));

    // The second way to fail is a read error from the port on Width's register. Its status has to
    // reach the caller unchanged, unlike the unknown name, which gives ZT_E_INVALID_PARAM.
    port.InjectFault(0x80000206u, 'R', 0x1004);
    EXPECT_EQ(parse.FeatureSave(file.c_str(), nullptr), 0x80000206u);
    EXPECT_TRUE(capture.Contains("Save Feature, FileName[" + file + "], ErrCode[0x80000206]"));
    port.ClearFaults();

    // Checked after both failures, so neither of them may have touched the target.
    EXPECT_EQ(TempDir::Read(file), "old content\n");
    EXPECT_EQ(DirectoryEntries(tmp.Path()), std::vector<std::string>{"keep.mfs"})
        << "no temporary file left";

    // A good save replaces it and keeps its permissions.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(parse.FeatureSave(file.c_str(), nullptr), ZT_OK);
    EXPECT_NE(TempDir::Read(file).find("Binning\t1"), std::string::npos);
    EXPECT_EQ(DirectoryEntries(tmp.Path()).size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // st_mode also holds the file type, and the mask leaves only the permission bits to compare.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A missing directory: refused, nothing created.
    EXPECT_EQ(parse.FeatureSave(tmp.File("no/such/dir.mfs").c_str(), nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(DirectoryEntries(tmp.Path()).size(), 1u);
}

TEST_F(FeatureFileTest, TooLongHeaderLineIsAnErrorAndAppliesNothing) {
    const std::string pad(1024, ' ');
    // Each of the four header lines is made too long in its own round, so the limit is shown to
    // hold for all of them and not just for the first.
    for (size_t line = 0; line < 4; ++line) {
        const std::string file = DeviceFile({"Binning\t5"});
        // DeviceFile writes the file afresh, which removes the padding of the round before. Only
        // one line is too long at a time.
        std::vector<std::string> lines = Lines(TempDir::Read(file));
        lines[line] += pad;
        // This is the name that DeviceFile used, so the path in file now leads to the padded text.
        tmp.Write("in.mfs", Join(lines));
        LogCapture capture;
        EXPECT_EQ(parse.FeatureLoad(file.c_str(), nullptr), ZT_E_INVALID_PARAM)
            << "line " << line + 1;
        EXPECT_TRUE(capture.Contains("is too long")) << "line " << line + 1;
        EXPECT_EQ(port.PeekBE32(0x1000), 1u);
    }
    // 1023 characters are still a header line.
    std::vector<std::string> lines = Lines(TempDir::Read(DeviceFile({"Binning\t5"})));
    // The line is filled up with blanks to exactly 1023 characters. It must still be recognised,
    // so blanks after the magic GUID do no harm.
    lines[0].resize(1023, ' ');
    const std::string file = tmp.Write("in.mfs", Join(lines));
    EXPECT_EQ(parse.FeatureLoad(file.c_str(), nullptr), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x1000), 5u);
}

TEST_F(FeatureFileTest, UnreadableFilesAreRefused) {
    const std::string magic = std::string("# ") + GenApi::CFeatureBag::kMagicGuid + "\n";
    // The files are written while the table is built, so each needs its own name to survive until
    // its turn in the loop.
    struct Case {
        const char* why;
        std::string path;
    } cases[] = {
        {"missing file", tmp.File("absent.mfs")},
        {"directory", tmp.Path()},
        {"empty file", tmp.Write("empty.mfs", "")},
        {"no magic line", tmp.Write("nomagic.mfs", "# something else\nBinning\t5\n")},
        {"data line without a TAB", tmp.Write("notab.mfs", magic + "Binning 5\n")},
    };
    // All five cases give one status and one message with the path in it. The caller cannot tell
    // them apart by status, and the file without a TAB shows that a bad data line is treated like
    // an unreadable file, not listed as a failed node.
    for (const Case& c : cases) {
        LogCapture capture;
        EXPECT_EQ(parse.FeatureLoad(c.path.c_str(), nullptr), ZT_E_INVALID_PARAM) << c.why;
        EXPECT_TRUE(
            capture.Contains("Load Feature, read features from FileName[" + c.path + "] faild"))
            << c.why;
    }
    // One check after the loop is enough: no case restores Binning, so a write from any of them
    // would still be visible.
    EXPECT_EQ(port.PeekBE32(0x1000), 1u);
    // Only the magic line: nothing to apply.
    EXPECT_EQ(parse.FeatureLoad(tmp.Write("magic.mfs", magic).c_str(), nullptr), ZT_OK);
}

TEST_F(FeatureFileTest, LoadByStringUsesTheFeatureBag) {
    const std::string magic = std::string("# ") + GenApi::CFeatureBag::kMagicGuid;
    // The text has only the magic line as its header, uses CRLF and holds a label with a blank, so
    // both line ends and inner blanks have to be handled on this path too.
    EXPECT_EQ(parse.FeatureLoadByString(magic + "\r\nBinning\t4\r\nLabel\tx y\r\n"), ZT_OK);
    EXPECT_EQ(port.PeekBE32(0x1000), 4u);
    EXPECT_EQ(Label(), "x y");

    LogCapture capture;
    // Text that cannot be read gives ZT_E_GC_RUNTIME here, whereas the file variant answers the
    // same kind of content with ZT_E_INVALID_PARAM.
    EXPECT_EQ(parse.FeatureLoadByString(""), ZT_E_GC_RUNTIME);
    EXPECT_TRUE(capture.Contains("Load Feature, RuntimeException[The stream is eof]"));
    EXPECT_EQ(parse.FeatureLoadByString("Binning\t3\n"), ZT_E_GC_RUNTIME);
    // The unknown node comes first, so the 3 found in Binning afterwards shows that the load went
    // on past it although it returns an error.
    EXPECT_EQ(parse.FeatureLoadByString(magic + "\nMissing\t1\nBinning\t3\n"), ZT_E_GC_GENERIC);
    EXPECT_TRUE(capture.Contains("LoadFromBag, error["));
    EXPECT_TRUE(capture.Contains("Load Feature, ErrCode[0x80000100]"));
    EXPECT_EQ(port.PeekBE32(0x1000), 3u) << "the bag applies the rest";
}

TEST_F(XmlParseTest, SampleDescriptionWithoutBoardTypeSavesThreeCommentLines) {
    // This test uses the plain fixture, so nothing from kNodes or its SetUp values is present.
    LoadSample();
    ASSERT_EQ(parse.SetFloatValue("ExposureTime", 100), ZT_OK);  // the RAM's 0 is below its minimum
    TempDir tmp;
    const std::string file = tmp.File("sample.mfs");
    ASSERT_EQ(parse.FeatureSave(file.c_str(), nullptr), ZT_OK);
    const std::vector<std::string> lines = Lines(TempDir::Read(file));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(0, 2), "# ");
    // Without a board type in the description the save writes no board line, and the fourth line
    // is already data.
    EXPECT_NE(lines[3][0], '#');
    // Width gets another value first, so the 640 at the end can only come from the file.
    ASSERT_EQ(parse.SetIntValue("Width", 1024), ZT_OK);
    ZT_FEATURE_ERROR_LIST errors{};
    EXPECT_EQ(parse.FeatureLoad(file.c_str(), &errors), ZT_OK) << TempDir::Read(file);
    // On failure the message names the first node in the list, which is the quickest hint in a
    // description with many features.
    EXPECT_EQ(errors.nErrorNum, 0u) << errors.stNodeError[0].szNodeName;
    EXPECT_EQ(port.PeekBE32(0x100), 640u);
}

// aravis's fake camera: a description of another maker, without streamable features.
using FakeCameraPort = tessaro_test::ArvFakeCameraPort;

TEST(FeatureFileForeign, FakeCameraFilesLoadAndVerify) {
    // The new object belongs to the caller. The map and the port both work on it, so the one
    // reference is released only after the inner block has destroyed them.
    ArvFakeCamera* camera = arv_fake_camera_new_full("TS0001", nullptr);
    ASSERT_NE(camera, nullptr);
    size_t size = 0;
    // The pointer leads to text that the camera keeps, so it is not freed here and is valid only
    // as long as the camera lives.
    const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
    {
        FakeCameraPort port(camera);
        // Declared after the port and therefore destroyed before it, so the map never holds a port
        // that is already gone.
        CZtXmlParse parse("Fake(TS0001)");
        ASSERT_EQ(parse.XML_LoadFromData(&port, xml, static_cast<uint32_t>(size)), ZT_OK);
        TempDir tmp;
        // Nothing of it is streamable: no file.
        EXPECT_EQ(parse.FeatureSave(tmp.File("all.mfs").c_str(), nullptr), ZT_E_UNKNOWN);
        EXPECT_TRUE(DirectoryEntries(tmp.Path()).empty());

        // The text stops right before the product GUID. Each load below inserts its own and then
        // appends the same data, so the GUID is the only difference between the accepted and the
        // refused file.
        const std::string head =
            std::string("# ") + GenApi::CFeatureBag::kMagicGuid +
            "\n# GenApi persistence file (version 3.0.1)\n"
            "# Device = Aravis::Fake --  -- Device version = 1.0.0 -- Product GUID = ";
        const std::string data =
            " -- Product version GUID = 0\nWidth\t320\nHeight\t240\nTriggerMode\tOn\n";
        ZT_FEATURE_ERROR_LIST errors{};
        // The missing Streamable marks stop the save, not the load: three nodes without the mark
        // are written and verified here.
        EXPECT_EQ(parse.FeatureLoad(tmp.Write("fake.mfs", head + "0" + data).c_str(), &errors),
                  ZT_OK);
        EXPECT_EQ(errors.nErrorNum, 0u);
        guint32 raw = 0;
        // Width and Height are read from the camera's registers directly, so the check does not
        // depend on the map that wrote them.
        ASSERT_TRUE(arv_fake_camera_read_register(camera, ARV_FAKE_CAMERA_REGISTER_WIDTH, &raw));
        EXPECT_EQ(raw, 320u);
        ASSERT_TRUE(arv_fake_camera_read_register(camera, ARV_FAKE_CAMERA_REGISTER_HEIGHT, &raw));
        EXPECT_EQ(raw, 240u);
        // TriggerMode was given by its entry name. The map is asked for the number behind it,
        // which shows that "On" was translated into 1.
        ZT_TS_ENUM_VALUE mode{};
        ASSERT_EQ(parse.GetEnumValue("TriggerMode", &mode, true), ZT_OK);
        EXPECT_EQ(mode.nValue, 1u);

        // Its product GUID is "0": "00" is another product.
        EXPECT_EQ(parse.FeatureLoad(tmp.Write("other.mfs", head + "00" + data).c_str(), nullptr),
                  ZT_E_INVALID_PARAM);
    }
    g_object_unref(camera);
}

}  // namespace
