// Records of the image-processing library (libPixmill.so), byte for byte, shared by the
// image-processing front that fills them and the library that reads them. Fields not named are
// reserved and zero. Pixel formats in these records are the library's own enumeration
// (MP_PIXEL_*), not GenICam codes; the front translates.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nsTessaro {

// The offsets asserted below assume 8-byte pointers. With 4-byte pointers nSrcLen of
// MP_DECODE_PARAM, for one, would move from 8 to 4, so such a build is stopped here with a clear
// message.
static_assert(sizeof(void*) == 8, "library records carry 8-byte pointers");

// Library pixel enumeration. Values without a name here have no GenICam code.
constexpr uint32_t MP_PIXEL_Mono8 = 0;
constexpr uint32_t MP_PIXEL_Mono10 = 1;
constexpr uint32_t MP_PIXEL_Mono12 = 2;
// For Mono the packed form is the plain value plus 2 (1 to 3, 2 to 4), unlike the 10 and 12-bit
// Bayer values below, where it is plus 1.
constexpr uint32_t MP_PIXEL_Mono10Packed = 3;
constexpr uint32_t MP_PIXEL_Mono12Packed = 4;
constexpr uint32_t MP_PIXEL_BayerGR8 = 5;
constexpr uint32_t MP_PIXEL_BayerRG8 = 6;
constexpr uint32_t MP_PIXEL_BayerGB8 = 7;
constexpr uint32_t MP_PIXEL_BayerBG8 = 8;
// From here the Bayer order is GB, BG, RG, GR, while the 8-bit values run GR, RG, GB, BG. No fixed
// step leads from 8 to 10 bits: GR goes from 5 to 15, RG from 6 to 13. Translate by name, not by
// arithmetic.
constexpr uint32_t MP_PIXEL_BayerGB10 = 9;
constexpr uint32_t MP_PIXEL_BayerGB10Packed = 10;
constexpr uint32_t MP_PIXEL_BayerBG10 = 11;
constexpr uint32_t MP_PIXEL_BayerBG10Packed = 12;
constexpr uint32_t MP_PIXEL_BayerRG10 = 13;
constexpr uint32_t MP_PIXEL_BayerRG10Packed = 14;
constexpr uint32_t MP_PIXEL_BayerGR10 = 15;
constexpr uint32_t MP_PIXEL_BayerGR10Packed = 16;
// The 12-bit values repeat the 10-bit order 8 higher: BayerGB10 is 9 and BayerGB12 is 17.
constexpr uint32_t MP_PIXEL_BayerGB12 = 17;
constexpr uint32_t MP_PIXEL_BayerGB12Packed = 18;
constexpr uint32_t MP_PIXEL_BayerBG12 = 19;
constexpr uint32_t MP_PIXEL_BayerBG12Packed = 20;
constexpr uint32_t MP_PIXEL_BayerRG12 = 21;
constexpr uint32_t MP_PIXEL_BayerRG12Packed = 22;
constexpr uint32_t MP_PIXEL_BayerGR12 = 23;
constexpr uint32_t MP_PIXEL_BayerGR12Packed = 24;
constexpr uint32_t MP_PIXEL_YUV422_8_UYVY = 25;
constexpr uint32_t MP_PIXEL_YUV422_8 = 26;  // YUYV order
constexpr uint32_t MP_PIXEL_RGB8 = 27;
// 28 and 29 have no name here. The numbers are what the library reads, so gaps must stay and later
// values must not be moved up.
constexpr uint32_t MP_PIXEL_BGR8 = 30;
constexpr uint32_t MP_PIXEL_RGBa8 = 31;
constexpr uint32_t MP_PIXEL_BGRa8 = 32;
constexpr uint32_t MP_PIXEL_Coord3D_ABC32f = 33;
constexpr uint32_t MP_PIXEL_Coord3D_AC32f = 34;
// The hexadecimal number belongs to the name. What goes into a record is the value on the right,
// here 35.
constexpr uint32_t MP_PIXEL_0x82403002 = 35;
constexpr uint32_t MP_PIXEL_Coord3D_A32f = 36;
constexpr uint32_t MP_PIXEL_Coord3D_C32f = 37;
constexpr uint32_t MP_PIXEL_0x82603001 = 38;
constexpr uint32_t MP_PIXEL_0x82403004 = 39;
constexpr uint32_t MP_PIXEL_0x82403003 = 40;
constexpr uint32_t MP_PIXEL_0x81203005 = 41;
constexpr uint32_t MP_PIXEL_0x81203006 = 42;
constexpr uint32_t MP_PIXEL_Coord3D_ABC16 = 43;
constexpr uint32_t MP_PIXEL_Mono16 = 44;
constexpr uint32_t MP_PIXEL_RGB16 = 45;
constexpr uint32_t MP_PIXEL_BGR16 = 46;
constexpr uint32_t MP_PIXEL_RGBa16 = 47;
constexpr uint32_t MP_PIXEL_BGRa16 = 48;
constexpr uint32_t MP_PIXEL_YUV411_8 = 49;  // 0x020C8001
// The 16-bit Bayer values return to the 8-bit order GR, RG, GB, BG, here 45 higher: 5 becomes 50
// and 8 becomes 53.
constexpr uint32_t MP_PIXEL_BayerGR16 = 50;
constexpr uint32_t MP_PIXEL_BayerRG16 = 51;
constexpr uint32_t MP_PIXEL_BayerGB16 = 52;
constexpr uint32_t MP_PIXEL_BayerBG16 = 53;
constexpr uint32_t MP_PIXEL_RGB8_Planar = 54;  // from GenICam only
constexpr uint32_t MP_PIXEL_0x01080046 = 56;
constexpr uint32_t MP_PIXEL_0x020C8002 = 60;
constexpr uint32_t MP_PIXEL_RGB12 = 64;  // from GenICam only
constexpr uint32_t MP_PIXEL_BGR12 = 65;  // from GenICam only
// Zero cannot stand for "no format", because it is Mono8. A zeroed record whose pixel type is not
// filled in therefore describes a Mono8 image.
constexpr uint32_t MP_PIXEL_UNKNOWN = 0xFFFFFFFF;

