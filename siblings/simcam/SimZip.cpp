// The zipped description, written by minizip into memory through its file hooks.
#include "SimDescription.h"

#include <minizip/zip.h>

#include <cstring>

namespace simcam {
namespace {

struct MemFile {
    // Borrowed from ZipOne's caller, not owned.
    std::vector<uint8_t>* data;
    uint64_t pos = 0;
    bool failed = false;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) {
    // The opaque pointer is the MemFile itself; returned here, it becomes the stream argument of
    // the other hooks. Name and mode are not needed.
    return opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<MemFile*>(stream);
    if (f->pos >= f->data->size())
        return 0;
    uLong n = static_cast<uLong>(std::min<uint64_t>(size, f->data->size() - f->pos));
    std::memcpy(buf, f->data->data() + f->pos, n);
    f->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* f = static_cast<MemFile*>(stream);
    // Grows only past the end, so a write after a seek back overwrites in place, as minizip needs
    // to fill in sizes and checksum of an entry. With 100 bytes held, 20 bytes at position 90 give
    // 110.
    if (f->pos + size > f->data->size())
        f->data->resize(f->pos + size);
    std::memcpy(f->data->data() + f->pos, buf, size);
    f->pos += size;
    return size;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) {
    return static_cast<MemFile*>(stream)->pos;
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<MemFile*>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? f->pos
                    : origin == ZLIB_FILEFUNC_SEEK_END ? f->data->size()
                                                       : 0;
    uint64_t target = base + offset;
    // Seeking exactly to the end is allowed, beyond it is not. The failed flag is never cleared,
    // so ZipOne sees the error even if a later call succeeds.
    if (target > f->data->size()) {
        f->failed = true;
        return -1;
    }
    f->pos = target;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) {
    // Nothing to free: the MemFile lives on ZipOne's stack and the bytes belong to the caller.
    return 0;
}
int ZCALLBACK MemError(voidpf, voidpf stream) {
    return static_cast<MemFile*>(stream)->failed ? 1 : 0;
}

}  // namespace

// Writes an archive with a single deflated entry. On failure *out is left empty, never with a
// partial archive.
bool ZipOne(const std::string& name, const std::string& data, std::vector<uint8_t>* out) {
    if (!out)
        return false;
    out->clear();
    MemFile file{out};
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    funcs.opaque = &file;
    zipFile zf = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!zf)
        return false;
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
    // Both closes stand before the && so that they run even after an earlier failure; zipClose
    // also frees the handle.
    ok = zipCloseFileInZip(zf) == ZIP_OK && ok;
    ok = zipClose(zf, nullptr) == ZIP_OK && ok;
    if (!ok || file.failed) {
        out->clear();
        return false;
    }
    return true;
}

const std::vector<uint8_t>& DescriptionZip() {
    // Built once, on the first call, and shared by later ones; initialization of a local static is
    // thread-safe. An empty vector means that zipping failed.
    static const std::vector<uint8_t> zip = [] {
        std::vector<uint8_t> z;
        ZipOne(kDescriptionFileName, DescriptionXml(), &z);
        return z;
    }();
    return zip;
}

}  // namespace simcam
