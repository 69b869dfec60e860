// Sets (or, with a null value, removes) one environment variable for a scope and puts back
// what was there before.
#pragma once

#include <cstdlib>
#include <string>

namespace tessaro_test {

class ScopedEnv {
  public:
    ScopedEnv(const char* pName, const char* pValue) : m_name(pName) {
        const char* pOld = std::getenv(pName);
        m_bHad = pOld != nullptr;
        if (m_bHad)
            m_old = pOld;
        Set(pValue);
    }
    ~ScopedEnv() { Set(m_bHad ? m_old.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    // A new value for the rest of the scope; the old one still comes back at its end.
    void Set(const char* pValue) const {
        if (pValue != nullptr)
            setenv(m_name.c_str(), pValue, 1);
        else
            unsetenv(m_name.c_str());
    }

  private:
    std::string m_name;
    bool m_bHad = false;
    std::string m_old;
};

}  // namespace tessaro_test