// Bayer conversion method values (the conversion quality as the library sees it).
constexpr uint32_t MP_METHOD_NEAREST = 1;
constexpr uint32_t MP_METHOD_BILINEAR = 2;
constexpr uint32_t MP_METHOD_GRADIENT = 3;
// The values are not consecutive: 4 and 5 have no name here, and neither has 0, so a zeroed method
// field matches none of these constants.
constexpr uint32_t MP_METHOD_EDGE_AWARE = 6;

// Image types of saves to memory.
constexpr uint32_t MP_IMAGE_BMP = 0;
// BMP is zero, so a save record whose image type is left zeroed asks for BMP.
constexpr uint32_t MP_IMAGE_JPEG = 1;
// File image types.
constexpr uint32_t MP_FILE_BMP = 0;
constexpr uint32_t MP_FILE_JPEG = 1;
// BMP and JPEG have the same numbers as in the memory list, but PNG and TIFF have no MP_IMAGE_
// counterpart. Do not pass an MP_FILE_ value to a save to memory.
constexpr uint32_t MP_FILE_PNG = 2;
constexpr uint32_t MP_FILE_TIFF = 3;
// Point-cloud file types.
constexpr uint32_t MP_CLOUD_PLY = 0;
constexpr uint32_t MP_CLOUD_CSV = 1;
constexpr uint32_t MP_CLOUD_OBJ = 2;

// ZT_MP_ConvertPixelType
struct MP_PIXEL_CONVERT_PARAM {
    // Sizes are 16 bits here, so the largest side is 65535. A width of 70000 would be cut to 4464;
    // such an image needs MP_PIXEL_CONVERT_PARAM_EX, which carries 32-bit sizes.
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enSrcPixelType;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t enDstPixelType;
    uint8_t* pDstBuffer;
    // The length written comes before the capacity here, but after it in the decode and
    // point-cloud records. Both are uint32_t, so filling in the wrong one compiles without
    // complaint.
    uint32_t nDstLen;  // out: converted length
    uint32_t nDstBufferSize;
    uint32_t nMethodValue;
    uint8_t reserved[36];
};
// The fields end at 44 and 36 reserved bytes make 80. The size alone would not reveal two swapped
// fields of equal width, which is why the offsets are asserted as well.
static_assert(sizeof(MP_PIXEL_CONVERT_PARAM) == 80, "convert record");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, enSrcPixelType) == 4, "convert source type");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, pSrcData) == 8, "convert source");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, nSrcDataLen) == 16, "convert source length");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, enDstPixelType) == 20, "convert destination type");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, pDstBuffer) == 24, "convert destination");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, nDstLen) == 32, "convert destination length");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, nDstBufferSize) == 36, "convert destination size");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM, nMethodValue) == 40, "convert method");

