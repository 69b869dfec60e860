// Builds zip archives at test time with minizip's writer, and patches their headers to make
// damaged ones.
#pragma once

#include <minizip/zip.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kit/TempDir.h"

namespace tessaro_test {

struct ZipItemSpec {
    std::string name;
    std::string data;
    int method = Z_DEFLATED;  // Z_DEFLATED or 0 (stored)
    uint32_t dosDate = 0;     // (date << 16) | time; 0: 1980-01-01 00:00:00
    std::string localExtra;   // extra field of the local header
    uint32_t externalAttributes = 0;
    // Passed to minizip as the version made by: 0x0014 has high byte 0 and low byte 20, while an
    // item from a Unix host would carry 0x03 in the high byte.
    uint32_t versionMadeBy = 0x0014;  // high byte: host system (0 MS-DOS, 3 Unix)
    const char* password = nullptr;
};

inline ZipItemSpec Item(const std::string& name, const std::string& data, int method = Z_DEFLATED) {
    ZipItemSpec item;
    item.name = name;
    item.data = data;
    item.method = method;
    return item;
}

// The static counter gives each archive its own file name, so a test can build several in one
// directory without overwriting an earlier one. The archive is returned as bytes, ready to be
// patched in memory.
inline std::string BuildZip(const TempDir& dir, const std::vector<ZipItemSpec>& items) {
    static int counter = 0;
    std::string path = dir.File("built_" + std::to_string(counter++) + ".zip");
    zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (zf == nullptr)
        throw std::runtime_error("zipOpen failed");
    for (const ZipItemSpec& item : items) {
        zip_fileinfo info;
        memset(&info, 0, sizeof(info));
        // 0x21 is month 1 shifted left by 5 plus day 1, with year 0 counted from 1980. Zero cannot
        // be passed on, because minizip would then convert the zeroed tmz_date instead.
        info.dosDate = item.dosDate != 0 ? item.dosDate : (0x21u << 16);  // 1980-01-01
        info.external_fa = item.externalAttributes;
        // Needed by minizip only for the encryption header when a password is set; the CRC stored
        // in the headers is computed from the bytes written.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(item.data.data()),
                          static_cast<uInt>(item.data.size()));
        int rc = zipOpenNewFileInZip4(
            zf, item.name.c_str(), &info,
            item.localExtra.empty() ? nullptr : item.localExtra.data(),
            static_cast<uInt>(item.localExtra.size()), nullptr, 0, nullptr, item.method,
            item.method == 0 ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY,
            item.password, crc, item.versionMadeBy, 0);
        if (rc != ZIP_OK)
            throw std::runtime_error("zipOpenNewFileInZip4 failed");
        // An empty item skips the write but still gets its entry, with length zero.
        if (!item.data.empty() &&
            zipWriteInFileInZip(zf, item.data.data(), static_cast<unsigned>(item.data.size())) !=
                ZIP_OK)
            throw std::runtime_error("zipWriteInFileInZip failed");
        zipCloseFileInZip(zf);
    }
    // Writes the central directory and the end record, so the file must not be read back before
    // this.
    zipClose(zf, nullptr);
    return TempDir::Read(path);
}

inline std::string BuildZip(const TempDir& dir, const std::string& name, const std::string& data,
                            int method = Z_DEFLATED) {
    return BuildZip(dir, {Item(name, data, method)});
}

// Offsets of the headers of the first item.
inline size_t LocalHeaderOffset(const std::string& zip) {
    return zip.find("PK\x03\x04");
}
// Searches from the front, so item data must not contain this signature itself.
inline size_t CentralHeaderOffset(const std::string& zip) {
    return zip.find("PK\x01\x02");
}
inline size_t EndRecordOffset(const std::string& zip) {
    return zip.rfind("PK\x05\x06");
}

inline void Put16(std::string& zip, size_t off, uint16_t v) {
    zip[off] = static_cast<char>(v & 0xFF);
    zip[off + 1] = static_cast<char>(v >> 8);
}
// Little-endian, as zip headers require: 4000 (0x0FA0) becomes A0 0F 00 00. All four bytes must
// already exist in the string.
inline void Put32(std::string& zip, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        zip[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Text that compresses well and is easy to check.
inline std::string PatternText(size_t n) {
    std::string s;
    s.reserve(n);
    for (size_t i = 0; s.size() < n; ++i)
        s += "line " + std::to_string(i) + " of the pattern\n";
    s.resize(n);
    return s;
}

}  // namespace tessaro_test
