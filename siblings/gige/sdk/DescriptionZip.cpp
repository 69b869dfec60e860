/*
 * Inflates one item of a zip archive held in memory, with minizip reading through callbacks over
 * the caller's bytes instead of a file. The archive object ties the read position to the minizip
 * handle and closes it on every return path. Extraction picks an item, checks its header fields,
 * inflates it in pieces and hands the text over only after the size and CRC agree. The input bytes
 * must stay valid for the whole call, since they are not copied.
 */
#include "DescriptionZip.h"

#include <Tessaro/ZtErrorCode.h>

#include <minizip/unzip.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace gevsdk {

namespace {

// Every read and seek of the archive stays inside the caller's bytes.
struct Source {
    const uint8_t* data;
    uint64_t length;
    // Stays within 0..length: reads advance it by what they copied and seeks refuse to pass the
    // end.
    uint64_t pos;
};

// The opaque pointer itself serves as the stream, which is why the callbacks below cast `stream`
// to Source; the file name is ignored.
voidpf ZCALLBACK SrcOpen(voidpf opaque, const void*, int) {
    static_cast<Source*>(opaque)->pos = 0;
    return opaque;
}
uLong ZCALLBACK SrcRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<Source*>(stream);
    if (s->pos >= s->length)
        return 0;
    // Near the end the read is cut short: with 10 bytes left, a request for 64 copies 10 and
    // returns 10.
    uint64_t n = std::min<uint64_t>(size, s->length - s->pos);
    std::memcpy(buf, s->data + s->pos, size_t(n));
    s->pos += n;
    return uLong(n);
}
uLong ZCALLBACK SrcWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}
ZPOS64_T ZCALLBACK SrcTell(voidpf, voidpf stream) {
    return static_cast<Source*>(stream)->pos;
}
long ZCALLBACK SrcSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<Source*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos
                    : origin == ZLIB_FILEFUNC_SEEK_END ? s->length
                                                       : UINT64_MAX;
    // An unknown origin yields UINT64_MAX and fails the first test. Comparing with the remaining
    // distance avoids an overflowing sum: at position 90 of 100, an offset of 10 is accepted and
    // 11 refused.
    if (base > s->length || offset > s->length - base)
        return -1;
    s->pos = base + offset;
    return 0;
}
int ZCALLBACK SrcClose(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK SrcError(voidpf, voidpf) {
    return 0;
}

// Must not be copied or moved: minizip keeps the address of m_src, and two owners would close the
// same handle twice.
class Archive {
  public:
    Archive(const uint8_t* data, size_t length) : m_src{data, length, 0} {
        zlib_filefunc64_def io{};
        io.zopen64_file = SrcOpen;
        io.zread_file = SrcRead;
        io.zwrite_file = SrcWrite;
        io.ztell64_file = SrcTell;
        io.zseek64_file = SrcSeek;
        io.zclose_file = SrcClose;
        io.zerror_file = SrcError;
        io.opaque = &m_src;
        // The name only satisfies the interface. The result is null when the bytes hold no
        // readable zip directory, which the caller must check through Get().
        m_zip = unzOpen2_64("description", &io);
    }
    ~Archive() {
        if (m_zip)
            unzClose(m_zip);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile Get() const { return m_zip; }

  private:
    Source m_src;
    unzFile m_zip = nullptr;
};

bool EndsWithXml(const char* name) {
    size_t n = std::strlen(name);
    return n >= 4 && strcasecmp(name + n - 4, ".xml") == 0;
}

}  // namespace

uint32_t UnzipDescription(const uint8_t* pData, size_t nLength, size_t maxBytes, std::string* xml) {
    if (pData == nullptr || nLength == 0 || xml == nullptr)
        return ZT_E_INVALID_PARAM;
    Archive archive(pData, nLength);
    unzFile zf = archive.Get();
    if (zf == nullptr)
        return ZT_E_NOT_SUPPORTED;
    unz_global_info64 gi{};
    if (unzGetGlobalInfo64(zf, &gi) != UNZ_OK || gi.number_entry == 0)
        return ZT_E_NOT_SUPPORTED;
    // The first ".xml" item; an archive of one item names it as it likes.
    bool found = false;
    unz_file_info64 info{};
    char name[256];
    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf)) {
        if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return ZT_E_NOT_SUPPORTED;
        // minizip leaves the name unterminated when it fills the buffer; a longer name is judged
        // by its first 255 characters.
        name[sizeof name - 1] = '\0';
        if (EndsWithXml(name)) {
            found = true;
            // Leaving the loop here keeps this item current and `info` filled for it, and the
            // steps below rely on both.
            break;
        }
    }
    if (!found) {
        // The search has run past the only item, so it must be made current again and its info
        // read afresh.
        if (gi.number_entry != 1 || unzGoToFirstFile(zf) != UNZ_OK ||
            unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return ZT_E_NOT_SUPPORTED;
    }
    if ((info.flag & 1) != 0)
        return ZT_E_NOT_SUPPORTED;  // encrypted
    // Checked before the allocation, since the size comes from the archive. An empty item is
    // refused too.
    if (info.uncompressed_size == 0 || info.uncompressed_size > maxBytes)
        return ZT_E_NOT_SUPPORTED;
    if (unzOpenCurrentFile(zf) != UNZ_OK)
        return ZT_E_NOT_SUPPORTED;
    // The headers' size bounds what is inflated: an item that says less than it holds (or
    // more) is refused rather than trusted.
    std::string out(size_t(info.uncompressed_size), '\0');
    size_t got = 0;
    bool ok = true;
    while (got < out.size()) {
        // Pieces of at most 1 MiB: an item of 2.5 MiB needs at least three reads.
        size_t want = std::min<size_t>(out.size() - got, 1u << 20);
        int n = unzReadCurrentFile(zf, out.data() + got, unsigned(want));
        // Zero means the item ended before its declared size, a negative value is a minizip error;
        // either one fails the extraction.
        if (n <= 0) {
            ok = false;
            break;
        }
        got += size_t(n);
    }
    char extra = 0;
    // After the declared size the item must be at its end, so a further byte or an error rejects
    // it.
    if (ok && unzReadCurrentFile(zf, &extra, 1) != 0)
        ok = false;
    // A complete read lets the close check the CRC.
    if (unzCloseCurrentFile(zf) != UNZ_OK)
        ok = false;
    if (!ok)
        return ZT_E_NOT_SUPPORTED;
    // The caller's string changes only here, so a failure leaves it as it was.
    xml->swap(out);
    return ZT_OK;
}

}  // namespace gevsdk
