// Keeps the GigE stand-in's discovery on 127.0.0.1, so that tests never send to another
// network. Load it before anything enumerates GigE Vision cameras.
#pragma once

#include <dlfcn.h>
#include <stdint.h>

#include <string>

#include "Modules/Base/Common.h"
#include "Tessaro/ZtErrorCode.h"

namespace tessaro_test {

class LoopbackGigEDiscovery {
  public:
    LoopbackGigEDiscovery() {
        std::string dir;
        nsTessaro::GetModuleDirectory(dir);
        m_hModule = dlopen((dir + "libZTGigEVisionSDK.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_hModule == nullptr)
            return;
        auto pSet = reinterpret_cast<uint32_t (*)(const uint32_t*, uint32_t)>(
            dlsym(m_hModule, "ZTSIM_GEV_SetDiscoveryInterfaces"));
        const uint32_t lo = 0x7F000001;
        m_bOk = pSet != nullptr && pSet(&lo, 1) == ZT_OK;
    }
    ~LoopbackGigEDiscovery() {
        if (m_hModule != nullptr)
            dlclose(m_hModule);
    }
    LoopbackGigEDiscovery(const LoopbackGigEDiscovery&) = delete;
    LoopbackGigEDiscovery& operator=(const LoopbackGigEDiscovery&) = delete;
    bool Ok() const { return m_bOk; }

  private:
    void* m_hModule = nullptr;
    bool m_bOk = false;
};

}  // namespace tessaro_test
