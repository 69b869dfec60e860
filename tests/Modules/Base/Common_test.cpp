/*
 * Checks the small helpers of Common.h: expanding environment references, cutting file names out
 * of paths, bounded string copies, finding the module's directory, the clocks and the debugger
 * check. The string helpers run through tables of input and expected output. The directory and
 * clock results are compared with values worked out separately through system calls. The debugger
 * check needs a traced process, so it forks a child that its parent traces.
 */
#include "Modules/Base/Common.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using tessaro_test::TempDir;

namespace {

using tessaro_test::ScopedEnv;

// Resolves links and keeps the final slash, so /a/b/prog gives /a/b/. Returns an empty string when
// the path cannot be resolved, which the caller has to check.
std::string RealDirOf(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) == nullptr)
        return "";
    std::string p = buf;
    return p.substr(0, p.rfind('/') + 1);
}

}  // namespace

TEST(ExpandEnvVariables, ReplacesEachReference) {
    ScopedEnv a("ZT_TEST_PROFILE", "/srv/profile");
    ScopedEnv b("ZT_TEST_SUB", "$(ZT_TEST_PROFILE)");
    ScopedEnv c("ZT_TEST_UNSET", nullptr);
    // Expansion is a single pass from left to right. An empty or blank name ends it, so even a
    // valid reference later in the same string stays as written.
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"$(ZT_TEST_PROFILE)/GenICam/xml/cache/", "/srv/profile/GenICam/xml/cache/"},
        {"$(ZT_TEST_UNSET)/GenICam/xml/cache/", "/GenICam/xml/cache/"},
        {"a$(ZT_TEST_PROFILE)b$(ZT_TEST_PROFILE)c", "a/srv/profileb/srv/profilec"},
        {"$(ZT_TEST_SUB)/x", "$(ZT_TEST_PROFILE)/x"},  // values are not expanded again
        {"no references", "no references"},
        {"$(ZT_TEST_PROFILE", "$(ZT_TEST_PROFILE"},                        // no closing parenthesis
        {"$()/rest", "$()/rest"},                                          // empty name stops
        {"$(  )/rest$(ZT_TEST_PROFILE)", "$(  )/rest$(ZT_TEST_PROFILE)"},  // blanks stop
        {"$)", "$)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        ExpandEnvVariables(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST(ExpandEnvVariables, LongValuesArePassedWhole) {
    std::string longValue(1000, 'v');
    ScopedEnv a("ZT_TEST_LONG", longValue.c_str());
    std::string s = "$(ZT_TEST_LONG)/x";
    ExpandEnvVariables(s);
    EXPECT_EQ(s, longValue + "/x");
}

// A backslash separates only when the path has no slash. A path that ends in its separator comes
// back whole, not as an empty name.
TEST(GetFileNameFromPath, TakesThePartAfterTheLastSeparator) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/usr/lib/libx.so", "libx.so"},
        {"C:\\dir\\file.cti", "file.cti"},
        {"a\\b/c\\d", "c\\d"},  // a slash wins over backslashes
        {"plain", "plain"},
        {"dir/", "dir/"},
        {"dir\\", "dir\\"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand so that the empty input proves the output is overwritten.
        std::string out = "stale";
        GetFileNameFromPath(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// Returns 0 when the text fits, 1 when it was cut and -1 when there is no room to write to. Eight
// bytes hold seven characters and the terminator, so "0123456789" becomes "0123456". A null source
// counts as empty text.
TEST(SafeStrCopy, CutsAndTerminatesInsteadOfFailing) {
    char field[8];
    memset(field, 'x', sizeof(field));
    EXPECT_EQ(SafeStrCopy(field, sizeof(field), "0123456789"), 1);
    EXPECT_STREQ(field, "0123456");
    EXPECT_EQ(SafeStrCopy(field, sizeof(field), "0123456"), 0);
    EXPECT_STREQ(field, "0123456");
    EXPECT_EQ(SafeStrCopy(field, sizeof(field), nullptr), 0);
    EXPECT_STREQ(field, "");
    EXPECT_EQ(SafeStrCopy(nullptr, 8, "a"), -1);
    EXPECT_EQ(SafeStrCopy(field, 0, "a"), -1);
}

TEST(GetModuleDirectory, IsTheAbsoluteDirectoryOfTheFileHoldingTheCode) {
    // The tests link the core into the program itself.
    const std::string expected = RealDirOf("/proc/self/exe");
    ASSERT_FALSE(expected.empty());
    std::string dir;
    GetModuleDirectory(dir);
    EXPECT_EQ(dir, expected);
    char binDir[PATH_MAX];
    // Resolved as well, because GetModuleDirectory gives a path without links and the configured
    // one may contain some.
    ASSERT_NE(realpath(TESSARO_BIN_DIR, binDir), nullptr);
    EXPECT_EQ(dir, std::string(binDir) + "/");

    // Still right after the current directory changed.
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    TempDir tmp;
    ASSERT_EQ(chdir(tmp.Path().c_str()), 0);
    std::string again;
    GetModuleDirectory(again);
    // Goes back before tmp is destroyed, so the process does not stay in the temporary directory.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(again, expected);
}

TEST(Clocks, MonotonicAndLocalWallClock) {
    double a = GetHighResTimeMs();
    double b = GetHighResTimeMs();
    EXPECT_GE(b, a);
    EXPECT_GT(a, 0.0);

    // Local wall-clock milliseconds: the local date and time read as calendar time.
    time_t now = time(nullptr);
    struct tm local;
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    // timegm reads the local fields as if they were UTC. Two hours east of UTC this gives the
    // current time plus 7200 seconds, which is the form GetLocalTimeMs uses.
    int64_t expectedSec = static_cast<int64_t>(timegm(&local));
    int64_t gotSec = static_cast<int64_t>(GetLocalTimeMs() / 1000);
    // The two clocks are read one after the other, so a second may pass in between.
    EXPECT_LE(std::llabs(gotSec - expectedSec), 2);
}

TEST(IsUnderDebugger, FalseWithoutATracer) {
    EXPECT_FALSE(IsUnderDebugger());
}

TEST(IsUnderDebugger, TrueInAChildTracedByItsParent) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        _exit(IsUnderDebugger() ? 0 : 1);
    }
    int status = 0;
    // A traced child stops at each signal and stays stopped until its tracer continues it. Passing
    // the stop signal on lets it take effect in the child; the loop ends once the child has exited
    // or been killed.
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status))
        ptrace(PTRACE_CONT, child, nullptr,
               reinterpret_cast<void*>(static_cast<intptr_t>(WSTOPSIG(status))));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not seen as traced, 2: the child could not be traced";
}
