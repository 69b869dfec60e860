// Rotation of the numbered log files and the settings that LogServer.ini gives it. File 0 is
// prepared as a sparse file just below the limit, so one line crosses it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "log/LogTestSupport.h"

using namespace nsTessaro;
using tessaro_test::LogWriterTest;
using tessaro_test::TempDir;

namespace {

constexpr off_t kMiB = 1 << 20;

class LogRotationTest : public LogWriterTest {
  protected:
    void LoadIni(const std::string& text) {
        std::string path = tmp.Write("LogServer.ini", text);
        ASSERT_EQ(LogLoadIniFile(path.c_str()), 0);
    }
    void PrepareFileZero(off_t size) {
        mkdir(logDir.c_str(), 0755);
        MakeSizedFile(LogFile(0), size);
    }
    // Logs one line that crosses the limit and one that follows it.
    void LogTwoLines() {
        ASSERT_EQ(LogWriterInit(), 0);
        ZT_LOG(ZT_LOG_ERROR, "", "crossing line;");
        ZT_LOG(ZT_LOG_ERROR, "", "next line;");
        ASSERT_EQ(LogWriterDeInit(), 0);
    }
};

TEST_F(LogRotationTest, FileZeroMovesToOneAndAFreshFileZeroStarts) {
    LoadIni("[File]\nFileSize=10\nFileNum=2\n");
    PrepareFileZero(10 * kMiB - 50);
    tmp.Write("logs/Tessaro_01.log", "older file 1;");
    LogTwoLines();

    EXPECT_EQ(CountOf(LogFile(1), "older file 1;"), 0u) << "the last index is deleted first";
    EXPECT_EQ(CountOf(LogFile(1), "crossing line;"), 1u);
    EXPECT_GT(FileSize(LogFile(1)), 10 * kMiB - 50);
    std::vector<std::string> lines = Lines(LogFile(0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("next line;"), std::string::npos);
    EXPECT_FALSE(TempDir::Exists(LogFile(2)));
}

TEST_F(LogRotationTest, OlderFilesShiftUpAndTheOldestGoes) {
    LoadIni("[File]\nFileSize=10\nFileNum=3\n");
    PrepareFileZero(10 * kMiB - 50);
    tmp.Write("logs/Tessaro_01.log", "one;");
    tmp.Write("logs/Tessaro_02.log", "two;");
    LogTwoLines();
    EXPECT_EQ(TempDir::Read(LogFile(2)), "one;");
    EXPECT_EQ(CountOf(LogFile(1), "crossing line;"), 1u);
    EXPECT_EQ(CountOf(LogFile(0), "next line;"), 1u);
    EXPECT_FALSE(TempDir::Exists(LogFile(3)));
}

TEST_F(LogRotationTest, OutOfRangeFileSettingsKeepTheirDefaults) {
    // Defaults: 20 MiB, 10 files.
    struct Row {
        const char* ini;
        off_t fileZero;
        bool rotates;
        const char* note;
    } rows[] = {
        {"[File]\nFileSize=9\n", 10 * kMiB - 50, false, "FileSize 9 ignored: limit stays 20 MiB"},
        {"[File]\nFileSize=201\n", 20 * kMiB - 50, true,
         "FileSize 201 ignored: limit stays 20 MiB"},
        {"[File]\nFileSize=-10\n", 20 * kMiB - 50, true, "negative FileSize ignored"},
        {"[File]\nFileSize=\n", 20 * kMiB - 50, true, "empty FileSize ignored"},
        {"[File]\nFileSize=10\n", 10 * kMiB - 50, true, "FileSize 10 taken"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        TearDown();
        SetUp();
        LoadIni(r.ini);
        PrepareFileZero(r.fileZero);
        LogTwoLines();
        EXPECT_EQ(TempDir::Exists(LogFile(1)), r.rotates);
    }
}

TEST_F(LogRotationTest, OutOfRangeFileCountKeepsTheDefaultOfTen) {
    for (const char* num : {"1", "101", "0", "-2"}) {
        SCOPED_TRACE(num);
        TearDown();
        SetUp();
        LoadIni(std::string("[File]\nFileSize=10\nFileNum=") + num + "\n");
        PrepareFileZero(10 * kMiB - 50);
        tmp.Write("logs/Tessaro_08.log", "eight;");
        tmp.Write("logs/Tessaro_09.log", "nine;");
        LogTwoLines();
        EXPECT_EQ(TempDir::Read(LogFile(9)), "eight;") << "ten files kept";
        EXPECT_FALSE(TempDir::Exists(LogFile(10)));
        EXPECT_TRUE(TempDir::Exists(LogFile(1)));
    }
}

TEST_F(LogRotationTest, FailedRotationKeepsWritingFileZeroWithoutRepeatingALine) {
    LoadIni("[File]\nFileSize=10\nFileNum=2\n");
    PrepareFileZero(10 * kMiB - 50);
    // A non-empty directory where file 1 belongs: neither deleted nor replaced by a rename.
    tmp.Write("logs/Tessaro_01.log/keep", "x");
    LogTwoLines();
    EXPECT_EQ(CountOf(LogFile(0), "crossing line;"), 1u);
    EXPECT_EQ(CountOf(LogFile(0), "next line;"), 1u);
}

TEST_F(LogRotationTest, StopDoesNotWaitWhenFileZeroCannotBeReopened) {
    LoadIni("[File]\nFileSize=10\nFileNum=2\n");
    PrepareFileZero(10 * kMiB - 50);
    ASSERT_EQ(LogWriterInit(), 0);
    // The directory goes away under the open file 0 and a plain file takes its name, so
    // neither the rotation's new file 0 nor any reopen can succeed.
    std::string moved = tmp.File("moved");
    ASSERT_EQ(rename(logDir.c_str(), moved.c_str()), 0);
    tmp.Write("logs", "blocker");
    ZT_LOG(ZT_LOG_ERROR, "", "crossing line;");
    ASSERT_TRUE(tessaro_test::PollUntil(
        [&] { return CountOf(moved + "/Tessaro_00.log", "crossing line;") == 1; }));
    for (int i = 0; i < 20; ++i)
        ZT_LOG(ZT_LOG_ERROR, "", "stranded %d;", i);
    EXPECT_EQ(LogWriterDeInit(), 0);  // returns: the stranded lines are dropped
    EXPECT_EQ(CountOf(moved + "/Tessaro_00.log", "crossing line;"), 1u);
}

TEST_F(LogRotationTest, WriterRetriesFileZeroWhileRunning) {
    ASSERT_EQ(LogWriterInit(), 0);
    LoadIni("[File]\nFileSize=10\nFileNum=2\n");  // passed on to the running writer
    MakeSizedFile(LogFile(0), 10 * kMiB - 50);
    // The directory is replaced by a dangling link, later swapped in one step for a link back
    // to it, so the writer never sees a half-restored state.
    std::string moved = tmp.File("moved");
    ASSERT_EQ(rename(logDir.c_str(), moved.c_str()), 0);
    ASSERT_EQ(symlink(tmp.File("nowhere/deep").c_str(), logDir.c_str()), 0);
    ZT_LOG(ZT_LOG_ERROR, "", "crossing line;");
    ASSERT_TRUE(tessaro_test::PollUntil(
        [&] { return CountOf(moved + "/Tessaro_00.log", "crossing line;") == 1; }));
    ZT_LOG(ZT_LOG_ERROR, "", "waiting line;");
    std::string link = tmp.File("link");
    ASSERT_EQ(symlink(moved.c_str(), link.c_str()), 0);
    ASSERT_EQ(rename(link.c_str(), logDir.c_str()), 0);
    auto count = [&](const char* text) {
        return CountOf(LogFile(0), text) + CountOf(LogFile(1), text);
    };
    ASSERT_TRUE(tessaro_test::PollUntil([&] { return count("waiting line;") == 1; }));
    ASSERT_EQ(LogWriterDeInit(), 0);
    EXPECT_EQ(count("crossing line;"), 1u);
    EXPECT_EQ(count("waiting line;"), 1u);
}

}  // namespace
