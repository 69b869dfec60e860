// Progress of a device file transfer. The transferring thread writes it between blocks; any
// thread reads it without a lock. The facade owns it so that a query never reaches into a
// node-map owner that a reload may be freeing.
#pragma once

#include <atomic>
#include <cstdint>

namespace nsTessaro {

struct FileAccessCounters {
    std::atomic<uint64_t> nDone{0};    // bytes transferred
    std::atomic<uint64_t> nTotal{0};   // bytes of the whole transfer
    std::atomic<uint32_t> nResult{0};  // status of the last transfer
};

}  // namespace nsTessaro
