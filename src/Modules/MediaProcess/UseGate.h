// A reader/writer gate that lets a waiting writer in: once a writer waits, new readers wait
// behind it, so a stream of overlapping readers cannot hold it off for ever. Not recursive:
// a reader must not enter again on its own thread.
#pragma once

#include <condition_variable>
#include <mutex>

namespace nsTessaro {

class CUseGate {
  public:
    void lock_shared() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_cv.wait(guard, [this] { return !m_bWriter && m_nWaitingWriters == 0; });
        ++m_nReaders;
    }
    void unlock_shared() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (--m_nReaders == 0)
            m_cv.notify_all();
    }
    void lock() {
        std::unique_lock<std::mutex> guard(m_lock);
        ++m_nWaitingWriters;
        m_cv.wait(guard, [this] { return !m_bWriter && m_nReaders == 0; });
        --m_nWaitingWriters;
        m_bWriter = true;
    }
    void unlock() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bWriter = false;
        m_cv.notify_all();
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_nReaders = 0;
    int m_nWaitingWriters = 0;
    bool m_bWriter = false;
};

}  // namespace nsTessaro
