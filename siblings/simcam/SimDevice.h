// The camera's state and behaviour behind Camera. Every member runs under `m_mtx`, which the
// public calls take; nothing here locks.
#pragma once

#include "SimCam.h"
#include "SimRegisterMap.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

namespace simcam {

using Clock = std::chrono::steady_clock;

enum Tag : int {
    kNone,
    kWidth,
    kHeight,
    kOffsetX,
    kOffsetY,
    kWidthMax,
    kHeightMax,
    kOffsetXMax,
    kOffsetYMax,
    kSensorWidth,
    kSensorHeight,
    kPixelFormat,
    kPayloadSize,
    kTLParamsLocked,
    kAcqMode,
    kAcqStart,
    kAcqStop,
    kAcqFrameCount,
    kBurstCount,
    kFrameRate,
    kFrameRateEnable,
    kResultingFrameRate,
    kTrigSel,
    kTrigMode,
    kTrigSource,
    kTrigSoftware,
    kExposure,
    kGain,
    kBrightness,
    kBalanceRatio,
    kTsLatch,
    kTsReset,
    kTsLatchValue,
    kUserSetSel,
    kUserSetLoad,
    kUserSetSave,
    kUserSetDefault,
    kFileSel,
    kFileOpSel,
    kFileExecute,
    kFileMode,
    kFileOffset,
    kFileLength,
    kFileOpStatus,
    kFileOpResult,
    kFileSize,
    kFileStatus,
    kFileBuffer,
    kEventNotification,
    kChunkMode,
    kChunkEnable,
    kSerialEnable,
    kTxCount,
    kRxCount,
    kRxClear,
    kTxBuff,
    kRxBuff,
    kTagCount
};

constexpr uint32_t kTrigFrameStart = 0, kTrigAcqStart = 1, kTrigBurst = 2;
constexpr uint32_t kFileOpen = 0, kFileClose = 1, kFileRead = 2, kFileWrite = 3, kFileDelete = 4;
constexpr uint32_t kModeRead = 0, kModeWrite = 1, kModeReadWrite = 2;
constexpr uint32_t kUserSetMagic = 0x53435553;  // "SCUS"
constexpr uint32_t kNoKey = 0xFFFFFFFF;

struct DevFile {
    const char* name;
    std::vector<uint8_t> data;
    bool open = false;
    uint32_t mode = kModeRead;
    uint32_t status = 0;  // FileOperationStatus of the last operation: 0 Success, 1 Failure
    uint32_t result = 0;
};

struct Fault {
    uint64_t address, length;
    Status status;
    uint32_t remaining;  // 0: until cleared
    AccessKind kind;
};

// The chunk kinds in ChunkSelector order with their payload lengths.
struct ChunkKind {
    uint32_t id;
    uint32_t length;
};
inline constexpr ChunkKind kChunkKinds[] = {
    {chunk::Timestamp, 16},        {chunk::Gain, 4},         {chunk::ExposureTime, 4},
    {chunk::AverageBrightness, 4}, {chunk::FrameCounter, 4}, {chunk::TriggerIndex, 4},
    {chunk::LineStatus, 4},        {chunk::Width, 4},        {chunk::Height, 4},
    {chunk::OffsetX, 4},           {chunk::OffsetY, 4},      {chunk::PixelFormat, 4},
};

void PutLE(uint8_t* p, uint32_t n, uint64_t v);
// The EventSelector entry name of an event id; null for an unknown id.
const char* EventName(uint16_t id);

struct Camera::Impl {
    explicit Impl(const Config& c);
    Config m_config;
    mutable std::mutex m_mtx;
    std::condition_variable m_cvFrame, m_cvEvent;
    RegisterMap m_map;
    Reg* m_arrTags[kTagCount] = {};

    // acquisition
    bool m_bAcquiring = false;
    bool m_bWaitStartTrigger = false;
    int64_t m_nFramesLeft = -1;  // -1: unlimited
    uint64_t m_nPendingFrames = 0;
    uint64_t m_nNextFrameId = 1;
    uint64_t m_nProducedSinceStart = 0;
    uint64_t m_nTriggerCount = 0;
    Clock::time_point m_tAcqStart;
    Clock::time_point m_tOrigin;
    DevFile m_arrFiles[3];
    std::deque<uint8_t> m_queTx, m_queRx;
    bool m_bLoopback = false;
    std::deque<Event> m_queEvents;
    uint64_t m_nDropped = 0;
    std::vector<Fault> m_vecFaults;
    std::map<uint64_t, std::vector<uint8_t>> m_mapOverrides;  // register address -> bytes read
    bool m_bDisconnected = false;
    Status m_nDisconnectStatus = ZT_E_COMM;
    std::atomic<uint32_t> m_nDelayMs{0};
    uint32_t m_nTruncateCount = 0, m_nTruncateKeep = 0;
    bool m_bImageContent = true;
    uint64_t m_nReads = 0, m_nWrites = 0;

    int64_t I(Tag t) { return m_map.Int(*m_arrTags[t]); }
    void SetI(Tag t, int64_t v) { m_map.SetInt(*m_arrTags[t], v); }
    int64_t IAt(Tag t, int64_t key) { return m_map.IntAt(*m_arrTags[t], key); }
    double F(Tag t) { return m_map.Float(*m_arrTags[t]); }

    uint64_t NowNs() const;
    Status FaultFor(uint64_t address, uint32_t length, AccessKind kind);

    // ---- computed values

    uint32_t ImageBytes();
    uint32_t Payload();
    DevFile& SelectedFile();
    void Refresh(Reg& r);

    // ---- value checks

    // Largest value an integer feature takes now.
    int64_t MaxOf(const FeatureDef& f);
    Status CheckValue(Reg& r, const std::vector<uint8_t>& v);

    // ---- events

    bool NotificationOn(uint16_t id) { return IAt(kEventNotification, id) != 0; }

    void Push(uint16_t id, uint64_t frameId, const uint8_t* data, uint32_t len);
    void Notify(uint16_t id, uint64_t frameId);

    // ---- acquisition

    void Start();
    void Stop();
    void Trigger();

    bool FrameTriggered() { return IAt(kTrigMode, kTrigFrameStart) || IAt(kTrigMode, kTrigBurst); }

    // ---- user sets

    std::vector<uint8_t> SaveSet();

    // Applies a saved set all or nothing.
    Status LoadSet(const std::vector<uint8_t>& blob);
    Status UserSetLoad();
    Status UserSetSave();
    // Back to the state after switching on: factory values, then the UserSetDefault set.
    void PowerCycle();

    // ---- file access (results go to FileOperationStatus/Result, not to the register write)

    void FileExecute();

    // ---- serial

    Status SerialFrame(const uint8_t* p, uint32_t len);

    // ---- register access

    Status Read(uint64_t address, uint8_t* out, uint32_t length);
    Status Write(uint64_t address, const uint8_t* in, uint32_t length);
    Status Command(int tag);
    void Delay();

    // ---- frames

    struct Shot {
        uint64_t frameId, ts;
        uint32_t w, h, ox, oy, pixfmt;
        bool chunks;
        bool enabled[std::size(kChunkKinds)];
        double gain, exposure;
        uint32_t triggers;
        uint32_t truncateTo;  // 0: keep all
        bool truncate;
        bool content;  // draw the image; else it stays zero
    };
    Shot TakeShot();
    static void BuildFrame(const Shot& s, Frame& out);
};

}  // namespace simcam
