/*
 * Turns an 8-bit grey or three-channel raster into a picture: BMP and JPEG go into a byte vector,
 * PNG and TIFF straight to a file. The source rows are found through nStride, so they may carry
 * padding, and bBgr gives their sample order. BMP stores blue first and therefore reorders
 * red-first input, TIFF does the reverse, and the JPEG and PNG libraries are told the order
 * instead.
 */
#include "Encode.h"

#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

namespace {

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
// Low byte first whatever the host's byte order, as BMP requires: 0x01020304 is written as 04 03
// 02 01. Put16 drops the bits above 16, so v goes in unmasked.
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v), Put16(p + 2, v >> 16);
}

}  // namespace

uint32_t EncodeBmp(const Raster& r, std::vector<uint8_t>& out) {
    // Rows bottom-up, BGR or 8-bit grey with a grey palette, each row padded to 4 bytes.
    const uint64_t rowBytes = (uint64_t(r.nWidth) * r.nChannels + 3) & ~uint64_t(3);
    const uint32_t palette = r.nChannels == 1 ? 1024 : 0;
    const uint64_t total = 54 + palette + rowBytes * r.nHeight;
    // The separate limits on width and height also keep total meaningful: with both below 2^31 and
    // three channels the product stays under 2^64 and cannot wrap to a small value.
    if (total > 0x7FFFFFFF || r.nWidth > 0x7FFFFFFF || r.nHeight > 0x7FFFFFFF)
        return ZT_E_SIZE_LIMIT;
    // The zero fill supplies what is not set below: reserved fields, the code for uncompressed
    // pixels and the row padding. A 5-pixel colour row has 15 bytes, so rowBytes is 16 and one
    // zero follows.
    out.assign(total, 0);
    uint8_t* h = out.data();
    h[0] = 'B', h[1] = 'M';
    Put32(h + 2, uint32_t(total));
    Put32(h + 10, 54 + palette);
    Put32(h + 14, 40);
    Put32(h + 18, r.nWidth);
    // A positive height means bottom-up rows, which the reversed y below matches.
    Put32(h + 22, r.nHeight);
    Put16(h + 26, 1);
    Put16(h + 28, uint32_t(r.nChannels * 8));
    Put32(h + 34, uint32_t(rowBytes * r.nHeight));
    Put32(h + 38, 2835), Put32(h + 42, 2835);  // 72 dpi
    if (palette) {
        Put32(h + 46, 256);
        for (uint32_t i = 0; i < 256; ++i)
            h[54 + 4 * i] = h[55 + 4 * i] = h[56 + 4 * i] = uint8_t(i);
    }
    uint8_t* pix = h + 54 + palette;
    for (uint32_t y = 0; y < r.nHeight; ++y) {
        const uint8_t* s = r.pData + uint64_t(y) * r.nStride;
        uint8_t* d = pix + uint64_t(r.nHeight - 1 - y) * rowBytes;
        if (r.nChannels == 1 || r.bBgr) {
            std::memcpy(d, s, uint64_t(r.nWidth) * r.nChannels);
        } else {
            for (uint32_t x = 0; x < r.nWidth; ++x)
                d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
        }
    }
    return ZT_OK;
}

uint32_t EncodeJpeg(const Raster& r, int nQuality, std::vector<uint8_t>& out) {
    if (r.nWidth > 65500 || r.nHeight > 65500)
        return ZT_E_NOT_SUPPORTED;
    std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitCompress(), tjDestroy);
    if (!tj)
        return ZT_E_NO_RESOURCE;
    // A null buf makes TurboJPEG allocate the output, so it has to go back through tjFree.
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    const int pf = r.nChannels == 1 ? TJPF_GRAY : (r.bBgr ? TJPF_BGR : TJPF_RGB);
    const int sub = r.nChannels == 1 ? TJSAMP_GRAY : TJSAMP_420;
    const int rc = tjCompress2(tj.get(), r.pData, int(r.nWidth), int(r.nStride), int(r.nHeight), pf,
                               &buf, &len, sub, nQuality, 0);
    if (rc != 0) {
        tjFree(buf);
        return ZT_E_UNKNOWN;
    }
    out.assign(buf, buf + len);
    tjFree(buf);
    return ZT_OK;
}

uint32_t WritePng(const Raster& r, FILE* file) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return ZT_E_NO_RESOURCE;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so a failure in the calls below ends in this
    // branch. The jump skips destructors: keep objects that own something out of the code that
    // follows.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return ZT_E_FILE;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, r.nWidth, r.nHeight, 8,
                 r.nChannels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (r.bBgr)
        png_set_bgr(png);
    for (uint32_t y = 0; y < r.nHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(r.pData + uint64_t(y) * r.nStride));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return ZT_OK;
}

uint32_t WriteTiff(const Raster& r, const char* pPath) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(pPath, "w");
    if (!t)
        return ZT_E_FILE;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, r.nWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, r.nHeight);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, r.nChannels);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 r.nChannels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Zero lets libtiff choose; it works from the bytes in a row, so width, samples and bit depth
    // must be set before this.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    std::vector<uint8_t> swap(r.bBgr ? uint64_t(r.nWidth) * 3 : 0);
    uint32_t st = ZT_OK;
    for (uint32_t y = 0; y < r.nHeight && st == ZT_OK; ++y) {
        const uint8_t* s = r.pData + uint64_t(y) * r.nStride;
        if (r.bBgr) {
            for (uint32_t x = 0; x < r.nWidth; ++x)
                swap[3 * x] = s[3 * x + 2], swap[3 * x + 1] = s[3 * x + 1],
                         swap[3 * x + 2] = s[3 * x];
            s = swap.data();
        }
        if (TIFFWriteScanline(t, const_cast<uint8_t*>(s), y, 0) < 0)
            st = ZT_E_FILE;
    }
    TIFFClose(t);
    return st;
}

}  // namespace pixmill
