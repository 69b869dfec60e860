// Start, stop and settings of the log writer, with its writer thread writing real files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kit/LogCapture.h"
#include "log/LogTestSupport.h"

using namespace nsTessaro;
using tessaro_test::LogCapture;
using tessaro_test::LogWriterTest;
using tessaro_test::TempDir;

namespace {

// Runs the log writer from start to stop and then reads back the files it wrote. Most tests follow
// one path: settings first, then LogWriterInit, some ZT_LOG calls, and LogWriterDeInit, which
// empties the queue before it returns, so the file can be read at once. The last stop also puts
// the settings back to their defaults, so a test that starts the writer again must set the path
// again. The return codes serve as a probe too: LogSetMode gives -3 while the writer runs and 0
// once it is stopped.
std::string ExeName() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    // readlink adds no terminator, and on failure returns -1, which gives an empty name here.
    buf[n > 0 ? n : 0] = '\0';
    std::string s = buf;
    // Without a slash rfind returns npos, and npos + 1 is 0, so the whole string is kept.
    return s.substr(s.rfind('/') + 1);
}

TEST_F(LogWriterTest, LinesReachFileZeroByteForByteAsFormatted) {
    LogCapture cap;
    // Set after the capture, which raises the level to 7; at 4 the info line passes and the debug
    // line does not.
    LogSetLevel(4);
    ASSERT_EQ(LogWriterInit(), 0);
    ZT_LOG(ZT_LOG_ERROR, "Cam(SN1)", "first Ret[0x%x]", 0x80000003u);
    ZT_LOG(ZT_LOG_DEBUG, "Cam(SN1)", "filtered");
    ZT_LOG(ZT_LOG_INFO, "", "second");
    ASSERT_EQ(LogWriterDeInit(), 0);

    std::vector<std::string> lines = Lines(LogFile(0));
    ASSERT_EQ(lines.size(), 2u);
    // The capture and the file must agree byte for byte, CR LF included, and the filtered line is
    // in neither.
    EXPECT_EQ(lines, cap.Lines());
    std::regex re(
        "Error   [-0-9]{10} [:0-9]{12}  DevID:Cam\\(SN1\\)  Source-Line:Tessaro\\.dll\\("
        "LogWriter_mt_test\\.cpp-L\\d{4}\\)  ProcessName:" +
        ExeName() + "\\(" + std::to_string(getpid()) +
        "\\)     Description:\\[TestBody\\]first Ret\\[0x80000003\\]\r\n");
    EXPECT_TRUE(std::regex_match(lines[0], re)) << lines[0];
}

TEST_F(LogWriterTest, FileZeroIsAppendedAcrossStarts) {
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(LogSetFilePath(logDir.c_str(), "Tessaro"), 0);
        ASSERT_EQ(LogWriterInit(), 0);
        ZT_LOG(ZT_LOG_ERROR, "", "round %d", round);
        ASSERT_EQ(LogWriterDeInit(), 0);
    }
    std::vector<std::string> lines = Lines(LogFile(0));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("round 0"), std::string::npos);
    EXPECT_NE(lines[1].find("round 1"), std::string::npos);
}

TEST_F(LogWriterTest, ReferenceCountKeepsTheWriterUntilTheLastStop) {
    // This stop also clears the path that SetUp gave, so the start that follows fails with -5.
    EXPECT_EQ(LogWriterDeInit(), 0) << "a stop without a start only restores the defaults";
    EXPECT_EQ(LogWriterInit(), -5);
    ASSERT_EQ(LogSetFilePath(logDir.c_str(), "Tessaro"), 0);
    ASSERT_EQ(LogWriterInit(), 0);
    // A second start only adds a user; it takes two stops to end the writer.
    ASSERT_EQ(LogWriterInit(), 0);
    ASSERT_EQ(LogWriterDeInit(), 0);
    EXPECT_EQ(LogSetMode(0), -3) << "one user left: still running";
    ZT_LOG(ZT_LOG_ERROR, "", "still logged");
    ASSERT_EQ(LogWriterDeInit(), 0);
    EXPECT_EQ(LogSetMode(0), 0) << "stopped after the last user";
    EXPECT_EQ(CountOf(LogFile(0), "still logged"), 1u);
}

