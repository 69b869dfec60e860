// The device's GenICam description through its first URL ("Local:name;address;length").
#pragma once

#include "proto/GevDevice.h"

#include <cstdint>
#include <string>

namespace gevsdk {

struct DescriptionUrl {
    std::string name;
    bool zipped = false;
    uint32_t address = 0;
    uint32_t length = 0;
};

inline constexpr uint32_t kMaxDescriptionBytes = 64u << 20;

// Parses a local URL; false for other schemes, a missing extension, or an address range that
// leaves the 32-bit space or exceeds the size limit.
bool ParseDescriptionUrl(const std::string& text, DescriptionUrl* out);

// Copies the description into the caller's buffer when it has the wanted form (zip or not):
// the length is written first; a missing or small buffer gives ZT_E_BUFFER_TOO_SMALL, the
// other form ZT_E_NOT_SUPPORTED.
uint32_t ReadDescription(gevproto::GevDevice& dev, bool wantZip, void* pBuffer,
                         uint32_t nBufferSize, uint32_t* pLength);

// The description as text, whether the device keeps it plain or zipped. ZT_E_NOT_SUPPORTED
// when the device names no local description or its archive cannot be read.
uint32_t ReadDescriptionText(gevproto::GevDevice& dev, std::string* xml);

}  // namespace gevsdk
