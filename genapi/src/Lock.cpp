/*
 * Wraps a recursive pthread mutex: the thread holding it may lock again, but must unlock equally
 * often before others get in, and TryLock returns false instead of waiting.
 */
#include "genapi/Lock.h"

namespace GenApi {

CLock::CLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CLock::~CLock() {
    pthread_mutex_destroy(&m_mutex);
}

void CLock::Lock() {
    pthread_mutex_lock(&m_mutex);
}

void CLock::Unlock() {
    pthread_mutex_unlock(&m_mutex);
}

bool CLock::TryLock() {
    return pthread_mutex_trylock(&m_mutex) == 0;
}

}  // namespace GenApi
