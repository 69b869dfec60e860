// The checks and translations every save shares.
#pragma once

#include <cstdint>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Tessaro/ZtImageRecords.h"

namespace nsTessaro::save_rules {

// SaveImage uses this in place of the caller's value. It lies inside the range JpegQualityValid
// accepts.
constexpr uint32_t kObsoleteJpegQuality = 80;
constexpr uint32_t kObsoleteMethod = MP_METHOD_GRADIENT;
// The limit is inclusive and holds for each side alone: 65500 passes, 65501 on either side does
// not.
constexpr uint32_t kMaxJpegSide = 65500;

inline bool JpegQualityValid(uint32_t nQuality) {
    // Both ends count: 51 and 99 pass, 50 and 100 are refused.
    return nQuality >= 51 && nQuality <= 99;
}
inline bool JpegSizeValid(uint32_t nWidth, uint32_t nHeight) {
    return nWidth <= kMaxJpegSide && nHeight <= kMaxJpegSide;
}
inline bool IsCompressed(uint32_t nPixelType) {
    // One type is matched by its literal value, next to those IsVKPixelType knows. True sends the
    // image through DecodeForSave before the save.
    return nPixelType == 0x80180001 || IsVKPixelType(nPixelType);
}

// Saves to memory: BMP or JPEG.
inline bool MemoryImageType(uint32_t nType, uint32_t* pLib) {
    // *pLib is written only on a match, so a refusal leaves the caller's value alone.
    if (nType == ZT_IMAGE_BMP)
        *pLib = MP_IMAGE_BMP;
    else if (nType == ZT_IMAGE_JPEG)
        *pLib = MP_IMAGE_JPEG;
    else
        return false;
    return true;
}

// Saves to file: BMP, JPEG, TIFF, PNG.
inline bool FileImageType(uint32_t nType, uint32_t* pLib) {
    // Not interchangeable with MemoryImageType: ZT_IMAGE_BMP becomes MP_FILE_BMP here and
    // MP_IMAGE_BMP there.
    switch (nType) {
        case ZT_IMAGE_BMP:
            *pLib = MP_FILE_BMP;
            return true;
        case ZT_IMAGE_JPEG:
            *pLib = MP_FILE_JPEG;
            return true;
        case ZT_IMAGE_TIFF:
            *pLib = MP_FILE_TIFF;
            return true;
        case ZT_IMAGE_PNG:
            *pLib = MP_FILE_PNG;
            return true;
        default:
            return false;
    }
}

inline bool PointCloudType(uint32_t nType, uint32_t* pLib) {
    switch (nType) {
        case ZT_POINT_CLOUD_PLY:
            *pLib = MP_CLOUD_PLY;
            return true;
        case ZT_POINT_CLOUD_CSV:
            *pLib = MP_CLOUD_CSV;
            return true;
        case ZT_POINT_CLOUD_OBJ:
            *pLib = MP_CLOUD_OBJ;
            return true;
        default:
            return false;
    }
}

}  // namespace nsTessaro::save_rules
