#include "Modules/Event/PostedThreads.h"

#include "Modules/Base/DeliveryThread.h"

#include <system_error>
#include <thread>

namespace nsTessaro {

namespace {
// Never destroyed: a thread's last touch of the count may come as the process exits.
struct ProcessCount {
    std::mutex mutex;
    std::condition_variable done;
    uint32_t nRunning = 0;
};
ProcessCount& Process() {
    static ProcessCount* s_pCount = new ProcessCount();
    return *s_pCount;
}

void CountProcess(int32_t nDelta) {
    ProcessCount& count = Process();
    std::lock_guard<std::mutex> lock(count.mutex);
    count.nRunning += nDelta;
    count.done.notify_all();
}

// The group whose job the calling thread runs, and whether that group has let it go.
thread_local CPostedThreads* t_pGroup = nullptr;
thread_local bool t_bReleased = false;
}  // namespace

bool CPostedThreads::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nRunning;
    }
    CountProcess(1);
    try {
        std::thread(&CPostedThreads::Run, this, std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    CountProcess(-1);
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nRunning;
    m_done.notify_all();
    return false;
}

void CPostedThreads::Run(CPostedThreads* pGroup, const std::function<void()>& job) {
    t_pGroup = pGroup;
    t_bReleased = false;
    {
        CDeliveryThreadScope delivery;
        job();
    }
    if (!t_bReleased) {
        std::lock_guard<std::mutex> lock(pGroup->m_mutex);
        --pGroup->m_nRunning;
        pGroup->m_done.notify_all();
    }
    t_pGroup = nullptr;
    CountProcess(-1);
}

void CPostedThreads::Drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (t_pGroup == this && !t_bReleased) {
        // The calling job is one of ours: it is counted out now, and never waits for itself.
        t_bReleased = true;
        --m_nRunning;
    }
    m_done.wait(lock, [&] { return m_nRunning == 0; });
}

uint32_t CPostedThreads::Running() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nRunning;
}

void CPostedThreads::DrainAll() {
    ProcessCount& count = Process();
    std::unique_lock<std::mutex> lock(count.mutex);
    const uint32_t nOwn = t_pGroup != nullptr ? 1 : 0;
    count.done.wait(lock, [&] { return count.nRunning <= nOwn; });
}

}  // namespace nsTessaro