TEST_F(LogWriterTest, SettersAreRefusedWhileRunningAndChangeNothing) {
    ASSERT_EQ(LogWriterInit(), 0);
    std::string other = tmp.File("other");
    EXPECT_EQ(LogSetFilePath(other.c_str(), "Other"), -3);
    EXPECT_EQ(LogSetModuleName("Other.dll"), -3);
    EXPECT_EQ(LogSetMode(0), -3);
    // The plus sign turns the lambda into a plain function pointer.
    auto cb = +[](int32_t, const char*, void*) {};
    EXPECT_EQ(LogSetPrivateLevelKey(cb, "Key", nullptr), 0) << "allowed, used at the next start";
    // Unlike the three setters above, the level can change while the writer runs, and it takes
    // effect at once: the debug line below needs level 5.
    EXPECT_EQ(LogSetLevel(5), 0);
    int32_t level = -1;
    EXPECT_EQ(LogGetLevel(&level), 0);
    EXPECT_EQ(level, 5);
    ZT_LOG(ZT_LOG_DEBUG, "", "detail");
    ASSERT_EQ(LogWriterDeInit(), 0);
    EXPECT_FALSE(TempDir::Exists(other));
    // The refused module name must not show up: the line still carries the one from SetUp.
    EXPECT_EQ(CountOf(LogFile(0), "Source-Line:Tessaro.dll("), 1u);
}

TEST_F(LogWriterTest, LastStopRestoresEveryDefault) {
    ASSERT_EQ(LogSetMode(0), 0);
    ASSERT_EQ(LogSetLevel(6), 0);
    ASSERT_EQ(LogWriterInit(), 0);
    ASSERT_EQ(LogWriterDeInit(), 0);

    EXPECT_EQ(LogWriterInit(), -5) << "directory and base name are empty again";
    // 99 is a marker that LogGetLevel must leave alone, although it returns 0.
    int32_t level = 99;
    EXPECT_EQ(LogGetLevel(&level), 0);
    EXPECT_EQ(level, 99) << "no context: the out value stays";
    LogCapture cap;  // sets level 7
    LogSetLevel(4);
    ZT_LOG(ZT_LOG_INFO, "", "after");
    ASSERT_EQ(cap.Lines().size(), 1u);
    // The bracket right after "Source-Line:" shows that nothing was printed for the module name.
    EXPECT_NE(cap.Lines()[0].find("Source-Line:(LogWriter_mt_test.cpp"), std::string::npos)
        << "module name empty again: " << cap.Lines()[0];
}

TEST_F(LogWriterTest, LevelBeforeAnyStartIsLeftUnchanged) {
    int32_t level = 1234;
    EXPECT_EQ(LogGetLevel(&level), 0);
    EXPECT_EQ(level, 1234);
    // A null pointer is refused even when there is no level to report.
    EXPECT_EQ(LogGetLevel(nullptr), -5);
}

TEST_F(LogWriterTest, BadArgumentsOfTheSetters) {
    // Pairs around each limit: 255, 127 and 63 characters are accepted, one more is refused.
    std::string d255(255, 'd'), d256(256, 'd'), n127(127, 'n'), n128(128, 'n'), k63(63, 'k'),
        k64(64, 'k');
    auto cb = +[](int32_t, const char*, void*) {};
    // The calls run while the array is filled, in the order of the rows; the loop below only
    // compares the results.
    struct Row {
        const char* what;
        int32_t result;
        int32_t expected;
    } rows[] = {
        {"path null dir", LogSetFilePath(nullptr, "B"), -5},
        {"path null base", LogSetFilePath("/tmp", nullptr), -5},
        {"path empty dir", LogSetFilePath("", "B"), -5},
        {"path empty base", LogSetFilePath("/tmp", ""), -5},
        {"path dir 256", LogSetFilePath(d256.c_str(), "B"), -5},
        {"path base 128", LogSetFilePath("/tmp", n128.c_str()), -5},
        {"path dir 255 base 127", LogSetFilePath(d255.c_str(), n127.c_str()), 0},
        {"module null", LogSetModuleName(nullptr), -5},
        {"module 128", LogSetModuleName(n128.c_str()), -5},
        {"module 127", LogSetModuleName(n127.c_str()), 0},
        {"key null callback", LogSetPrivateLevelKey(nullptr, "K", nullptr), -5},
        {"key null", LogSetPrivateLevelKey(cb, nullptr, nullptr), -5},
        {"key 64", LogSetPrivateLevelKey(cb, k64.c_str(), nullptr), -5},
        {"key 63", LogSetPrivateLevelKey(cb, k63.c_str(), nullptr), 0},
        {"ini null", LogLoadIniFile(nullptr), -5},
        {"ini missing", LogLoadIniFile(tmp.File("none.ini").c_str()), -5},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.result, r.expected) << r.what;
}

