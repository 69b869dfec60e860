// The line LogPrint builds: header, message, CR LF and the cut at 1023 bytes. Lines are taken
// from the test tap, which sees them even while no writer runs.
#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <regex>
#include <string>

#include "kit/LogCapture.h"
#include "log/LogLineFormat.h"
#include "log/ZtLog.h"

using namespace nsTessaro;
using tessaro_test::LogCapture;

namespace {

// Fixes the parts of the header that would otherwise depend on earlier tests: the writer is
// stopped and the module name is set, so the tests can compare whole lines. Each test formats
// through LogPrint and looks at what LogCapture saw. One() serves those that need a single line,
// and HeaderLength() lets the cut tests work out message sizes from the real header instead of a
// fixed number.
class LogLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LogWriterShutdown();
        ASSERT_EQ(LogSetModuleName("Tessaro.dll"), 0);
    }
    void TearDown() override { LogSetModuleName(""); }

    // The only line captured by one call.
    template <typename... Args>
    std::string One(int32_t level, const char* file, const char* func, const char* ctx,
                    const char* fmt, Args... args) {
        // A new capture per call keeps lines of earlier calls out of the count. The source line is
        // fixed at 42, which the tests expect as "L0042".
        LogCapture cap;
        LogPrint(level, file, 42, func, ctx, fmt, args...);
        auto lines = cap.Lines();
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::string() : lines[0];
    }

    // An empty message leaves just the header and CR LF, so taking off 2 gives the header's
    // length. It holds only for lines with the same path, function and context lengths.
    size_t HeaderLength() { return One(2, "a/b.cpp", "F", "", "%s", "").size() - 2; }
};

// Covers the shortening as well: the path keeps what follows its last backslash, and the function
// name loses its namespace and class.
TEST_F(LogLineTest, HeaderFollowsTheFixedFormatExactly) {
    std::string line =
        One(2, "..\\..\\src\\Modules\\Base\\Common", "nsTessaro::CHandleFactory::CreateHandle",
            "Cam(SN1)", "Open failed, Ret[0x%x]", 0x80000004u);
    // Not running: no executable name and process id 0 yet.
    std::regex re(
        "Error   \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}  DevID:Cam\\(SN1\\)  "
        "Source-Line:Tessaro\\.dll\\(Common-L0042\\)  ProcessName:\\(0\\)     "
        "Description:\\[CreateHandle\\]Open failed, Ret\\[0x80000004\\]\r\n");
    EXPECT_TRUE(std::regex_match(line, re)) << line;
}

TEST_F(LogLineTest, LevelNamesArePaddedToSeven) {
    // The 2 that ends each prefix is the first digit of the year, so a match proves the padding is
    // exact: "Fatal" gets two spaces to reach seven and one more as separator. Levels outside 1 to
    // 6 fall back to Trace.
    struct Row {
        int32_t level;
        const char* prefix;
    } rows[] = {{1, "Fatal   2"}, {2, "Error   2"}, {3, "Warning 2"},
                {4, "Info    2"}, {5, "Debug   2"}, {6, "Trace   2"},
                {0, "Trace   2"}, {7, "Trace   2"}, {-3, "Trace   2"}};
    for (const Row& r : rows) {
        std::string line = One(r.level, "x.cpp", "f", "", "m");
        EXPECT_EQ(line.rfind(r.prefix, 0), 0u) << "level " << r.level << ": " << line;
    }
}

// Either slash ends a directory, whichever comes last. "A::B::" has nothing after its last "::"
// and so prints empty brackets, the same as a null function.
TEST_F(LogLineTest, NamesAreShortenedAndNullPiecesPrintEmpty) {
    struct Row {
        const char* file;
        const char* func;
        const char* ctx;
        const char* source;
        const char* description;
        const char* devid;
    } rows[] = {
        {"/work/src/log/LogWriter.cpp", "nsTessaro::LogWriterInit", "", "LogWriter.cpp",
         "[LogWriterInit]", "DevID:  "},
        {"C:\\a\\b\\Common", "Plain", "Obj", "Common", "[Plain]", "DevID:Obj  "},
        {"mixed\\dir/name.cpp", "A::B::", nullptr, "name.cpp", "[]", "DevID:  "},
        {"noslash", nullptr, nullptr, "noslash", "[]", "DevID:  "},
    };
    for (const Row& r : rows) {
        std::string line = One(4, r.file, r.func, r.ctx, "x");
        EXPECT_NE(line.find(std::string("(") + r.source + "-L0042)"), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("Description:") + r.description + "x\r\n"),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find(r.devid), std::string::npos) << line;
    }
}

