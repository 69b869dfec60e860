// The simulated GigE Vision camera as a program of its own (tessaro_sim_gige) in a child
// process, so that a test can kill or freeze it as a camera that dies or hangs. The child
// takes the fixed GVCP port's lock file before it answers, and ends by itself after the
// lifetime given, should the test never stop it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tessaro_test {

class SimCameraProcess {
  public:
    SimCameraProcess() = default;
    ~SimCameraProcess() { Stop(); }
    SimCameraProcess(const SimCameraProcess&) = delete;
    SimCameraProcess& operator=(const SimCameraProcess&) = delete;

    // Returns once the camera reports that it answers; false when it did not start.
    bool Start(const std::string& program, const char* pSerial, int nLifetimeSeconds = 300) {
        Stop();
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        const std::string strLifetime = std::to_string(nLifetimeSeconds);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(pSerial),
                        const_cast<char*>(strLifetime.c_str()), nullptr};
        // The camera is not under test: a thread-sanitizer build of it reports aravis's own
        // unguarded register memory and would halt it. Its reports are off.
        std::vector<std::string> vecEnv;
        for (char** p = environ; *p != nullptr; ++p) {
            if (std::strncmp(*p, "TSAN_OPTIONS=", 13) != 0)
                vecEnv.emplace_back(*p);
        }
        vecEnv.emplace_back("TSAN_OPTIONS=report_bugs=0");
        std::vector<char*> envp;
        for (std::string& strVar : vecEnv)
            envp.push_back(strVar.data());
        envp.push_back(nullptr);
        const int nSpawn =
            posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (nSpawn != 0) {
            close(out[0]);
            m_pid = -1;
            return false;
        }
        FILE* pOut = fdopen(out[0], "r");
        char szLine[512] = {};
        const bool bStarted = pOut != nullptr &&
                              std::fgets(szLine, sizeof(szLine), pOut) != nullptr &&
                              std::strstr(szLine, "Simulated GigE camera") != nullptr;
        if (pOut != nullptr) {
            std::fclose(pOut);
        } else {
            close(out[0]);
        }
        if (!bStarted)
            Stop();
        return bStarted;
    }

    // SIGKILL, SIGSTOP, SIGCONT: what a dying or hanging camera does.
    bool Signal(int nSignal) { return m_pid > 0 && kill(m_pid, nSignal) == 0; }

    // Ends the camera (thawed first, so that it can stop) and reaps it; after a SIGKILL only
    // reaps it.
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGCONT);
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
};

}  // namespace tessaro_test
