// CMediaProcess: the checking front over the image-processing library (libPixmill.so). Each
// operation checks the caller's record, fills the library's own record (pixel formats in the
// library's enumeration), creates the library handle it needs on first use, calls the
// library, copies the outputs back and logs the outcome. It owns no thread.
//
// Ownership: embedded in its owner (a stream grabber, later the display and the devices
// without streams); owns the general and algorithm library handles and the decode buffer,
// all released by Close and the destructor.
// Locks: the use gate (reader/writer, a waiting writer first) is held shared by every operation for
// its whole run and exclusively by Close, so a handle is never destroyed under a call that uses it.
// The general-handle and algorithm-handle locks guard only the creation and destruction of their
// handle; library calls run outside them, concurrently on one handle. The decode-buffer lock
// guards the decode buffer from the capacity check until the call that reads the decoded
// image has returned. Lock order: use gate -> decode-buffer lock -> a handle lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "Tessaro/ZtFrameInfo.h"
#include "Modules/MediaProcess/UseGate.h"
#include "Tessaro/ZtImageRecords.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

class CMediaProcess {
  public:
    CMediaProcess() = default;
    virtual ~CMediaProcess();
    CMediaProcess(const CMediaProcess&) = delete;
    CMediaProcess& operator=(const CMediaProcess&) = delete;

    // ---- translation (no object) ----
    static uint32_t ToLibPixelType(uint32_t nPixelType);
    static uint32_t FromLibPixelType(uint32_t nLibValue);
    static uint32_t GetPixelBits(uint32_t nPixelType) { return (nPixelType >> 16) & 0xFF; }
    static uint32_t ToLibMethodValue(uint32_t nQuality);

    // ---- lifecycle and settings ----
    // Names the object and applies the image-processing settings of CommonParameters.ini.
    int32_t Init(const std::string& strOwnerName);
    // Frees the decode buffer and destroys every library handle; waits for running calls.
    int32_t Close();
    void DestroyAlgorithmHandle();
    void SetStreamKeyInfo(uint32_t nDeviceHeight, uint64_t nEmbeddedMask, uint32_t nPartialMode);
    uint32_t SetBayerCvtQuality(uint32_t nQuality);
    uint32_t SetBayerGammaValue(float fGamma);
    // The library's method value used by conversions (1, 2, 3 or 6).
    uint32_t GetBayerMethodValue() const { return m_nBayerMethod.load(); }
    bool HasGeneralHandle() const { return m_hGeneral.load() != nullptr; }

    // ---- conversion ----
    uint32_t ConvertPixelType(ZT_TS_PIXEL_CONVERT_PARAM* pParam);
    uint32_t ConvertPixelTypeEx(ZT_TS_PIXEL_CONVERT_PARAM_EX* pParam);
    // Converts a frame for delivery; the frame record describes the source and then the result.
    uint32_t ConvertPixelTypeInner(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                                   ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nDstPixelType);
    // Decodes a compressed frame (JPEG or VK) through the decode buffer and converts it into the
    // caller's buffer, all under the decode-buffer lock.
    uint32_t DecodeAndConvert(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                              ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nDstPixelType);
    // A decoded image in pData that is not yet of the wanted type is converted in place,
    // through the decode buffer (a grey JPEG asked for as RGB).
    uint32_t ConvertInPlace(uint8_t* pData, uint32_t nSize, ZT_TS_FRAME_INFO* pFrameInfo,
                            uint32_t nDstPixelType);

    // ---- saves ----
    static uint32_t SaveImage(ZT_TS_SAVE_IMAGE_PARAM* pParam);
    static uint32_t SaveImageEx(ZT_TS_SAVE_IMAGE_PARAM* pParam);
    uint32_t SaveImageEx2(ZT_TS_SAVE_IMAGE_PARAM* pParam);
    uint32_t SaveImageEx3(ZT_TS_SAVE_IMAGE_PARAM_EX* pParam);
    uint32_t SaveImageToFile(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM* pParam);
    uint32_t SaveImageToFileEx(ZT_TS_SAVE_IMAGE_TO_FILE_PARAM_EX* pParam);
    uint32_t SaveImageToFileEx2(ZT_TS_IMAGE* pImage, ZT_TS_SAVE_IMAGE_FORMAT* pFormat,
                                const char* pImagePath);
    uint32_t SavePointCloudData(ZT_TS_SAVE_POINT_CLOUD_PARAM* pParam);

