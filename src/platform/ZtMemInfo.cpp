// Available physical memory, as the kernel estimates it.
#include <cstdio>
#include <cstring>

#include "platform/ZtOs.h"

namespace nsTessaro {

// Returns 0 both when the file cannot be opened and when it has no readable MemAvailable line.
uint64_t ZT_GetAvailablePhysicalMemory() {
    FILE* pFile = std::fopen("/proc/meminfo", "r");
    if (pFile == nullptr)
        return 0;
    char chLine[256];
    uint64_t nBytes = 0;
    while (std::fgets(chLine, sizeof(chLine), pFile) != nullptr) {
        unsigned long long nKiB = 0;
        // 13 is the length of "MemAvailable:"; sscanf skips the blanks after it. A figure of 2048
        // becomes 2097152 bytes.
        if (std::strncmp(chLine, "MemAvailable:", 13) == 0 &&
            std::sscanf(chLine + 13, "%llu", &nKiB) == 1) {
            nBytes = static_cast<uint64_t>(nKiB) * 1024;
            break;
        }
    }
    std::fclose(pFile);
    return nBytes;
}

}  // namespace nsTessaro
