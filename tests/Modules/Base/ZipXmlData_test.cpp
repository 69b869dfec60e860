/*
 * Checks how an XML description is taken out of an in-memory zip and how its byte order mark and
 * declaration are stripped. The archives come from the test kit as strings, are damaged in place
 * where a test needs it, and go to GetXmlDataFromZipData through a fixture helper or directly.
 * Successful calls are judged by the returned length and text, failing ones by their status and
 * sometimes the length. The last test calls the stripping function alone, with bytes placed behind
 * the data to expose any access beyond the given size.
 */
#include <gtest/gtest.h>

#include "Modules/Base/Common.h"
#include "Modules/Base/ZipTestKit.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
const std::string kBody = "<RegisterDescription ModelName=\"Cam\"><Node/></RegisterDescription>";

class ZipXmlDataTest : public TempDirTest {
  protected:
    // Extracts with a buffer of the given size; the text is what the length covers.
    ZT_STATUS Extract(const std::string& zip, uint32_t bufferSize, std::string& text,
                      uint32_t& length) {
        // Filled with '#' so that bytes the call did not write would show up in the compared text.
        std::string buffer(bufferSize, '#');
        // Starts at a value no test expects, so a later check for 0 or for the needed size proves
        // that the call itself set it.
        length = 0xFFFFFFFF;
        // A size of 0 goes with a null pointer, which is how a caller asks for the size without a
        // buffer.
        ZT_STATUS st =
            GetXmlDataFromZipData("Cam(123)", zip.data(), static_cast<uint32_t>(zip.size()),
                                  bufferSize ? buffer.data() : nullptr, bufferSize, &length);
        text = st == ZT_OK ? buffer.substr(0, length) : std::string();
        return st;
    }
};

}  // namespace

