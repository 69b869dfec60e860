/*
 * Turns raw 3D samples into the text of a point-cloud file, built up in one string.
 * FormatPointCloud settles the record size from the pixel type, checks the file type and the
 * source length, then writes one line per point, with GetF reading the float samples and Append
 * printing them. The refusals all come before out is cleared, so a refused call leaves the
 * caller's string as it was.
 */
#include "PointCloud.h"

#include <charconv>
#include <cstring>

#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

using namespace nsTessaro;

namespace {

// The copy through memcpy lets p sit at any address; a cast to float* would need alignment that a
// byte buffer does not promise.
float GetF(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Without a precision, to_chars gives the shortest text that reads back as the same float, and it
// ignores the locale, so the decimal mark stays a point. Such text takes about 15 characters at
// most, which is why r.ec is not tested.
void Append(std::string& s, float v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

}  // namespace

uint32_t FormatPointCloud(uint32_t nLibType, uint32_t nFileType, const uint8_t* pSrc,
                          uint64_t nSrcLen, uint32_t nPointsPerRow, uint32_t nRows,
                          std::string& out) {
    uint32_t bytes;
    switch (nLibType) {
        case MP_PIXEL_Coord3D_ABC32f:
            bytes = 12;
            break;
        case MP_PIXEL_Coord3D_AC32f:
            bytes = 8;
            break;
        case MP_PIXEL_Coord3D_A32f:
        case MP_PIXEL_Coord3D_C32f:
            bytes = 4;
            break;
        case MP_PIXEL_Coord3D_ABC16:
            bytes = 6;
            break;
        default:
            return ZT_E_NOT_SUPPORTED;
    }
    if (nFileType > MP_CLOUD_OBJ)
        return ZT_E_INVALID_PARAM;
    const uint64_t n = uint64_t(nPointsPerRow) * nRows;
    if (n == 0)
        return ZT_E_INVALID_PARAM;
    // Dividing the length avoids the product n * bytes, which could wrap for large counts. With
    // 12-byte points, 25 bytes hold 2 points and the odd byte is ignored.
    if (nSrcLen / bytes < n)
        return ZT_E_INVALID_PARAM;
    out.clear();
    if (nFileType == MP_CLOUD_PLY)
        out += "ply\nformat ascii 1.0\nelement vertex " + std::to_string(n) +
               "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    else if (nFileType == MP_CLOUD_CSV)
        out += "x,y,z\n";
    const char sep = nFileType == MP_CLOUD_CSV ? ',' : ' ';
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* p = pSrc + i * bytes;
        // With 4 points per row, i = 6 gives row 1 and column 2. The divisor cannot be 0 here,
        // since n would have been 0 too.
        const float row = float(i / nPointsPerRow), col = float(i % nPointsPerRow);
        float v[3];
        switch (nLibType) {
            case MP_PIXEL_Coord3D_ABC32f:
                v[0] = GetF(p), v[1] = GetF(p + 4), v[2] = GetF(p + 8);
                break;
            case MP_PIXEL_Coord3D_AC32f:
                v[0] = GetF(p), v[1] = row, v[2] = GetF(p + 4);
                break;
            case MP_PIXEL_Coord3D_A32f:
                v[0] = GetF(p), v[1] = row, v[2] = 0;
                break;
            case MP_PIXEL_Coord3D_C32f:
                v[0] = col, v[1] = row, v[2] = GetF(p);
                break;
            default:
                // The 16-bit values are put together low byte first whatever the host order: bytes
                // 0x34 0x12 give 4660.
                for (int k = 0; k < 3; ++k)
                    v[k] = float(uint32_t(p[2 * k]) | (uint32_t(p[2 * k + 1]) << 8));
        }
        if (nFileType == MP_CLOUD_OBJ)
            out += "v ";
        Append(out, v[0]);
        out += sep;
        Append(out, v[1]);
        out += sep;
        Append(out, v[2]);
        out += '\n';
    }
    return ZT_OK;
}

}  // namespace pixmill
