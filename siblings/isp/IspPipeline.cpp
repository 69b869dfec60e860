// Each step reads the previous result and writes the other work buffer; the last result is
// copied to the caller, so a failing step leaves the caller's buffer untouched.
#include "IspPipeline.h"

#include <cstring>

#include "Modules/LoadLibrary/PixmillEntries.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Tessaro/ZtErrorCode.h"

ZT_MP_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                  ZT_SIB_DECLARE_EXPORT)

using namespace nsTessaro;

namespace isp {

namespace {
// Bits 16 to 23 hold the bits per pixel: 0x18 is 24 bits, or 3 bytes, for the colour types and
// 0x08 is 1 byte for mono. BytesPerPixel has to agree with them.
constexpr uint32_t kPixelMono8 = 0x01080001;
constexpr uint32_t kPixelRGB8 = 0x02180014;
constexpr uint32_t kPixelBGR8 = 0x02180015;
constexpr uint32_t kRotateRowAlign = 64;

// The image-processing library numbers pixel types its own way.
uint32_t LibPixelType(uint32_t enPixelType) {
    // The default serves Mono8 alone, since Process refuses types for which BytesPerPixel gives 0.
    // A new pixel type has to be added in both functions.
    switch (enPixelType) {
        case kPixelRGB8:
            return MP_PIXEL_RGB8;
        case kPixelBGR8:
            return MP_PIXEL_BGR8;
        default:
            return MP_PIXEL_Mono8;
    }
}

MP_IMAGE_PART ImagePart(const uint8_t* pSrc, uint32_t nWidth, uint32_t nHeight, uint32_t nLength,
                        uint32_t enPixelType, uint8_t* pDst, uint32_t nDstSize) {
    MP_IMAGE_PART part{};
    part.nWidth = nWidth;
    part.nHeight = nHeight;
    part.pSrcData = pSrc;
    part.nSrcDataLen = nLength;
    part.enPixelType = LibPixelType(enPixelType);
    part.pDstData = pDst;
    part.nDstBufSize = nDstSize;
    return part;
}
}  // namespace

uint32_t BytesPerPixel(uint32_t enPixelType) {
    switch (enPixelType) {
        case kPixelMono8:
            return 1;
        case kPixelRGB8:
        case kPixelBGR8:
            return 3;
        default:
            return 0;
    }
}

// Sizes both work buffers for the largest image at 3 bytes per pixel. 30000 x 30000 needs
// 2700000000 bytes and is within the limit; 40000 x 40000 would need 4800000000 and gives null.
std::unique_ptr<Pipeline> Pipeline::Create(Config config, uint32_t nMaxWidth, uint32_t nMaxHeight) {
    std::unique_ptr<Pipeline> pPipeline(new Pipeline());
    pPipeline->m_config = std::move(config);
    pPipeline->m_nMaxWidth = nMaxWidth;
    pPipeline->m_nMaxHeight = nMaxHeight;
    const uint64_t nBytes = static_cast<uint64_t>(nMaxWidth) * nMaxHeight * 3;
    if (nBytes == 0 || nBytes > 0xFFFFFFFFull) {
        return nullptr;
    }
    pPipeline->m_hPixmill = ZT_MP_CreateHandle();
    if (pPipeline->m_hPixmill == nullptr) {
        return nullptr;
    }
    // Running out of memory becomes a null result. The unique_ptr then destroys the pipeline, and
    // the destructor releases the library handle.
    try {
        for (std::vector<uint8_t>& work : pPipeline->m_work) {
            work.resize(nBytes);
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return pPipeline;
}

Pipeline::~Pipeline() {
    if (m_hPixmill != nullptr) {
        ZT_MP_DestroyHandle(m_hPixmill);
    }
}

// pOut must not be the buffer that stIn points to. The result starts as a copy of the input's
// description, because only a quarter turn changes it; the byte count stays the same for each kind
// of step.
uint32_t Pipeline::RunStep(const Step& step, const Image& stIn, uint8_t* pOut, Image* pResult) {
    // Both work buffers have the same size, so the first one's stands for either.
    const uint32_t nSize = static_cast<uint32_t>(m_work[0].size());
    *pResult = Image{pOut, stIn.nWidth, stIn.nHeight, stIn.enPixelType, stIn.nLength};
    switch (step.eKind) {
        case EStep::Contrast: {
            MP_CONTRAST_PARAM p{};
            p.image = ImagePart(stIn.pData, stIn.nWidth, stIn.nHeight, stIn.nLength,
                                stIn.enPixelType, pOut, nSize);
            p.nContrastFactor = step.nValue[0];
            return ZT_MP_Contrast(m_hPixmill, &p);
        }
        case EStep::Sharpen: {
            MP_SHARPEN_PARAM p{};
            p.image = ImagePart(stIn.pData, stIn.nWidth, stIn.nHeight, stIn.nLength,
                                stIn.enPixelType, pOut, nSize);
            p.nAmount = step.nValue[0];
            p.nRadius = step.nValue[1];
            p.nThreshold = step.nValue[2];
            return ZT_MP_Sharpen(m_hPixmill, &p);
        }
        case EStep::Denoise: {
            // This record has no nested image part, so its fields are filled one by one.
            MP_SPATIAL_DENOISE_PARAM p{};
            p.nWidth = stIn.nWidth;
            p.nHeight = stIn.nHeight;
            p.enPixelType = LibPixelType(stIn.enPixelType);
            p.pSrcData = stIn.pData;
            p.nSrcDataLen = stIn.nLength;
            p.pDstData = pOut;
            p.nDstBufSize = nSize;
            p.nStrengthLum = step.nValue[0];
            return ZT_MP_SpatialDenoise(m_hPixmill, &p);
        }
        case EStep::Rotate:
        case EStep::Flip: {
            const uint32_t nBytes = BytesPerPixel(stIn.enPixelType);
            const bool bRotate = step.eKind == EStep::Rotate;
            // Code 2 is the half turn, which keeps width and height; 1 and 3 are quarter turns
            // that swap them.
            const bool bQuarter = bRotate && step.nValue[0] != 2;
            MP_ROTATE_PARAM p{};
            p.enPixelType = LibPixelType(stIn.enPixelType);
            p.nWidth = stIn.nWidth;
            p.nHeight = stIn.nHeight;
            p.nSrcPitch = stIn.nWidth * nBytes;
            p.pSrcData = stIn.pData;
            p.nSrcDataLen = stIn.nLength;
            // Rows are packed without padding. A 640 x 480 RGB image has a source pitch of 1920
            // bytes; after a quarter turn it is 480 pixels wide, with a pitch of 1440.
            p.nDstPitch = (bQuarter ? stIn.nHeight : stIn.nWidth) * nBytes;
            p.pDstData = pOut;
            p.nDstBufSize = nSize;
            p.nAngleOrFlip = step.nValue[0];
            p.nRowAlign = kRotateRowAlign;
            const uint32_t nStatus =
                bRotate ? ZT_MP_Rotate(m_hPixmill, &p) : ZT_MP_Flip(m_hPixmill, &p);
            if (bQuarter) {
                pResult->nWidth = stIn.nHeight;
                pResult->nHeight = stIn.nWidth;
            }
            return nStatus;
        }
    }
    return ZT_E_NOT_SUPPORTED;
}

// The lock covers the whole run, because the work buffers and the library handle are shared by all
// calls on one pipeline. Calls on the same handle therefore run one after another.
uint32_t Pipeline::Process(ISPProcessParam* pParam) {
    std::lock_guard<std::mutex> guard(m_lock);
    const uint32_t nBytes = BytesPerPixel(pParam->enInPixelType);
    if (nBytes == 0) {
        return ZT_E_NOT_SUPPORTED;
    }
    // Width and height are limited separately, so an image turned on its side can be refused
    // although its byte count would fit.
    if (pParam->pInData == nullptr || pParam->nInWidth == 0 || pParam->nInHeight == 0 ||
        pParam->nInWidth > m_nMaxWidth || pParam->nInHeight > m_nMaxHeight) {
        return ZT_E_INVALID_PARAM;
    }
    // Fits: the handle's size is checked to stay within 32 bits.
    const uint32_t nLength = pParam->nInWidth * pParam->nInHeight * nBytes;
    // A longer input is accepted, and the bytes past nLength are ignored.
    if (pParam->nInDataLen < nLength) {
        return ZT_E_INVALID_PARAM;
    }
    // Written before the output buffer is checked, so a caller can pass a null buffer, get
    // ZT_E_OVERFLOW and read the size it needs.
    pParam->nOutDataLen = nLength;
    if (pParam->pOutBuf == nullptr || pParam->nOutBufSize < nLength) {
        return ZT_E_OVERFLOW;
    }
    Image stImage{pParam->pInData, pParam->nInWidth, pParam->nInHeight, pParam->enInPixelType,
                  nLength};
    // Alternates between 0 and 1. The first step reads the caller's input and writes m_work[0],
    // the second reads m_work[0] and writes m_work[1], the third writes m_work[0] again, so source
    // and target always differ.
    size_t nNext = 0;
    for (const Step& step : m_config.vecSteps) {
        Image stResult{};
        const uint32_t nStatus = RunStep(step, stImage, m_work[nNext].data(), &stResult);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
        stImage = stResult;
        nNext ^= 1;
    }
    // With no steps configured, the source is still the caller's input, which may overlap the
    // output buffer; memmove allows that where memcpy would not. nLength still holds, as no step
    // changes the byte count.
    std::memmove(pParam->pOutBuf, stImage.pData, nLength);
    pParam->nOutWidth = stImage.nWidth;
    pParam->nOutHeight = stImage.nHeight;
    pParam->enOutPixelType = stImage.enPixelType;
    return ZT_OK;
}

}  // namespace isp