// Only one character after the declaration goes: of CR LF the CR is removed and the LF stays,
// while a '<' directly after it is kept. Without both mark and declaration the text comes back
// whole.
TEST_F(ZipXmlDataTest, MarkDeclarationAndOneCharacterAreRemoved) {
    struct {
        const char* what;
        std::string xml;
        std::string expected;
    } cases[] = {
        {"BOM, declaration, CR LF", kBom + kDecl + "\r\n" + kBody, "\n" + kBody},
        {"BOM, declaration, element at once", kBom + kDecl + kBody, kBody},
        {"no BOM: unchanged", kDecl + "\r\n" + kBody, kDecl + "\r\n" + kBody},
        {"BOM without a declaration: unchanged", kBom + kBody, kBom + kBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs each case deflated and stored, since both must give the same text.
        for (int method : {Z_DEFLATED, 0}) {
            std::string zip = BuildZip(tmp, "cam.xml", c.xml, method);
            std::string text;
            uint32_t length = 0;
            ASSERT_EQ(Extract(zip, static_cast<uint32_t>(c.xml.size() + 64), text, length), ZT_OK);
            EXPECT_EQ(length, c.expected.size());
            EXPECT_EQ(text, c.expected);
        }
    }
}

TEST_F(ZipXmlDataTest, StrippingLooksOnlyAtTheData) {
    // The buffer is larger than the item and holds a stale "?>" after it: nothing past the
    // item's bytes may be taken for its declaration.
    std::string xml = kBom + "<a/>";
    std::string zip = BuildZip(tmp, "cam.xml", xml);
    std::string buffer(64, ' ');
    // The item is 7 bytes long, so offset 20 lies well beyond it. A search over the whole buffer
    // would find this end mark and strip the element away.
    buffer.replace(20, 2, "?>");
    uint32_t length = 0;
    ASSERT_EQ(GetXmlDataFromZipData("", zip.data(), static_cast<uint32_t>(zip.size()),
                                    buffer.data(), static_cast<uint32_t>(buffer.size()), &length),
              ZT_OK);
    EXPECT_EQ(length, xml.size());
    EXPECT_EQ(buffer.substr(0, length), xml);
}

TEST_F(ZipXmlDataTest, BufferSizeIsReportedForARetry) {
    // 3 bytes of mark, 38 of declaration, 2 of line end and 66 of body make 109.
    std::string xml = kBom + kDecl + "\r\n" + kBody;
    std::string zip = BuildZip(tmp, "cam.xml", xml);
    std::string text;
    uint32_t length = 0;
    EXPECT_EQ(Extract(zip, 10, text, length), ZT_E_BUFFER_TOO_SMALL);
    // The size reported is that of the unstripped item, 109, because the buffer must hold it
    // before stripping. The successful call below then yields only 67 bytes.
    EXPECT_EQ(length, xml.size());
    EXPECT_EQ(Extract(zip, 0, text, length), ZT_E_BUFFER_TOO_SMALL) << "no buffer at all";
    EXPECT_EQ(length, xml.size());
    EXPECT_EQ(Extract(zip, static_cast<uint32_t>(xml.size()), text, length), ZT_OK)
        << "exactly the size fits";
    EXPECT_EQ(text, "\n" + kBody);
}

TEST_F(ZipXmlDataTest, BadInputGivesAStatus) {
    std::string zip = BuildZip(tmp, "cam.xml", kBody);
    char buf[16];
    uint32_t length = 0;
    EXPECT_EQ(GetXmlDataFromZipData("", nullptr, 10, buf, sizeof(buf), &length),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(GetXmlDataFromZipData("", zip.data(), static_cast<uint32_t>(zip.size()), buf,
                                    sizeof(buf), nullptr),
              ZT_E_INVALID_PARAM);
    // A null buffer with a nonzero size is a contradiction and is refused, unlike null with size
    // 0, which reports the needed size.
    EXPECT_EQ(GetXmlDataFromZipData("", zip.data(), static_cast<uint32_t>(zip.size()), nullptr, 16,
                                    &length),
              ZT_E_INVALID_PARAM);

    std::string text;
    const std::string notZip = "<RegisterDescription/> is plain XML";
    EXPECT_EQ(Extract(notZip, 64, text, length), ZT_E_NO_RESOURCE);
    EXPECT_EQ(Extract(BuildZip(tmp, "empty.xml", ""), 64, text, length), ZT_E_NO_RESOURCE)
        << "zero-length item";
    // The end record is 22 bytes without an archive comment, so cutting 10 leaves its signature in
    // place but the record incomplete.
    EXPECT_EQ(Extract(zip.substr(0, zip.size() - 10), 256, text, length), ZT_E_NO_RESOURCE)
        << "truncated archive";
}

TEST_F(ZipXmlDataTest, DamagedItemIsNotHandedOn) {
    std::string xml = PatternText(3000);
    // Stored rather than deflated, so a changed byte spoils only the CRC and not a compressed
    // stream. The data begins after the 30-byte fixed header and the 7-byte name, and the flip
    // hits data offset 100.
    std::string zip = BuildZip(tmp, "cam.xml", xml, 0);
    // Stored bytes changed after the CRC was written.
    zip[LocalHeaderOffset(zip) + 30 + 7 + 100] ^= 0x20;
    std::string text;
    uint32_t length = 0;
    EXPECT_EQ(Extract(zip, 4096, text, length), ZT_E_NO_RESOURCE);
    EXPECT_EQ(length, 0u);

    // The directory claims more bytes than the item holds.
    std::string shortItem = BuildZip(tmp, "cam.xml", xml);
    // The uncompressed size is at offset 22 in the local header and 24 in the central one. Both
    // are changed so that they agree, and 4000 still fits the 4096-byte buffer, so the refusal
    // cannot come from a header mismatch or a small buffer.
    Put32(shortItem, LocalHeaderOffset(shortItem) + 22, 4000);
    Put32(shortItem, CentralHeaderOffset(shortItem) + 24, 4000);
    EXPECT_EQ(Extract(shortItem, 4096, text, length), ZT_E_NO_RESOURCE);
    EXPECT_EQ(length, 0u);
}

// The removed count is mark plus declaration plus at most one character: 3 + 5 + 1 = 9 in the
// first case. The UTF-32 mark starts with zero bytes, so its string needs an explicit length.
TEST(StripXmlBomAndDeclaration, BoundsAndMarks) {
    struct {
        const char* what;
        std::string in;
        uint32_t removed;
        std::string rest;
    } cases[] = {
        {"UTF-8 mark", kBom + "<?x?>\n<a/>", 9, "<a/>"},
        {"UTF-16 BE mark", std::string("\xFE\xFF") + "<?x?>\n<a/>", 8, "<a/>"},
        {"UTF-16 LE mark", std::string("\xFF\xFE") + "<?x?><a/>", 7, "<a/>"},
        {"UTF-32 BE mark", std::string("\x00\x00\xFE\xFF", 4) + "<?x?>\r\n<a/>", 10, "\n<a/>"},
        {"no mark", "<?x?>\n<a/>", 0, "<?x?>\n<a/>"},
        {"shorter than 4", "\xEF\xBB\xBF", 0, "\xEF\xBB\xBF"},
        {"declaration end before offset 4", std::string("\xFF\xFE?>abc"), 0,
         std::string("\xFF\xFE?>abc")},
        {"no declaration end", kBom + "<a/><b/>", 0, kBom + "<a/><b/>"},
        {"declaration end is the last data", kBom + "<?x?>", 8, ""},
        {"one byte after the declaration", kBom + "<?x?>\n", 9, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Guard bytes after the data must neither be read as data nor moved.
        std::string buf = c.in + "?><<<<";
        // Only c.in.size() is passed. Reading further would find the guard's "?>" in the case
        // without a declaration end, and would take a ninth byte where the declaration ends the
        // data.
        uint32_t removed = StripXmlBomAndDeclaration(reinterpret_cast<uint8_t*>(buf.data()),
                                                     static_cast<uint32_t>(c.in.size()));
        EXPECT_EQ(removed, c.removed);
        // The remaining text is moved to the front of the buffer, so it is compared from offset 0.
        EXPECT_EQ(buf.substr(0, c.in.size() - removed), c.rest);
        EXPECT_EQ(buf.substr(c.in.size()), "?><<<<");
    }
    EXPECT_EQ(StripXmlBomAndDeclaration(nullptr, 100), 0u);
}