// ZT_MP_ConvertPixelTypeEx
struct MP_PIXEL_CONVERT_PARAM_EX {
    // The two 32-bit sizes take 8 bytes where the plain record has 4. With reserved0 this moves
    // the fields from pSrcData on by 8, so the two records cannot stand in for each other.
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enSrcPixelType;
    // Names the 4 bytes that alignment would insert anyway before the 8-byte pointer at 16, so
    // that they are a member with a defined value.
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t enDstPixelType;
    uint8_t* pDstBuffer;
    uint32_t nDstLen;  // out: converted length
    uint32_t nDstBufferSize;
    uint32_t nMethodValue;
    uint8_t reserved[36];
};
static_assert(sizeof(MP_PIXEL_CONVERT_PARAM_EX) == 88, "convert ex record");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, enSrcPixelType) == 8, "convert ex source type");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, pSrcData) == 16, "convert ex source");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, nSrcDataLen) == 24, "convert ex source length");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, enDstPixelType) == 28,
              "convert ex destination type");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, pDstBuffer) == 32, "convert ex destination");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, nDstLen) == 40, "convert ex destination length");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, nDstBufferSize) == 44,
              "convert ex destination size");
static_assert(offsetof(MP_PIXEL_CONVERT_PARAM_EX, nMethodValue) == 48, "convert ex method");

// ZT_MP_SaveImage
struct MP_SAVE_IMAGE_PARAM {
    // Same total size as MP_SAVE_IMAGE_PARAM_EX, 88 bytes, and the same layout from offset 32 on,
    // but the first 32 bytes differ. The entries take void*, so neither the compiler nor a size
    // check notices when the wrong one is passed.
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pData;
    uint32_t nDataLen;
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enImageType;  // MP_IMAGE_*
    // Fills 28 to 31, so that pImageBuffer starts at 32, a multiple of 8.
    uint32_t reserved1;
    uint8_t* pImageBuffer;
    uint32_t nImageLen;  // out: encoded length
    uint32_t nBufferSize;
    uint32_t nJpgQuality;
    uint32_t nMethodValue;
    uint8_t reserved[32];
};
static_assert(sizeof(MP_SAVE_IMAGE_PARAM) == 88, "save record");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, pData) == 8, "save source");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, nDataLen) == 16, "save source length");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, nWidth) == 20, "save width");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, nHeight) == 22, "save height");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, enImageType) == 24, "save image type");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, pImageBuffer) == 32, "save image buffer");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, nImageLen) == 40, "save encoded length");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, nBufferSize) == 44, "save buffer size");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, nJpgQuality) == 48, "save quality");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM, nMethodValue) == 52, "save method");

// ZT_MP_SaveImageEx
struct MP_SAVE_IMAGE_PARAM_EX {
    // The sizes lead the record here and are 32 bits wide; the plain record starts with the pixel
    // type and keeps 16-bit sizes at 20 and 22.
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pData;
    uint32_t nDataLen;
    uint32_t enImageType;  // MP_IMAGE_*
    uint8_t* pImageBuffer;
    uint32_t nImageLen;  // out: encoded length
    uint32_t nBufferSize;
    uint32_t nJpgQuality;
    uint32_t nMethodValue;
    uint8_t reserved[32];
};
static_assert(sizeof(MP_SAVE_IMAGE_PARAM_EX) == 88, "save ex record");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, enPixelType) == 8, "save ex pixel type");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, pData) == 16, "save ex source");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, nDataLen) == 24, "save ex source length");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, enImageType) == 28, "save ex image type");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, pImageBuffer) == 32, "save ex image buffer");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, nImageLen) == 40, "save ex encoded length");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, nBufferSize) == 44, "save ex buffer size");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, nJpgQuality) == 48, "save ex quality");
static_assert(offsetof(MP_SAVE_IMAGE_PARAM_EX, nMethodValue) == 52, "save ex method");

// ZT_MP_SaveImageToFile
struct MP_SAVE_IMAGE_TO_FILE_PARAM {
    // The result goes to the named file, so there is no output buffer and no field that reports an
    // encoded length.
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pData;
    uint32_t nDataLen;
    uint16_t nWidth;
    uint16_t nHeight;
    uint32_t enImageType;  // MP_FILE_*
    uint32_t nJpgQuality;
    // The path is held in the record itself, which limits it to 255 characters and the closing
    // NUL. Longer paths need MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, which takes a pointer.
    char chImagePath[256];  // NUL-terminated within the field
    uint32_t nMethodValue;
    uint8_t reserved[36];
};
static_assert(sizeof(MP_SAVE_IMAGE_TO_FILE_PARAM) == 328, "save to file record");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, pData) == 8, "save to file source");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, nDataLen) == 16, "save to file source length");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, nWidth) == 20, "save to file width");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, nHeight) == 22, "save to file height");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, enImageType) == 24, "save to file type");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, nJpgQuality) == 28, "save to file quality");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, chImagePath) == 32, "save to file path");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM, nMethodValue) == 288, "save to file method");

