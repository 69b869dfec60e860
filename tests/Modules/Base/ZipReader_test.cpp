/*
 * Checks the zip reader on archives that are built for the test and opened from memory. OpenZip
 * keeps the bytes and the handle together; the tests then use ZipGetItem for descriptions and
 * ZipUnzipItemToBuffer for content, in several calls where the buffer is smaller than the item. A
 * handle remembers how far the current item has been read, so the order of calls matters, and some
 * tests pin down what resets that position. Others patch header fields by offset to see at which
 * step damage is reported, or compare times under a chosen time zone.
 */
#include "Modules/Base/ZipReader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <memory>

#include "Modules/Base/ZipTestKit.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Sets TZ for one test and restores it.
class ScopedTimeZone {
  public:
    // The variable has to be set before tzset runs, because the C library takes the zone from TZ
    // at that moment.
    explicit ScopedTimeZone(const char* tz)
        : m_pEnv(std::make_unique<tessaro_test::ScopedEnv>("TZ", tz)) {
        tzset();
    }
    ~ScopedTimeZone() {
        // TZ has to be back before tzset, or the library would keep the test's zone. That is why
        // the variable is held through a pointer: a plain member would be restored only after this
        // body had ended.
        m_pEnv.reset();
        tzset();
    }

  private:
    std::unique_ptr<tessaro_test::ScopedEnv> m_pEnv;
};

// Joins the two 32-bit halves into one number, so that times can be compared and subtracted.
uint64_t Ticks(const ZipFileTime& t) {
    return (static_cast<uint64_t>(t.nHigh) << 32) | t.nLow;
}

// Converts Unix seconds to 100 ns ticks counted from 1601. The constant is the distance between
// the two epochs, so 0 gives 116444736000000000 and 315532800, the start of 1980, gives
// 119600064000000000.
uint64_t UnixToTicks(int64_t t) {
    return static_cast<uint64_t>(t * 10000000 + 116444736000000000LL);
}

// Packs a date and time the way zip headers store them: the date in the upper half, with years
// counted from 1980, and the time in the lower. For 2020-06-15 12:34:56 the date is 40 << 9 | 6 <<
// 5 | 15 = 0x50CF and the time 12 << 11 | 34 << 5 | 28 = 0x645C, which gives 0x50CF645C. Seconds
// are halved, so an odd second is lost.
uint32_t DosDateTime(int year, int month, int day, int hour, int minute, int second) {
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    uint32_t tod = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | tod;
}

// Owns an open archive over bytes that stay alive with it.
struct OpenZip {
    // The handle is opened on the member and not on the parameter, whose content has been moved
    // away. This relies on data being declared before handle, since members are initialized in the
    // order of their declaration.
    explicit OpenZip(std::string bytes)
        : data(std::move(bytes)),
          handle(ZipOpenFromMemory(data.data(), static_cast<uint32_t>(data.size()), nullptr)) {}
    // The body runs before the members are destroyed, so the handle is closed while its bytes
    // still exist. An archive that was refused has no handle to close.
    ~OpenZip() {
        if (handle != nullptr)
            ZipClose(handle);
    }
    // Must stay unchanged while the handle is open: the reader was given a pointer into this
    // buffer.
    std::string data;
    ZipHandle* handle;
};

// The base class provides the tmp directory that BuildZip takes.
class ZipReaderTest : public TempDirTest {};

}  // namespace

