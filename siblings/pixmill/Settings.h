// Per-handle conversion settings, read by every conversion on the handle. Setters may run while
// conversions do: each value is atomic, and a conversion reads each once at its start.
#pragma once

#include <atomic>
#include <cstdint>

namespace pixmill {

struct Settings {
    std::atomic<uint32_t> nThreads{1};
    std::atomic<float> fBayerGamma{1.0f};
    std::atomic<float> fMono8Gamma{1.0f};
    std::atomic<uint32_t> bBayerFilter{0};
};

// One conversion's copy of the settings.
struct Snapshot {
    uint32_t nThreads = 1;
    float fBayerGamma = 1.0f;
    float fMono8Gamma = 1.0f;
    bool bBayerFilter = false;
};

inline Snapshot Take(const Settings& s) {
    return {s.nThreads.load(), s.fBayerGamma.load(), s.fMono8Gamma.load(), s.bBayerFilter.load() != 0};
}

}  // namespace pixmill
