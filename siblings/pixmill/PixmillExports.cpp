// The library's entries, declared from the library's own entry table so that an argument list
// can never differ from what the loader binds. Each entry checks its record and hands the work
// to the part that does it.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "Convert.h"
#include "Decode.h"
#include "Handle.h"
#include "Modules/LoadLibrary/PixmillEntries.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "PointCloud.h"
#include "Save.h"
#include "Settings.h"
#include "Tessaro/ZtErrorCode.h"

ZT_MP_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                  ZT_SIB_DECLARE_EXPORT)

using namespace nsTessaro;
using namespace pixmill;

namespace {

// A 64-bit length into a 32-bit record field; false when it does not fit.
bool Put32(uint64_t v, uint32_t& field) {
    // A plain cast would turn 0x100000010 into 16; the cap makes an oversized length visible.
    field = v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
    return v <= 0xFFFFFFFFu;
}

// The length is stored whatever the status, so a caller whose buffer was too small can read the
// size it needs. A length that does not fit replaces success and overflow by ZT_E_SIZE_LIMIT,
// while any other error is passed on as it is.
uint32_t Finish(uint32_t st, uint64_t len, uint32_t& field) {
    if (!Put32(len, field) && (st == ZT_OK || st == ZT_E_OVERFLOW))
        return ZT_E_SIZE_LIMIT;
    return st;
}

uint32_t DoConvert(Handle* h, uint32_t method, const SrcImage& src, uint32_t dstType, uint8_t* dst,
                   uint32_t dstSize, uint32_t& dstLen) {
    // An unknown method is refused before any work, and dstLen then keeps its old value.
    if (!IsMethod(method))
        return ZT_E_INVALID_PARAM;
    uint64_t len = 0;
    // Take runs inside the guard too, so an exception from it also becomes a status. len starts at
    // 0, which is what the record receives if the work ends before setting it.
    const uint32_t st = Guarded(
        [&] { return Convert(Take(h->settings), method, src, dstType, dst, dstSize, &len); });
    return Finish(st, len, dstLen);
}

uint32_t DoSave(Handle* h, uint32_t method, const SrcImage& src, uint32_t type, uint32_t quality,
                uint8_t* buf, uint32_t size, uint32_t& len) {
    uint64_t n = 0;
    const uint32_t st = Guarded(
        [&] { return SaveToMemory(Take(h->settings), method, src, type, quality, buf, size, &n); });
    return Finish(st, n, len);
}

// The member pointer lets both gamma entries share one handle check and one range.
uint32_t SetGamma(void* hHandle, float fGamma, std::atomic<float> Settings::*member) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    // NaN compares false with both bounds and would slip through without isfinite. The accepted
    // range excludes 0 and includes 10.
    if (!std::isfinite(fGamma) || fGamma <= 0.0f || fGamma > 10.0f)
        return ZT_E_INVALID_PARAM;
    (h->settings.*member).store(fGamma);
    return ZT_OK;
}

}  // namespace

extern "C" {

void* ZT_MP_CreateHandle() {
    // When there is no memory for the handle the answer is null, which the other entries then
    // reject as a bad handle.
    return new (std::nothrow) Handle;
}

// Nothing here waits for calls still running on the handle, so the caller must have ended them all
// first.
uint32_t ZT_MP_DestroyHandle(void* hHandle) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    h->nMagic = 0;
    delete h;
    return ZT_OK;
}

uint32_t ZT_MP_SetBayerThreadNum(void* hHandle, uint32_t nThreadNum) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    // The limit of 64 matches the clamp in RunRows, so no accepted count is cut down later. 0 is
    // accepted and means one thread.
    if (nThreadNum > 64)
        return ZT_E_INVALID_PARAM;
    // Starting the workers may fail; the handle then keeps its previous count.
    return Guarded([&] {
        h->settings.SetThreads(nThreadNum == 0 ? 1 : nThreadNum);
        return uint32_t(ZT_OK);
    });
}

