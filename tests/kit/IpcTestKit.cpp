/*
 * Gives each test its own runtime directory and runs helper processes for it. A child started by
 * Fork or Exec reports over a ready pipe that WaitReady reads; one started by Exec also takes
 * lines from Send until Release closes its input. Wait collects the exit status, and the
 * destructor kills and reaps a child nobody waited for.
 */
#include "kit/IpcTestKit.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaro_test {

void IpcDirTest::SetUp() {
    const char* p = getenv("XDG_RUNTIME_DIR");
    // Kept apart from the text so that TearDown can tell an unset variable from an empty one.
    m_bHadRuntime = p != nullptr;
    if (p != nullptr)
        m_savedRuntime = p;
    ASSERT_EQ(mkdir(RuntimeDir().c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", RuntimeDir().c_str(), 1);
}

void IpcDirTest::TearDown() {
    if (m_bHadRuntime)
        setenv("XDG_RUNTIME_DIR", m_savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        Wait();
    }
    if (m_readyFd >= 0)
        close(m_readyFd);
    Release();
}

bool ChildProcess::Fork(const std::function<int(int)>& body) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    m_pid = fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        close(fds[0]);
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // stdio buffers.
        _exit(body(fds[1]));
    }
    // With the parent's write end closed, a child that dies early shows as end of file in
    // WaitReady.
    close(fds[1]);
    m_readyFd = fds[0];
    return true;
}

bool ChildProcess::Exec(const std::string& program, const std::vector<std::string>& args) {
    int ready[2], input[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    if (pipe2(input, O_CLOEXEC) != 0)
        return false;
    // Built before the fork, so the child need not allocate memory between fork and exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0) {
        // Copies made by dup2 lack close-on-exec, so the program finds its input on 0 and the
        // ready pipe on 3.
        dup2(input[0], 0);
        dup2(ready[1], 3);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; Wait then returns 127.
        _exit(127);
    }
    close(ready[1]);
    close(input[0]);
    m_readyFd = ready[0];
    m_stdinFd = input[1];
    return true;
}

// The timeout applies to each byte, not the whole line. Reading singly leaves anything after the
// newline for the next call.
std::string ChildProcess::WaitReady(int nTimeoutMs) {
    std::string line;
    while (m_readyFd >= 0) {
        pollfd p = {m_readyFd, POLLIN, 0};
        if (poll(&p, 1, nTimeoutMs) <= 0)
            break;
        char c;
        if (read(m_readyFd, &c, 1) != 1)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return std::string();
}

bool ChildProcess::Send(const std::string& line) {
    if (m_stdinFd < 0)
        return false;
    const std::string text = line + "\n";
    return write(m_stdinFd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Closing the pipe gives the child end of file; the -1 makes a repeated call harmless.
void ChildProcess::Release() {
    if (m_stdinFd >= 0)
        close(m_stdinFd);
    m_stdinFd = -1;
}

void ChildProcess::Kill(int nSignal) {
    if (m_pid > 0)
        kill(m_pid, nSignal);
}

int ChildProcess::Wait() {
    if (m_pid <= 0)
        return -1;
    int status = 0;
    pid_t r;
    do
        r = waitpid(m_pid, &status, 0);
    while (r < 0 && errno == EINTR);
    // A reaped pid may be reused, so Kill and a second Wait must no longer see it.
    m_pid = -1;
    if (r < 0)
        return -1;
    // Exit code 3 gives 3; death by SIGKILL gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tessaro_test
