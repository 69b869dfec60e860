// Conversion, saving and decoding of the caller's images.
#include "Tessaro/ExportMediaTarget.h"
#include "Tessaro/ZtImageApi.h"

using namespace nsTessaro;

namespace {
// The two saves without a handle check the record and its two buffers themselves.
uint32_t SaveArguments(const ZT_TS_SAVE_IMAGE_PARAM* pParam) {
    // The order matters: the record is tested before its fields are read. Null buffers are caught
    // here, but sizes are not compared.
    return pParam == nullptr || pParam->pData == nullptr || pParam->pImageBuffer == nullptr
               ? ZT_E_INVALID_PARAM
               : ZT_OK;
}
}  // namespace

// Only the record pointer is checked here; buffers named inside it are left to SaveImageEx3. That
// holds for the other handle-based exports as well, whereas SaveArguments looks inside its record.
ZT_API uint32_t ZT_TS_SaveImageEx3(void* hHandle, ZT_TS_SAVE_IMAGE_PARAM_EX* pstSaveParam) {
    return OnMediaOrStream(hHandle, {pstSaveParam},
                           [=](CMediaProcess* p) { return p->SaveImageEx3(pstSaveParam); });
}

ZT_API uint32_t ZT_TS_SaveImageToFileEx(void* hHandle,
                                        ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX* pstSaveFileParam) {
    return OnMediaOrStream(hHandle, {pstSaveFileParam}, [=](CMediaProcess* p) {
        return p->SaveImageToFileEx(pstSaveFileParam);
    });
}

ZT_API uint32_t ZT_TS_SaveImageToFileEx2(void* hHandle, ZT_TS_IMAGE* pstImage,
                                         ZT_TS_SAVE_IMAGE_FORMAT* pstSaveParam,
                                         const char* pcImagePath) {
    // The image, the format and the path are separate arguments, so all three are required; one
    // null is enough to refuse the call.
    return OnMediaOrStream(hHandle, {pstImage, pstSaveParam, pcImagePath}, [=](CMediaProcess* p) {
        return p->SaveImageToFileEx2(pstImage, pstSaveParam, pcImagePath);
    });
}

ZT_API uint32_t ZT_TS_ConvertPixelTypeEx(void* hHandle, ZT_TS_PIXEL_CONVERT_PARAM_EX* pstCvtParam) {
    return OnMediaOrStream(hHandle, {pstCvtParam},
                           [=](CMediaProcess* p) { return p->ConvertPixelTypeEx(pstCvtParam); });
}

ZT_API uint32_t ZT_TS_SetBayerCvtQuality(void* hHandle, uint32_t nBayerCvtQuality) {
    // The quality value is passed on without a range check, and with no pointer to test the list
    // is empty.
    return OnMediaOrStream(
        hHandle, {}, [=](CMediaProcess* p) { return p->SetBayerCvtQuality(nBayerCvtQuality); });
}

ZT_API uint32_t ZT_TS_VK_Decode(void* hHandle, ZT_TS_VK_DECODE_PARAM* pstDecodeParam) {
    // One record carries both input and output of the decode, so it isn't const and may be changed
    // by the call.
    return OnMediaOrStream(hHandle, {pstDecodeParam},
                           [=](CMediaProcess* p) { return p->VK_Decode(pstDecodeParam); });
}

ZT_API uint32_t ZT_TS_SavePointCloudData(void* hHandle,
                                         ZT_TS_SAVE_POINT_CLOUD_PARAM* pstPointDataParam) {
    // From here on the handle exports use OnMedia instead of OnMediaOrStream; switching one to the
    // other changes which handles it serves.
    return OnMedia(hHandle, {pstPointDataParam},
                   [=](CMediaProcess* p) { return p->SavePointCloudData(pstPointDataParam); });
}

ZT_API uint32_t ZT_TS_SaveImageEx2(void* hHandle, ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam) {
    // Needs a handle, unlike ZT_TS_SaveImageEx, though both take the same record type.
    return OnMedia(hHandle, {pstSaveParam},
                   [=](CMediaProcess* p) { return p->SaveImageEx2(pstSaveParam); });
}

ZT_API uint32_t ZT_TS_SaveImageToFile(void* hHandle,
                                      ZT_TS_SAVE_IMAGE_TO_FILE_PARAM* pstSaveFileParam) {
    return OnMedia(hHandle, {pstSaveFileParam},
                   [=](CMediaProcess* p) { return p->SaveImageToFile(pstSaveFileParam); });
}

ZT_API uint32_t ZT_TS_ConvertPixelType(void* hHandle, ZT_TS_PIXEL_CONVERT_PARAM* pstCvtParam) {
    // Takes the older record type, so it stays a separate method beside ConvertPixelTypeEx and its
    // _EX record.
    return OnMedia(hHandle, {pstCvtParam},
                   [=](CMediaProcess* p) { return p->ConvertPixelType(pstCvtParam); });
}

// No handle means no object: the save is a static member. SaveArguments is evaluated before
// GlobalExport runs, so a record without data or image buffer is refused before the SDK starts.
ZT_API uint32_t ZT_TS_SaveImage(ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam) {
    return GlobalExport(SaveArguments(pstSaveParam),
                        [=] { return CMediaProcess::SaveImage(pstSaveParam); });
}

ZT_API uint32_t ZT_TS_SaveImageEx(ZT_TS_SAVE_IMAGE_PARAM* pstSaveParam) {
    // Shares its checks with ZT_TS_SaveImage, so a change in SaveArguments affects both.
    return GlobalExport(SaveArguments(pstSaveParam),
                        [=] { return CMediaProcess::SaveImageEx(pstSaveParam); });
}
