// The library's one lock class: a recursive mutex, and the guard that holds it for a scope.
#pragma once

#include <pthread.h>

namespace nsTessaro {

class CZTMutex {
  public:
    CZTMutex();
    ~CZTMutex();
    CZTMutex(const CZTMutex&) = delete;
    CZTMutex& operator=(const CZTMutex&) = delete;

    void Lock();
    bool TryLock();  // true: now held
    void Unlock();

  private:
    pthread_mutex_t m_hCs;
};

class ScopedLock {
  public:
    explicit ScopedLock(CZTMutex* pLock) : m_pLock(pLock) { m_pLock->Lock(); }
    ~ScopedLock() { m_pLock->Unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

  private:
    CZTMutex* m_pLock;
};

}  // namespace nsTessaro
