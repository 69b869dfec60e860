// One registered caller callback with its user value, called from the engine's threads. A
// change waits until a call in progress has returned, so that the caller may free what the
// old user value points to once the registration call is back (except from the callback
// itself, which cannot wait for itself).
#pragma once

#include <condition_variable>
#include <mutex>
#include <utility>

namespace gevsdk {

// The handle whose callback the current thread is running, if any: entries that would join
// the calling thread refuse to run from there.
inline thread_local const void* t_pCallbackOwner = nullptr;

template <typename Fn>
class CallbackSlot {
  public:
    void Set(Fn fn, void* pUser) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_fn = fn;
        m_pUser = pUser;
        // A thread inside a callback cannot wait: the call in progress may be its own.
        if (t_pCallbackOwner == nullptr)
            m_cv.wait(lock, [&] { return m_nCalls == 0; });
    }
    bool IsSet() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_fn != nullptr;
    }
    // Calls fn(args..., user) when set. `owner` marks the thread for the time of the call.
    template <typename... Args>
    bool Invoke(const void* owner, Args&&... args) {
        Fn fn;
        void* pUser;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_fn)
                return false;
            fn = m_fn;
            pUser = m_pUser;
            ++m_nCalls;
        }
        const void* prev = t_pCallbackOwner;
        t_pCallbackOwner = owner;
        fn(std::forward<Args>(args)..., pUser);
        t_pCallbackOwner = prev;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_nCalls;
        }
        m_cv.notify_all();
        return true;
    }

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    Fn m_fn = nullptr;
    void* m_pUser = nullptr;
    unsigned m_nCalls = 0;
};

}  // namespace gevsdk
