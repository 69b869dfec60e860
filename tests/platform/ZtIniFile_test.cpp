/*
 * Writes small INI files into a temporary directory and reads them back in two ways: through a
 * CIniFile that is loaded once and then queried, and through the profile functions, which take the
 * file path with each call. The number parser is checked separately on plain strings.
 */
#include "platform/ZtIniFile.h"

#include <gtest/gtest.h>

#include "kit/TempDir.h"

using namespace nsTessaro;
using tessaro_test::TempDirTest;

class IniFileTest : public TempDirTest {};

TEST_F(IniFileTest, SectionsAndKeysIgnoreCaseAndValuesAreTrimmed) {
    std::string path =
        tmp.Write("a.ini",
                  "; comment\r\n[Level]\r\n  LogLevel =  3 \r\n[FILE]\nfilesize=\"15\"\n"
                  "FileNum=7\nFileNum=9\n");
    CIniFile ini;
    ASSERT_TRUE(ini.Load(path.c_str()));
    EXPECT_EQ(ini.GetInt("level", "LOGLEVEL", 4), 3);
    // The quotes around 15 must be gone before the number is parsed.
    EXPECT_EQ(ini.GetInt("File", "FileSize", 20), 15);
    EXPECT_EQ(ini.GetInt("File", "FileNum", 10), 7) << "first occurrence wins";
    EXPECT_EQ(ini.GetInt("File", "Missing", 10), 10);
    EXPECT_EQ(ini.GetInt("Other", "LogLevel", -1), -1) << "keys belong to their section";
}

TEST_F(IniFileTest, StringsAreCutToTheBufferAndDefaultsApply) {
    std::string path = tmp.Write("b.ini", "[S]\nName=abcdefghijklmnop\nEmpty=\n");
    char buf[8];
    // Eight bytes hold seven characters and the terminator; the returned length leaves the
    // terminator out.
    EXPECT_EQ(ZT_GetPrivateProfileString("S", "Name", "", buf, sizeof(buf), path.c_str()), 7u);
    EXPECT_STREQ(buf, "abcdefg");
    // A key that exists with an empty value counts as found, so the default is not used.
    EXPECT_EQ(ZT_GetPrivateProfileString("S", "Empty", "dflt", buf, sizeof(buf), path.c_str()), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ZT_GetPrivateProfileString("S", "None", "dflt", buf, sizeof(buf), path.c_str()), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(ZT_GetPrivateProfileInt("S", "None", 42, tmp.File("missing.ini").c_str()), 42);
}

TEST(IniAtoi, ParsesLikeAtoi) {
    // Parsing stops at the first character that is no digit, so 0x10 gives 0, and values beyond 32
    // bits are clamped instead of wrapping.
    struct {
        const char* text;
        int32_t value;
    } cases[] = {{"12", 12},
                 {"  -7", -7},
                 {"+5x", 5},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN},
                 {"0x10", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ZtAtoi(c.text), c.value) << c.text;
}
