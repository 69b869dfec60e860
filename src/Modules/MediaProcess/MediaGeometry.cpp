// Rotation by quarter turns and flipping of Mono8, RGB8 and BGR8 images.
#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Bytes per pixel of the types the geometry calls take; 0 for any other.
uint32_t GeometryBytes(uint32_t nPixelType) {
    // The code itself carries its bit count in bits 16 to 23: 0x08 means 8 bits, so one byte, and
    // 0x18 means 24 bits, so three bytes.
    switch (nPixelType) {
        case 0x01080001:
            return 1;
        case 0x02180014:
        case 0x02180015:
            return 3;
        default:
            return 0;
    }
}

}  // namespace

// The texts of one of the two calls.
struct CMediaProcess::GeometryTexts {
    const char* pBadOp;
    const char* pEntryFailed;
    const char* pFailed;
    const char* pSuccess;
};

// The template is defined in this file, so it can be used only from here. It fills one library
// record for both operations and writes the results back into the caller's record, whose width and
// height describe the source before the call and the result after it.
template <class T>
uint32_t CMediaProcess::Geometry(T* pParam, uint32_t nOp, bool bRotate,
                                 const GeometryTexts& texts) {
    if (pParam == nullptr || pParam->pSrcData == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "Input param is null  Ret[0x%x]", ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    const uint32_t nBytes = GeometryBytes(pParam->enPixelType);
    if (nBytes == 0) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "not support pixel type Ret[0x%x]", ZT_E_NOT_SUPPORTED);
        return ZT_E_NOT_SUPPORTED;
    }
    MP_ROTATE_PARAM st{};
    st.enPixelType = ToLibPixelType(pParam->enPixelType);
    st.nWidth = pParam->nWidth;
    st.nHeight = pParam->nHeight;
    // Source rows are taken as packed without padding: an RGB8 image 640 pixels wide has a pitch
    // of 1920 bytes.
    st.nSrcPitch = nBytes * pParam->nWidth;
    st.pSrcData = pParam->pSrcData;
    st.nSrcDataLen = pParam->nSrcDataLen;
    // Rotations 1 and 3 exchange width and height, rotation 2 and both flips keep them. A 640x480
    // RGB8 image therefore gets a destination pitch of 3 * 480 = 1440 for rotation 1, and 1920 for
    // rotation 2.
    const bool bSwap = bRotate && nOp != 2;
    st.nDstPitch = nBytes * (bSwap ? pParam->nHeight : pParam->nWidth);
    st.pDstData = pParam->pDstBuf;
    st.nDstBufSize = pParam->nDstBufSize;
    st.nAngleOrFlip = nOp;
    st.nRowAlign = bRotate ? 64 : 0;
    uint32_t nStatus = ZT_OK;
    // Rotation takes three angles and flipping two types; any other value is refused here.
    if (nOp < 1 || nOp > (bRotate ? 3u : 2u)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), texts.pBadOp, ZT_E_NOT_SUPPORTED);
        nStatus = ZT_E_NOT_SUPPORTED;
    } else {
        // Held from before the handle is fetched until the call has returned, so that Close cannot
        // destroy the handle in between.
        UseGuard use(m_useGate);
        void* h = GeneralHandle();
        nStatus = h == nullptr ? ZT_E_NOT_READY : (bRotate ? ZT_MP_Rotate : ZT_MP_Flip)(h, &st);
        if (h != nullptr) {
            // The length is copied back even when the library refuses the call, the new size only
            // on success. After a failure the record's width and height still describe the source.
            pParam->nDstBufLen = st.nDstDataLen;
            if (nStatus != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, Tag(), texts.pEntryFailed, nStatus);
            } else {
                pParam->nWidth = st.nWidth;
                pParam->nHeight = st.nHeight;
            }
        }
    }
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), texts.pFailed, pParam->enPixelType, int32_t(nOp), nStatus);
        return nStatus;
    }
    ZT_LOG(ZT_LOG_DEBUG, Tag(), texts.pSuccess, pParam->enPixelType, int32_t(nOp));
    return ZT_OK;
}

// The operation is read before Geometry runs its null check, so pParam is tested here too. The 0
// passed for a null record is never used, because Geometry returns first.
uint32_t CMediaProcess::RotateImage(ZT_TS_ROTATE_IMAGE_PARAM* pParam) {
    return Geometry(pParam, pParam != nullptr ? pParam->RotationAngle : 0, true,
                    {"not support angle Ret[0x%x]", "ZT_MP_Rotate failed Ret[0x%x].",
                     "Rotate Image fail, PixelType[0x%x], RotationAngle[%d], Ret[0x%x]",
                     "Rotate Image success! PixelType[0x%x], RotationAngle[%d]"});
}

uint32_t CMediaProcess::FlipImage(ZT_TS_FLIP_IMAGE_PARAM* pParam) {
    return Geometry(pParam, pParam != nullptr ? pParam->FlipType : 0, false,
                    {"not support flip type Ret[0x%x]", "ZT_MP_Flip failed , Ret[0x%x]",
                     "Flip iamge fail, PixelType[0x%x], FlipType[%d], Ret[0x%x]",
                     "Flip Image success! PixelType[0x%x], FlipType[%d]"});
}

}  // namespace nsTessaro
