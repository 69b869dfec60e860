// Per-handle conversion settings (threads, gammas, filter switch, colour parameters), read by every
// conversion on the handle. Setters may run while conversions do: the values are atomic and the
// pool pointer is under its lock; a conversion takes one copy of them at its start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Colour.h"
#include "Parallel.h"

namespace pixmill {

// One conversion's copy of the settings; it keeps the pool it started with alive.
struct Snapshot {
    uint32_t nThreads = 1;
    float fBayerGamma = 1.0f;
    float fMono8Gamma = 1.0f;
    bool bBayerFilter = false;
    std::shared_ptr<WorkerPool> pool;
    std::shared_ptr<const ColourParams> colour;  // never null
    Exec Executor() const { return {nThreads, pool.get()}; }
};

class Settings {
  public:
    std::atomic<float> fBayerGamma{1.0f};
    std::atomic<float> fMono8Gamma{1.0f};
    std::atomic<uint32_t> bBayerFilter{0};

    // A count above 1 starts count - 1 workers (the caller is the last one). May throw when
    // the workers cannot be started; nothing changes then.
    void SetThreads(uint32_t n) {
        auto pool = n > 1 ? std::make_shared<WorkerPool>(n - 1) : nullptr;
        std::shared_ptr<WorkerPool> old;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_nThreads = n;
            old = std::move(m_pool);
            m_pool = std::move(pool);
        }
        // The old workers stop outside the lock (after the conversions that hold them).
    }

    Snapshot Take() const {
        Snapshot s{
            1, fBayerGamma.load(), fMono8Gamma.load(), bBayerFilter.load() != 0, nullptr, nullptr};
        std::lock_guard<std::mutex> g(m_lock);
        s.nThreads = m_nThreads;
        s.pool = m_pool;
        s.colour = m_colour;
        return s;
    }

    // Changes a copy of the colour parameters with fn (returning a status) and publishes it
    // when fn succeeds; conversions running keep the copy they started with.
    template <class Fn>
    uint32_t EditColour(Fn&& fn) {
        std::lock_guard<std::mutex> g(m_editLock);
        auto next = std::make_shared<ColourParams>(*Take().colour);
        const uint32_t st = fn(*next);
        if (st == 0) {
            std::lock_guard<std::mutex> l(m_lock);
            m_colour = std::move(next);
        }
        return st;
    }

  private:
    std::mutex m_editLock;  // one edit at a time; taken before m_lock
    mutable std::mutex m_lock;
    uint32_t m_nThreads = 1;
    std::shared_ptr<WorkerPool> m_pool;
    std::shared_ptr<const ColourParams> m_colour = std::make_shared<const ColourParams>();
};

inline Snapshot Take(const Settings& s) {
    return s.Take();
}

}  // namespace pixmill