uint32_t ZT_MP_SetBayerGammaValue(void* hHandle, float fGamma) {
    return SetGamma(hHandle, fGamma, &Settings::fBayerGamma);
}

uint32_t ZT_MP_SetMono8GammaValue(void* hHandle, float fGamma) {
    return SetGamma(hHandle, fGamma, &Settings::fMono8Gamma);
}

uint32_t ZT_MP_SetBayerFilterEnable(void* hHandle, uint32_t nSwitch) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    // The switch is strict: 2 is an error, not another way to say on.
    if (nSwitch > 1)
        return ZT_E_INVALID_PARAM;
    h->settings.bBayerFilter.store(nSwitch);
    return ZT_OK;
}

uint32_t ZT_MP_ConvertPixelType(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_PIXEL_CONVERT_PARAM*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    const SrcImage src{p->pSrcData, p->nSrcDataLen, p->nWidth, p->nHeight, p->enSrcPixelType};
    // nDstLen is passed by reference, so the length goes straight back into the caller's record.
    return DoConvert(h, p->nMethodValue, src, p->enDstPixelType, p->pDstBuffer, p->nDstBufferSize,
                     p->nDstLen);
}

// The path is that of ZT_MP_ConvertPixelType; the record is a separate type, so it needs its own
// cast, and both must be kept in step when a field is added.
uint32_t ZT_MP_ConvertPixelTypeEx(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_PIXEL_CONVERT_PARAM_EX*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    const SrcImage src{p->pSrcData, p->nSrcDataLen, p->nWidth, p->nHeight, p->enSrcPixelType};
    return DoConvert(h, p->nMethodValue, src, p->enDstPixelType, p->pDstBuffer, p->nDstBufferSize,
                     p->nDstLen);
}

uint32_t ZT_MP_SaveImage(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_SAVE_IMAGE_PARAM*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    const SrcImage src{p->pData, p->nDataLen, p->nWidth, p->nHeight, p->enPixelType};
    // Unlike DoConvert, DoSave does not test the method itself but hands it on to SaveToMemory.
    return DoSave(h, p->nMethodValue, src, p->enImageType, p->nJpgQuality, p->pImageBuffer,
                  p->nBufferSize, p->nImageLen);
}

uint32_t ZT_MP_SaveImageEx(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_SAVE_IMAGE_PARAM_EX*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    const SrcImage src{p->pData, p->nDataLen, p->nWidth, p->nHeight, p->enPixelType};
    return DoSave(h, p->nMethodValue, src, p->enImageType, p->nJpgQuality, p->pImageBuffer,
                  p->nBufferSize, p->nImageLen);
}

uint32_t ZT_MP_SaveImageToFile(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_SAVE_IMAGE_TO_FILE_PARAM*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    // The path must end within its field.
    const size_t n = strnlen(p->chImagePath, sizeof p->chImagePath);
    // n equals the field size when no terminator was found; 0 means an empty path. Both are
    // refused before the image is touched.
    if (n == 0 || n == sizeof p->chImagePath)
        return ZT_E_INVALID_PARAM;
    const SrcImage src{p->pData, p->nDataLen, p->nWidth, p->nHeight, p->enPixelType};
    // The string may allocate, so it is built inside the guard. No length is written back, as the
    // result goes to a file.
    return Guarded([&] {
        const std::string path(p->chImagePath, n);
        return SaveToFile(Take(h->settings), p->nMethodValue, src, p->enImageType, p->nJpgQuality,
                          path.c_str());
    });
}