TEST_F(ZipReaderTest, DescribesItemsAndTheirCount) {
    std::string big = PatternText(5000);
    OpenZip zip(BuildZip(tmp, {Item("first.xml", big), Item("dir/second.txt", "stored bytes", 0),
                               Item("empty.bin", "")}));
    ASSERT_NE(zip.handle, nullptr);

    ZipEntry e;
    // Index -1 asks about the archive instead of an item: index then carries the number of items,
    // and the other fields are empty or zero.
    ASSERT_EQ(ZipGetItem(zip.handle, -1, &e), ZIP_OK);
    EXPECT_EQ(e.index, 3);
    EXPECT_STREQ(e.name, "");
    EXPECT_EQ(e.uncompressedSize, 0);
    EXPECT_EQ(e.compressedSize, 0);
    EXPECT_EQ(e.attributes, 0u);
    EXPECT_EQ(Ticks(e.modificationTime), 0u);

    struct {
        int32_t index;
        const char* name;
        int32_t size;
    } expected[] = {{0, "first.xml", 5000}, {1, "dir/second.txt", 12}, {2, "empty.bin", 0}};
    // Walk backwards and forwards: positioning restarts from the first item when needed.
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 3; ++k) {
            // The first round asks for items 2, 1, 0 and the second for 0, 1, 2.
            const auto& x = expected[round == 0 ? 2 - k : k];
            ASSERT_EQ(ZipGetItem(zip.handle, x.index, &e), ZIP_OK) << x.name;
            EXPECT_EQ(e.index, x.index);
            EXPECT_STREQ(e.name, x.name);
            EXPECT_EQ(e.uncompressedSize, x.size);
        }
    }
    ASSERT_EQ(ZipGetItem(zip.handle, 0, &e), ZIP_OK);
    EXPECT_LT(e.compressedSize, e.uncompressedSize) << "deflated";

    // 3 is one past the last item. Of the negative indexes tried here, -1 has a meaning and -2 is
    // refused.
    EXPECT_EQ(ZipGetItem(zip.handle, 3, &e), ZIP_E_ARGUMENT);
    EXPECT_EQ(ZipGetItem(zip.handle, -2, &e), ZIP_E_ARGUMENT);
    EXPECT_EQ(ZipGetItem(zip.handle, 0, nullptr), ZIP_E_ARGUMENT);
}

TEST(ZipItemName, IsCleanedOfDrivesLeadingSeparatorsAndParentSteps) {
    // A parent step drops itself and what stands before it, so "a/../b/../c.xml" leaves only
    // "c.xml". Slash and backslash count alike, also when mixed around the dots. Drive letters and
    // leading separators go as well, and a name that consists of nothing else, such as "C:", ends
    // up empty.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"..\\..\\Windows\\evil.xml", "Windows\\evil.xml"},
        {"D:/dir/f.xml", "dir/f.xml"},
        {"c:\\a\\..\\b.xml", "b.xml"},
        {"/x/y.xml", "x/y.xml"},
        {"//\\x.xml", "x.xml"},
        {"a/../b/../c.xml", "c.xml"},
        {"a\\../b.xml", "b.xml"},
        {"a/..\\b.xml", "b.xml"},
        {"plain.xml", "plain.xml"},
        {"C:", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        char name[64];
        // The cleaning works in place, so it needs a writable copy of the literal.
        strcpy(name, c.in);
        ZipCleanItemName(name);
        EXPECT_STREQ(name, c.out) << c.in;
    }
}

TEST_F(ZipReaderTest, ItemNamesAreCleanedAndCutToTheField) {
    std::string longName(400, 'n');
    OpenZip zip(BuildZip(tmp, {Item("..\\..\\Windows\\evil.xml", "x"), Item(longName, "y")}));
    ASSERT_NE(zip.handle, nullptr);
    ZipEntry e;
    ASSERT_EQ(ZipGetItem(zip.handle, 0, &e), ZIP_OK);
    EXPECT_STREQ(e.name, "Windows\\evil.xml");
    ASSERT_EQ(ZipGetItem(zip.handle, 1, &e), ZIP_OK);
    // The 400 characters are cut to 259, and the terminator takes one byte more.
    EXPECT_EQ(strlen(e.name), 259u);
}

TEST_F(ZipReaderTest, UnzipsStoredAndDeflatedItemsInPieces) {
    std::string data = PatternText(100);
    // Stored and deflated items have to behave alike towards the caller, down to the size of the
    // pieces.
    for (int method : {0, Z_DEFLATED}) {
        OpenZip zip(BuildZip(tmp, "item.xml", data, method));
        ASSERT_NE(zip.handle, nullptr);
        std::string got;
        char buf[40];
        uint32_t written = 0;
        // Repeated calls for the same item go on where the last one stopped: 100 bytes through a
        // 40-byte buffer come as 40, 40 and 20. ZIP_E_MORE_DATA means the buffer was filled and
        // more is left, so it is no failure, and ZIP_OK comes with the last piece.
        EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf), &written), ZIP_E_MORE_DATA);
        EXPECT_EQ(written, 40u);
        got.append(buf, written);
        EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf), &written), ZIP_E_MORE_DATA);
        got.append(buf, written);
        EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf), &written), ZIP_OK);
        EXPECT_EQ(written, 20u);
        got.append(buf, written);
        EXPECT_EQ(got, data) << "method " << method;
        // Read to its end: a further call writes nothing and succeeds.
        EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf), &written), ZIP_OK);
        EXPECT_EQ(written, 0u);
    }
}

