// Builds zip archives in memory for the loader tests (one item, stored or deflated).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tessaro_test {

// Builds the archive front to back in one string: local header, name and data, then the central
// directory entry, then the end record that points back to it. The sizes and checksum are worked
// out first because both headers carry them.
inline std::string ZipOneItem(const std::string& name, const std::string& content, bool deflate) {
    std::string data = content;
    if (deflate) {
        // Negative window bits give a raw deflate stream without the zlib wrapper, which is what
        // zip method 8 holds.
        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("zlib");
        // Room for the worst case lets a single Z_FINISH call reach the end of the stream; the
        // resize below trims the rest.
        data.assign(deflateBound(&z, content.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
        z.avail_in = static_cast<uInt>(content.size());
        z.next_out = reinterpret_cast<Bytef*>(data.data());
        z.avail_out = static_cast<uInt>(data.size());
        if (deflate == true && ::deflate(&z, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("zlib");
        data.resize(z.total_out);
        deflateEnd(&z);
    }
    // Zip takes the checksum over the uncompressed content, even for a deflated item.
    const uint32_t crc =
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size()));
    // Low byte first, as zip requires: 0x04034b50 comes out as 50 4B 03 04.
    auto u16 = [](std::string& s, uint16_t v) {
        s += char(v & 0xFF);
        s += char(v >> 8);
    };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, uint16_t(v));
        u16(s, uint16_t(v >> 16));
    };
    const uint16_t method = deflate ? 8 : 0;
    std::string out;
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, 0);
    u16(out, method);
    u16(out, 0);
    u16(out, 0);
    u32(out, crc);
    u32(out, uint32_t(data.size()));
    u32(out, uint32_t(content.size()));
    u16(out, uint16_t(name.size()));
    u16(out, 0);
    out += name;
    out += data;
    // For a stored 3-byte item named "a" this is 30 + 1 + 3 = 34.
    const uint32_t central = uint32_t(out.size());
    u32(out, 0x02014b50);
    u16(out, 20);
    u16(out, 20);
    u16(out, 0);
    u16(out, method);
    u16(out, 0);
    u16(out, 0);
    u32(out, crc);
    u32(out, uint32_t(data.size()));
    u32(out, uint32_t(content.size()));
    u16(out, uint16_t(name.size()));
    u16(out, 0);
    u16(out, 0);
    u16(out, 0);
    u16(out, 0);
    u32(out, 0);
    // Offset of the local header, zero because the only item opens the archive.
    u32(out, 0);
    out += name;
    const uint32_t centralSize = uint32_t(out.size()) - central;
    u32(out, 0x06054b50);
    u16(out, 0);
    u16(out, 0);
    u16(out, 1);
    u16(out, 1);
    u32(out, centralSize);
    u32(out, central);
    u16(out, 0);
    return out;
}

}  // namespace tessaro_test
