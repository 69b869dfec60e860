/*
 * Run queues one reference to its batch for each helper wanted, works on the batch itself and then
 * waits for bands still running elsewhere. A worker that arrives late finds no band left and goes
 * back to the queue.
 */
#include "Parallel.h"

namespace pixmill {

void WorkerPool::Batch::Work() {
    for (int64_t b; (b = next.fetch_add(1)) < nBands;) {
        band(b);
        // The last band notifies under the lock; otherwise the signal could fall between the
        // caller's test and its sleep and be lost.
        if (done.fetch_add(1) + 1 == nBands) {
            std::lock_guard<std::mutex> g(lock);
            finished.notify_all();
        }
    }
}

WorkerPool::WorkerPool(uint32_t nWorkers) {
    for (uint32_t i = 0; i < nWorkers; ++i)
        m_workers.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void WorkerPool::Run(int64_t nBands, std::function<void(int64_t)> band) {
    auto batch = std::make_shared<Batch>();
    batch->band = std::move(band);
    batch->nBands = nBands;
    // The caller serves as one thread, so 8 bands ask for at most 7 helpers.
    const int64_t helpers = std::min<int64_t>(nBands - 1, int64_t(m_workers.size()));
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (int64_t i = 0; i < helpers; ++i)
            m_queue.push_back(batch);
    }
    if (helpers == 1)
        m_wake.notify_one();
    else if (helpers > 1)
        m_wake.notify_all();
    batch->Work();
    std::unique_lock<std::mutex> g(batch->lock);
    batch->finished.wait(g, [&] { return batch->done.load() == nBands; });
}

void WorkerPool::Loop() {
    for (;;) {
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock<std::mutex> g(m_lock);
            m_wake.wait(g, [this] { return m_bStop || !m_queue.empty(); });
            // Entries left in the queue lose no work, because each caller drains its own batch.
            if (m_bStop)
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
        }
        batch->Work();
    }
}

}  // namespace pixmill