// ZT_MP_SaveImageToFileEx2
struct MP_SAVE_IMAGE_TO_FILE_PARAM_EX2 {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pData;
    // The length is split so that the record can describe 4 GiB and more. For 5000000000 bytes the
    // low part is 705032704 and the high part 1, since 4294967296 + 705032704 is the whole.
    uint32_t nDataLen;       // low 32 bits of the source length
    uint32_t enImageType;    // MP_FILE_*
    // The record holds just the address, so the caller's string must stay alive and unchanged
    // while the library uses it.
    const char* pImagePath;  // NUL-terminated
    uint32_t nJpgQuality;
    uint32_t nMethodValue;
    // Placed after the other fields and not beside the low half. Leaving it zero means a source
    // below 4 GiB; setting nDataLen alone cuts a longer one.
    uint32_t nDataLenHigh;  // high 32 bits of the source length
    uint8_t reserved[28];
};
static_assert(sizeof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2) == 80, "save to file ex2 record");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, enPixelType) == 8,
              "save to file ex2 pixel type");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, pData) == 16, "save to file ex2 source");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, nDataLen) == 24, "save to file ex2 length");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, enImageType) == 28,
              "save to file ex2 type");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, pImagePath) == 32, "save to file ex2 path");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, nJpgQuality) == 40,
              "save to file ex2 quality");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, nMethodValue) == 44,
              "save to file ex2 method");
static_assert(offsetof(MP_SAVE_IMAGE_TO_FILE_PARAM_EX2, nDataLenHigh) == 48,
              "save to file ex2 high length");

// ZT_MP_SavePointCloudDataEx
struct MP_SAVE_POINT_CLOUD_PARAM {
    // The number of points is the product of the two: 640 per row and 480 rows give 307200 points.
    // As Coord3D_ABC32f, three floats of 4 bytes each, they take 3686400 source bytes.
    uint32_t nLinePntNum;  // points per row
    uint32_t nLineNum;     // rows
    uint32_t enSrcPixelType;
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t reserved1;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    // Carries a value both ways, so a record used again must have it set anew; otherwise the
    // previous output length goes in as the caller's value.
    uint32_t nDstBufLen;            // in: the caller's value; out: the written length
    uint32_t enPointCloudFileType;  // MP_CLOUD_*
    uint8_t reserved[36];
};
static_assert(sizeof(MP_SAVE_POINT_CLOUD_PARAM) == 88, "point cloud record");
static_assert(offsetof(MP_SAVE_POINT_CLOUD_PARAM, enSrcPixelType) == 8, "point cloud pixel type");
static_assert(offsetof(MP_SAVE_POINT_CLOUD_PARAM, pSrcData) == 16, "point cloud source");
static_assert(offsetof(MP_SAVE_POINT_CLOUD_PARAM, nSrcDataLen) == 24, "point cloud source length");
static_assert(offsetof(MP_SAVE_POINT_CLOUD_PARAM, pDstBuf) == 32, "point cloud destination");
static_assert(offsetof(MP_SAVE_POINT_CLOUD_PARAM, nDstBufSize) == 40,
              "point cloud destination size");
static_assert(offsetof(MP_SAVE_POINT_CLOUD_PARAM, nDstBufLen) == 44, "point cloud output length");
static_assert(offsetof(MP_SAVE_POINT_CLOUD_PARAM, enPointCloudFileType) == 48,
              "point cloud file type");

// ZT_MP_Decode (JPEG frames)
struct MP_DECODE_PARAM {
    // There are no width and height fields: a caller learns the decoded length and pixel type from
    // this record, but not the image's dimensions.
    const uint8_t* pSrcBuf;
    uint32_t nSrcLen;
    // Holds the place that nWidth has in MP_VK_DECODE_PARAM. Here it is an input, there an output,
    // so the two records differ in meaning although both are 80 bytes.
    uint32_t nOne;  // always 1
    uint8_t reserved0[8];
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen;      // out: decoded length
    uint32_t enDstPixelType;  // out
    uint8_t reserved[36];
};
static_assert(sizeof(MP_DECODE_PARAM) == 80, "decode record");
static_assert(offsetof(MP_DECODE_PARAM, nSrcLen) == 8, "decode source length");
static_assert(offsetof(MP_DECODE_PARAM, nOne) == 12, "decode constant");
static_assert(offsetof(MP_DECODE_PARAM, pDstBuf) == 24, "decode destination");
static_assert(offsetof(MP_DECODE_PARAM, nDstBufSize) == 32, "decode destination size");
static_assert(offsetof(MP_DECODE_PARAM, nDstBufLen) == 36, "decode length");
static_assert(offsetof(MP_DECODE_PARAM, enDstPixelType) == 40, "decode pixel type");

