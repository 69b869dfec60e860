// Memory of handle objects. A handle is the object's address, so a freed block must not come
// back as a new object while a caller may still hold the old handle: freed blocks wait in a
// FIFO and return to the heap only after many later frees.
#pragma once

#include <cstddef>

namespace nsTessaro {

// Blocks held back before the oldest goes back to the heap.
constexpr size_t ZT_QUARANTINE_BLOCKS = 256;

// Never returns null; throws std::bad_alloc like the global operator new.
void* QuarantineAlloc(size_t nSize);
// Null is ignored. The block's address is not handed out again before ZT_QUARANTINE_BLOCKS
// further blocks have been released. Under the address sanitizer the held block is poisoned,
// so a use after destruction is still reported.
void QuarantineFree(void* pBlock, size_t nSize);

}  // namespace nsTessaro
