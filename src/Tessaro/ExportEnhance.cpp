// Rotation, flipping, colour settings and enhancement of the caller's images.
#include "Tessaro/ExportMediaTarget.h"
#include "Tessaro/ZtImageApi.h"

using namespace nsTessaro;

// OnMediaOrStream lets a stream handle serve as well as a device handle. The record is passed by
// pointer, so CMediaProcess works directly on the caller's struct.
ZT_API uint32_t ZT_TS_RotateImage(void* hHandle, ZT_TS_ROTATE_IMAGE_PARAM* pstRotateParam) {
    return OnMediaOrStream(hHandle, {pstRotateParam},
                           [=](CMediaProcess* p) { return p->RotateImage(pstRotateParam); });
}

ZT_API uint32_t ZT_TS_FlipImage(void* hHandle, ZT_TS_FLIP_IMAGE_PARAM* pstFlipParam) {
    return OnMediaOrStream(hHandle, {pstFlipParam},
                           [=](CMediaProcess* p) { return p->FlipImage(pstFlipParam); });
}

// With no pointer argument the required list is empty. The flag stays a uint8_t and is not folded
// to a bool here, so a value of 2 arrives as 2.
ZT_API uint32_t ZT_TS_SetBayerFilterEnable(void* hHandle, uint8_t bFilterEnable) {
    return OnMediaOrStream(
        hHandle, {}, [=](CMediaProcess* p) { return p->SetBayerFilterEnable(bFilterEnable); });
}

// The value is not range-checked at this level; a refusal comes back as the status of
// CMediaProcess.
ZT_API uint32_t ZT_TS_SetBayerGammaValue(void* hHandle, float fBayerGammaValue) {
    return OnMediaOrStream(
        hHandle, {}, [=](CMediaProcess* p) { return p->SetBayerGammaValue(fBayerGammaValue); });
}

// Unlike SetBayerGammaValue, this call names the source pixel type, so the gamma is given together
// with the format it concerns.
ZT_API uint32_t ZT_TS_SetGammaValue(void* hHandle, uint32_t enSrcPixelType, float fGammaValue) {
    return OnMediaOrStream(hHandle, {}, [=](CMediaProcess* p) {
        return p->SetGammaValue(enSrcPixelType, fGammaValue);
    });
}

// The record form of the Bayer gamma setting, next to the single float of SetBayerGammaValue. Both
// are sent to the CMediaProcess behind the handle, so they should be given the same handle as the
// conversions they are meant to affect.
ZT_API uint32_t ZT_TS_SetBayerGammaParam(void* hHandle, ZT_TS_GAMMA_PARAM* pstGammaParam) {
    return OnMediaOrStream(hHandle, {pstGammaParam},
                           [=](CMediaProcess* p) { return p->SetBayerGammaParam(pstGammaParam); });
}

ZT_API uint32_t ZT_TS_SetBayerCCMParam(void* hHandle, ZT_TS_CCM_PARAM* pstCCMParam) {
    return OnMediaOrStream(hHandle, {pstCCMParam},
                           [=](CMediaProcess* p) { return p->SetBayerCCMParam(pstCCMParam); });
}

// The extended matrix has its own record type and its own CMediaProcess method. The two records
// are not interchangeable, and nothing here converts one into the other.
ZT_API uint32_t ZT_TS_SetBayerCCMParamEx(void* hHandle, ZT_TS_CCM_PARAM_EX* pstCCMParam) {
    return OnMediaOrStream(hHandle, {pstCCMParam},
                           [=](CMediaProcess* p) { return p->SetBayerCCMParamEx(pstCCMParam); });
}

ZT_API uint32_t ZT_TS_ImageContrast(void* hHandle, ZT_TS_CONTRAST_PARAM* pstContrastParam) {
    return OnMediaOrStream(hHandle, {pstContrastParam},
                           [=](CMediaProcess* p) { return p->ImageContrast(pstContrastParam); });
}

ZT_API uint32_t ZT_TS_PurpleFringing(void* hHandle, ZT_TS_PURPLE_FRINGING_PARAM* pstPurpleParam) {
    return OnMediaOrStream(hHandle, {pstPurpleParam},
                           [=](CMediaProcess* p) { return p->PurpleFringing(pstPurpleParam); });
}

// From here to LSCCorrect the calls use OnMedia in place of OnMediaOrStream. The choice of helper
// decides which handles a call accepts, so swapping one for the other changes the behaviour
// callers see.
ZT_API uint32_t ZT_TS_BayerNoiseEstimate(void* hHandle,
                                         ZT_TS_BAYER_NOISE_ESTIMATE_PARAM* pstNoiseEstimateParam) {
    return OnMedia(hHandle, {pstNoiseEstimateParam},
                   [=](CMediaProcess* p) { return p->BayerNoiseEstimate(pstNoiseEstimateParam); });
}

