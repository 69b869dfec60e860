/*
 * Exercises the one CSystemManager of the process: log path and level, debug mode, Java hooks, the
 * settings-file path and the check on such a file. The tests share that object, so what one sets
 * is still there for the next. The fixture's TearDown resets the debug mode and the hooks but not
 * the log path, and a test that starts the log stops it itself. Files are made in the fixture's
 * temporary directory, and environment variables are changed through ScopedEnv.
 */
#include "Modules/System/SystemManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "Modules/System/MulProcessDebugManager.h"
#include "kit/LogCapture.h"
#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"
#include "log/ZtLog.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

class SystemManagerTest : public TempDirTest {
  protected:
    // JavaHooksAreStoredAndReplaced expects a null attach hook at its start, so hooks left behind
    // by another test would break it.
    void TearDown() override {
        sdk->SetDebugToolMode(0);
        sdk->RegisterJavaAttachDetach(nullptr, nullptr, nullptr);
    }
    CSystemManager* sdk = GetSdkContext();
};

TEST_F(SystemManagerTest, OneProcessWideObject) {
    // Made when the library was loaded; every thread gets that same object.
    ASSERT_NE(sdk, nullptr);
    // Null at first, so the comparison fails unless the thread stored the object. The join
    // completes that write before it is read here.
    CSystemManager* other = nullptr;
    std::thread([&other] { other = GetSdkContext(); }).join();
    EXPECT_EQ(other, sdk);
    EXPECT_EQ(GetSdkContext(), sdk);
}

TEST_F(SystemManagerTest, LogPathMustBeAnExistingDirectory) {
    const std::string file = tmp.Write("plain.txt", "x");
    const char* bad[] = {nullptr, "", "/no/such/dir/anywhere", file.c_str()};
    std::string before;
    sdk->GetSDKLogPath(before);
    for (const char* p : bad) {
        EXPECT_EQ(sdk->SetSDKLogPath(p), ZT_E_INVALID_PARAM) << (p ? p : "null");
    }
    // The path is compared with its earlier value and not with a fixed one, because another test
    // may already have set it.
    std::string after;
    sdk->GetSDKLogPath(after);
    EXPECT_EQ(after, before);

    EXPECT_EQ(sdk->SetSDKLogPath(tmp.Path().c_str()), ZT_OK);
    sdk->GetSDKLogPath(after);
    EXPECT_EQ(after, tmp.Path());
}

// Needs the log writer: lines after the path change land in Tessaro_00.log there.
TEST_F(SystemManagerTest, LinesGoToTheNewLogPath) {
    sdk->StartLog();
    ASSERT_EQ(sdk->SetSDKLogPath(tmp.Path().c_str()), ZT_OK);
    ZT_LOG(ZT_LOG_ERROR, "", "line for the new log path %d", 77);
    // The writer queues its lines, so the file is read only after StopLog has let the queue drain.
    sdk->StopLog();
    EXPECT_NE(TempDir::Read(tmp.File("Tessaro_00.log")).find("line for the new log path 77"),
              std::string::npos);
}

TEST_F(SystemManagerTest, DebugToolModeSetters) {
    // The debug-tool role registers in the shared table: this test's own IPC directory.
    mkdir(tmp.File("run").c_str(), 0700);
    tessaro_test::ScopedEnv runtime("XDG_RUNTIME_DIR", tmp.File("run").c_str());
    EXPECT_EQ(sdk->SetDebugToolMode(2), ZT_OK);
    EXPECT_EQ(sdk->GetDebugMode(), 2u);
    EXPECT_TRUE(CMulProcessDebugManager::GetInstance()->IsDebugToolStarted());
    EXPECT_EQ(sdk->SetDebugToolMode(3), ZT_E_INVALID_PARAM);
    EXPECT_EQ(sdk->GetDebugMode(), 2u);  // kept
    EXPECT_EQ(sdk->SetDebugToolMode(0), ZT_OK);
    EXPECT_EQ(sdk->GetDebugMode(), 0u);
    EXPECT_FALSE(CMulProcessDebugManager::GetInstance()->IsDebugToolStarted());

    // The boolean setter works on the same mode value as SetDebugToolMode: true gives mode 1 and
    // false gives mode 0.
    EXPECT_EQ(sdk->SetMultiProcessDegbugMode(true), ZT_OK);
    EXPECT_EQ(sdk->GetDebugMode(), 1u);
    EXPECT_EQ(sdk->SetMultiProcessDegbugMode(false), ZT_OK);
    EXPECT_EQ(sdk->GetDebugMode(), 0u);
}

