// Host-side readers of the bootstrap registers, shared by the USB3 Vision and Camera Link
// stand-ins: they reach the device only through the memory access they are given, and check
// every field the device answers with before they use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ztsim {

using MemRead = std::function<uint32_t(uint64_t address, void* buffer, uint32_t length)>;
using MemWrite = std::function<uint32_t(uint64_t address, const void* buffer, uint32_t length)>;

// Largest description file the readers accept.
constexpr uint32_t kMaxDescriptionSize = 0x300000;

// The first manifest file of the given format (0 plain, 1 zip): ZT_E_NOT_SUPPORTED when the
// manifest has none, ZT_E_U3V_NO_MANIFEST when it is empty, ZT_E_BAD_PACKET when an entry is
// out of bounds.
uint32_t ReadManifestFile(const MemRead& read, uint32_t format, std::vector<uint8_t>* out);

// An ABRM text field (64 bytes), cut at the first zero byte.
uint32_t ReadAbrmText(const MemRead& read, uint64_t field, std::string* out);

// Sends a firmware file through the upgrade window; progress runs 0..100 (100 once committed).
uint32_t UploadFirmware(const char* path, const MemRead& read, const MemWrite& write,
                        uint32_t chunk, std::atomic<uint32_t>& progress);

// The plain description out of a one-entry zip archive (stored or deflated).
uint32_t UnzipFirstEntry(const std::vector<uint8_t>& zip, std::vector<uint8_t>* out);

}  // namespace ztsim
