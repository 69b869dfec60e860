// Bounded waits for thread tests: a wait that exceeds its bound fails the test and ends the
// process instead of hanging the suite.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace tessaro_test {

constexpr std::chrono::seconds kWatchdogBound{10};

// Arms on construction; if not destroyed within the bound, reports and exits with failure.
class Watchdog {
  public:
    explicit Watchdog(const char* pWhat, std::chrono::seconds bound = kWatchdogBound)
        : m_thread([this, pWhat, bound] {
              std::unique_lock<std::mutex> guard(m_lock);
              if (!m_cv.wait_for(guard, bound, [this] { return m_bDone; })) {
                  std::fprintf(stderr, "WATCHDOG: '%s' still waiting after %lld s\n", pWhat,
                               static_cast<long long>(bound.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDone = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bDone = false;
    std::thread m_thread;
};

// Waits for a future within the bound; false when it did not become ready.
template <class T>
bool ReadyWithin(std::future<T>& future, std::chrono::milliseconds bound) {
    return future.wait_for(bound) == std::future_status::ready;
}

}  // namespace tessaro_test