TEST_F(LogLineTest, EmptyOrNullFormatGivesHeaderAndCrLf) {
    std::regex re(
        "Error   \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}:\\d{3}  DevID:  "
        "Source-Line:Tessaro\\.dll\\(b\\.cpp-L0042\\)  ProcessName:\\(0\\)     "
        "Description:\\[F\\]\r\n");
    std::string empty = One(2, "a/b.cpp", "F", "", "%s", "");
    EXPECT_TRUE(std::regex_match(empty, re)) << empty;
    // A null format behaves like an empty message: the line is still written.
    std::string none = One(2, "a/b.cpp", "F", "", nullptr);
    EXPECT_TRUE(std::regex_match(none, re)) << none;
}

// Two of the 1023 bytes belong to CR LF, leaving 1021 for header and message. Content of 1021 just
// fits; at 1022 the last message byte is lost, and longer content gives the same length.
TEST_F(LogLineTest, LongLinesAreCutToExactly1023BytesEndingInCrLf) {
    size_t n = HeaderLength();
    struct Row {
        size_t content;  // header plus message
        size_t length;
        bool lastMessageByteKept;
    } rows[] = {{1020, 1022, true},
                {1021, 1023, true},
                {1022, 1023, false},
                {1023, 1023, false},
                {5000, 1023, false}};
    for (const Row& r : rows) {
        // The message fills what the header leaves of r.content, so the header must stay shorter
        // than the smallest row, 1020.
        std::string msg(r.content - n, 'x');
        // The final Z marks the end of the message. Finding it right before CR LF shows that
        // nothing was cut.
        msg.back() = 'Z';
        std::string line = One(2, "a/b.cpp", "F", "", "%s", msg.c_str());
        ASSERT_EQ(line.size(), r.length) << "content " << r.content;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        EXPECT_EQ(line[line.size() - 3] == 'Z', r.lastMessageByteKept) << "content " << r.content;
        // The terminator of a full buffer must not end up inside the line.
        EXPECT_EQ(line.find('\0'), std::string::npos);
    }
}

// The 3000-byte context alone exceeds the limit, so the line is 1021 bytes of header and CR LF,
// with no room for the message.
TEST_F(LogLineTest, OverlongHeaderIsCutAndTheMessageDropped) {
    std::string ctx(3000, 'c');
    std::string line = One(2, "a/b.cpp", "F", ctx.c_str(), "MESSAGE");
    ASSERT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(1021), "\r\n");
    EXPECT_EQ(line.find("MESSAGE"), std::string::npos);
}

TEST_F(LogLineTest, LevelAboveTheSettingIsNotFormatted) {
    LogCapture cap;
    LogSetLevel(4);
    // With the setting at 4, levels -1 to 4 pass and 5 to 7 do not, which makes six lines. There
    // is no lower bound, so -1 and 0 are written too.
    for (int32_t level : {-1, 0, 1, 2, 3, 4, 5, 6, 7})
        LogPrint(level, "a/b.cpp", 1, "F", "", "L%d", level);
    std::vector<std::string> lines = cap.Lines();
    ASSERT_EQ(lines.size(), 6u);
    // The bracket that closes the function name and the CR LF enclose the message, so the match is
    // on the whole message.
    for (int32_t level : {5, 6, 7})
        EXPECT_FALSE(cap.Contains("]L" + std::to_string(level) + "\r\n"));
    EXPECT_TRUE(cap.Contains("]L0\r\n"));
    // Lines keep call order: index 0 is level -1 and index 1 is level 0.
    EXPECT_EQ(lines[1].rfind("Trace   ", 0), 0u) << "level 0 prints as Trace";
}

// A null path drops the whole line, whereas a null function or context just prints empty.
TEST_F(LogLineTest, NullSourcePathWritesNothing) {
    LogCapture cap;
    LogPrint(2, nullptr, 1, "F", "", "never");
    EXPECT_TRUE(cap.Lines().empty());
}

