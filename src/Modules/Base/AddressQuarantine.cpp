/*
 * Delays the release of heap blocks: QuarantineFree puts the incoming block into a ring slot and
 * gives the heap only the block it pushes out. One mutex guards the ring; QuarantineAlloc never
 * touches it. Blocks still in the ring at program exit are not freed.
 */
#include "Modules/Base/AddressQuarantine.h"

#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZT_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZT_POISON(p, n) ((void)(p), (void)(n))
#define ZT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace nsTessaro {

namespace {

struct CQuarantine {
    std::mutex lock;
    void* blocks[ZT_QUARANTINE_BLOCKS] = {};
    size_t sizes[ZT_QUARANTINE_BLOCKS] = {};
    size_t next = 0;  // ring position of the oldest block once full
};

// Never destroyed: objects may be freed during static destruction, after other statics died.
CQuarantine& Quarantine() {
    static CQuarantine* pQuarantine = new CQuarantine;
    return *pQuarantine;
}

}  // namespace

void* QuarantineAlloc(size_t nSize) {
    // malloc(0) may return null, which would be taken for a failure here.
    void* p = std::malloc(nSize == 0 ? 1 : nSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void QuarantineFree(void* pBlock, size_t nSize) {
    if (pBlock == nullptr) {
        return;
    }
    void* pOldest = nullptr;
    size_t nOldestSize = 0;
    {
        CQuarantine& q = Quarantine();
        std::lock_guard<std::mutex> guard(q.lock);
        // The first 256 frees find null here and release nothing; the next one is back at slot 0
        // and pushes out the first block.
        pOldest = q.blocks[q.next];
        nOldestSize = q.sizes[q.next];
        q.blocks[q.next] = pBlock;
        q.sizes[q.next] = nSize;
        q.next = (q.next + 1) % ZT_QUARANTINE_BLOCKS;
        ZT_POISON(pBlock, nSize);
    }
    if (pOldest != nullptr) {
        ZT_UNPOISON(pOldest, nOldestSize);
        std::free(pOldest);
    }
}

}  // namespace nsTessaro
