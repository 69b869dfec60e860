// Saves of any convertible source: to a caller buffer (BMP, JPEG) and to a file (BMP, JPEG,
// PNG, TIFF).
#pragma once

#include <cstdint>

#include "Convert.h"

namespace pixmill {

// *pLen receives the encoded length, or the size needed with ZT_E_OVERFLOW (nothing written).
uint32_t SaveToMemory(const Snapshot& s, uint32_t nMethod, const SrcImage& src, uint32_t nImageType,
                      uint32_t nQuality, uint8_t* pBuf, uint64_t nBufSize, uint64_t* pLen);
uint32_t SaveToFile(const Snapshot& s, uint32_t nMethod, const SrcImage& src, uint32_t nFileType,
                    uint32_t nQuality, const char* pPath);

// Method values the library knows (1, 2, 3, 6).
bool IsMethod(uint32_t nMethod);

}  // namespace pixmill