TEST_F(ZipReaderTest, LargeItemInOneReadAndZeroLengthItem) {
    std::string data = PatternText(300000);
    OpenZip zip(BuildZip(tmp, {Item("big.xml", data), Item("zero.xml", "")}));
    ASSERT_NE(zip.handle, nullptr);
    // Ten spare bytes let one call reach the end of the item, and written then gives the true
    // size.
    std::string out(data.size() + 10, '\0');
    uint32_t written = 0;
    ASSERT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, out.data(), static_cast<uint32_t>(out.size()),
                                   &written),
              ZIP_OK);
    ASSERT_EQ(written, data.size());
    EXPECT_EQ(out.substr(0, written), data);

    // The preset character shows that an item of no length leaves the buffer alone.
    char one = 'q';
    EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 1, &one, 1, &written), ZIP_OK);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(one, 'q');
    EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 2, &one, 1, &written), ZIP_E_ARGUMENT);
    // -1 is valid for ZipGetItem only, as the archive itself has no content to read.
    EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, -1, &one, 1, &written), ZIP_E_ARGUMENT);
    EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, nullptr, 1, &written), ZIP_E_ARGUMENT);
}

TEST_F(ZipReaderTest, DescribingAnItemClosesTheItemBeingRead) {
    std::string data = PatternText(100);
    OpenZip zip(BuildZip(tmp, {Item("a.xml", data), Item("b.xml", "other")}));
    ASSERT_NE(zip.handle, nullptr);
    char buf[40];
    // Leaves item 0 open with 60 of its 100 bytes still unread.
    ASSERT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf)), ZIP_E_MORE_DATA);
    ZipEntry e;
    // Asking about another item moves the reader away from item 0. If the old position were kept,
    // the next read would deliver bytes 40 to 79 instead of the first 40.
    ASSERT_EQ(ZipGetItem(zip.handle, 1, &e), ZIP_OK);
    // Reading item 0 again starts from its beginning.
    ASSERT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf)), ZIP_E_MORE_DATA);
    EXPECT_EQ(std::string(buf, 40), data.substr(0, 40));
    // Switching items while reading also starts over.
    char small[5];
    uint32_t written = 0;
    // The buffer is exactly as long as the item, and the result is ZIP_OK: a full buffer with
    // nothing left does not count as more data.
    ASSERT_EQ(ZipUnzipItemToBuffer(zip.handle, 1, small, sizeof(small), &written), ZIP_OK);
    EXPECT_EQ(std::string(small, written), "other");
}

TEST_F(ZipReaderTest, RefusesWhatIsNotAnArchiveOrNotAHandle) {
    std::string text = "this is not a zip archive at all, only text";
    EXPECT_EQ(ZipOpenFromMemory(text.data(), static_cast<uint32_t>(text.size()), nullptr), nullptr);
    EXPECT_EQ(ZipOpenFromMemory(nullptr, 100, nullptr), nullptr);
    // A length of zero is refused even though the pointer is valid.
    EXPECT_EQ(ZipOpenFromMemory(text.data(), 0, nullptr), nullptr);

    ZipEntry e;
    char buf[4];
    EXPECT_EQ(ZipGetItem(nullptr, 0, &e), ZIP_E_ARGUMENT);
    EXPECT_EQ(ZipUnzipItemToBuffer(nullptr, 0, buf, sizeof(buf)), ZIP_E_ARGUMENT);
    EXPECT_EQ(ZipClose(nullptr), ZIP_E_ARGUMENT);

    // The first member tells the kind of handle, and 7 is not the kind a reader has. The pointer
    // itself is fine, so the result is ZIP_E_NOT_READING and not the argument code. The object
    // lives on the stack, so ZipClose has to turn it away without deleting it.
    ZipHandle wrongKind{7, nullptr};
    EXPECT_EQ(ZipGetItem(&wrongKind, 0, &e), ZIP_E_NOT_READING);
    EXPECT_EQ(ZipUnzipItemToBuffer(&wrongKind, 0, buf, sizeof(buf)), ZIP_E_NOT_READING);
    EXPECT_EQ(ZipClose(&wrongKind), ZIP_E_NOT_READING);
}

