// Device file access of the node-map owner over a description of the test's own whose
// FileSize register is 64 bits wide: sizes beyond 32 bits reach the record and the progress
// unchanged, negative or missing sizes fail, the progress goes to the counters it is given.
#include "XmlParseFixture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// FileAccessNodes spells this address out as text in the FileSize register. The two must stay
// equal, or the tests would poke a place that no node reads.
constexpr int64_t kFileSizeReg = 0x1020;
constexpr int64_t kOpSelectorReg = 0x1004;

std::string Entry(const char* name, int value) {
    return std::string("<EnumEntry Name=\"") + name + "\"><Value>" + std::to_string(value) +
           "</Value></EnumEntry>";
}

// The enumeration holds no storage of its own. reg must name an integer register that is added to
// the description separately, as FileAccessNodes does right after each call.
std::string Enumeration(const char* name, const std::string& entries, const char* reg) {
    return std::string("<Enumeration Name=\"") + name + "\">" + entries + "<pValue>" + reg +
           "</pValue></Enumeration>\n";
}

// The standard file-access features over plain memory: FileOperationStatus reads Success
// (0) unless the test writes otherwise; FileSize is an 8-byte signed register.
std::string FileAccessNodes(bool bWithFileSize) {
    // Plain memory carries out no file operation: Execute merely stores its 1, and the status
    // register keeps reading 0. An operation therefore counts as successful at once, and the
    // outcome depends on the registers the test pokes.
    std::string nodes =
        Enumeration("FileSelector", Entry("Big", 0), "FileSelectorReg") +
        IntReg("FileSelectorReg", 0x1000) +
        Enumeration("FileOperationSelector",
                    Entry("Open", 0) + Entry("Close", 1) + Entry("Read", 2) + Entry("Write", 3),
                    "FileOperationSelectorReg") +
        IntReg("FileOperationSelectorReg", kOpSelectorReg) +
        "<Command Name=\"FileOperationExecute\"><pValue>FileOperationExecuteReg</pValue>"
        "<CommandValue>1</CommandValue></Command>\n" +
        IntReg("FileOperationExecuteReg", 0x1008) +
        Enumeration("FileOpenMode", Entry("Read", 0) + Entry("Write", 1), "FileOpenModeReg") +
        IntReg("FileOpenModeReg", 0x100C) +
        "<Register "
        "Name=\"FileAccessBuffer\"><Address>0x1100</Address><Length>64</Length><AccessMode>RW</"
        "AccessMode>"
        "<pPort>Device</pPort></Register>\n" +
        IntReg("FileAccessOffset", 0x1010) + IntReg("FileAccessLength", 0x1014) +
        Enumeration("FileOperationStatus", Entry("Success", 0) + Entry("Failure", 1),
                    "FileOperationStatusReg") +
        IntReg("FileOperationStatusReg", 0x1018) + IntReg("FileOperationResult", 0x101C);
    // Leaving the node out altogether is a different case from a size of 0. RO binds only access
    // through the map, so the tests can still set the register in the RAM.
    if (bWithFileSize)
        nodes +=
            "<IntReg "
            "Name=\"FileSize\"><Address>0x1020</Address><Length>8</Length><AccessMode>RO</"
            "AccessMode>"
            "<pPort>Device</pPort><Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
    return nodes;
}

// The high word goes to the lower address, as the big-endian 8-byte register expects. 0x100000010
// is stored as 1 at 0x1020 and 0x10 at 0x1024.
void PokeBE64(RamPort& port, int64_t address, uint64_t value) {
    port.PokeBE32(address, static_cast<uint32_t>(value >> 32));
    port.PokeBE32(address + 4, static_cast<uint32_t>(value));
}

class XmlParseFileAccess : public XmlParseTest {};

