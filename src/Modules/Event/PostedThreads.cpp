#include "Modules/Event/PostedThreads.h"

#include <system_error>
#include <thread>

namespace nsTessaro {

namespace {
std::mutex g_processMutex;
std::condition_variable g_processDone;
uint32_t g_nProcessRunning = 0;

// The group whose job the calling thread runs, and whether that group has let it go.
thread_local CPostedThreads* t_pGroup = nullptr;
thread_local bool t_bReleased = false;
}  // namespace

bool CPostedThreads::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nRunning;
    }
    {
        std::lock_guard<std::mutex> lock(g_processMutex);
        ++g_nProcessRunning;
    }
    try {
        std::thread(&CPostedThreads::Run, this, std::move(job)).detach();
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    {
        std::lock_guard<std::mutex> lock(g_processMutex);
        --g_nProcessRunning;
    }
    g_processDone.notify_all();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nRunning;
    m_done.notify_all();
    return false;
}

void CPostedThreads::Run(CPostedThreads* pGroup, const std::function<void()>& job) {
    t_pGroup = pGroup;
    t_bReleased = false;
    job();
    if (!t_bReleased) {
        std::lock_guard<std::mutex> lock(pGroup->m_mutex);
        --pGroup->m_nRunning;
        pGroup->m_done.notify_all();
    }
    t_pGroup = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_processMutex);
        --g_nProcessRunning;
    }
    g_processDone.notify_all();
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
    std::unique_lock<std::mutex> lock(g_processMutex);
    const uint32_t nOwn = t_pGroup != nullptr ? 1 : 0;
    g_processDone.wait(lock, [&] { return g_nProcessRunning <= nOwn; });
}

}  // namespace nsTessaro
