// A thread the test can see waiting. Where no test seam counts a stand-in's waiters, the
// kernel's view of the thread says when a call has really gone to sleep: a race test acts
// only then, so the path it exists for is the one that runs.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace tessaro_test {

class WatchedThread {
  public:
    explicit WatchedThread(std::function<void()> fnBody)
        : m_thread([this, fnBody = std::move(fnBody)] {
              m_nTid.store(static_cast<pid_t>(syscall(SYS_gettid)));
              fnBody();
              m_bDone.store(true);
          }) {}
    ~WatchedThread() { Join(); }
    WatchedThread(const WatchedThread&) = delete;
    WatchedThread& operator=(const WatchedThread&) = delete;

    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Done() const { return m_bDone.load(); }

    // True once the thread sleeps in the kernel and has not woken for a while (no voluntary
    // switch over several looks): it waits, not merely passes a contended lock. False when it
    // ended first or the bound passed.
    bool WaitUntilBlocked(
        std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) const {
        return Poll(bound, false);
    }
    // The same, but a thread that ended (its call did not need to wait) also counts.
    bool WaitUntilBlockedOrDone(
        std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) const {
        return Poll(bound, true);
    }

  private:
    static constexpr int kQuietLooks = 5;

    bool Poll(std::chrono::milliseconds bound, bool bDoneCounts) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        long nLastSwitches = -1;
        int nQuiet = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (m_bDone.load())
                return bDoneCounts;
            const pid_t nTid = m_nTid.load();
            long nSwitches = -1;
            if (nTid != 0 && Sleeping(nTid, &nSwitches) && nSwitches == nLastSwitches) {
                if (++nQuiet >= kQuietLooks)
                    return true;
            } else {
                nQuiet = 0;
            }
            nLastSwitches = nSwitches;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // State 'S' in /proc/self/task/<tid>/stat, and the thread's count of voluntary switches.
    static bool Sleeping(pid_t nTid, long* pSwitches) {
        const std::string dir = "/proc/self/task/" + std::to_string(nTid);
        std::ifstream stat(dir + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t nParen = text.rfind(')');  // the name may hold spaces and parentheses
        if (nParen == std::string::npos || nParen + 2 >= text.size() || text[nParen + 2] != 'S')
            return false;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                *pSwitches = std::stol(line.substr(line.find(':') + 1));
                return true;
            }
        }
        return false;
    }

    std::atomic<pid_t> m_nTid{0};
    std::atomic<bool> m_bDone{false};
    std::thread m_thread;  // last: starts once the members it uses exist
};

}  // namespace tessaro_test