// ZT_MP_VK_Decode (lossless VK frames); also the first 80 bytes of the exported VK record.
struct MP_VK_DECODE_PARAM {
    // These bytes are also the start of an exported record, so a change of layout here reaches
    // callers of that record too. The destination fields, from 24 to 43, lie as in
    // MP_DECODE_PARAM.
    const uint8_t* pSrcBuf;
    uint32_t nSrcLen;
    uint32_t nWidth;   // out
    uint32_t nHeight;  // out
    uint32_t reserved0;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    // The two meanings must be told apart by the result of the call. A value larger than
    // nDstBufSize is a size to allocate, not a count of valid bytes.
    uint32_t nDstBufLen;  // out: decoded length, or the size needed when the buffer is too small
    uint32_t enDstPixelType;  // out
    uint8_t reserved[36];
};
static_assert(sizeof(MP_VK_DECODE_PARAM) == 80, "VK decode record");
static_assert(offsetof(MP_VK_DECODE_PARAM, nSrcLen) == 8, "VK decode source length");
static_assert(offsetof(MP_VK_DECODE_PARAM, nWidth) == 12, "VK decode width");
static_assert(offsetof(MP_VK_DECODE_PARAM, nHeight) == 16, "VK decode height");
static_assert(offsetof(MP_VK_DECODE_PARAM, pDstBuf) == 24, "VK decode destination");
static_assert(offsetof(MP_VK_DECODE_PARAM, nDstBufSize) == 32, "VK decode destination size");
static_assert(offsetof(MP_VK_DECODE_PARAM, nDstBufLen) == 36, "VK decode length");
static_assert(offsetof(MP_VK_DECODE_PARAM, enDstPixelType) == 40, "VK decode pixel type");

// ZT_MP_Rotate and ZT_MP_Flip. Angles 1, 2, 3 turn by 90, 180, 270 degrees clockwise; flip 1
// turns the rows upside down, 2 mirrors each row.
struct MP_ROTATE_PARAM {
    uint32_t enPixelType;
    // Overwritten with the size of the result: a quarter turn of 640 x 480 leaves 480 x 640. Fill
    // both in again before using the record for another source image.
    uint32_t nWidth;   // in; out: width of the result
    uint32_t nHeight;  // in; out: height of the result
    uint32_t nSrcPitch;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t nDstPitch;
    uint8_t* pDstData;
    uint32_t nDstDataLen;  // out
    uint32_t nDstBufSize;
    // The entry called decides how this is read: 1 is a quarter turn for ZT_MP_Rotate but an
    // upside-down image for ZT_MP_Flip. The value 3 has a meaning for rotation alone.
    uint32_t nAngleOrFlip;
    uint32_t nRowAlign;  // rotation: 64, rows of the work tiles; unused by flipping
    uint8_t reserved[32];
};
static_assert(sizeof(MP_ROTATE_PARAM) == 88, "rotate record");
static_assert(offsetof(MP_ROTATE_PARAM, nSrcPitch) == 12, "rotate source pitch");
static_assert(offsetof(MP_ROTATE_PARAM, pSrcData) == 16, "rotate source");
static_assert(offsetof(MP_ROTATE_PARAM, nDstPitch) == 28, "rotate destination pitch");
static_assert(offsetof(MP_ROTATE_PARAM, pDstData) == 32, "rotate destination");
static_assert(offsetof(MP_ROTATE_PARAM, nDstDataLen) == 40, "rotate length");
static_assert(offsetof(MP_ROTATE_PARAM, nDstBufSize) == 44, "rotate size");
static_assert(offsetof(MP_ROTATE_PARAM, nAngleOrFlip) == 48, "rotate angle");

// The image part of the single-image filters (contrast, sharpening, purple fringes, colour).
struct MP_IMAGE_PART {
    // Embedded as the first member of the contrast, sharpening and colour records, so growing it
    // shifts their fields. Its 40 bytes are a multiple of 8, and what follows starts at 40 without
    // padding.
    uint32_t nWidth;
    uint32_t nHeight;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t enPixelType;
    uint8_t* pDstData;
    uint32_t nDstBufSize;
    uint32_t nDstDataLen;  // out
};
static_assert(sizeof(MP_IMAGE_PART) == 40, "image part");
static_assert(offsetof(MP_IMAGE_PART, enPixelType) == 20, "image part pixel type");
static_assert(offsetof(MP_IMAGE_PART, nDstDataLen) == 36, "image part length");

