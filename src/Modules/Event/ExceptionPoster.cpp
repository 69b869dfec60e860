/*
 * Stores one exception callback with its user value and, for each posted code, starts a job
 * carrying its own copy of the pair, so a later Register does not alter jobs already posted.
 */
#include "Modules/Event/ExceptionPoster.h"

namespace nsTessaro {

void CExceptionPoster::Register(ExceptionCallBack pCallback, void* pUser) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pCallback = pCallback;
        m_pUser = pUser;
    }
    // Drained after the mutex is released, since a running callback may itself call Register or
    // HasCallback.
    if (pCallback == nullptr) {
        m_threads.Drain();
    }
}

bool CExceptionPoster::HasCallback() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pCallback != nullptr;
}

void CExceptionPoster::Post(uint32_t nCode) {
    ExceptionCallBack pCallback = nullptr;
    void* pUser = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pCallback = m_pCallback;
        pUser = m_pUser;
    }
    if (pCallback != nullptr) {
        m_threads.Post([pCallback, pUser, nCode] { pCallback(nCode, pUser); });
    }
}

}  // namespace nsTessaro
