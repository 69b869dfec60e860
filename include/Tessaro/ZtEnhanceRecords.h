/* Records of the rotation, flipping, colour and enhancement calls. Little-endian, pointers 8
 * bytes wide, every offset fixed. Fields named nReserved are not read; "out" fields are written
 * by the call (lengths also when it fails). */
#ifndef TESSARO_ZT_ENHANCE_RECORDS_H
#define TESSARO_ZT_ENHANCE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Rotation angles (clockwise) and flip types. */
#define ZT_ROTATE_90 1u
#define ZT_ROTATE_180 2u
#define ZT_ROTATE_270 3u
#define ZT_FLIP_VERTICAL 1u   /* rows upside down */
#define ZT_FLIP_HORIZONTAL 2u /* each row mirrored */

/* Gamma kinds of ZT_TS_GAMMA_PARAM: off, a power curve, a curve of 256 entries. */
#define ZT_GAMMA_OFF 0u
#define ZT_GAMMA_VALUE 1u
#define ZT_GAMMA_USER_CURVE 2u

/* Rotation and flipping of Mono8, RGB8 and BGR8 images. */
typedef struct _ZT_TS_ROTATE_IMAGE_PARAM_ {
    uint32_t enPixelType;
    uint32_t nWidth;  /* in; out: the width of the result */
    uint32_t nHeight; /* in; out: the height of the result */
    uint32_t nReserved0;
    uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t nReserved1;
    uint8_t* pDstBuf;
    uint32_t nDstBufLen; /* out */
    uint32_t nDstBufSize;
    uint32_t RotationAngle; /* ZT_ROTATE_* */
    uint32_t nReserved[7];
} ZT_TS_ROTATE_IMAGE_PARAM;

typedef struct _ZT_TS_FLIP_IMAGE_PARAM_ {
    uint32_t enPixelType;
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t nReserved0;
    uint8_t* pSrcData;
    uint32_t nSrcDataLen;
    uint32_t nReserved1;
    uint8_t* pDstBuf;
    uint32_t nDstBufLen; /* out */
    uint32_t nDstBufSize;
    uint32_t FlipType; /* ZT_FLIP_* */
    uint32_t nReserved[7];
} ZT_TS_FLIP_IMAGE_PARAM;

/* Contrast about mid-grey: out = 128 + (in - 128) * ContrastFactor / 100; 1..10000. The image
 * part (the first 40 bytes) is shared with sharpening and purple-fringe removal. */
typedef struct _ZT_TS_CONTRAST_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t PixelType; /* Mono8, RGB8, BGR8 */
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen; /* out */
    uint32_t ContrastFactor;
    uint32_t nReserved[9];
} ZT_TS_CONTRAST_PARAM;

/* Unsharp mask: out = in + (in - box mean of radius SharpenRadius) * SharpenAmount / 100 where
 * the difference exceeds SharpenThreshold. Amount 0..1000, radius 1..15, threshold 0..255. */
typedef struct _ZT_TS_SHARPEN_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t PixelType;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen; /* out */
    uint32_t SharpenAmount;
    uint32_t SharpenRadius;
    uint32_t SharpenThreshold;
    uint32_t nReserved0[2]; /* passed on unread */
    uint32_t nReserved[7];
} ZT_TS_SHARPEN_PARAM;

/* Purple-fringe removal on RGB8 and BGR8: purple pixels within KernelSize (odd, 3..31) of an
 * edge whose grey step exceeds EdgeThreshold lose their colour. */
typedef struct _ZT_TS_PURPLE_FRINGING_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t PixelType;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen; /* out */
    uint32_t KernelSize;
    uint32_t EdgeThreshold;
    uint32_t nReserved[8];
} ZT_TS_PURPLE_FRINGING_PARAM;

/* Colour parameters of the Bayer conversion (and of ZT_TS_ColorCorrect). */
typedef struct _ZT_TS_GAMMA_PARAM_ {
    uint32_t GammaType;      /* ZT_GAMMA_* */
    float fGammaValue;       /* ZT_GAMMA_VALUE: 0.1..10 */
    uint8_t* pGammaCurveBuf; /* ZT_GAMMA_USER_CURVE: 256 output values */
    uint32_t nGammaCurveBufLen;
    uint32_t nReserved[9];
} ZT_TS_GAMMA_PARAM;