TEST_F(LogWriterTest, UnusableLogDirectoryFailsTheStartAndLeavesItStopped) {
    std::string blocker = tmp.Write("blocker", "a file, not a directory");
    // The first directory cannot be created because its parent is a plain file, and the second is
    // that file itself. The third base name passes LogSetFilePath, which takes up to 127
    // characters, and fails only at the start, when "_00.log" adds 7 to its 121.
    struct Row {
        std::string dir;
        std::string base;
        int32_t expected;
    } rows[] = {
        {blocker + "/logs", "Tessaro", -6},
        {blocker, "Tessaro", -6},
        {logDir, std::string(121, 'b'), -7},  // "<base>_00.log" is 128 characters
    };
    for (const Row& r : rows) {
        ASSERT_EQ(LogSetFilePath(r.dir.c_str(), r.base.c_str()), 0);
        EXPECT_EQ(LogWriterInit(), r.expected) << r.dir;
        EXPECT_EQ(LogSetMode(0), 0) << "not running after a failed start";
        // Restores the defaults, so the next row begins from the same state as this one.
        EXPECT_EQ(LogWriterDeInit(), 0);
    }
}

TEST_F(LogWriterTest, ConcurrentCallersWriteWholeLines) {
    ASSERT_EQ(LogWriterInit(), 0);
    // If the writer took nothing out, the queue would still have room for 1024 lines, so none may
    // be missing.
    constexpr int kThreads = 8, kLines = 100;  // 800 lines fit the queue even unread
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                ZT_LOG(ZT_LOG_ERROR, "T", "thread %d line %d end", t, i);
        });
    for (auto& th : threads)
        th.join();
    // The callers are joined before the stop; a line logged after it would not reach the file and
    // the count would fall short.
    ASSERT_EQ(LogWriterDeInit(), 0);
    std::vector<std::string> lines = Lines(LogFile(0));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // The callers log from a lambda, so the function name in the line is operator(). Two lines
    // mixed together would break the match or the count above.
    std::regex re("Error   .*Description:\\[operator\\(\\)\\]thread \\d line \\d+ end\r\n");
    for (const std::string& l : lines)
        ASSERT_TRUE(std::regex_match(l, re)) << l;
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(CountOf(LogFile(0), "thread " + std::to_string(t) + " line 99 end"), 1u);
}

TEST_F(LogWriterTest, StopWritesEveryQueuedLineEvenWhileTheWriterIsHeld) {
    // The hold stays on through the stop, so LogWriterDeInit itself has to get the 500 lines
    // written; they are fewer than the 1024 that the queue takes.
    LogTestHoldWriter(true);
    ASSERT_EQ(LogWriterInit(), 0);
    for (int i = 0; i < 500; ++i)
        ZT_LOG(ZT_LOG_ERROR, "", "queued %d", i);
    ASSERT_EQ(LogWriterDeInit(), 0);
    EXPECT_EQ(Lines(LogFile(0)).size(), 500u);
}

TEST_F(LogWriterTest, StartsAndStopsWhileOtherThreadsLogAndChangeSettings) {
    // The file sets level 5 and the settings thread sets 4; error lines pass at both, so the
    // changes do not filter the callers' lines.
    std::string ini = tmp.Write("LogServer.ini", "[Level]\nLogLevel=5\n[File]\nFileNum=3\n");
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&stop, t] {
            // The callers do not wait for a start, so they also log while the writer is stopped or
            // is just changing state.
            for (int i = 0; !stop; ++i)
                ZT_LOG(ZT_LOG_ERROR, "T", "thread %d line %d end", t, i);
        });
    threads.emplace_back([&stop, &ini] {
        while (!stop) {
            int32_t level = 0;
            LogGetLevel(&level);
            LogSetLevel(4);
            LogLoadIniFile(ini.c_str());
        }
    });
    for (int round = 0; round < 100; ++round) {
        // Path and module name are set in each round because the stop at its end clears them,
        // while the other threads keep calling.
        ASSERT_EQ(LogSetFilePath(logDir.c_str(), "Tessaro"), 0);
        ASSERT_EQ(LogSetModuleName("Tessaro.dll"), 0);
        ASSERT_EQ(LogWriterInit(), 0);
        ASSERT_EQ(LogWriterDeInit(), 0);
    }
    stop = true;
    for (auto& th : threads)
        th.join();
    // The module name is optional: a line can be formatted while the name is back at its empty
    // default. The number of lines depends on timing, so only their form is checked.
    std::regex re(
        "Error   .*Source-Line:(Tessaro\\.dll)?\\(LogWriter_mt_test\\.cpp-L\\d{4}\\).*"
        "Description:\\[operator\\(\\)\\]thread \\d line \\d+ end\r\n");
    for (const std::string& l : Lines(LogFile(0)))
        ASSERT_TRUE(std::regex_match(l, re)) << l;
}

}  // namespace
