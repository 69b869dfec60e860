// The ZTSIM_ entries of a producer stand-in built beside the test program, reached through the
// same loaded module the library uses.
#pragma once

#include <dlfcn.h>
#include <stdint.h>

#include <string>

#include "Modules/Base/Common.h"
#include "ZtProducerSim.h"

namespace tessaro_test {

class ProducerSim {
  public:
    explicit ProducerSim(const char* pFile) {
        std::string dir;
        nsTessaro::GetModuleDirectory(dir);
        m_hModule = dlopen((dir + pFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~ProducerSim() {
        if (m_hModule != nullptr)
            dlclose(m_hModule);
    }
    ProducerSim(const ProducerSim&) = delete;
    ProducerSim& operator=(const ProducerSim&) = delete;
    bool Ok() const { return m_hModule != nullptr; }

    template <typename Fn>
    Fn* Entry(const char* pName) const {
        return m_hModule == nullptr ? nullptr : reinterpret_cast<Fn*>(dlsym(m_hModule, pName));
    }
    uint32_t SetCallDelay(const char* pFunction, uint32_t nDelayMs) const {
        auto* p = Entry<decltype(ZTSIM_GenTL_SetCallDelay)>("ZTSIM_GenTL_SetCallDelay");
        return p != nullptr ? p(pFunction, nDelayMs) : 0xFFFFFFFFu;
    }
    uint32_t FailCall(const char* pFunction, int32_t nError, uint32_t nSkip,
                      uint32_t nCount) const {
        auto* p = Entry<decltype(ZTSIM_GenTL_FailCall)>("ZTSIM_GenTL_FailCall");
        return p != nullptr ? p(pFunction, nError, nSkip, nCount) : 0xFFFFFFFFu;
    }
    // Fails only this thread's calls: the library's own threads leave the fault armed.
    uint32_t FailCallHere(const char* pFunction, int32_t nError, uint32_t nSkip,
                          uint32_t nCount) const {
        auto* p =
            Entry<decltype(ZTSIM_GenTL_FailCallOnThisThread)>("ZTSIM_GenTL_FailCallOnThisThread");
        return p != nullptr ? p(pFunction, nError, nSkip, nCount) : 0xFFFFFFFFu;
    }
    uint32_t AddCamera(uint32_t nIfIndex, const char* pSerial, uint32_t* pCamIndex) const {
        auto* p = Entry<decltype(ZTSIM_GenTL_AddCamera)>("ZTSIM_GenTL_AddCamera");
        ZTSIM_CAMERA_CONFIG config = {};
        for (size_t i = 0; pSerial[i] != '\0' && i + 1 < sizeof(config.chSerialNumber); ++i)
            config.chSerialNumber[i] = pSerial[i];
        return p != nullptr ? p(nIfIndex, &config, pCamIndex) : 0xFFFFFFFFu;
    }
    uint32_t SetCameraPresent(uint32_t nIfIndex, uint32_t nCamIndex, bool bPresent) const {
        auto* p = Entry<decltype(ZTSIM_GenTL_SetCameraPresent)>("ZTSIM_GenTL_SetCameraPresent");
        return p != nullptr ? p(nIfIndex, nCamIndex, bPresent ? 1 : 0) : 0xFFFFFFFFu;
    }
    uint32_t FailInfo(const char* pFunction, int32_t nInfoCmd, int32_t nError,
                      uint32_t nCount) const {
        auto* p = Entry<decltype(ZTSIM_GenTL_FailInfo)>("ZTSIM_GenTL_FailInfo");
        return p != nullptr ? p(pFunction, nInfoCmd, nError, nCount) : 0xFFFFFFFFu;
    }
    // Calls of the entry so far (see ZTSIM_GenTL_GetCallCount); 0 when it cannot be asked.
    uint64_t CallCount(const char* pFunction) const {
        auto* p = Entry<decltype(ZTSIM_GenTL_GetCallCount)>("ZTSIM_GenTL_GetCallCount");
        uint64_t n = 0;
        return p != nullptr && p(pFunction, &n) == 0 ? n : 0;
    }
    // The simulated camera (a simcam::Camera*), null when there is none.
    void* Camera(uint32_t nIfIndex, uint32_t nCamIndex) const {
        auto* p = Entry<decltype(ZTSIM_GenTL_GetCamera)>("ZTSIM_GenTL_GetCamera");
        return p != nullptr ? p(nIfIndex, nCamIndex) : nullptr;
    }
    // Back to the built-in cameras; only once the library closed the producer.
    void Reset() const {
        if (auto* p = Entry<decltype(ZTSIM_GenTL_Reset)>("ZTSIM_GenTL_Reset"))
            p();
    }
    // No fault and no delay from here on (a call already waiting keeps its delay).
    void ClearFaults() const {
        if (auto* p = Entry<decltype(ZTSIM_GenTL_FailCall)>("ZTSIM_GenTL_FailCall"))
            p(nullptr, 0, 0, 0);
    }

  private:
    void* m_hModule = nullptr;
};

}  // namespace tessaro_test