/* Colour-correction matrix, row by row (R' = m0 R + m1 G + m2 B ...), in 1/1024. */
typedef struct _ZT_TS_CCM_PARAM_ {
    uint32_t CCMEnable;
    int32_t nCCMat[9];
    uint32_t nReserved[8];
} ZT_TS_CCM_PARAM;

/* As ZT_TS_CCM_PARAM with the matrix in 1/CCMScale (1..65536). */
typedef struct _ZT_TS_CCM_PARAM_EX_ {
    uint32_t CCMEnable;
    int32_t nCCMat[9];
    uint32_t CCMScale;
    uint32_t nReserved[8];
} ZT_TS_CCM_PARAM_EX;

/* Colour look-up table of nCLUTStep (2..65) nodes per axis: for red index r, green g, blue b
 * the entry at ((b * step + g) * step + r) * 3 holds the output R, G, B in 1/CLUTScale of a
 * grey level (CLUTScale 1..65536); values between nodes are interpolated. The table is copied. */
typedef struct _ZT_TS_CLUT_PARAM_ {
    uint32_t CLUTEnable;
    uint32_t CLUTScale;
    uint32_t nCLUTStep;
    uint32_t nReserved0;
    int32_t* pCLUTBuf;
    uint32_t nCLUTBufLen; /* bytes: step^3 * 3 * 4 */
    uint32_t nReserved[9];
} ZT_TS_CLUT_PARAM;

/* Colour correction of an RGB8 or BGR8 image with the record's own parameters, in the order
 * matrix, look-up table, gamma. */
typedef struct _ZT_TS_COLOR_CORRECT_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t PixelType;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen; /* out */
    uint32_t ImageBit;   /* 8 */
    uint32_t nReserved0;
    ZT_TS_GAMMA_PARAM stGammaParam;
    ZT_TS_CCM_PARAM stCCMParam;
    uint32_t nReserved1[2];
    ZT_TS_CLUT_PARAM stCLUTParam;
    uint32_t nReserved[8];
} ZT_TS_COLOR_CORRECT_PARAM;

/* Lens-shading calibration from a flat-field image (Mono8 or 8-bit Bayer): the image is cut
 * into SecNumW x SecNumH sections (1..64 each) whose gains towards TargetGray (0: the brightest
 * section) form the table. CalibMethod 0 gains each colour of the filter on its own, 1 one gain
 * for all. PadCoef is kept in the table and not used. */
typedef struct _ZT_TS_LSC_CALIB_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t PixelType;
    uint32_t nReserved0;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t nReserved1;
    uint8_t* pCalibBuf;
    uint32_t nCalibBufSize;
    uint32_t nCalibBufLen; /* out: table bytes, or the size needed */
    uint32_t SecNumW;
    uint32_t SecNumH;
    uint32_t PadCoef;
    uint32_t CalibMethod;
    uint32_t TargetGray;
    uint32_t nReserved[9];
} ZT_TS_LSC_CALIB_PARAM;

typedef struct _ZT_TS_LSC_CORRECT_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t PixelType;
    uint32_t nReserved0;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t nReserved1;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen; /* out */
    uint8_t* pCalibBuf;
    uint32_t nCalibBufLen;
    uint32_t nReserved[9];
} ZT_TS_LSC_CORRECT_PARAM;

/* Noise level of a Mono8, RGB8 or BGR8 image: the standard deviation of its noise in grey
 * levels, from pixels whose gradient is at most NoiseThreshold (0: all pixels). */
typedef struct _ZT_TS_NOISE_ESTIMATE_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t nReserved1[4];
    uint32_t NoiseThreshold;
    uint32_t nReserved2[3];
    float fNoiseLevel; /* out */
    uint32_t nReserved[8];
} ZT_TS_NOISE_ESTIMATE_PARAM;

