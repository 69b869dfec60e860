// The device side of a device file transfer, shared by the local-file and the caller-buffer
// forms: what differs between the two forms is passed in, the block loops, the handler and the
// close are one.
#pragma once

#include <cstdint>
#include <functional>

#include "BasicComponent/Tools/FileAccessCounters.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// Where a device file read puts its bytes. Each step may raise a status (a u32).
struct SFileReadTarget {
    const char* pMethod;                            // the form's method, for its log lines
    std::function<char*(uint64_t nSize)> fnBuffer;  // memory for the whole device file
    std::function<void(const char* pData, uint64_t nGot)>
        fnKeep;                          // optional: the bytes read, before the close
    std::function<uint32_t()> fnCommit;  // optional: after the close of a good read
};

// How a form reports a device file write.
struct SFileWriteForm {
    const char* pMethod;       // the form's method, for its log lines
    bool bLogOpenSteps;        // a failed attach or open gets a line of its own
    const char* pCloseRaised;  // the line for a close that raised something other than a status
};

// A new transfer: nothing done, no failure; the total of the last one kept unless bTotalToo.
inline void ResetFileAccessProgress(FileAccessCounters& counters, bool bTotalToo) {
    counters.nDone.store(0);
    if (bTotalToo)
        counters.nTotal.store(0);
    counters.nResult.store(ZT_OK);
}

}  // namespace nsTessaro