// ZT_MP_Contrast
struct MP_CONTRAST_PARAM {
    MP_IMAGE_PART image;
    // Zero is out of range, so zeroing the record is not enough. Being a percentage, 150 stands
    // for a factor of 1.5.
    uint32_t nContrastFactor;  // percent, 1..10000
    uint8_t reserved[36];
};
static_assert(sizeof(MP_CONTRAST_PARAM) == 80, "contrast record");

// ZT_MP_Sharpen
struct MP_SHARPEN_PARAM {
    MP_IMAGE_PART image;
    uint32_t nAmount;     // percent, 0..1000
    // Starts at 1, so unlike the amount and the threshold it has no valid zero and must be set
    // explicitly.
    uint32_t nRadius;     // 1..15
    uint32_t nThreshold;  // 0..255
    // Keeps 52 to 59 occupied; removing it would change the size from 88 to 80 and fail the
    // assertion below.
    uint32_t nUnused[2];
    uint8_t reserved[28];
};
static_assert(sizeof(MP_SHARPEN_PARAM) == 88, "sharpen record");
static_assert(offsetof(MP_SHARPEN_PARAM, nThreshold) == 48, "sharpen threshold");

// Gamma, CCM and CLUT parameters (ZT_MP_SetBayer*Param and inside the colour record).
constexpr uint32_t MP_GAMMA_OFF = 0;
constexpr uint32_t MP_GAMMA_VALUE = 1;
constexpr uint32_t MP_GAMMA_CURVE = 2;
// The zero type is MP_GAMMA_OFF, so a zeroed part inside the colour record leaves gamma off.
struct MP_GAMMA_PARAM {
    uint32_t nGammaType;
    float fGammaValue;
    // One byte per entry, so 256 entries cover the indices 0 to 255 and the length is 256 counted
    // either in entries or in bytes. The curve stays the caller's memory; the record holds its
    // address.
    const uint8_t* pCurve;  // 256 entries
    uint32_t nCurveLen;
    uint8_t reserved[36];
};
static_assert(sizeof(MP_GAMMA_PARAM) == 56, "gamma record");
struct MP_CCM_PARAM {
    uint32_t nEnable;
    int32_t nMatrix[9];  // in 1/1024
    uint8_t reserved[32];
};
static_assert(sizeof(MP_CCM_PARAM) == 72, "CCM record");
// Lets the caller choose the unit: with nScale 2048 a coefficient of 1.5 is written as 3072, and
// with 1024 the matrix reads as in MP_CCM_PARAM. The scale must not be zero when the matrix is
// used, since 1/nScale would have no value.
struct MP_CCM_PARAM_EX {
    uint32_t nEnable;
    int32_t nMatrix[9];  // in 1/nScale
    uint32_t nScale;
    uint8_t reserved[32];
};
static_assert(sizeof(MP_CCM_PARAM_EX) == 76, "CCM ex record");
static_assert(offsetof(MP_CCM_PARAM_EX, nScale) == 40, "CCM scale");
// Like the gamma curve, the table lies outside the record and is reached by address, so it must
// outlive the use of the record.
struct MP_CLUT_PARAM {
    uint32_t nEnable;
    uint32_t nScale;
    uint32_t nStep;  // nodes per axis
    uint32_t reserved0;
    const int32_t* pTable;
    // Counts bytes, not entries. Entries are 4 bytes each, so a table of 300 values has the length
    // 1200.
    uint32_t nTableLen;  // bytes
    uint8_t reserved[36];
};
static_assert(sizeof(MP_CLUT_PARAM) == 64, "CLUT record");

// ZT_MP_ColorCorrect: colour correction (nMode 0) or purple-fringe removal (nMode 1).
struct MP_COLOR_CORRECT_PARAM {
    // One record serves two jobs, chosen by nMode. When it is zeroed, the mode is colour
    // correction with the gamma type off and the CCM and CLUT enables at 0, so each wanted step
    // must be switched on.
    MP_IMAGE_PART image;
    uint32_t nImageBit;
    uint32_t reserved0;
    MP_GAMMA_PARAM gamma;
    // This is the plain record, so the matrix here is in 1/1024 and has no scale of its own.
    MP_CCM_PARAM ccm;
    // The CCM part ends at 176 and these 8 bytes bring the CLUT part to 184. They are part of the
    // fixed layout, not alignment padding, as 176 is already a multiple of 8.
    uint8_t reserved1[8];
    MP_CLUT_PARAM clut;
    uint8_t reserved2[52];
    uint32_t nMode;
    // An odd window has a centre pixel: 3 reaches 1 pixel to each side and 31 reaches 15. Zero is
    // outside the range, so mode 1 needs this set.
    uint32_t nKernelSize;     // purple fringes: window, odd 3..31
    uint32_t nEdgeThreshold;  // purple fringes: grey step of an edge
    uint8_t reserved3[24];
};
static_assert(sizeof(MP_COLOR_CORRECT_PARAM) == 336, "colour correct record");
static_assert(offsetof(MP_COLOR_CORRECT_PARAM, gamma) == 48, "colour gamma");
static_assert(offsetof(MP_COLOR_CORRECT_PARAM, ccm) == 104, "colour CCM");
static_assert(offsetof(MP_COLOR_CORRECT_PARAM, clut) == 184, "colour CLUT");
static_assert(offsetof(MP_COLOR_CORRECT_PARAM, nMode) == 300, "colour mode");
static_assert(offsetof(MP_COLOR_CORRECT_PARAM, nKernelSize) == 304, "fringe kernel");
static_assert(offsetof(MP_COLOR_CORRECT_PARAM, nEdgeThreshold) == 308, "fringe threshold");