TEST_F(ZipReaderTest, EncryptedItemNeedsAPassword) {
    ZipItemSpec item = Item("secret.xml", "secret content");
    item.password = "pw";
    OpenZip zip(BuildZip(tmp, {item}));
    ASSERT_NE(zip.handle, nullptr);
    // Bit 0 of the flags at offset 6 of the local header marks an encrypted item. Without it the
    // item would be plain and the checks below would have no meaning.
    if ((static_cast<uint8_t>(zip.data[LocalHeaderOffset(zip.data) + 6]) & 1) == 0)
        GTEST_SKIP() << "this minizip writes no encryption";
    char buf[64];
    EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf)), ZIP_E_PASSWORD);

    // With a password the item reads, or, where the zip library has no decryption, it is
    // refused the same way (never handed out as plain content).
    ZipHandle* withPassword =
        ZipOpenFromMemory(zip.data.data(), static_cast<uint32_t>(zip.data.size()), "pw");
    ASSERT_NE(withPassword, nullptr);
    uint32_t written = 0;
    uint32_t r = ZipUnzipItemToBuffer(withPassword, 0, buf, sizeof(buf), &written);
    if (r == ZIP_OK)
        EXPECT_EQ(std::string(buf, written), "secret content");
    else
        EXPECT_EQ(r, ZIP_E_PASSWORD);
    // Closed by hand, since OpenZip only looks after its own handle.
    ZipClose(withPassword);
}

TEST_F(ZipReaderTest, AttributesFollowTheHostSystem) {
    // The upper byte of versionMadeBy names the host: 0x0B14 is host 11 and 0x031E is host 3,
    // Unix. DOS style hosts keep their bits in the low byte, where 0x21 is archive plus read-only
    // and 0x16 is directory, system and hidden. Unix keeps the file mode in the upper 16 bits;
    // mode 0444 has no write bit and so becomes read-only.
    struct {
        uint32_t versionMadeBy;
        uint32_t external;
        uint32_t expected;
    } cases[] = {
        {0x0014, 0x21, ZIP_ATTR_READONLY | ZIP_ATTR_ARCHIVE},  // MS-DOS bits
        {0x0014, 0x16, ZIP_ATTR_HIDDEN | ZIP_ATTR_SYSTEM | ZIP_ATTR_DIRECTORY},
        {0x0B14, 0x01, ZIP_ATTR_READONLY},           // host 11 as DOS
        {0x031E, 0100644u << 16, ZIP_ATTR_ARCHIVE},  // Unix, writable
        {0x031E, 0100444u << 16, ZIP_ATTR_ARCHIVE | ZIP_ATTR_READONLY},
        {0x031E, 040755u << 16, ZIP_ATTR_ARCHIVE | ZIP_ATTR_DIRECTORY},
    };
    for (const auto& c : cases) {
        ZipItemSpec item = Item("f", "x");
        item.versionMadeBy = c.versionMadeBy;
        item.externalAttributes = c.external;
        OpenZip zip(BuildZip(tmp, {item}));
        ASSERT_NE(zip.handle, nullptr);
        ZipEntry e;
        ASSERT_EQ(ZipGetItem(zip.handle, 0, &e), ZIP_OK);
        EXPECT_EQ(e.attributes, c.expected) << std::hex << c.versionMadeBy << " " << c.external;
    }
}

