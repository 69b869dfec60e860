/*
 * Checks the process helpers on real processes: the test program itself and children it forks.
 * Expected values come from a second source, namely /proc/self/exe, getpid and /proc/uptime. Where
 * a child's death matters, waitid with WNOWAIT first leaves it a zombie and waitpid reaps it
 * afterwards, so both states are tested, in that order.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Modules/Base/Common.h"
#include "kit/TempDir.h"

using namespace nsTessaro;

namespace {

// Gives the base name of the running program, or an empty text when the link cannot be read.
// readlink writes no terminator, so the returned length bounds the string.
std::string SelfExeName() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return "";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(p.rfind('/') + 1);
}

}  // namespace

TEST(GetCurrentProcessInfo, NameAndId) {
    char name[260];
    uint32_t pid = 0;
    ASSERT_EQ(GetCurrentProcessInfo(name, sizeof(name), &pid), ZT_OK);
    EXPECT_EQ(std::string(name), SelfExeName());
    EXPECT_EQ(pid, static_cast<uint32_t>(getpid()));

    // Five bytes hold four characters and the terminator: the name is cut, and the call still
    // succeeds.
    char small[5];
    ASSERT_EQ(GetCurrentProcessInfo(small, sizeof(small), &pid), ZT_OK);
    EXPECT_EQ(std::string(small), SelfExeName().substr(0, 4));

    EXPECT_EQ(GetCurrentProcessInfo(nullptr, 260, &pid), ZT_E_INVALID_PARAM);
    EXPECT_EQ(GetCurrentProcessInfo(name, sizeof(name), nullptr), ZT_E_INVALID_PARAM);
}

TEST(IsProcessAlive, LiveProcessWithItsExactName) {
    const std::string self = SelfExeName();
    const uint32_t pid = static_cast<uint32_t>(getpid());
    EXPECT_TRUE(IsProcessAlive(self.c_str(), pid));
    // The name has to match in full; one character more or less is another program.
    EXPECT_FALSE(IsProcessAlive((self + "x").c_str(), pid));
    EXPECT_FALSE(IsProcessAlive(self.substr(0, self.size() - 1).c_str(), pid));
    EXPECT_FALSE(IsProcessAlive(self.c_str(), 0));
    EXPECT_FALSE(IsProcessAlive("", pid));
    EXPECT_FALSE(IsProcessAlive(nullptr, pid));
}

TEST(IsProcessAlive, ZombiesAndReapedProcessesAreDead) {
    const std::string self = SelfExeName();
    // The child is a copy of this program and shares its name, so a false answer below comes from
    // its state and not from a name mismatch.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    if (child == 0)
        _exit(0);
    // Wait for the exit without reaping: the child stays a zombie.
    siginfo_t info;
    // Zeroed first, so that si_pid cannot match the child through leftover stack bytes.
    memset(&info, 0, sizeof(info));
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    bool sawZombie = info.si_pid == child;
    ASSERT_TRUE(sawZombie);
    EXPECT_FALSE(IsProcessAlive(self.c_str(), static_cast<uint32_t>(child)));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(IsProcessAlive(self.c_str(), static_cast<uint32_t>(child)));
}

namespace {

// Clock ticks since boot now, from /proc/uptime.
uint64_t TicksSinceBoot() {
    FILE* f = fopen("/proc/uptime", "r");
    double up = 0;
    if (f != nullptr) {
        if (fscanf(f, "%lf", &up) != 1)
            up = 0;
        fclose(f);
    }
    // Seconds times the tick rate: 12.34 s at 100 ticks per second gives 1234.
    return static_cast<uint64_t>(up * static_cast<double>(sysconf(_SC_CLK_TCK)));
}

}  // namespace

TEST(GetProcessStartTime, NamesOneProcessForGood) {
    uint64_t self = 0;
    ASSERT_TRUE(GetProcessStartTime(static_cast<uint32_t>(getpid()), &self));
    EXPECT_GT(self, 0u);
    // One tick of slack covers the truncation in TicksSinceBoot.
    EXPECT_LE(self, TicksSinceBoot() + 1);
    EXPECT_TRUE(IsProcessInstanceAlive(static_cast<uint32_t>(getpid()), self));
    // Same id, another start time: a process that got the id later.
    EXPECT_FALSE(IsProcessInstanceAlive(static_cast<uint32_t>(getpid()), self + 1));
    uint64_t t = 0;
    EXPECT_FALSE(GetProcessStartTime(0, &t));
    EXPECT_FALSE(GetProcessStartTime(static_cast<uint32_t>(getpid()), nullptr));
    EXPECT_FALSE(IsProcessInstanceAlive(0, 0));
}

// The name field may hold spaces and parentheses: the fields are counted after the last ')'.
TEST(GetProcessStartTime, ProgramNameWithParenthesesAndSpaces) {
    tessaro_test::TempDir tmp;
    // The link's name becomes the process name. A parser that stopped at the first ')' would take
    // the "1" after it for the next field.
    const std::string link = tmp.File("x) 1 2 (y");
    ASSERT_EQ(symlink("/bin/sleep", link.c_str()), 0);
    uint64_t before = 0;
    ASSERT_TRUE(GetProcessStartTime(static_cast<uint32_t>(getpid()), &before));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // sleep stays alive for five seconds, long enough for the checks; exit code 127 marks a
        // failed exec.
        execl(link.c_str(), "x) 1 2 (y", "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    usleep(100 * 1000);  // let the exec happen: the name is the new program's
    uint64_t t = 0;
    EXPECT_TRUE(GetProcessStartTime(static_cast<uint32_t>(child), &t));
    // Equality is allowed because both processes may start within the same tick.
    EXPECT_GE(t, before);
    EXPECT_LE(t, TicksSinceBoot() + 1);
    EXPECT_TRUE(IsProcessInstanceAlive(static_cast<uint32_t>(child), t));
    kill(child, SIGKILL);
    siginfo_t info;
    memset(&info, 0, sizeof(info));
    // Blocks until the kill has taken effect, so the zombie check cannot run too early.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(IsProcessInstanceAlive(static_cast<uint32_t>(child), t)) << "a zombie is dead";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(IsProcessInstanceAlive(static_cast<uint32_t>(child), t));
}
