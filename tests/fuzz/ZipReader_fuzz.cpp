// libFuzzer target: the zip reader and the extraction of zipped device descriptions over
// arbitrary bytes. Every read must stay inside the input; results must be consistent.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Modules/Base/Common.h"
#include "Modules/Base/ZipReader.h"

namespace nsTessaro {
// The target links no log writer.
void LogPrint(int32_t, const char*, int32_t, const char*, const char*, const char*, ...) {}
}  // namespace nsTessaro

using namespace nsTessaro;

namespace {

// Limits on the work done for one input: how many entries are walked, and the largest description
// length, 1 MiB, for which a buffer is allocated.
constexpr uint32_t kMaxItems = 16;
constexpr uint32_t kMaxExtract = 1u << 20;

void Check(bool ok) {
    if (!ok)
        abort();
}

// An archive that fails to open ends the walk quietly, since arbitrary bytes are mostly no zip;
// once open, broken expectations abort.
void WalkArchive(const uint8_t* data, uint32_t size) {
    ZipHandle* h = ZipOpenFromMemory(data, size, nullptr);
    if (h == nullptr)
        return;
    ZipEntry e;
    // Index -1 describes the archive itself, and e.index then holds the entry count that bounds
    // the loop.
    Check(ZipGetItem(h, -1, &e) == ZIP_OK);
    Check(e.index >= 0);
    const uint32_t count =
        e.index < static_cast<int32_t>(kMaxItems) ? static_cast<uint32_t>(e.index) : kMaxItems;
    std::vector<uint8_t> buffer(4096);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t r = ZipGetItem(h, static_cast<int32_t>(i), &e);
        if (r == ZIP_OK)
            Check(memchr(e.name, '\0', sizeof(e.name)) != nullptr);
        // At most 64 pieces of 4096 bytes, 256 KiB per entry, so a hugely expanding entry cannot
        // stall the run. Since written starts at 0xFFFFFFFF, a call that leaves it unset fails the
        // size check.
        for (int piece = 0; piece < 64; ++piece) {
            uint32_t written = 0xFFFFFFFF;
            r = ZipUnzipItemToBuffer(h, static_cast<int32_t>(i), buffer.data(),
                                     static_cast<uint32_t>(buffer.size()), &written);
            Check(written <= buffer.size());
            if (r != ZIP_E_MORE_DATA)
                break;
            // More data may be reported only when the buffer was filled completely.
            Check(written == buffer.size());
        }
    }
    // Backwards positioning and describing again after reading.
    if (count > 0) {
        // Describing the last entry and then the first forces the step back before the one-byte
        // read.
        ZipGetItem(h, static_cast<int32_t>(count - 1), &e);
        ZipGetItem(h, 0, &e);
        uint32_t written = 0;
        ZipUnzipItemToBuffer(h, 0, buffer.data(), 1, &written);
        Check(written <= 1);
    }
    Check(ZipGetItem(h, -2, &e) == ZIP_E_ARGUMENT);
    Check(ZipClose(h) == ZIP_OK);
}

void ExtractDescription(const uint8_t* data, uint32_t size) {
    uint32_t length = 0;
    // The first call has no buffer and only asks for the length.
    ZT_STATUS st = GetXmlDataFromZipData("fuzz", data, size, nullptr, 0, &length);
    if (st != ZT_E_BUFFER_TOO_SMALL || length == 0 || length > kMaxExtract)
        return;
    // Exactly the reported size, so that any write past it is caught.
    std::vector<uint8_t> out(length);
    uint32_t got = 0;
    st = GetXmlDataFromZipData("fuzz", data, size, out.data(), length, &got);
    if (st == ZT_OK)
        Check(got <= length);
}

void StripRaw(const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> copy(data, data + size);
    uint32_t removed = StripXmlBomAndDeclaration(copy.data(), size);
    Check(removed <= size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The 1 MiB limit also keeps the cast to 32 bits lossless.
    if (size > (1u << 20))
        return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    WalkArchive(data, n);
    ExtractDescription(data, n);
    StripRaw(data, n);
    return 0;
}