uint32_t ZT_MP_SaveImageToFileEx2(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_SAVE_IMAGE_TO_FILE_PARAM_EX2*>(pParam);
    // This record carries a pointer instead of a fixed field, so the path's length cannot be
    // checked here and the caller must terminate it.
    if (!p || !p->pImagePath)
        return ZT_E_INVALID_PARAM;
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 16 give 4294967312 bytes.
    const uint64_t len = (uint64_t(p->nDataLenHigh) << 32) | p->nDataLen;
    const SrcImage src{p->pData, len, p->nWidth, p->nHeight, p->enPixelType};
    return Guarded([&] {
        return SaveToFile(Take(h->settings), p->nMethodValue, src, p->enImageType, p->nJpgQuality,
                          p->pImagePath);
    });
}

// The handle is checked but none of its settings are used. The whole text is built in memory
// first, so its exact size is known before the caller's buffer is looked at.
uint32_t ZT_MP_SavePointCloudDataEx(void* hHandle, void* pParam) {
    Handle* h = AsHandle(hHandle);
    if (!h)
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_SAVE_POINT_CLOUD_PARAM*>(pParam);
    if (!p || !p->pSrcData)
        return ZT_E_INVALID_PARAM;
    return Guarded([&] {
        std::string text;
        const uint32_t st =
            FormatPointCloud(p->enSrcPixelType, p->enPointCloudFileType, p->pSrcData,
                             p->nSrcDataLen, p->nLinePntNum, p->nLineNum, text);
        if (st != ZT_OK)
            return st;
        // The size is stored before the buffer test, so a first call with a null buffer gets
        // ZT_E_OVERFLOW and the size to allocate for the second. The casts keep all returns of the
        // lambda at one type, as deduction requires.
        if (!Put32(text.size(), p->nDstBufLen))
            return uint32_t(ZT_E_SIZE_LIMIT);
        if (!p->pDstBuf || p->nDstBufSize < text.size())
            return uint32_t(ZT_E_OVERFLOW);
        // No terminator is added; nDstBufLen is the exact count of bytes written.
        std::memcpy(p->pDstBuf, text.data(), text.size());
        return uint32_t(ZT_OK);
    });
}

uint32_t ZT_MP_Decode(void* hHandle, void* pParam) {
    if (!AsHandle(hHandle))
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_DECODE_PARAM*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    Decoded d;
    const uint32_t st =
        Guarded([&] { return DecodeJpeg(p->pSrcBuf, p->nSrcLen, p->pDstBuf, p->nDstBufSize, d); });
    // Overflow fills in the type and length as success does, so the caller can size a buffer and
    // call again. Other failures leave these output fields as they were.
    if (st == ZT_OK || st == ZT_E_OVERFLOW) {
        p->enDstPixelType = d.nLibType;
        return Finish(st, d.nLength, p->nDstBufLen);
    }
    return st;
}

uint32_t ZT_MP_VK_Decode(void* hHandle, void* pParam) {
    if (!AsHandle(hHandle))
        return ZT_E_HANDLE;
    auto* p = static_cast<MP_VK_DECODE_PARAM*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    Decoded d;
    const uint32_t st = DecodeVk(p->pSrcBuf, p->nSrcLen, p->pDstBuf, p->nDstBufSize, d);
    // This record also has room for the image size, which is reported on overflow as well.
    if (st == ZT_OK || st == ZT_E_OVERFLOW) {
        p->nWidth = d.nWidth;
        p->nHeight = d.nHeight;
        p->enDstPixelType = d.nLibType;
        return Finish(st, d.nLength, p->nDstBufLen);
    }
    return st;
}

// Built by other parts of the library later; resolved so that the loader binds every entry.
#define PIXMILL_NOT_YET(name, params) \
    uint32_t name params {            \
        return ZT_E_NOT_SUPPORTED;    \
    }
// The arguments are unnamed and ignored, so even a null handle gets ZT_E_NOT_SUPPORTED rather than
// ZT_E_HANDLE.
PIXMILL_NOT_YET(ZT_MP_SaveImageWithTextEx, (void*, void*))
PIXMILL_NOT_YET(ZT_MP_SaveTiffToFileEx, (void*, void*))
#undef PIXMILL_NOT_YET

}  // extern "C"