// ZT_MP_LSCCalib. The table: "PXLS", width, height, sections across, sections down, channels
// (1 or 4), pad coefficient, then sections x channels f32 gains, row by row.
struct MP_LSC_CALIB_PARAM {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t reserved1;
    // The destination is the gain table and not an image. With 16 by 12 sections and 4 channels,
    // 768 gains of 4 bytes, 3072 bytes in all, follow the table's header.
    uint8_t* pTable;
    uint32_t nTableSize;
    // If the buffer is too small this tells the size to allocate for a second call. Otherwise it
    // is the length to hand on as nTableLen of MP_LSC_CORRECT_PARAM.
    uint32_t nTableLen;  // out: bytes written, or needed
    uint32_t nSecNumW;
    uint32_t nSecNumH;
    uint32_t nPadCoef;
    uint32_t nCalibMethod;  // 0 per filter colour, 1 one gain
    // A zeroed field is a valid choice here, not a missing value: the brightest section then sets
    // the level.
    uint32_t nTargetGray;   // 0: the brightest section
    uint8_t reserved[36];
};
static_assert(sizeof(MP_LSC_CALIB_PARAM) == 104, "LSC calib record");
static_assert(offsetof(MP_LSC_CALIB_PARAM, pTable) == 32, "LSC calib table");
static_assert(offsetof(MP_LSC_CALIB_PARAM, nTableLen) == 44, "LSC calib length");
static_assert(offsetof(MP_LSC_CALIB_PARAM, nTargetGray) == 64, "LSC target");

// ZT_MP_LSCCorrect
struct MP_LSC_CORRECT_PARAM {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t reserved1;
    uint8_t* pDstData;
    uint32_t nDstBufSize;
    uint32_t nDstDataLen;  // out
    // An input here, hence const: the table made by ZT_MP_LSCCalib. It sits at 48 because the
    // corrected image takes offset 32, where the calibration record has its table.
    const uint8_t* pTable;
    uint32_t nTableLen;
    uint8_t reserved[36];
};
static_assert(sizeof(MP_LSC_CORRECT_PARAM) == 96, "LSC correct record");
static_assert(offsetof(MP_LSC_CORRECT_PARAM, pTable) == 48, "LSC correct table");

// ZT_MP_NoiseEstimate
struct MP_NOISE_ESTIMATE_PARAM {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t reserved1[4];
    // At 44 here but at 28 in MP_BAYER_NOISE_ESTIMATE_PARAM, so the two estimate records cannot be
    // filled by shared code that works with offsets.
    uint32_t nNoiseThreshold;  // largest gradient counted, 0: all
    uint32_t reserved2[3];
    // One figure for the whole image; the Bayer estimate returns a profile with one value for each
    // colour of the filter cell instead.
    float fNoiseLevel;  // out: standard deviation in grey levels
    uint8_t reserved[88];
};
static_assert(sizeof(MP_NOISE_ESTIMATE_PARAM) == 152, "noise estimate record");
static_assert(offsetof(MP_NOISE_ESTIMATE_PARAM, nNoiseThreshold) == 44, "noise threshold");
static_assert(offsetof(MP_NOISE_ESTIMATE_PARAM, fNoiseLevel) == 60, "noise level");

