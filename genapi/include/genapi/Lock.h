// A recursive lock of the GenICam layer, for code outside it that guards its own tables.
#pragma once

#include <pthread.h>

namespace GenApi {

class CLock {
  public:
    CLock();
    ~CLock();
    CLock(const CLock&) = delete;
    CLock& operator=(const CLock&) = delete;

    void Lock();
    void Unlock();
    bool TryLock();

  private:
    pthread_mutex_t m_mutex;
};

// Holds a CLock for its scope.
class AutoLock {
  public:
    explicit AutoLock(CLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~AutoLock() { m_lock.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

  private:
    CLock& m_lock;
};

}  // namespace GenApi