    // ---- decoding and embedded information ----
    uint32_t DecodeInner(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                         ZT_TS_FRAME_INFO* pFrameInfo);
    uint32_t VK_DecodeInner(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                            ZT_TS_FRAME_INFO* pFrameInfo);
    uint32_t VK_Decode(ZT_TS_VK_DECODE_PARAM* pParam);
    // Reads the values the camera embedded at the start of an image of nDataLen bytes, by the
    // mask of the last grab start; nothing beyond nDataLen is read.
    void ParseEmbeddedFrameInfo(const uint8_t* pData, uint64_t nDataLen,
                                ZT_TS_FRAME_INFO* pFrameInfo, uint16_t* pRegionWidth,
                                uint16_t* pRegionHeight) const;
    uint64_t GetEmbeddedMask() const { return m_nEmbeddedMask.load(); }

  private:
    using UseGuard = std::shared_lock<CUseGate>;
    enum class ESizeFields { k16Bit, k32Bit };
    // A save's source: the caller's image, or after the compressed-input step the decoded one.
    struct CompressedInput {
        const uint8_t* pData;
        uint64_t nDataLen;
        uint32_t nPixelType;  // GenICam code
        uint32_t nWidth;
        uint32_t nHeight;
        ESizeFields eSizes;
    };
    struct DecodeBufferTexts {
        const char* pAllocFailed;
        const char* pGrown;
    };

    const char* Tag() const { return m_strOwnerName.c_str(); }
    // The general handle, created on first use; null after the "create failed" line.
    void* GeneralHandle();
    uint32_t SetBayerThreadNum(uint32_t nThreadNum);
    // Under the decode-buffer lock: a buffer of at least nNeeded bytes.
    uint32_t GrowDecodeBuffer(uint64_t nNeeded, const DecodeBufferTexts& texts);
    // The two 32-bit saves to file past their own first checks (bEx2: the 64-bit length form).
    uint32_t SaveToFile(const ZT_TS_IMAGE& stImage, const ZT_TS_SAVE_IMAGE_FORMAT& stFormat,
                        const char* pImagePath, bool bEx2);
    // The compressed-input step of the saves; call with the decode-buffer lock held.
    uint32_t DecodeForSave(CompressedInput* pInput, const DecodeBufferTexts& texts);
    uint32_t DecodeInnerLocked(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                               ZT_TS_FRAME_INFO* pFrameInfo);
    uint32_t VK_DecodeInnerLocked(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                                  ZT_TS_FRAME_INFO* pFrameInfo);
    uint32_t ConvertInnerLocked(const uint8_t* pInData, uint8_t* pOutData, uint32_t nOutSize,
                                ZT_TS_FRAME_INFO* pFrameInfo, uint32_t nDstPixelType);
    // The partial-image rule on a decoded VK image: mode 2 refuses, mode 3 completes with zero
    // rows when the buffer holds them.
    uint32_t ApplyPartialRule(uint8_t* pOutData, uint32_t nOutSize, uint32_t nWidth,
                              uint32_t nHeight, uint32_t nPixelType, uint32_t* pNewHeight,
                              uint64_t* pNewLength) const;

    std::string m_strOwnerName;
    std::atomic<void*> m_hAlgorithm{nullptr};
    std::atomic<void*> m_hGeneral{nullptr};
    std::atomic<uint32_t> m_nBayerMethod{2};
    uint8_t* m_pDecodeBuffer = nullptr;  // 32-byte aligned; under m_decodeBufferLock
    uint64_t m_nDecodeBufferCapacity = 0;
    std::atomic<uint32_t> m_nDeviceHeight{0};
    std::atomic<uint64_t> m_nEmbeddedMask{0};
    std::atomic<uint32_t> m_nPartialMode{0};
    CUseGate m_useGate;
    CZTMutex m_generalLock;
    CZTMutex m_algorithmLock;
    CZTMutex m_decodeBufferLock;
};

}  // namespace nsTessaro
