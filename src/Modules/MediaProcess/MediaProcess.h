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
// image has returned. The settings lock guards the kept colour settings and orders the library
// calls that change them. The record lock runs each recording call whole and lets Close finish a
// running recording before the recording handle goes. Lock order: use gate -> record lock or
// decode-buffer lock -> a handle lock -> settings lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Tessaro/ZtFrameInfo.h"
#include "Modules/MediaProcess/UseGate.h"
#include "Tessaro/ZtEnhanceRecords.h"
#include "Tessaro/ZtImageRecords.h"
#include "Tessaro/ZtReconstructRecords.h"
#include "Tessaro/ZtRecordingRecords.h"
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

    // ---- rotation, flipping, colour parameters (general handle) ----
    uint32_t RotateImage(ZT_TS_ROTATE_IMAGE_PARAM* pParam);
    uint32_t FlipImage(ZT_TS_FLIP_IMAGE_PARAM* pParam);
    uint32_t SetBayerFilterEnable(uint8_t bEnable);
    uint32_t SetMono8GammaValue(float fGamma);
    uint32_t SetGammaValue(uint32_t nPixelType, float fGamma);
    uint32_t SetBayerGammaParam(ZT_TS_GAMMA_PARAM* pParam);
    uint32_t SetBayerCCMParam(ZT_TS_CCM_PARAM* pParam);
    uint32_t SetBayerCCMParamEx(ZT_TS_CCM_PARAM_EX* pParam);
    uint32_t SetBayerCLUTParam(ZT_TS_CLUT_PARAM* pParam);

    // ---- single-image filters (general handle) ----
    uint32_t ImageContrast(ZT_TS_CONTRAST_PARAM* pParam);
    uint32_t ImageSharpen(ZT_TS_SHARPEN_PARAM* pParam);
    uint32_t LSCCalib(ZT_TS_LSC_CALIB_PARAM* pParam);
    uint32_t LSCCorrect(ZT_TS_LSC_CORRECT_PARAM* pParam);

    // ---- image-signal-processing algorithms (algorithm handle) ----
    uint32_t PurpleFringing(ZT_TS_PURPLE_FRINGING_PARAM* pParam);
    uint32_t BayerNoiseEstimate(ZT_TS_BAYER_NOISE_ESTIMATE_PARAM* pParam);
    uint32_t BayerSpatialDenoise(ZT_TS_BAYER_SPATIAL_DENOISE_PARAM* pParam);
    uint32_t ColorCorrect(ZT_TS_COLOR_CORRECT_PARAM* pParam);
    uint32_t NoiseEstimate(ZT_TS_NOISE_ESTIMATE_PARAM* pParam);
    uint32_t SpatialDenoise(ZT_TS_SPATIAL_DENOISE_PARAM* pParam);

    // ---- recording (its own library handle) ----
    uint32_t StartRecord(ZT_TS_RECORD_PARAM* pParam);
    // The frame's length must be what an image of the recording's type and size takes.
    uint32_t InputOneFrame(ZT_TS_INPUT_FRAME_INFO* pParam);
    uint32_t StopRecord();
    bool IsRecording() const { return m_bRecording.load(); }

    // ---- reconstruction of interleaved exposures (no library call) ----
    uint32_t ReconstructImage(ZT_TS_RECONSTRUCT_IMAGE_PARAM* pParam);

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

    // The colour settings last accepted by the library, set again on every new general handle
    // (Close drops the handle, not the settings). Records that point at caller memory point
    // at the copies here instead. Under m_settingsLock.
    struct KeptColourSettings {
        bool bBayerGamma = false;
        float fBayerGamma = 1.0f;
        bool bBayerGammaLast = false;  // the gamma record came after the Bayer gamma value
        bool bMono8Gamma = false;
        float fMono8Gamma = 1.0f;
        bool bGammaParam = false;
        ZT_TS_GAMMA_PARAM stGamma{};
        std::vector<uint8_t> gammaCurve;
        enum class ECcm { kNone, kPlain, kEx } eCcm = ECcm::kNone;
        ZT_TS_CCM_PARAM stCcm{};
        ZT_TS_CCM_PARAM_EX stCcmEx{};
        bool bClut = false;
        ZT_TS_CLUT_PARAM stClut{};
        std::vector<int32_t> clutTable;
    };

    const char* Tag() const { return m_strOwnerName.c_str(); }
    // The general handle, created on first use with the kept colour settings applied; null
    // after the "create failed" line.
    void* GeneralHandle();
    // The algorithm handle, created on first use; null after a level-2 line.
    void* AlgorithmHandle();
    // Close's part for the recording: a running one is stopped (so its file is complete)
    // before the recording handle is destroyed. Call with the use gate held exclusively.
    void CloseRecording();
    // Sets the kept colour settings on a new handle; call under m_generalLock.
    void ApplyKeptSettings(void* hNew);
    // Calls fn(handle) on the general handle under m_settingsLock and, when it succeeds, keep()
    // so that the next handle gets the same setting.
    template <class Call, class Keep>
    uint32_t SetKept(Call call, Keep keep);
    struct GeometryTexts;
    // Rotation (bRotate) or flipping with the caller's record of either kind.
    template <class T>
    uint32_t Geometry(T* pParam, uint32_t nOp, bool bRotate, const GeometryTexts& texts);
    // The library call of a filter or an algorithm on the handle its family uses (bAlgorithm:
    // the algorithm handle, nNoHandle the status when it cannot be created); a failure is
    // logged with pEntryFailed when that is not null.
    template <class Call>
    uint32_t CallLibrary(bool bAlgorithm, uint32_t nNoHandle, const char* pEntryFailed, Call call);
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
    CZTMutex m_settingsLock;  // after m_generalLock
    // The recording: its handle (created by the first start, kept until Close), the flag and
    // the frame length of the running recording. Start, input and stop run one at a time
    // under m_recordLock, and Close takes it to stop a running recording first.
    std::atomic<void*> m_hMediaProcessForRecord{nullptr};
    std::atomic<bool> m_bRecording{false};
    uint64_t m_nRecordFrameLen = 0;  // under m_recordLock
    CZTMutex m_recordLock;
    KeptColourSettings m_kept;
};

}  // namespace nsTessaro
