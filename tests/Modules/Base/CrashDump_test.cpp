/*
 * Checks that the crash dump handler writes one dump for a fatal signal and then hands the signal
 * to whatever was installed before it. Each crash happens in a child made by RunChild, and the
 * parent judges it by its wait status and by the files under TessaroDump. In the child the order
 * matters: first the previous action is set, then the handler is installed, then the signal is
 * caused. WriteCrashDumpFile is also called directly, without a crash.
 */
#include "Modules/Base/CrashDump.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "kit/TempDir.h"

using namespace nsTessaro;
using tessaro_test::TempDir;
using tessaro_test::TempDirTest;

namespace {

// Differs from the 90, 91 and 92 that children use for their own failures, so the exit code alone
// shows that the previous handler was reached.
constexpr int kPreviousHandlerExit = 42;

void PreviousHandler(int, siginfo_t*, void*) {
    _exit(kPreviousHandlerExit);
}

// Must run before InstallCrashDumpHandler, which has to find this handler in place to pass signals
// on to it.
void SetPreviousHandler(int sig) {
    struct sigaction act;
    memset(&act, 0, sizeof(act));
    act.sa_sigaction = PreviousHandler;
    act.sa_flags = SA_SIGINFO;
    sigaction(sig, &act, nullptr);
}

// Clears a handler inherited from the test program, so that the default action is what follows the
// dump.
void SetDefault(int sig) {
    signal(sig, SIG_DFL);
}

// Runs the body in a child whose current directory is dir; returns the wait status.
int RunChild(const std::string& dir, const std::function<void()>& body) {
    pid_t child = fork();
    if (child == 0) {
        // Children die from signals on purpose; a zero limit keeps them from leaving core files.
        struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // The dump folder is made in the current directory, so this decides where DumpFiles must
        // look.
        if (chdir(dir.c_str()) != 0)
            _exit(90);
        body();
        _exit(91);  // the signal did not end the child
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// A missing folder gives an empty list, the same as a folder without dumps. Names starting with a
// dot are skipped, which drops the . and .. entries.
std::vector<std::string> DumpFiles(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir((dir + "/TessaroDump").c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

class CrashDumpTest : public TempDirTest {
  protected:
    // The one dump in the directory, checked for name and mode; its text.
    std::string OnlyDump() {
        std::vector<std::string> names = DumpFiles(tmp.Path());
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. The early return below stops the checks instead.
        EXPECT_EQ(names.size(), 1u);
        if (names.size() != 1)
            return "";
        EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(Tessaro_\d{4}(-\d\d){5}-\d{4}\.dmp)")))
            << names[0];
        std::string path = tmp.Path() + "/TessaroDump/" + names[0];
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        // The mask removes the file type bits; what remains must be read and write for the owner
        // only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        return TempDir::Read(path);
    }
};

}  // namespace

TEST_F(CrashDumpTest, RaisedSignalWritesADumpAndEndsWithTheDefaultAction) {
    int status = RunChild(tmp.Path(), [] {
        SetDefault(SIGSEGV);
        if (InstallCrashDumpHandler() != ZT_OK || !IsCrashDumpHandlerInstalled())
            _exit(92);
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    // The wait status must name the original signal, so a parent process still sees the crash as a
    // crash.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string dump = OnlyDump();
    EXPECT_NE(dump.find("Signal: 11 (SIGSEGV)"), std::string::npos);
    EXPECT_NE(dump.find("Registers:"), std::string::npos);
    EXPECT_NE(dump.find("Backtrace:\n"), std::string::npos);
    EXPECT_NE(dump.find("Memory map:\n"), std::string::npos);
    EXPECT_NE(dump.find("[stack]"), std::string::npos) << "the map is copied";
}

TEST_F(CrashDumpTest, FaultIsRecordedAndPassedToThePreviousHandler) {
    int status = RunChild(tmp.Path(), [] {
        SetPreviousHandler(SIGSEGV);
        InstallCrashDumpHandler();
        // Address 16 lies in the first page, which is normally not mapped, so the write faults.
        // The dump prints it as sixteen hex digits ending in 10.
        volatile uintptr_t address = 16;  // volatile: the compiler must not see the address
        *reinterpret_cast<volatile int*>(address) = 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kPreviousHandlerExit);
    std::string dump = OnlyDump();
    EXPECT_NE(dump.find("Fault address: 0x0000000000000010"), std::string::npos);
    // For SIGSEGV, code 1 is SEGV_MAPERR.
    EXPECT_NE(dump.find("Code: 1"), std::string::npos) << "address not mapped";
#if defined(__x86_64__)
    EXPECT_NE(dump.find("  rip 0x"), std::string::npos);
#endif
}

TEST_F(CrashDumpTest, EverySignalIsCoveredAndChained) {
    struct {
        int sig;
        const char* name;
    } cases[] = {{SIGBUS, "SIGBUS"}, {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"}};
    for (const auto& c : cases) {
        // A fresh directory for each signal, so that exactly one dump can be expected every time.
        TempDir dir;
        int status = RunChild(dir.Path(), [&] {
            SetPreviousHandler(c.sig);
            InstallCrashDumpHandler();
            raise(c.sig);
        });
        ASSERT_TRUE(WIFEXITED(status)) << c.name << " status " << status;
        EXPECT_EQ(WEXITSTATUS(status), kPreviousHandlerExit) << c.name;
        std::vector<std::string> names = DumpFiles(dir.Path());
        ASSERT_EQ(names.size(), 1u) << c.name;
        std::string dump = TempDir::Read(dir.Path() + "/TessaroDump/" + names[0]);
        EXPECT_NE(dump.find(std::string("(") + c.name + ")"), std::string::npos) << c.name;
    }
}

TEST_F(CrashDumpTest, AbortEndsTheProcessAfterTheDump) {
    int status = RunChild(tmp.Path(), [] {
        SetDefault(SIGABRT);
        InstallCrashDumpHandler();
        abort();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_NE(OnlyDump().find("(SIGABRT)"), std::string::npos);
}

// If the second installation took the handler itself for the previous one, the signal would be
// passed round in a circle and PreviousHandler would never end the child. OnlyDump also checks
// that a single dump was written.
TEST_F(CrashDumpTest, InstallingAgainKeepsTheChainWithoutLooping) {
    int status = RunChild(tmp.Path(), [] {
        SetPreviousHandler(SIGSEGV);
        InstallCrashDumpHandler();
        InstallCrashDumpHandler();  // every start-up installs again
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kPreviousHandlerExit);
    OnlyDump();
}

TEST_F(CrashDumpTest, ExistingFileModeIsReplaced) {
    // WriteCrashDumpFile replaces a file and gives it mode 0600 whatever it had.
    std::string path = tmp.Write("old.dmp", std::string(10000, 'o'));
    chmod(path.c_str(), 0666);
    // Without signal information and context the file is still written, with a fault address of
    // zero.
    ASSERT_TRUE(WriteCrashDumpFile(SIGILL, nullptr, nullptr, path.c_str()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string dump = TempDir::Read(path);
    // Looks for 21 letters o in a row, a run that could only come from the old content.
    EXPECT_EQ(dump.find('o' + std::string(20, 'o')), std::string::npos) << "old content is gone";
    EXPECT_NE(dump.find("Fault address: 0x0000000000000000"), std::string::npos);
    // A missing parent directory is not created; the call returns false.
    EXPECT_FALSE(WriteCrashDumpFile(SIGILL, nullptr, nullptr, tmp.File("no/such/dir.dmp").c_str()));
}

TEST_F(CrashDumpTest, NoDumpPossibleStillPassesTheSignalOn) {
    // A file named like the dump folder: the folder cannot be made (also for root).
    tmp.Write("TessaroDump", "in the way");
    // A failed dump must not swallow the signal: the previous handler still runs and ends the
    // child with 42.
    int status = RunChild(tmp.Path(), [] {
        SetPreviousHandler(SIGSEGV);
        InstallCrashDumpHandler();
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), kPreviousHandlerExit);
}
