// The USB3 Vision stand-in's own entries, reached through the module the library loaded.
#pragma once

#include <dlfcn.h>

#include <string>

#include "Modules/Base/Common.h"

// Holds one dlopen reference for its lifetime, so pointers from Entry are for use while the object
// lives; the constructor reports failure only through Ok, which callers check first.
class U3VSim {
  public:
    U3VSim() {
        std::string dir;
        nsTessaro::GetModuleDirectory(dir);
        m_hModule = dlopen((dir + "libZtUsb3vTL.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~U3VSim() {
        if (m_hModule != nullptr)
            dlclose(m_hModule);
    }
    U3VSim(const U3VSim&) = delete;
    U3VSim& operator=(const U3VSim&) = delete;
    bool Ok() const { return m_hModule != nullptr; }
    template <typename Fn>
    Fn* Entry(const char* pName) const {
        // Nothing checks the cast: Fn must match the entry's real signature, and an unknown name
        // yields null.
        return reinterpret_cast<Fn*>(dlsym(m_hModule, pName));
    }

  private:
    void* m_hModule = nullptr;
};
