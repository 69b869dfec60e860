// Whether the log service runs: a live process of that name, or a pid file in the IPC
// directory naming a live process.
#include "log/LogServiceProbe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kit/ScopedEnv.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using tessaro_test::TempDirTest;

namespace {

class ServiceProbeTest : public TempDirTest {
  protected:
    tessaro_test::ScopedEnv runtimeDir{"XDG_RUNTIME_DIR", nullptr};
    std::string ipc;
    void SetUp() override {
        runtimeDir.Set(tmp.Path().c_str());
        ipc = tmp.File("tessaro");
    }
    void WritePid(const std::string& text) { std::ofstream(ipc + "/svc-probe.pid") << text; }
};

// A child that takes the name and waits; it reports through the pipe once named.
pid_t SpawnNamed(const char* name) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        char c = 1;
        (void)!write(fds[1], &c, 1);
        for (;;)
            pause();
    }
    char c;
    close(fds[1]);
    (void)!read(fds[0], &c, 1);
    close(fds[0]);
    return pid;
}

TEST_F(ServiceProbeTest, PidFileCountsOnlyInASafeDirectoryWithALivePid) {
    pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    struct Row {
        mode_t dirMode;  // 0: no directory
        std::string content;
        bool running;
    } rows[] = {
        {0, "", false},
        {0700, std::to_string(getpid()), true},
        {0700, std::to_string(getpid()) + "\n", true},
        {0755, std::to_string(getpid()), false},  // open to others
        {0700, std::to_string(dead), false},
        {0700, "not a pid", false},
        {0700, "0", false},
        {0700, "-1", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.content + " mode " + std::to_string(r.dirMode));
        std::filesystem::remove_all(ipc);
        if (r.dirMode != 0) {
            ASSERT_EQ(mkdir(ipc.c_str(), r.dirMode), 0);
            chmod(ipc.c_str(), r.dirMode);
            WritePid(r.content);
        }
        EXPECT_EQ(IsLogServiceRunning("svc-probe"), r.running);
    }
}

TEST_F(ServiceProbeTest, LiveProcessByNameAndZombiesCountAsDead) {
    // Unique per test process (and within the 15 characters a process name keeps).
    std::string unique = "ztp-" + std::to_string(getpid());
    const char* name = unique.c_str();
    EXPECT_FALSE(IsProcessNameLive(name));
    pid_t child = SpawnNamed(name);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(IsProcessNameLive(name));
    EXPECT_TRUE(IsLogServiceRunning(name));
    kill(child, SIGKILL);
    siginfo_t info;
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT),
              0);  // a zombie now
    EXPECT_FALSE(IsProcessNameLive(name));
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(IsProcessNameLive(name));
    EXPECT_FALSE(IsProcessNameLive(""));
    EXPECT_FALSE(IsLogServiceRunning(nullptr));
}

}  // namespace
