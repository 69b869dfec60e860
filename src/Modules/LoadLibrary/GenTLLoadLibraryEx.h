// CGenTLLibrary: the process-wide table of loaded GenTL producers (100 slots). Each slot holds a
// loaded, initialised and opened producer; every wrapper takes the slot number (the producer
// index) first and turns the producer's GenTL result into a library status.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>

#include "Modules/LoadLibrary/GenTLEntries.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

// A wrapper's parameters: the producer index, then the row's own.
#define ZT_GENTL_WITH_INDEX(...) (uint32_t nCtiIndex __VA_OPT__(, ) __VA_ARGS__)

namespace nsTessaro {

constexpr uint32_t kGenTLMaxCti = 100;
constexpr int kGenTLEntryCount = 0 ZT_GENTL_ENTRY_TABLE(
    ZT_GENTL_COUNT, ZT_GENTL_COUNT, ZT_GENTL_COUNT, ZT_GENTL_COUNT, ZT_GENTL_COUNT);

// The GenTL result of a producer as a library status.
uint32_t MapGenTLError(int32_t nGenTLResult);

// One loaded producer.
class CGenTLCtiInfo {
  public:
    CGenTLCtiInfo() = default;
    CGenTLCtiInfo(const CGenTLCtiInfo&) = delete;
    CGenTLCtiInfo& operator=(const CGenTLCtiInfo&) = delete;

    std::string m_strCtiPath;
    ZT_HANDLE m_hModule = nullptr;
    TL_HANDLE m_hTL = nullptr;

#define ZT_GENTL_MEMBER(name, ...) P##name m_p##name = nullptr;
    ZT_GENTL_ENTRY_TABLE(ZT_GENTL_MEMBER, ZT_GENTL_MEMBER, ZT_GENTL_MEMBER, ZT_GENTL_MEMBER,
                         ZT_GENTL_MEMBER)
#undef ZT_GENTL_MEMBER
};

class CGenTLLibrary {
  public:
    static CGenTLLibrary* GetInstance();

    // Loads a producer into the lowest free slot, initialises and opens it.
    uint32_t LoadCti(const char* pCtiPath, uint32_t* pCtiIndex);
    // Closes and unloads the producer of a slot.
    uint32_t UnloadCti(uint32_t nCtiIndex);
    // The slot of a loaded producer: the library's own producers by file name, others by path.
    uint32_t GetCtiIndexByCtiPath(const char* pCtiPath, uint32_t* pCtiIndex);
    // Frees every occupied slot without closing the producers (SDK clean-up).
    uint32_t UnloadAllCti(bool bRelease);

    uint32_t LoadCtiLibInter(const char* pCtiPath, CGenTLCtiInfo* pInfo);
    uint32_t UnloadCtiLibInter(CGenTLCtiInfo* pInfo);

#define ZT_GENTL_DECLARE_WRAPPER(name, params, ...) uint32_t name ZT_GENTL_WITH_INDEX params;
    ZT_GENTL_ENTRY_TABLE(ZT_GENTL_DECLARE_WRAPPER, ZT_GENTL_NOTHING, ZT_GENTL_DECLARE_WRAPPER,
                         ZT_GENTL_NOTHING, ZT_GENTL_DECLARE_WRAPPER)
#undef ZT_GENTL_DECLARE_WRAPPER

  private:
    CGenTLLibrary() = default;
    // ZT_OK with the slot's record, or the wrapper's refusal for a bad index or an empty slot.
    uint32_t CheckSlot(uint32_t nCtiIndex, const char* pMethod, CGenTLCtiInfo** ppInfo) const;
    void FreeSlot(uint32_t nIndex, bool bCloseProducer);

    CZTMutex m_lock;
    // Written under m_lock; read by the wrappers without it.
    std::atomic<CGenTLCtiInfo*> m_pSlots[kGenTLMaxCti] = {};
};

}  // namespace nsTessaro
