#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Modules/Base/Common.h"

using namespace nsTessaro;

namespace {

std::string SelfExeName() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "";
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
    EXPECT_FALSE(IsProcessAlive((self + "x").c_str(), pid));
    EXPECT_FALSE(IsProcessAlive(self.substr(0, self.size() - 1).c_str(), pid));
    EXPECT_FALSE(IsProcessAlive(self.c_str(), 0));
    EXPECT_FALSE(IsProcessAlive("", pid));
    EXPECT_FALSE(IsProcessAlive(nullptr, pid));
}

TEST(IsProcessAlive, ZombiesAndReapedProcessesAreDead) {
    const std::string self = SelfExeName();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Wait for the exit without reaping: the child stays a zombie.
    siginfo_t info;
    memset(&info, 0, sizeof(info));
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    bool sawZombie = info.si_pid == child;
    ASSERT_TRUE(sawZombie);
    EXPECT_FALSE(IsProcessAlive(self.c_str(), static_cast<uint32_t>(child)));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(IsProcessAlive(self.c_str(), static_cast<uint32_t>(child)));
}
