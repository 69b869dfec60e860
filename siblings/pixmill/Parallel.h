// Row jobs split into contiguous bands. The bands of one job are pulled from a shared counter
// by the calling thread and by the workers of a handle's pool, so the caller always finishes
// its own job even when every worker is busy with another one. Bands are never shorter than a
// few rows, so small images stay on the caller's thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace pixmill {

// Worker threads of one handle. Owned through shared pointers by the handle and by every
// conversion that runs on it, so a pool replaced while conversions run lives until they end.
// Lock: m_lock guards the queue and the stop flag only.
class WorkerPool {
  public:
    struct Batch {
        std::function<void(int64_t)> band;
        int64_t nBands = 0;
        std::atomic<int64_t> next{0};
        std::atomic<int64_t> done{0};
        std::mutex lock;
        std::condition_variable finished;
        void Work();
    };

    explicit WorkerPool(uint32_t nWorkers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs band(0 .. nBands-1), the caller taking part; returns when all are done.
    void Run(int64_t nBands, std::function<void(int64_t)> band);

  private:
    void Loop();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Batch>> m_queue;
    bool m_bStop = false;
    std::vector<std::thread> m_workers;
};

struct Exec {
    uint32_t nThreads = 1;
    WorkerPool* pPool = nullptr;  // null: bands beyond the first get threads of their own
};

template <class Fn>
void RunRows(const Exec& exec, int64_t nRows, Fn&& fn) {
    constexpr int64_t kMinBand = 16;
    int64_t nBands = std::clamp<int64_t>(exec.nThreads, 1, 64);
    nBands = std::max<int64_t>(1, std::min(nBands, nRows / kMinBand));
    if (nBands <= 1) {
        fn(int64_t(0), nRows);
        return;
    }
    const int64_t band = (nRows + nBands - 1) / nBands;
    // A band that fails (an allocation) must not end a worker thread: the failure is raised
    // again on the caller's thread once every band has returned.
    std::atomic<bool> failed{false};
    auto one = [&](int64_t b) {
        const int64_t y0 = b * band, y1 = std::min(nRows, y0 + band);
        try {
            if (y0 < y1)
                fn(y0, y1);
        } catch (...) {
            failed = true;
        }
    };
    if (exec.pPool) {
        exec.pPool->Run(nBands, one);
    } else {
        std::vector<std::thread> workers;
        for (int64_t b = 1; b < nBands; ++b)
            workers.emplace_back(one, b);
        one(0);
        for (std::thread& t : workers)
            t.join();
    }
    if (failed)
        throw std::bad_alloc();
}

}  // namespace pixmill