/* Edge-keeping spatial denoising: each sample moves towards the mean of the like samples
 * around it that differ from it by at most 2.5 times the noise level. Mono8, RGB8 use the
 * luminance fields, 8-bit Bayer the Bayer fields. Strengths 0..100 (percent of the move),
 * noise levels in grey levels (0: estimated from the image). */
typedef struct _ZT_TS_SPATIAL_DENOISE_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t nReserved1;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen; /* out */
    uint32_t nReserved2[3];
    uint32_t BayerDenoiseStrength;
    uint32_t BayerSharpenStrength; /* 0..100: unsharp mask after the denoising */
    uint32_t BayerNoiseCorrect;
    uint32_t NoiseCorrectLum;
    uint32_t NoiseCorrectChrom; /* kept for the colour channels of RGB8 */
    uint32_t StrengthLum;
    uint32_t StrengthChrom;
    uint32_t StrengthSharpen;
    uint32_t nReserved[9];
} ZT_TS_SPATIAL_DENOISE_PARAM;

/* Noise of each of the four filter colours of an 8-bit Bayer image. */
typedef struct _ZT_TS_BAYER_NOISE_PROFILE_ {
    uint32_t nChannels; /* out: 4 */
    uint32_t nReserved0;
    uint32_t enPixelType; /* out */
    uint32_t nReserved1;
    float fNoise[4]; /* out: in raster order of the 2x2 cell */
    uint32_t nReserved[10];
} ZT_TS_BAYER_NOISE_PROFILE;

typedef struct _ZT_TS_BAYER_NOISE_ESTIMATE_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t NoiseThreshold;
    uint32_t nReserved1[2];
    ZT_TS_BAYER_NOISE_PROFILE stNoiseProfile; /* out */
    uint32_t nReserved[9];
} ZT_TS_BAYER_NOISE_ESTIMATE_PARAM;

/* Denoising of an 8-bit Bayer image by a noise profile (a zero level: estimated). */
typedef struct _ZT_TS_BAYER_SPATIAL_DENOISE_PARAM_ {
    uint32_t nWidth;
    uint32_t nHeight;
    uint32_t enPixelType;
    uint32_t nReserved0;
    uint8_t* pSrcBuf;
    uint32_t nSrcBufLen;
    uint32_t nReserved1;
    uint8_t* pDstBuf;
    uint32_t nDstBufSize;
    uint32_t nDstBufLen; /* out */
    ZT_TS_BAYER_NOISE_PROFILE stNoiseProfile;
    uint32_t DenoiseStrength;
    uint32_t SharpenStrength;
    uint32_t NoiseCorrect; /* percent of the profile's levels, 0 counts as 100 */
    uint32_t nReserved[9];
} ZT_TS_BAYER_SPATIAL_DENOISE_PARAM;

