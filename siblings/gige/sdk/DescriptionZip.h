// The description inside a zipped description: the archive's first ".xml" item (or its
// only item), inflated in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gevsdk {

// ZT_E_NOT_SUPPORTED for data that is no zip archive, holds no usable item, or an item that
// is encrypted, larger than `maxBytes`, or whose contents disagree with its headers.
uint32_t UnzipDescription(const uint8_t* pData, size_t nLength, size_t maxBytes, std::string* xml);

}  // namespace gevsdk