TEST_F(ZipReaderTest, DosTimesAreLocalAndShiftedToUtc) {
    // The second is even on purpose: the halved field can hold 56 but not 57, so the comparison
    // can be exact.
    const uint32_t dos = DosDateTime(2020, 6, 15, 12, 34, 56);
    struct tm t {};
    // tm counts years from 1900 and months from 0, so 120 and 5 mean June 2020.
    t.tm_year = 120;
    t.tm_mon = 5;
    t.tm_mday = 15;
    t.tm_hour = 12;
    t.tm_min = 34;
    t.tm_sec = 56;
    // timegm takes the fields as UTC whatever TZ says, so this value is a fixed reference for both
    // zones below.
    const uint64_t asUtc = UnixToTicks(timegm(&t));
    {
        ScopedTimeZone tz("UTC");
        EXPECT_EQ(ZipDosTimeToFileTime(dos), asUtc);
        // The earliest date the format can express, with the year field at 0.
        EXPECT_EQ(ZipDosTimeToFileTime(DosDateTime(1980, 1, 1, 0, 0, 0)), UnixToTicks(315532800));
        EXPECT_EQ(ZipDosTimeToFileTime(DosDateTime(2000, 3, 1, 0, 0, 0)), UnixToTicks(951868800))
            << "leap day of 2000 counted";

        ZipItemSpec item = Item("t.xml", "x");
        // The item has no extended timestamp, so its single DOS time has to fill all three times
        // of the entry.
        item.dosDate = dos;
        OpenZip zip(BuildZip(tmp, {item}));
        ASSERT_NE(zip.handle, nullptr);
        ZipEntry e;
        ASSERT_EQ(ZipGetItem(zip.handle, 0, &e), ZIP_OK);
        EXPECT_EQ(Ticks(e.modificationTime), asUtc);
        EXPECT_EQ(Ticks(e.accessTime), asUtc);
        EXPECT_EQ(Ticks(e.creationTime), asUtc);
    }
    {
        ScopedTimeZone tz("XYZ-2");  // two hours east of UTC
        // 12:34:56 local time is 10:34:56 UTC, so the result is 7200 seconds smaller, that is
        // 72000000000 ticks.
        EXPECT_EQ(ZipDosTimeToFileTime(dos), asUtc - 2ull * 3600 * 10000000);
    }
}

TEST_F(ZipReaderTest, ExtendedTimestampReplacesTheDosTimes) {
    // Writes a number with its lowest byte first, as zip fields store it: 1600000000 is 0x5F5E1000
    // and becomes 00 10 5E 5F.
    auto le32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // An unknown block first, then "UT" with all three times.
    std::string extra = std::string("\x99\x99\x02\x00zz", 6);
    // Size 0x0D is one flag byte plus three times of four bytes, and flags 7 announce all three.
    // The times lie 100 seconds apart, so a swapped pair would show.
    extra +=
        std::string("UT\x0D\x00\x07", 5) + le32(1600000000) + le32(1600000100) + le32(1600000200);
    ZipItemSpec item = Item("t.xml", "x");
    item.localExtra = extra;
    OpenZip zip(BuildZip(tmp, {item}));
    ASSERT_NE(zip.handle, nullptr);
    ZipEntry e;
    ASSERT_EQ(ZipGetItem(zip.handle, 0, &e), ZIP_OK);
    EXPECT_EQ(Ticks(e.modificationTime), UnixToTicks(1600000000));
    EXPECT_EQ(Ticks(e.accessTime), UnixToTicks(1600000100));
    EXPECT_EQ(Ticks(e.creationTime), UnixToTicks(1600000200));

    // Only the modification time, and a block that claims more times than it holds.
    ZipItemSpec partial = Item("p.xml", "x");
    // Size 5 holds the flag byte and one time, although flags 7 announce three. The size has to
    // win, or the reader would take the bytes after the block for times.
    partial.localExtra = std::string("UT\x05\x00\x07", 5) + le32(1500000000);
    OpenZip zip2(BuildZip(tmp, {partial}));
    ASSERT_NE(zip2.handle, nullptr);
    ASSERT_EQ(ZipGetItem(zip2.handle, 0, &e), ZIP_OK);
    EXPECT_EQ(Ticks(e.modificationTime), UnixToTicks(1500000000));
    EXPECT_NE(Ticks(e.accessTime), UnixToTicks(1500000000)) << "the DOS time stays";
}