TEST_F(XmlParseFileAccess, SizesBeyondThirtyTwoBitsAreNotCut) {
    LoadNodes(FileAccessNodes(true));
    // This is 2^32 + 16. Cut to 32 bits it would be 16, which fits the 100-byte buffer below, so a
    // cut size would look like a file that can be read.
    constexpr uint64_t kHuge = 0x100000010ull;
    PokeBE64(port, kFileSizeReg, kHuge);
    FileAccessCounters counters;
    // Only the address is passed and the map writes through it, so the counters have to outlive
    // this use. The call with nullptr further down detaches them before they go out of scope,
    // while the fixture's map lives on.
    parse.SetFileAccessCounters(&counters);

    uint8_t buf[100];
    // A recognisable fill shows afterwards that the refused read put nothing into the buffer.
    std::memset(buf, 0xEE, sizeof buf);
    ZT_TS_FILE_ACCESS_EX r{buf, sizeof buf, 0, "Big"};
    EXPECT_EQ(parse.FileAccessReadEx(&r), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.nFileBufLen, 0xFFFFFFFFu)
        << "the largest length the record holds, not the low 32 bits (16)";
    EXPECT_EQ(counters.nTotal.load(), kHuge);
    EXPECT_EQ(counters.nResult.load(), ZT_E_BUFFER_TOO_SMALL);
    ZT_TS_FILE_ACCESS_PROGRESS p{};
    // The progress call returns the result of the last access as its own status, so the error here
    // is the expected answer and not a failure of the query. The total is 64 bits wide and needs
    // no capping.
    EXPECT_EQ(parse.GetFileAccessProgress(&p), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(p.nTotal, static_cast<int64_t>(kHuge));
    EXPECT_EQ(buf[0], 0xEE);
    // The device file was closed: the last operation selected is Close.
    EXPECT_EQ(port.PeekBE32(kOpSelectorReg), 1u);

    // Back to its own counters.
    parse.SetFileAccessCounters(nullptr);
    // The refused read was recorded only in the counters given above, so the map's own still show
    // no access and no error.
    EXPECT_EQ(parse.GetFileAccessProgress(&p), ZT_OK);
    EXPECT_EQ(p.nTotal, 0);
    // Detaching does not reset the counters: their owner can still read the last values.
    EXPECT_EQ(counters.nTotal.load(), kHuge);
}

TEST_F(XmlParseFileAccess, NegativeOrMissingFileSizeFails) {
    LoadNodes(FileAccessNodes(true));
    // All bits set is -1 in the signed register. Taken as unsigned it would be a huge size and end
    // as a buffer that is too small, not as the generic error expected here.
    PokeBE64(port, kFileSizeReg, ~0ull);
    uint8_t buf[16];
    ZT_TS_FILE_ACCESS_EX r{buf, sizeof buf, 0, "Big"};
    LogCapture capture;
    EXPECT_EQ(parse.FileAccessReadEx(&r), ZT_E_GC_GENERIC);
    EXPECT_TRUE(capture.Contains("FileAccess read failed"));

    // A second map over the same port, so the missing FileSize node is the only difference: the
    // RAM still holds what was poked before.
    CZtXmlParse other("NoSize(1)");
    const std::string text = Description(FileAccessNodes(false));
    ASSERT_EQ(other.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())),
              ZT_OK);
    EXPECT_EQ(other.FileAccessReadEx(&r), ZT_E_GC_GENERIC);
}

TEST_F(XmlParseFileAccess, WithoutFileAccessFeaturesOrMapNothingStarts) {
    uint8_t buf[16] = {};
    ZT_TS_FILE_ACCESS_EX r{buf, sizeof buf, 0, "Big"};
    // Not loaded.
    EXPECT_EQ(parse.FileAccessReadEx(&r), ZT_E_GC_GENERIC);
    // The local path cannot be created, and that is what gets reported, although no description is
    // loaded either.
    EXPECT_EQ(parse.FileAccessRead("/nonexistent-dir/x", "Big"), ZT_E_NO_RESOURCE);
    // From here on there is a map, but none of its nodes deals with files, so the calls fail for a
    // reason other than a missing description.
    LoadNodes(IntReg("Width", 0x1000));
    LogCapture capture;
    EXPECT_EQ(parse.FileAccessReadEx(&r), ZT_E_GC_GENERIC) << "adapter cannot attach";
    EXPECT_TRUE(capture.Contains("FileAccess read failed, ErrCode[0x80000100]"));
    // A read can overwrite the length in the record, as the first test shows, so the write gets
    // its own: 4 of the 16 bytes.
    r.nFileBufLen = 4;
    EXPECT_EQ(parse.FileAccessWriteEx(&r), ZT_E_GC_GENERIC);
    // Bad arguments give ZT_E_INVALID_PARAM even though this map could not serve a valid call, so
    // they are checked before the file features are looked for.
    EXPECT_EQ(parse.FileAccessReadEx(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.FileAccessRead(nullptr, "Big"), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.FileAccessWrite("x", ""), ZT_E_INVALID_PARAM);
    EXPECT_EQ(parse.GetFileAccessProgress(nullptr), ZT_E_INVALID_PARAM);
}

}  // namespace
