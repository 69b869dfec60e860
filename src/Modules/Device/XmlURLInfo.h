// Where a camera keeps its GenICam description: filled from the camera's own location text
// by the description readers of the transports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nsTessaro {

struct XmlURLInfo {
    uint32_t nReserved = 0;
    char chName[256] = {};   // file name with its extension, zero-terminated
    uint32_t nFileType = 0;  // 1 zipped, 0 plain XML
    uint64_t nAddress = 0;   // device address of the description
    uint32_t nLength = 0;    // bytes of the description
};

// Largest description a camera may announce; a longer one is refused before any buffer is
// sized for it. Well above the largest descriptions cameras carry.
constexpr uint32_t kMaxXmlDescriptionLength = 0x1000000;

// Parses a "Local:" (or "local:") location text of every transport: the file name up to its
// ".zip" or ".xml", then ";address;length" in hexadecimal (optional "0x", at most 32 bits
// each; missing numbers are 0). Reads at most nMax bytes of pText. ZT_E_INVALID_PARAM for a
// null argument, ZT_E_NO_RESOURCE for a text that names no such location.
uint32_t ParseLocalXmlURL(const char* pText, size_t nMax, XmlURLInfo* pInfo);

}  // namespace nsTessaro
