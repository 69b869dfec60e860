/*
 * Encodes a source image into a caller's buffer or a file. Both entries check their arguments, let
 * MakeRaster supply 8-bit pixels and then encode. SaveToFile hands TIFF over by path and PNG as an
 * open stream, while BMP and JPEG are built in memory by Encode first. Apart from TIFF, the target
 * is opened only after the conversion has succeeded, so a refused source does not truncate an
 * existing file.
 */
#include "Save.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Encode.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

using namespace nsTessaro;

bool IsMethod(uint32_t m) {
    return m == MP_METHOD_NEAREST || m == MP_METHOD_BILINEAR || m == MP_METHOD_GRADIENT ||
           m == MP_METHOD_EDGE_AWARE;
}

namespace {

bool IsQuality(uint32_t q) {
    return q >= 1 && q <= 100;
}

uint32_t Encode(const Raster& r, bool jpeg, uint32_t nQuality, std::vector<uint8_t>& out) {
    return jpeg ? EncodeJpeg(r, int(nQuality), out) : EncodeBmp(r, out);
}

}  // namespace

uint32_t SaveToMemory(const Snapshot& s, uint32_t nMethod, const SrcImage& src, uint32_t nImageType,
                      uint32_t nQuality, uint8_t* pBuf, uint64_t nBufSize, uint64_t* pLen) {
    *pLen = 0;
    if (nImageType != MP_IMAGE_BMP && nImageType != MP_IMAGE_JPEG)
        return ZT_E_NOT_SUPPORTED;
    const bool jpeg = nImageType == MP_IMAGE_JPEG;
    // The quality matters for JPEG only, but the method must be valid even for a source such as
    // Mono8 that is used without conversion.
    if ((jpeg && !IsQuality(nQuality)) || !IsMethod(nMethod))
        return ZT_E_INVALID_PARAM;
    Raster r;
    uint32_t st = MakeRaster(s, nMethod, src, r);
    if (st != ZT_OK)
        return st;
    std::vector<uint8_t> enc;
    if ((st = Encode(r, jpeg, nQuality, enc)) != ZT_OK)
        return st;
    *pLen = enc.size();
    // The length is set before this test, so a call with a null buffer asks for the size. That
    // call still does the whole conversion and encoding, since the length is not known earlier.
    if (!pBuf || nBufSize < enc.size())
        return ZT_E_OVERFLOW;
    std::memcpy(pBuf, enc.data(), enc.size());
    return ZT_OK;
}

uint32_t SaveToFile(const Snapshot& s, uint32_t nMethod, const SrcImage& src, uint32_t nFileType,
                    uint32_t nQuality, const char* pPath) {
    if (!pPath || !*pPath)
        return ZT_E_INVALID_PARAM;
    if (nFileType > MP_FILE_TIFF)
        return ZT_E_NOT_SUPPORTED;
    if ((nFileType == MP_FILE_JPEG && !IsQuality(nQuality)) || !IsMethod(nMethod))
        return ZT_E_INVALID_PARAM;
    Raster r;
    uint32_t st = MakeRaster(s, nMethod, src, r);
    if (st != ZT_OK)
        return st;
    if (nFileType == MP_FILE_TIFF)
        return WriteTiff(r, pPath);
    // The smart pointer closes the file on each way out, exceptions included, but drops the result
    // of fclose.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(pPath, "wb"), std::fclose);
    if (!f)
        return ZT_E_FILE;
    if (nFileType == MP_FILE_PNG) {
        st = WritePng(r, f.get());
    } else {
        std::vector<uint8_t> enc;
        st = Encode(r, nFileType == MP_FILE_JPEG, nQuality, enc);
        if (st == ZT_OK && std::fwrite(enc.data(), 1, enc.size(), f.get()) != enc.size())
            st = ZT_E_FILE;
    }
    // Flushing here brings out late write errors, such as a full disk, that the close would hide.
    // An earlier error keeps its own status.
    if (std::fflush(f.get()) != 0 && st == ZT_OK)
        st = ZT_E_FILE;
    return st;
}

}  // namespace pixmill