ZT_STATIC_ASSERT(sizeof(ZT_TS_ROTATE_IMAGE_PARAM) == 80, "rotate record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ROTATE_IMAGE_PARAM, pSrcData) == 16, "rotate source");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ROTATE_IMAGE_PARAM, pDstBuf) == 32, "rotate destination");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ROTATE_IMAGE_PARAM, nDstBufSize) == 44, "rotate size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ROTATE_IMAGE_PARAM, RotationAngle) == 48, "rotate angle");
ZT_STATIC_ASSERT(sizeof(ZT_TS_FLIP_IMAGE_PARAM) == 80, "flip record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FLIP_IMAGE_PARAM, FlipType) == 48, "flip type");
ZT_STATIC_ASSERT(sizeof(ZT_TS_CONTRAST_PARAM) == 80, "contrast record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CONTRAST_PARAM, PixelType) == 20, "contrast pixel type");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CONTRAST_PARAM, nDstBufLen) == 36, "contrast length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CONTRAST_PARAM, ContrastFactor) == 40, "contrast factor");
ZT_STATIC_ASSERT(sizeof(ZT_TS_SHARPEN_PARAM) == 88, "sharpen record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SHARPEN_PARAM, SharpenThreshold) == 48, "sharpen threshold");
ZT_STATIC_ASSERT(sizeof(ZT_TS_PURPLE_FRINGING_PARAM) == 80, "purple fringing record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_PURPLE_FRINGING_PARAM, EdgeThreshold) == 44, "fringe threshold");
ZT_STATIC_ASSERT(sizeof(ZT_TS_GAMMA_PARAM) == 56, "gamma record size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_CCM_PARAM) == 72, "CCM record size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_CCM_PARAM_EX) == 76, "CCM ex record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CCM_PARAM_EX, CCMScale) == 40, "CCM scale");
ZT_STATIC_ASSERT(sizeof(ZT_TS_CLUT_PARAM) == 64, "CLUT record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_CLUT_PARAM, pCLUTBuf) == 16, "CLUT table");
ZT_STATIC_ASSERT(sizeof(ZT_TS_COLOR_CORRECT_PARAM) == 280, "colour correct record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_COLOR_CORRECT_PARAM, stGammaParam) == 48, "colour gamma");
ZT_STATIC_ASSERT(offsetof(ZT_TS_COLOR_CORRECT_PARAM, stCCMParam) == 104, "colour CCM");
ZT_STATIC_ASSERT(offsetof(ZT_TS_COLOR_CORRECT_PARAM, stCLUTParam) == 184, "colour CLUT");
ZT_STATIC_ASSERT(sizeof(ZT_TS_LSC_CALIB_PARAM) == 104, "LSC calib record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LSC_CALIB_PARAM, pCalibBuf) == 32, "LSC calib table");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LSC_CALIB_PARAM, nCalibBufLen) == 44, "LSC calib length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LSC_CALIB_PARAM, TargetGray) == 64, "LSC target");
ZT_STATIC_ASSERT(sizeof(ZT_TS_LSC_CORRECT_PARAM) == 96, "LSC correct record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LSC_CORRECT_PARAM, pCalibBuf) == 48, "LSC correct table");
ZT_STATIC_ASSERT(offsetof(ZT_TS_LSC_CORRECT_PARAM, nCalibBufLen) == 56, "LSC correct length");
ZT_STATIC_ASSERT(sizeof(ZT_TS_NOISE_ESTIMATE_PARAM) == 96, "noise estimate record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NOISE_ESTIMATE_PARAM, NoiseThreshold) == 44, "noise threshold");
ZT_STATIC_ASSERT(offsetof(ZT_TS_NOISE_ESTIMATE_PARAM, fNoiseLevel) == 60, "noise result");
ZT_STATIC_ASSERT(sizeof(ZT_TS_SPATIAL_DENOISE_PARAM) == 128, "denoise record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SPATIAL_DENOISE_PARAM, BayerDenoiseStrength) == 60,
                 "denoise bayer fields");
ZT_STATIC_ASSERT(offsetof(ZT_TS_SPATIAL_DENOISE_PARAM, StrengthSharpen) == 88, "denoise sharpen");
ZT_STATIC_ASSERT(sizeof(ZT_TS_BAYER_NOISE_PROFILE) == 72, "noise profile size");
ZT_STATIC_ASSERT(sizeof(ZT_TS_BAYER_NOISE_ESTIMATE_PARAM) == 152, "bayer estimate record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_BAYER_NOISE_ESTIMATE_PARAM, NoiseThreshold) == 28,
                 "bayer noise threshold");
ZT_STATIC_ASSERT(offsetof(ZT_TS_BAYER_NOISE_ESTIMATE_PARAM, stNoiseProfile) == 40,
                 "bayer noise profile");
ZT_STATIC_ASSERT(sizeof(ZT_TS_BAYER_SPATIAL_DENOISE_PARAM) == 168, "bayer denoise record size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_BAYER_SPATIAL_DENOISE_PARAM, stNoiseProfile) == 48,
                 "bayer denoise profile");
ZT_STATIC_ASSERT(offsetof(ZT_TS_BAYER_SPATIAL_DENOISE_PARAM, DenoiseStrength) == 120,
                 "bayer denoise strength");

#endif