void* AttachA(void*) {
    return nullptr;
}
void* AttachB(void*) {
    return nullptr;
}
void Detach(void*) {}

TEST_F(SystemManagerTest, JavaHooksAreStoredAndReplaced) {
    EXPECT_EQ(sdk->GetJavaAttachFunc(), nullptr);
    int contextA = 0;
    int contextB = 0;
    EXPECT_EQ(sdk->RegisterJavaAttachDetach(&AttachA, &Detach, &contextA), ZT_OK);
    // No unregistering is needed in between. AttachB and contextB differ from the first pair, so a
    // hook or context kept from the first call would show below.
    EXPECT_EQ(sdk->RegisterJavaAttachDetach(&AttachB, &Detach, &contextB), ZT_OK);
    EXPECT_EQ(sdk->GetJavaAttachFunc(), &AttachB);
    EXPECT_EQ(sdk->GetJavaDetachFunc(), &Detach);
    EXPECT_EQ(sdk->GetJavaAttachDetachContext(), &contextB);
}

// Holds only with the writer stopped, so a test that left the log running would change the level
// read here.
TEST_F(SystemManagerTest, LogLevelIsFourWhileTheWriterIsNotRunning) {
    EXPECT_EQ(sdk->GetLogLevel(), 4u);
    EXPECT_EQ(sdk->SetLogLevel(9), ZT_OK);  // out of the writer's range: passed on only
}

TEST_F(SystemManagerTest, PrivateLevelCallbackLogsOnlyWithAUser) {
    LogCapture log;
    // The call with a null user comes first. In the other order its check would find the line
    // logged for sdk.
    SetLogLevelCallBack(6, "TessaroLogLevel", nullptr);
    EXPECT_FALSE(log.Contains("Set private log level"));
    SetLogLevelCallBack(6, "TessaroLogLevel", sdk);
    EXPECT_TRUE(log.Contains("Set private log level name[TessaroLogLevel] valude[6]"));
}

TEST_F(SystemManagerTest, LogServerIniLivesUnderTheTemporaryDirectory) {
    // The value ends in a slash, and the result must still have a single slash before ZtSDKLog.
    tessaro_test::ScopedEnv tmpDir("TMPDIR", "/var/tmp/x/");
    EXPECT_EQ(CSystemManager::GetLogServerIniPath(), "/var/tmp/x/ZtSDKLog/LogServer.ini");
    tmpDir.Set(nullptr);
    EXPECT_EQ(CSystemManager::GetLogServerIniPath(), "/tmp/ZtSDKLog/LogServer.ini");
    tmpDir.Set("");
    EXPECT_EQ(CSystemManager::GetLogServerIniPath(), "/tmp/ZtSDKLog/LogServer.ini");
}

TEST_F(SystemManagerTest, OnlyTrustedSettingsFilesAreHonoured) {
    const std::string good = tmp.Write("LogServer.ini", "[LOG]\n");
    // Modes are set explicitly because the umask decides what a new file gets. With 0755 and 0644
    // only the owner may write, and the cases below each depart from this accepted state in one
    // respect.
    ASSERT_EQ(chmod(tmp.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(good.c_str(), 0644), 0);
    EXPECT_TRUE(CSystemManager::IsTrustedSettingsFile(good));

    EXPECT_FALSE(CSystemManager::IsTrustedSettingsFile(tmp.File("absent.ini")));

    const std::string open = tmp.Write("open.ini", "[LOG]\n");
    ASSERT_EQ(chmod(open.c_str(), 0646), 0);  // writable by others
    EXPECT_FALSE(CSystemManager::IsTrustedSettingsFile(open));

    const std::string link = tmp.File("link.ini");
    // The link leads to the very file accepted above, so the refusal is due to the link itself and
    // not to its target.
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    EXPECT_FALSE(CSystemManager::IsTrustedSettingsFile(link));

    if (geteuid() == 0) {  // only root can give a file away
        const std::string foreign = tmp.Write("foreign.ini", "[LOG]\n");
        ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
        EXPECT_FALSE(CSystemManager::IsTrustedSettingsFile(foreign));
    }

    // The file keeps its accepted mode 0644; only its directory changes, so the check has to look
    // at the parent as well.
    ASSERT_EQ(chmod(tmp.Path().c_str(), 0777), 0);  // others could swap the file
    EXPECT_FALSE(CSystemManager::IsTrustedSettingsFile(good));
    ASSERT_EQ(chmod(tmp.Path().c_str(), 0755), 0);
}

}  // namespace