// ZT_MP_SpatialDenoise
struct MP_SPATIAL_DENOISE_PARAM {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t reserved1;
    uint8_t* pDstData;
    uint32_t nDstBufSize;
    uint32_t nDstDataLen;  // out
    // These 12 bytes keep the strengths starting at 60, as asserted below.
    uint32_t reserved2[3];
    // The first three settings carry Bayer in their names; the other five are split by luminance
    // and chrominance, apart from the sharpening. They are eight equal uint32_t fields, so a swap
    // among the middle ones would pass the assertions, which pin the first and the last.
    uint32_t nBayerDenoiseStrength;
    uint32_t nBayerSharpenStrength;
    uint32_t nBayerNoiseCorrect;
    uint32_t nNoiseCorrectLum;
    uint32_t nNoiseCorrectChrom;
    uint32_t nStrengthLum;
    uint32_t nStrengthChrom;
    uint32_t nStrengthSharpen;
    uint8_t reserved[84];
};
static_assert(sizeof(MP_SPATIAL_DENOISE_PARAM) == 176, "denoise record");
static_assert(offsetof(MP_SPATIAL_DENOISE_PARAM, nBayerDenoiseStrength) == 60, "denoise bayer");
static_assert(offsetof(MP_SPATIAL_DENOISE_PARAM, nStrengthSharpen) == 88, "denoise sharpen");

// The noise of each colour of the 2x2 filter cell.
struct MP_NOISE_PROFILE {
    uint32_t nChannels;
    uint32_t reserved0;
    uint32_t enPixelType;
    uint32_t reserved1;
    // Four values, one for each position of the 2x2 cell.
    float fNoise[4];
    uint8_t reserved[40];
};
static_assert(sizeof(MP_NOISE_PROFILE) == 72, "noise profile");

// ZT_MP_BayerNoiseEstimate
struct MP_BAYER_NOISE_ESTIMATE_PARAM {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t nNoiseThreshold;
    uint32_t reserved1[2];
    // Filled by the estimate and meant as input for MP_BAYER_SPATIAL_DENOISE_PARAM. It lies at 40
    // here and at 48 there, so assign the member as a whole and do not copy by offset.
    MP_NOISE_PROFILE profile;  // out
    uint8_t reserved[120];
};
static_assert(sizeof(MP_BAYER_NOISE_ESTIMATE_PARAM) == 232, "bayer estimate record");
static_assert(offsetof(MP_BAYER_NOISE_ESTIMATE_PARAM, profile) == 40, "bayer estimate profile");

// ZT_MP_BayerSpatialDenoise
struct MP_BAYER_SPATIAL_DENOISE_PARAM {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t reserved0;
    const uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t reserved1;
    uint8_t* pDstData;
    uint32_t nDstBufSize;
    uint32_t nDstDataLen;  // out
    // Takes the same type as the estimate's output, so one assignment carries over the pixel type,
    // channel count and four noise values together. Its 72 bytes end at 120, where the strengths
    // begin.
    MP_NOISE_PROFILE profile;
    uint32_t nDenoiseStrength;
    uint32_t nSharpenStrength;
    uint32_t nNoiseCorrect;
    uint8_t reserved[124];
};
static_assert(sizeof(MP_BAYER_SPATIAL_DENOISE_PARAM) == 256, "bayer denoise record");
static_assert(offsetof(MP_BAYER_SPATIAL_DENOISE_PARAM, profile) == 48, "bayer denoise profile");
static_assert(offsetof(MP_BAYER_SPATIAL_DENOISE_PARAM, nDenoiseStrength) == 120, "bayer strength");

// ZT_MP_SetRecordParam: the recording's frames, rate, bit rate (kbit/s) and file.
constexpr uint32_t MP_RECORD_AVI = 1;
// ZT_MP_InputData passes just a pointer and a length for its data, so the frames' pixel type and
// dimensions have to come from this record beforehand.
struct MP_RECORD_PARAM {
    uint32_t enPixelType;
    // Limited to 65535 like the other 16-bit sizes; there is no record with wider fields for
    // recording here.
    uint16_t nWidth;
    uint16_t nHeight;
    float fFrameRate;
    // In kbit/s, so 4 Mbit/s is written as 4000.
    uint32_t nBitRate;
    // MP_RECORD_AVI is 1, so a zeroed field does not select it and the format must be set
    // explicitly.
    uint32_t enRecordFmtType;  // MP_RECORD_AVI
    uint32_t reserved0;
    const char* pFilePath;  // NUL-terminated
    uint8_t reserved[32];
};
static_assert(sizeof(MP_RECORD_PARAM) == 64, "record record");
static_assert(offsetof(MP_RECORD_PARAM, fFrameRate) == 8, "record rate");
static_assert(offsetof(MP_RECORD_PARAM, nBitRate) == 12, "record bit rate");
static_assert(offsetof(MP_RECORD_PARAM, enRecordFmtType) == 16, "record format");
static_assert(offsetof(MP_RECORD_PARAM, pFilePath) == 24, "record path");

}  // namespace nsTessaro
