// Shared bits of the simulated GigE camera's tests: the installed description and the first
// URL as the camera's registers hold it.
#pragma once

#include <ZtSimGigECamera.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace simgige_test {

inline std::string OutFile(const char* name) {
    return std::string(TESSARO_BIN_DIR) + "/" + name;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text of a bootstrap string field, read word by word (registers hold big-endian bytes).
inline std::string ReadText(void* cam, uint32_t address, uint32_t size) {
    std::string text;
    for (uint32_t a = address; a < address + size; a += 4) {
        uint32_t v = 0;
        if (ZTSIM_ReadGigERegister(cam, a, &v) != ZT_OK)
            return "<unreadable>";
        for (int shift = 24; shift >= 0; shift -= 8) {
            char c = char(v >> shift);
            if (c == '\0')
                return text;
            text += c;
        }
    }
    return text;
}

inline std::string FirstUrl(void* cam) {
    return ReadText(cam, 0x0200, 512);
}

inline std::string Hex(size_t n) {
    std::ostringstream s;
    s << std::hex << n;
    return s.str();
}

}  // namespace simgige_test
