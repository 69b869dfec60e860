// Inter-process test kit: a private IPC directory per test (XDG_RUNTIME_DIR pointed into the
// test's temporary directory, inherited by every child) and child processes that report ready
// on a pipe, are SIGKILLed on demand and are always reaped.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/TempDir.h"

namespace tessaro_test {

class IpcDirTest : public TempDirTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string RuntimeDir() const { return tmp.File("run"); }
    std::string IpcDir() const { return tmp.File("run/tessaro"); }

  private:
    std::string m_savedRuntime;
    bool m_bHadRuntime = false;
};

// A child process. Its body (a function run after fork, or a program run through exec)
// writes one line to the ready descriptor (fd 3 for a program) once it is set up.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The body returns the exit code; it gets the ready descriptor.
    bool Fork(const std::function<int(int nReadyFd)>& body);
    // Runs `program` with the arguments; stdin stays open until Release.
    bool Exec(const std::string& program, const std::vector<std::string>& args);
    // The child's ready line; empty after the time-out or when it ended first.
    std::string WaitReady(int nTimeoutMs = 10000);
    // One line to the child's stdin (an exec'd peer's command); false when it is closed.
    bool Send(const std::string& line);
    // Closes the child's stdin: an exec'd peer ends on its own.
    void Release();
    void Kill(int nSignal);
    // Exit code (or 128 + signal) after reaping; -1 when there is no child.
    int Wait();
    pid_t Pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_readyFd = -1;
    int m_stdinFd = -1;
};

}  // namespace tessaro_test