TEST(LogLineNames, ShortFunctionAndSourceNames) {
    EXPECT_STREQ(LogShortFunctionName("nsTessaro::CHandleFactory::CreateHandle"), "CreateHandle");
    EXPECT_STREQ(LogShortFunctionName("Plain"), "Plain");
    EXPECT_STREQ(LogShortFunctionName(nullptr), "");
    EXPECT_STREQ(LogSourceFileName("..\\..\\src\\Modules\\Base\\Common"), "Common");
    // A path that ends in a slash has an empty file name.
    EXPECT_STREQ(LogSourceFileName("dir/"), "");
}

}  // namespace

namespace {

// The header is assembled by hand for speed; it must equal what its format string prints,
// cut included.
TEST(LogLineHeader, EqualsTheFormatStringForAnyInput) {
    // These names push the header past the line size at different places: the 1000-byte one in the
    // context or the function name, the two 600-byte ones in the executable name.
    std::string longName(1000, 'm'), mid(600, 'e');
    struct Row {
        int32_t level;
        int year, mon, mday, hour, min, sec, ms;
        const char* ctx;
        const char* module;
        const char* path;
        int32_t line;
        const char* exe;
        uint32_t pid;
        const char* func;
    } rows[] = {
        {2, 126, 11, 27, 14, 5, 9, 7, "Cam(SN1)", "Tessaro.dll", "a\\b\\Common", 42, "app", 4242,
         "A::B::C"},
        {7, 0, 0, 1, 0, 0, 0, 0, "", "", "", 0, "", 0, ""},
        {3, 8100, 0, 1, 23, 59, 60, 999, nullptr, nullptr, "x", -7, nullptr, 1, nullptr},
        {1, 126, 5, 5, 5, 5, 5, 5, "c", "m", "p/q.cpp", 123456, "e", 0xFFFFFFFFu, "f"},
        {4, 126, 5, 5, 5, 5, 5, 5, "c", "m", "q.cpp", INT32_MIN, "e", 0x80000000u, "f"},
        {5, 126, 5, 5, 5, 5, 5, 5, longName.c_str(), "m", "q.cpp", 1, "e", 1, "f"},
        {6, 126, 5, 5, 5, 5, 5, 5, "c", mid.c_str(), "q.cpp", 1, mid.c_str(), 1, "f"},
        {2, 126, 5, 5, 5, 5, 5, 5, "c", "m", "q.cpp", 1, "e", 1, longName.c_str()},
    };
    for (const Row& r : rows) {
        struct tm t = {};
        // struct tm counts years from 1900 and months from 0, so 126 and 11 print as 2026 and 12.
        // The year 8100 prints as 10000, which checks a fifth digit.
        t.tm_year = r.year;
        t.tm_mon = r.mon;
        t.tm_mday = r.mday;
        t.tm_hour = r.hour;
        t.tm_min = r.min;
        t.tm_sec = r.sec;
        LogLineHeader h{r.level, &t, r.ms, r.ctx, r.module, r.path, r.line, r.exe, r.pid, r.func};
        char got[kLogLineSize];
        uint32_t n = FormatLogHeader(got, h);
        char want[kLogLineSize];
        // The width of %04d includes the sign, so line -7 prints as "-007". The process id is
        // printed signed: 0xFFFFFFFF becomes -1. The hand-built header has to match both.
        snprintf(want, sizeof(want),
                 "%-7s %d-%02d-%02d %02d:%02d:%02d:%03d  DevID:%s  Source-Line:%s(%s-L%04d)  "
                 "ProcessName:%s(%d)     Description:[%s]",
                 LogLevelName(r.level), r.year + 1900, r.mon + 1, r.mday, r.hour, r.min, r.sec,
                 r.ms, r.ctx ? r.ctx : "", r.module ? r.module : "", LogSourceFileName(r.path),
                 r.line, r.exe ? r.exe : "", static_cast<int>(r.pid), LogShortFunctionName(r.func));
        EXPECT_STREQ(got, want);
        // The returned length is that of the header after the cut. snprintf's own result would not
        // do for comparison, since it counts the uncut text.
        EXPECT_EQ(n, strlen(want));
    }
}

}  // namespace
