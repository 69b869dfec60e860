// Threads that run one job each and end, counted per owner and process-wide, so that an
// owner's teardown and the library's shut-down wait for the ones still running instead of
// leaving them to run on into freed state. Locks: one mutex per group and one for the process
// count, each held only to count; jobs run with none held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace nsTessaro {

class CPostedThreads {
  public:
    CPostedThreads() = default;
    ~CPostedThreads() { Drain(); }
    CPostedThreads(const CPostedThreads&) = delete;
    CPostedThreads& operator=(const CPostedThreads&) = delete;

    // Runs job on a thread of its own; false (the job dropped) when no thread can be made.
    bool Post(std::function<void()> job);
    // Waits for the threads of this group. From one of them (a job that ends its own owner)
    // that thread is not waited for, and it no longer touches the group once its job is done.
    void Drain();
    uint32_t Running();

    // Waits for every posted thread of the process but the calling one.
    static void DrainAll();

  private:
    static void Run(CPostedThreads* pGroup, const std::function<void()>& job);

    std::mutex m_mutex;
    std::condition_variable m_done;
    uint32_t m_nRunning = 0;
};

}  // namespace nsTessaro
