/*
 * Fetches a device's description and text fields, sends it firmware, and unpacks a zipped
 * description, all through the memory callbacks passed in. A caller that asks ReadManifestFile for
 * format 1 gets archive bytes, which UnzipFirstEntry turns into the plain description. The
 * functions share no state, and an error from a callback goes back to the caller unchanged. Sizes
 * that come from the device or the archive are bounded before memory is allocated for them.
 */
#include "HostBootstrap.h"

#include "SimBootstrap.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace ztsim {

uint32_t ReadManifestFile(const MemRead& read, uint32_t format, std::vector<uint8_t>* out) {
    if (out == nullptr)
        return ZT_E_INVALID_PARAM;
    uint8_t raw[boot::kManifestEntrySize];
    uint32_t s = read(boot::kManifestTableAddress, raw, 8);
    if (s != ZT_OK)
        return s;
    // Two steps lead to the entries: the ABRM register holds the table's address, and the table
    // begins with an 8-byte count, so entry i lies at table + 8 + i * kManifestEntrySize.
    uint64_t table = LoadLe64(raw);
    s = read(table, raw, 8);
    if (s != ZT_OK)
        return s;
    uint64_t count = LoadLe64(raw);
    if (count == 0)
        return ZT_E_U3V_NO_MANIFEST;
    // The limit keeps a garbage count, such as all ones, from turning into an endless run of
    // device reads.
    if (count > 64)
        return ZT_E_BAD_PACKET;
    for (uint64_t i = 0; i < count; ++i) {
        s = read(table + 8 + i * boot::kManifestEntrySize, raw, boot::kManifestEntrySize);
        if (s != ZT_OK)
            return s;
        // The format sits in bits 10 to 15: a schema word of 0x01010400 masks to 0x0400 and shifts
        // down to 1, a zip file.
        uint32_t entryFormat = (LoadLe32(raw + 4) & 0xFC00) >> 10;
        if (entryFormat != format)
            continue;
        uint64_t address = LoadLe64(raw + 8);
        uint64_t size = LoadLe64(raw + 16);
        // The last test catches an address so high that the file's end would wrap past zero.
        if (size == 0 || size > kMaxDescriptionSize || address + size < address)
            return ZT_E_BAD_PACKET;
        out->assign(size, 0);
        return read(address, out->data(), uint32_t(size));
    }
    return ZT_E_NOT_SUPPORTED;
}

uint32_t ReadAbrmText(const MemRead& read, uint64_t field, std::string* out) {
    // A field may use all 64 bytes without a terminator, so the length is searched with a bound.
    char text[boot::kTextSize];
    uint32_t s = read(field, text, sizeof(text));
    if (s != ZT_OK)
        return s;
    *out = std::string(text, strnlen(text, sizeof(text)));
    return ZT_OK;
}

// The device expects a fixed order: size, control 1 to start, the data, control 2 to commit, then
// the status. BootstrapDevice refuses window data before the start and a commit whose byte count
// differs from the announced size.
uint32_t UploadFirmware(const char* path, const MemRead& read, const MemWrite& write,
                        uint32_t chunk, std::atomic<uint32_t>& progress) {
    if (path == nullptr || chunk == 0 || chunk > boot::kUpgradeWindowSize)
        return ZT_E_INVALID_PARAM;
    progress = 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return ZT_E_FILE;
    if (st.st_size == 0 || st.st_size > 0x4000000)
        return ZT_E_INVALID_PARAM;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return ZT_E_FILE;
    std::vector<uint8_t> data(size_t(st.st_size));
    if (std::fread(data.data(), 1, data.size(), file.get()) != data.size())
        return ZT_E_FILE;

    uint8_t word[4];
    StoreLe32(word, uint32_t(data.size()));
    uint32_t s = write(boot::kUpgradeSize, word, 4);
    if (s != ZT_OK)
        return s;
    StoreLe32(word, 1);
    s = write(boot::kUpgradeControl, word, 4);
    if (s != ZT_OK)
        return s;
    for (size_t sent = 0; sent < data.size();) {
        uint32_t n = uint32_t(std::min<size_t>(chunk, data.size() - sent));
        // Each chunk goes to the window's first address, not to a moving one; the device appends
        // what arrives.
        s = write(boot::kUpgradeWindow, data.data() + sent, n);
        if (s != ZT_OK)
            return s;
        sent += n;
        // Scaling to 99 keeps 100 for a confirmed commit: 1000 of 4000 bytes sent gives 24.
        progress = uint32_t(sent * 99 / data.size());
    }
    StoreLe32(word, 2);
    s = write(boot::kUpgradeControl, word, 4);
    if (s != ZT_OK)
        return s;
    s = read(boot::kUpgradeStatus, word, 4);
    if (s != ZT_OK)
        return s;
    if (LoadLe32(word) != 2)
        return ZT_E_COMM;
    progress = 100;
    return ZT_OK;
}

uint32_t UnzipFirstEntry(const std::vector<uint8_t>& zip, std::vector<uint8_t>* out) {
    // Local file header: signature, version, flags, method, time, date, crc, sizes, name and
    // extra lengths; sizes come from the header (no data descriptor in a device's archive).
    constexpr size_t kHeader = 30;
    if (zip.size() < kHeader || LoadLe32(zip.data()) != 0x04034b50)
        return ZT_E_BAD_PACKET;
    const uint8_t* h = zip.data();
    uint16_t flags = LoadLe16(h + 6), method = LoadLe16(h + 8);
    uint32_t crc = LoadLe32(h + 14), packed = LoadLe32(h + 18), size = LoadLe32(h + 22);
    uint16_t nameLen = LoadLe16(h + 26), extraLen = LoadLe16(h + 28);
    if ((flags & 0x0009) != 0)
        return ZT_E_NOT_SUPPORTED;  // encrypted or with a data descriptor
    size_t start = kHeader + nameLen + extraLen;
    // The start is checked first so that the subtraction cannot wrap.
    if (start > zip.size() || packed > zip.size() - start)
        return ZT_E_BAD_PACKET;
    if (size > kMaxDescriptionSize)
        return ZT_E_BAD_PACKET;
    out->assign(size, 0);
    if (method == 0) {
        if (packed != size)
            return ZT_E_BAD_PACKET;
        if (size != 0)
            std::memcpy(out->data(), zip.data() + start, size);
    } else if (method == 8) {
        // Negative window bits select raw deflate, since a zip entry carries no zlib header or
        // trailer.
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return ZT_E_NO_RESOURCE;
        zs.next_in = const_cast<Bytef*>(zip.data() + start);
        zs.avail_in = packed;
        zs.next_out = out->data();
        zs.avail_out = size;
        int r = inflate(&zs, Z_FINISH);
        uLong produced = zs.total_out;
        inflateEnd(&zs);
        // The stream must end and fill the size exactly; a shorter result would leave zeros at the
        // end of the output.
        if (r != Z_STREAM_END || produced != size)
            return ZT_E_BAD_PACKET;
    } else {
        return ZT_E_NOT_SUPPORTED;
    }
    // The header's checksum covers the unpacked bytes, so it serves stored and deflated entries
    // alike. On a mismatch the output already holds the data, and only the status tells.
    if (crc32(0, out->data(), size) != crc)
        return ZT_E_BAD_PACKET;
    return ZT_OK;
}

}  // namespace ztsim
