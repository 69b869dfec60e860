// Handle objects for registry tests: they count their teardowns and deletions and can tell
// whether they are still alive when a caller reaches them.
#pragma once

#include <atomic>
#include <stdexcept>

#include "Modules/Base/HandleObject.h"

namespace tessaro_test {

struct ProbeCounters {
    std::atomic<int> nOnDestroyBegin{0};
    std::atomic<int> nOnDestroy{0};
    std::atomic<int> nDeleted{0};
    void Reset() {
        nOnDestroyBegin = 0;
        nOnDestroy = 0;
        nDeleted = 0;
    }
};

inline ProbeCounters& Counters() {
    static ProbeCounters counters;
    return counters;
}

class CProbeObject : public nsTessaro::CHandleObject {
  public:
    static constexpr unsigned kAlive = 0xA11FE;
    static constexpr unsigned kDead = 0xDEAD;

    ~CProbeObject() override {
        m_nMagic.store(kDead);
        Counters().nDeleted++;
    }
    void OnDestroyBegin() override { Counters().nOnDestroyBegin++; }
    int32_t OnDestroy() override {
        Counters().nOnDestroy++;
        return 0;
    }
    bool IsAlive() const { return m_nMagic.load() == kAlive; }

  private:
    std::atomic<unsigned> m_nMagic{kAlive};
};

class CProbeSubObject : public CProbeObject {};

class CRefusingObject : public CProbeObject {
  public:
    int32_t OnCreate() override { return 7; }
};

class CThrowingObject : public CProbeObject {
  public:
    CThrowingObject() { throw std::runtime_error("boom"); }
};

}  // namespace tessaro_test
