// LogServer.ini: read at load, re-read by the writer thread every 300 passes once its time
// stamp moved by 2 s or more. Time stamps are moved with utimes; lines drive the passes.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "log/LogTestSupport.h"

using namespace nsTessaro;
using tessaro_test::LogWriterTest;

namespace {

class LogIniTest : public LogWriterTest {
  protected:
    std::string ini;
    void SetUp() override {
        LogWriterTest::SetUp();
        ini = tmp.Write("LogServer.ini", "[Level]\nLogLevel=4\n");
    }
    // Starts the writer and waits until its loop has begun (and recorded the time stamp).
    void StartAndSettle() {
        ASSERT_EQ(LogWriterInit(), 0);
        size_t before = CountOf(LogFile(0), "settled;");
        ZT_LOG(ZT_LOG_ERROR, "", "settled;");
        ASSERT_TRUE(
            tessaro_test::PollUntil([&] { return CountOf(LogFile(0), "settled;") == before + 1; }));
    }
    // Rewrites the file and sets its time stamp to the recorded one plus delta.
    void Rewrite(const std::string& text, int delta) {
        time_t was = ModifyTime(ini);
        tmp.Write("LogServer.ini", text);
        SetModifyTime(ini, was + delta);
    }
    // Runs at least two checks' worth of passes and waits until they are written out.
    void DrivePasses() {
        size_t before = Lines(LogFile(0)).size();
        for (int i = 0; i < 650; ++i)
            ZT_LOG(ZT_LOG_FATAL, "", "pass %d;", i);
        ASSERT_TRUE(
            tessaro_test::PollUntil([&] { return Lines(LogFile(0)).size() >= before + 650; }));
    }
    int32_t Level() {
        int32_t level = -100;
        LogGetLevel(&level);
        return level;
    }
};

TEST_F(LogIniTest, LoadReadsTheLevelAtOnceAndIgnoresOutOfRangeValues) {
    struct Row {
        const char* text;
        int32_t level;
    } rows[] = {{"[Level]\nLogLevel=3\n", 3}, {"[Level]\nLogLevel=0\n", 0},
                {"[Level]\nLogLevel=7\n", 7}, {"[Level]\nLogLevel=9\n", 4},
                {"[Level]\nLogLevel=8\n", 4}, {"[Level]\nLogLevel=-1\n", 4},
                {"[Level]\nLogLevel=\n", 4},  {"[level]\nloglevel= 5 \n", 5},
                {"[Other]\nLogLevel=2\n", 4}, {"[Level]\nLogLevel=2\nTessaroLogLevel=6\n", 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        ASSERT_EQ(LogSetFilePath(logDir.c_str(), "Tessaro"), 0);
        std::string path = tmp.Write("load.ini", r.text);
        ASSERT_EQ(LogLoadIniFile(path.c_str()), 0);
        ASSERT_EQ(LogWriterInit(), 0);
        EXPECT_EQ(Level(), r.level);
        ASSERT_EQ(LogWriterDeInit(), 0);  // restores level 4
    }
}

TEST_F(LogIniTest, UntrustedFileCountsAsMissing) {
    chmod(ini.c_str(), 0666);
    EXPECT_EQ(LogLoadIniFile(ini.c_str()), -5) << "writable by others";
}

TEST_F(LogIniTest, ReReadFollowsATimeStampMovedByTwoSecondsOrMore) {
    struct Row {
        int delta;
        int32_t level;
    } rows[] = {{1, 4}, {2, 3}, {-5, 3}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.delta);
        TearDown();
        SetUp();
        ASSERT_EQ(LogLoadIniFile(ini.c_str()), 0);
        StartAndSettle();
        Rewrite("[Level]\nLogLevel=3\n", r.delta);
        DrivePasses();
        EXPECT_EQ(Level(), r.level);
        ASSERT_EQ(LogWriterDeInit(), 0);
    }
}

TEST_F(LogIniTest, ReReadIgnoresOutOfRangeLevels) {
    for (const char* value : {"9", "-1", "", "8"}) {
        SCOPED_TRACE(value);
        TearDown();
        SetUp();
        ASSERT_EQ(LogLoadIniFile(ini.c_str()), 0);
        StartAndSettle();
        Rewrite(std::string("[Level]\nLogLevel=") + value + "\n", 10);
        DrivePasses();
        EXPECT_EQ(Level(), 4);
        ASSERT_EQ(LogWriterDeInit(), 0);
    }
}

struct CallbackLog {
    std::mutex lock;
    int calls = 0;
    int32_t value = -1;
    std::string key;
    void* user = nullptr;
};
CallbackLog g_cb;

void PrivateLevelCallback(int32_t value, const char* key, void* user) {
    {
        std::lock_guard<std::mutex> g(g_cb.lock);
        ++g_cb.calls;
        g_cb.value = value;
        g_cb.key = key;
        g_cb.user = user;
    }
    // The real callback logs from the writer thread; that must not stall the writer.
    ZT_LOG(ZT_LOG_INFO, "", "Set private log level name[%s] valude[%d]", key, value);
}

TEST_F(LogIniTest, PrivateKeyOverridesTheLevelAtTheReReadAndTellsTheCallback) {
    int user = 0;
    ASSERT_EQ(LogSetPrivateLevelKey(&PrivateLevelCallback, "TessaroLogLevel", &user), 0);
    Rewrite("[Level]\nLogLevel=2\nTessaroLogLevel=6\n", 0);
    ASSERT_EQ(LogLoadIniFile(ini.c_str()), 0);
    StartAndSettle();
    EXPECT_EQ(Level(), 2) << "the load does not read the private key";
    SetModifyTime(ini, ModifyTime(ini) + 10);
    DrivePasses();
    EXPECT_EQ(Level(), 6);
    {
        std::lock_guard<std::mutex> g(g_cb.lock);
        EXPECT_GE(g_cb.calls, 1);
        EXPECT_EQ(g_cb.value, 6);
        EXPECT_EQ(g_cb.key, "TessaroLogLevel");
        EXPECT_EQ(g_cb.user, &user);
    }
    ZT_LOG(ZT_LOG_DEBUG, "", "level six lets debug through;");
    ASSERT_EQ(LogWriterDeInit(), 0);
    EXPECT_EQ(CountOf(LogFile(0), "Set private log level name[TessaroLogLevel] valude[6]"), 1u);
    EXPECT_EQ(CountOf(LogFile(0), "level six lets debug through;"), 1u);
}

TEST_F(LogIniTest, ReReadChangesTheFileSettings) {
    ASSERT_EQ(LogLoadIniFile(ini.c_str()), 0);
    StartAndSettle();
    Rewrite("[File]\nFileSize=10\nFileNum=2\n", 10);
    DrivePasses();
    // File 0 now crosses the new 10 MiB limit with the next line.
    ASSERT_EQ(truncate(LogFile(0).c_str(), 10 * (1 << 20) - 10), 0);
    ZT_LOG(ZT_LOG_ERROR, "", "crossing;");
    ZT_LOG(ZT_LOG_ERROR, "", "fresh;");
    ASSERT_EQ(LogWriterDeInit(), 0);
    EXPECT_EQ(CountOf(LogFile(1), "crossing;"), 1u);
    EXPECT_EQ(Lines(LogFile(0)).size(), 1u);
}

}  // namespace
