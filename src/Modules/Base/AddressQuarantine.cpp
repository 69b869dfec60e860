#include "Modules/Base/AddressQuarantine.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace nsTessaro {

namespace {

struct CQuarantine {
    std::mutex lock;
    void* blocks[ZT_QUARANTINE_BLOCKS] = {};
    size_t next = 0;  // ring position of the oldest block once full
};

// Never destroyed: objects may be freed during static destruction, after other statics died.
CQuarantine& Quarantine() {
    static CQuarantine* pQuarantine = new CQuarantine;
    return *pQuarantine;
}

}  // namespace

void* QuarantineAlloc(size_t nSize) {
    void* p = std::malloc(nSize == 0 ? 1 : nSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void QuarantineFree(void* pBlock) {
    if (pBlock == nullptr) {
        return;
    }
    void* pOldest = nullptr;
    {
        CQuarantine& q = Quarantine();
        std::lock_guard<std::mutex> guard(q.lock);
        pOldest = q.blocks[q.next];
        q.blocks[q.next] = pBlock;
        q.next = (q.next + 1) % ZT_QUARANTINE_BLOCKS;
    }
    std::free(pOldest);
}

}  // namespace nsTessaro
