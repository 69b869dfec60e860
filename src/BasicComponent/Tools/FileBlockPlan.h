// The block plan of device file transfers: blocks of 1056 bytes, except that a size whose
// last block would hold 1 to 4 bytes past a multiple of 536 moves its last 4 bytes of the
// previous block along with it, and a size of 537 to 540 goes as 532 bytes and the rest.
#pragma once

#include <cstdint>

#include "BasicComponent/Tools/FileAccessCounters.h"

namespace nsTessaro {

constexpr uint64_t kFileBlockSize = 1056;

// Runs transfer(offset, length) -> bytes moved over the blocks of the plan for nSize bytes, in
// order, and publishes the bytes done after each block that the plan marks. Stops at the
// first block that moves fewer bytes than asked; returns the bytes moved, all of them from
// offset 0 on without a gap.
template <class Transfer>
uint64_t RunFileBlockPlan(uint64_t nSize, FileAccessCounters& counters, Transfer&& transfer) {
    const uint64_t n = nSize / kFileBlockSize;
    const uint64_t r = nSize % kFileBlockSize;
    uint64_t nMoved = 0;
    // One block; false when it came short and the plan ends.
    auto block = [&](uint64_t nOffset, uint64_t nLength, bool bMark) {
        const uint64_t nGot = transfer(nOffset, nLength);
        nMoved += nGot < nLength ? nGot : nLength;
        if (nGot < nLength)
            return false;
        if (bMark)
            counters.nDone.store(nOffset + nLength);
        return true;
    };
    if (n == 0) {
        if (r >= 537 && r <= 540) {
            if (block(0, 532, true))
                block(532, r - 532, true);
        } else {
            block(0, r, false);
        }
        return nMoved;
    }
    const bool bSplitTail = r % 536 >= 1 && r % 536 <= 4;
    const uint64_t nWhole = bSplitTail ? n - 1 : n;
    for (uint64_t i = 0; i < nWhole; ++i)
        if (!block(kFileBlockSize * i, kFileBlockSize, true))
            return nMoved;
    if (bSplitTail) {
        if (block(kFileBlockSize * (n - 1), kFileBlockSize - 4, true))
            block(kFileBlockSize * n - 4, r + 4, false);
    } else if (r > 0) {
        block(kFileBlockSize * n, r, false);
    }
    return nMoved;
}

}  // namespace nsTessaro