// Nothing is carried over from BayerNoiseEstimate at this level: each call receives its own
// record, so the caller has to bring any estimate it wants used in pstDenoiseParam.
ZT_API uint32_t ZT_TS_BayerSpatialDenoise(void* hHandle,
                                          ZT_TS_BAYER_SPATIAL_DENOISE_PARAM* pstDenoiseParam) {
    return OnMedia(hHandle, {pstDenoiseParam},
                   [=](CMediaProcess* p) { return p->BayerSpatialDenoise(pstDenoiseParam); });
}

// A setter, unlike its neighbours that process an image: it hands the table to the CMediaProcess
// of this handle and returns no picture.
ZT_API uint32_t ZT_TS_SetBayerCLUTParam(void* hHandle, ZT_TS_CLUT_PARAM* pstCLUTParam) {
    return OnMedia(hHandle, {pstCLUTParam},
                   [=](CMediaProcess* p) { return p->SetBayerCLUTParam(pstCLUTParam); });
}

ZT_API uint32_t ZT_TS_ImageSharpen(void* hHandle, ZT_TS_SHARPEN_PARAM* pstSharpenParam) {
    return OnMedia(hHandle, {pstSharpenParam},
                   [=](CMediaProcess* p) { return p->ImageSharpen(pstSharpenParam); });
}

ZT_API uint32_t ZT_TS_ColorCorrect(void* hHandle, ZT_TS_COLOR_CORRECT_PARAM* pstColorCorrectParam) {
    return OnMedia(hHandle, {pstColorCorrectParam},
                   [=](CMediaProcess* p) { return p->ColorCorrect(pstColorCorrectParam); });
}

// The counterpart of BayerNoiseEstimate with a separate record type; the two pairs of estimate and
// denoise calls are kept apart down to CMediaProcess, so their records cannot be mixed.
ZT_API uint32_t ZT_TS_NoiseEstimate(void* hHandle,
                                    ZT_TS_NOISE_ESTIMATE_PARAM* pstNoiseEstimateParam) {
    return OnMedia(hHandle, {pstNoiseEstimateParam},
                   [=](CMediaProcess* p) { return p->NoiseEstimate(pstNoiseEstimateParam); });
}

ZT_API uint32_t ZT_TS_SpatialDenoise(void* hHandle,
                                     ZT_TS_SPATIAL_DENOISE_PARAM* pstSpatialDenoiseParam) {
    return OnMedia(hHandle, {pstSpatialDenoiseParam},
                   [=](CMediaProcess* p) { return p->SpatialDenoise(pstSpatialDenoiseParam); });
}

// Calibration and correction are separate calls with separate records. No result is forwarded
// between them here, so the caller passes on what LSCCorrect needs.
ZT_API uint32_t ZT_TS_LSCCalib(void* hHandle, ZT_TS_LSC_CALIB_PARAM* pstLSCCalibParam) {
    return OnMedia(hHandle, {pstLSCCalibParam},
                   [=](CMediaProcess* p) { return p->LSCCalib(pstLSCCalibParam); });
}

ZT_API uint32_t ZT_TS_LSCCorrect(void* hHandle, ZT_TS_LSC_CORRECT_PARAM* pstLSCCorrectParam) {
    return OnMedia(hHandle, {pstLSCCorrectParam},
                   [=](CMediaProcess* p) { return p->LSCCorrect(pstLSCCorrectParam); });
}

// StartRecord, InputOneFrame and StopRecord share one helper, so given the same handle they reach
// the same CMediaProcess. Use one handle for the whole recording, in that order.
ZT_API uint32_t ZT_TS_StartRecord(void* hHandle, ZT_TS_RECORD_PARAM* pstRecordParam) {
    return OnMediaOrStream(hHandle, {pstRecordParam},
                           [=](CMediaProcess* p) { return p->StartRecord(pstRecordParam); });
}

// Frames are fed in by the caller; nothing here links a recording to the frames that are being
// grabbed.
ZT_API uint32_t ZT_TS_InputOneFrame(void* hHandle, ZT_TS_INPUT_FRAME_INFO* pstInputFrameInfo) {
    return OnMediaOrStream(hHandle, {pstInputFrameInfo},
                           [=](CMediaProcess* p) { return p->InputOneFrame(pstInputFrameInfo); });
}

// Takes no record: the handle alone identifies the recording to be ended.
ZT_API uint32_t ZT_TS_StopRecord(void* hHandle) {
    return OnMediaOrStream(hHandle, {}, [](CMediaProcess* p) { return p->StopRecord(); });
}

// Back to OnMediaOrStream after the OnMedia group, so this one accepts a stream handle again.
ZT_API uint32_t ZT_TS_ReconstructImage(void* hHandle,
                                       ZT_TS_RECONSTRUCT_IMAGE_PARAM* pstReconstructParam) {
    return OnMediaOrStream(hHandle, {pstReconstructParam}, [=](CMediaProcess* p) {
        return p->ReconstructImage(pstReconstructParam);
    });
}
