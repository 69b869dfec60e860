/*
 * Forwards to one pthread mutex that ZT_InitCriticalSection makes recursive, so its holder may
 * lock again and must unlock equally often.
 */
#include "platform/ZtMutex.h"

#include "platform/ZtOs.h"

namespace nsTessaro {

CZTMutex::CZTMutex() {
    ZT_InitCriticalSection(&m_hCs);
}

CZTMutex::~CZTMutex() {
    pthread_mutex_destroy(&m_hCs);
}

void CZTMutex::Lock() {
    pthread_mutex_lock(&m_hCs);
}

bool CZTMutex::TryLock() {
    return pthread_mutex_trylock(&m_hCs) == 0;
}

void CZTMutex::Unlock() {
    pthread_mutex_unlock(&m_hCs);
}

}  // namespace nsTessaro