TEST_F(ZipReaderTest, DamagedArchivesGiveResultCodes) {
    const std::string text = PatternText(200);
    const std::string stored = BuildZip(tmp, "a.xml", text, 0);
    const std::string deflated = BuildZip(tmp, "a.xml", text, Z_DEFLATED);
    // One kind of damage with its expected outcome at three steps: opening, describing item 0 and
    // reading it. Where opens is false, the two codes are not looked at.
    struct Case {
        const char* what;
        const std::string* base;
        // Patches the archive bytes in place, before they are opened.
        std::function<void(std::string&)> damage;
        bool opens;
        uint32_t get;
        uint32_t unzip;
    };
    // The earlier a structure is needed, the earlier its damage shows. Cuts and a wrong end record
    // prevent opening, header damage mostly appears when the item is described, and damaged
    // content goes unnoticed until it is read. Reading gives ZIP_E_INFLATE in every case that
    // opens, so the more precise code comes from ZipGetItem.
    const Case cases[] = {
        {"cut in half", &deflated, [](std::string& z) { z.resize(z.size() / 2); }, false, 0, 0},
        {"end record only", &deflated, [](std::string& z) { z = z.substr(EndRecordOffset(z)); },
         false, 0, 0},
        {"directory offset past the data", &deflated,
         [](std::string& z) { Put32(z, EndRecordOffset(z) + 16, 0x7FFFFFF0); }, false, 0, 0},
        {"local signature broken", &deflated,
         [](std::string& z) { z[LocalHeaderOffset(z) + 3] = 9; }, true, ZIP_E_BAD_HEADER,
         ZIP_E_INFLATE},
        {"local method differs", &deflated,
         [](std::string& z) { Put16(z, LocalHeaderOffset(z) + 8, 0); }, true, ZIP_E_BAD_HEADER,
         ZIP_E_INFLATE},
        {"local header past the data", &deflated,
         [](std::string& z) { Put32(z, CentralHeaderOffset(z) + 42, 0x7FFFFFF0); }, true,
         ZIP_E_BAD_HEADER, ZIP_E_INFLATE},
        {"extra field past the data", &stored,
         [](std::string& z) { Put16(z, LocalHeaderOffset(z) + 28, 0xFFFF); }, true,
         ZIP_E_EXTRA_FIELD, ZIP_E_INFLATE},
        {"name longer than the directory", &stored,
         [](std::string& z) { Put16(z, CentralHeaderOffset(z) + 28, 0xFFFF); }, true,
         ZIP_E_BAD_HEADER, ZIP_E_INFLATE},
        {"deflate stream garbled", &deflated,
         [](std::string& z) {
             // The content follows the 30 fixed bytes of the local header and the five characters
             // of "a.xml". A first byte of 0xFF announces the reserved block type 3, which inflate
             // rejects.
             size_t data = LocalHeaderOffset(z) + 30 + 5;
             for (size_t i = 0; i < 20; ++i)
                 z[data + i] = static_cast<char>(0xFF);
         },
         true, ZIP_OK, ZIP_E_INFLATE},
        {"CRC wrong", &stored,
         [](std::string& z) {
             // Both headers get the same wrong value, so they still agree and the description
             // succeeds. Only the checksum over the content read can tell.
             Put32(z, LocalHeaderOffset(z) + 14, 0x12345678);
             Put32(z, CentralHeaderOffset(z) + 16, 0x12345678);
         },
         true, ZIP_OK, ZIP_E_INFLATE},
        {"recorded size larger than the data", &deflated,
         [](std::string& z) {
             // The stream ends after 200 bytes while both headers promise 260, so the read comes
             // up short.
             Put32(z, LocalHeaderOffset(z) + 22, 260);
             Put32(z, CentralHeaderOffset(z) + 24, 260);
         },
         true, ZIP_OK, ZIP_E_INFLATE},
        {"stored size running into the directory", &stored,
         [](std::string& z) {
             // Raises the compressed and the uncompressed size in both headers from 200 to 240.
             // The headers stay consistent, but the last 40 bytes now come from the directory and
             // not from the item.
             for (size_t off : {LocalHeaderOffset(z) + 18, LocalHeaderOffset(z) + 22,
                                CentralHeaderOffset(z) + 20, CentralHeaderOffset(z) + 24})
                 Put32(z, off, 240);
         },
         true, ZIP_OK, ZIP_E_INFLATE},
        {"bzip2 method", &stored,
         [](std::string& z) {
             // Method 12 can be described but not read, whereas method 14 below already fails at
             // the description.
             Put16(z, LocalHeaderOffset(z) + 8, 12);
             Put16(z, CentralHeaderOffset(z) + 10, 12);
         },
         true, ZIP_OK, ZIP_E_INFLATE},
        {"unknown method", &stored,
         [](std::string& z) {
             Put16(z, LocalHeaderOffset(z) + 8, 14);
             Put16(z, CentralHeaderOffset(z) + 10, 14);
         },
         true, ZIP_E_BAD_HEADER, ZIP_E_INFLATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share two base archives, so the damage goes into a copy.
        std::string z = *c.base;
        c.damage(z);
        OpenZip zip(z);
        ASSERT_EQ(zip.handle != nullptr, c.opens);
        if (!c.opens)
            continue;
        ZipEntry e;
        EXPECT_EQ(ZipGetItem(zip.handle, 0, &e), c.get);
        // Larger than the sizes recorded in the cases, so the read runs to the item's end, where a
        // wrong checksum or a short stream comes out, instead of stopping early with
        // ZIP_E_MORE_DATA.
        std::string out(400, '\0');
        EXPECT_EQ(
            ZipUnzipItemToBuffer(zip.handle, 0, out.data(), static_cast<uint32_t>(out.size())),
            c.unzip);
    }
}

TEST_F(ZipReaderTest, DirectoryShorterThanItsCount) {
    std::string z = BuildZip(tmp, "a.xml", "abc");
    size_t end = EndRecordOffset(z);
    // The end record now promises two items while the directory holds one.
    Put16(z, end + 8, 2);   // entries on this disk
    Put16(z, end + 10, 2);  // entries in all
    OpenZip zip(z);
    ASSERT_NE(zip.handle, nullptr);
    ZipEntry e;
    ASSERT_EQ(ZipGetItem(zip.handle, -1, &e), ZIP_OK);
    // The count is taken from the end record without walking the directory, so the missing item
    // shows only when it is asked for.
    EXPECT_EQ(e.index, 2);
    EXPECT_EQ(ZipGetItem(zip.handle, 1, &e), ZIP_E_BAD_HEADER);
    char buf[8];
    EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 1, buf, sizeof(buf)), ZIP_E_INFLATE);
    // The reachable item still reads after the failed positioning.
    uint32_t written = 0;
    EXPECT_EQ(ZipUnzipItemToBuffer(zip.handle, 0, buf, sizeof(buf), &written), ZIP_OK);
    EXPECT_EQ(std::string(buf, written), "abc");
}

TEST_F(ZipReaderTest, HandlesAreIndependent) {
    std::string a = BuildZip(tmp, "a.xml", PatternText(100));
    std::string b = BuildZip(tmp, "b.xml", "bee");
    OpenZip za(a), zb(b);
    ASSERT_NE(za.handle, nullptr);
    ASSERT_NE(zb.handle, nullptr);
    char buf[50];
    // Stops halfway through the first archive, with 50 of 100 bytes read.
    ASSERT_EQ(ZipUnzipItemToBuffer(za.handle, 0, buf, sizeof(buf)), ZIP_E_MORE_DATA);
    uint32_t written = 0;
    ASSERT_EQ(ZipUnzipItemToBuffer(zb.handle, 0, buf, sizeof(buf), &written), ZIP_OK);
    EXPECT_EQ(std::string(buf, written), "bee");
    // The read resumes at byte 50 although the other archive was read in between, so the position
    // belongs to the handle and is not shared.
    ASSERT_EQ(ZipUnzipItemToBuffer(za.handle, 0, buf, sizeof(buf), &written), ZIP_OK);
    EXPECT_EQ(std::string(buf, written), PatternText(100).substr(50));
}
