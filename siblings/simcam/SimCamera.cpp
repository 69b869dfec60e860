// The simulated camera: register side effects, acquisition, files, serial tunnel, events and
// faults, all under one mutex.
#include "SimCam.h"

#include "SimDescription.h"
#include "SimPixel.h"
#include "SimRegisterMap.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace simcam {
namespace {

using Clock = std::chrono::steady_clock;

enum Tag : int {
    kNone,
    kWidth, kHeight, kOffsetX, kOffsetY, kWidthMax, kHeightMax, kOffsetXMax, kOffsetYMax,
    kSensorWidth, kSensorHeight, kPixelFormat, kPayloadSize, kTLParamsLocked,
    kAcqMode, kAcqStart, kAcqStop, kAcqFrameCount, kBurstCount, kFrameRate, kFrameRateEnable,
    kResultingFrameRate, kTrigSel, kTrigMode, kTrigSource, kTrigSoftware, kExposure, kGain,
    kBrightness, kBalanceRatio,
    kTsLatch, kTsReset, kTsLatchValue,
    kUserSetSel, kUserSetLoad, kUserSetSave,
    kFileSel, kFileOpSel, kFileExecute, kFileMode, kFileOffset, kFileLength, kFileOpStatus,
    kFileOpResult, kFileSize, kFileStatus, kFileBuffer,
    kEventNotification, kChunkMode, kChunkEnable,
    kSerialEnable, kTxCount, kRxCount, kRxClear, kTxBuff, kRxBuff,
    kTagCount
};

struct TagName {
    const char* name;
    Tag tag;
};

constexpr TagName kTags[] = {
    {"Width", kWidth}, {"Height", kHeight}, {"OffsetX", kOffsetX}, {"OffsetY", kOffsetY},
    {"WidthMax", kWidthMax}, {"HeightMax", kHeightMax}, {"OffsetXMax", kOffsetXMax},
    {"OffsetYMax", kOffsetYMax}, {"SensorWidth", kSensorWidth}, {"SensorHeight", kSensorHeight},
    {"PixelFormat", kPixelFormat}, {"PayloadSize", kPayloadSize}, {"TLParamsLocked", kTLParamsLocked},
    {"AcquisitionMode", kAcqMode}, {"AcquisitionStart", kAcqStart}, {"AcquisitionStop", kAcqStop},
    {"AcquisitionFrameCount", kAcqFrameCount}, {"AcquisitionBurstFrameCount", kBurstCount},
    {"AcquisitionFrameRate", kFrameRate}, {"AcquisitionFrameRateEnable", kFrameRateEnable},
    {"ResultingFrameRate", kResultingFrameRate}, {"TriggerSelector", kTrigSel},
    {"TriggerMode", kTrigMode}, {"TriggerSource", kTrigSource}, {"TriggerSoftware", kTrigSoftware},
    {"ExposureTime", kExposure}, {"Gain", kGain}, {"Brightness", kBrightness},
    {"BalanceRatio", kBalanceRatio}, {"TimestampLatch", kTsLatch}, {"TimestampReset", kTsReset},
    {"TimestampLatchValue", kTsLatchValue}, {"UserSetSelector", kUserSetSel},
    {"UserSetLoad", kUserSetLoad}, {"UserSetSave", kUserSetSave}, {"FileSelector", kFileSel},
    {"FileOperationSelector", kFileOpSel}, {"FileOperationExecute", kFileExecute},
    {"FileOpenMode", kFileMode}, {"FileAccessOffset", kFileOffset}, {"FileAccessLength", kFileLength},
    {"FileOperationStatus", kFileOpStatus}, {"FileOperationResult", kFileOpResult},
    {"FileSize", kFileSize}, {"FileStatus", kFileStatus}, {"FileAccessBuffer", kFileBuffer},
    {"EventNotification", kEventNotification}, {"ChunkModeActive", kChunkMode},
    {"ChunkEnable", kChunkEnable}, {"SerialPortEnable", kSerialEnable},
    {"TransmitQueueCurrentCharacterCount", kTxCount}, {"ReceiveQueueCurrentCharacterCount", kRxCount},
    {"ReceiveQueueClear", kRxClear}, {"SerialTransmitBuff", kTxBuff}, {"SerialReceiveBuff", kRxBuff},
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
constexpr ChunkKind kChunkKinds[] = {
    {chunk::Timestamp, 16}, {chunk::Gain, 4}, {chunk::ExposureTime, 4},
    {chunk::AverageBrightness, 4}, {chunk::FrameCounter, 4}, {chunk::TriggerIndex, 4},
    {chunk::LineStatus, 4}, {chunk::Width, 4}, {chunk::Height, 4}, {chunk::OffsetX, 4},
    {chunk::OffsetY, 4}, {chunk::PixelFormat, 4},
};

void PutLE(uint8_t* p, uint32_t n, uint64_t v) {
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const char* EventName(uint16_t id) {
    const FeatureDef* sel = findFeature("EventSelector");
    for (const EnumDef& e : sel->entries)
        if (e.value == id) return e.name;
    return nullptr;
}

}  // namespace

struct Camera::Impl {
    explicit Impl(const Config& c) : cfg(c) {
        for (Reg& r : map.All())
            for (const TagName& t : kTags)
                if (std::strcmp(r.def->name, t.name) == 0) {
                    r.tag = t.tag;
                    tags[t.tag] = &r;
                }
        auto setInitStr = [&](const char* n, const std::string& v) {
            Reg* r = map.ByName(n);
            std::fill(r->initial.begin(), r->initial.end(), 0);
            std::memcpy(r->initial.data(), v.data(), std::min<size_t>(v.size(), r->length - 1));
        };
        auto setInitInt = [&](const char* n, uint64_t v) {
            Reg* r = map.ByName(n);
            PutBE(r->initial.data(), r->length, v);
        };
        setInitStr("DeviceVendorName", c.id.vendor);
        setInitStr("DeviceModelName", c.id.model);
        setInitStr("DeviceVersion", c.id.version);
        setInitStr("DeviceFirmwareVersion", c.id.firmware);
        setInitStr("DeviceSerialNumber", c.id.serial);
        setInitStr("DeviceUserID", c.id.userId);
        setInitStr("DeviceManufacturerInfo", c.id.manufacturerInfo);
        setInitInt("BoardDeviceType", c.id.boardDeviceType);
        cfg.serialCapacity = std::clamp<uint32_t>(c.serialCapacity, 1, kSerialQueueCapacity);
        setInitInt("TransmitQueueMaxCharacterCount", cfg.serialCapacity);
        setInitInt("ReceiveQueueMaxCharacterCount", cfg.serialCapacity);
        // The largest frame (3 bytes a pixel plus chunks) must fit the 32-bit PayloadSize.
        uint32_t sw = std::clamp<uint32_t>(c.sensorWidth & ~3u, 16, kMaxSensorSide & ~3u);
        uint64_t hCap = (0xFFFFFFFFull - 4096) / (3ull * sw);
        uint32_t sh = static_cast<uint32_t>(
            std::clamp<uint64_t>(c.sensorHeight & ~1u, 2, std::min<uint64_t>(hCap, kMaxSensorSide) & ~1ull));
        cfg.sensorWidth = sw;
        cfg.sensorHeight = sh;
        setInitInt("SensorWidth", sw);
        setInitInt("SensorHeight", sh);
        setInitInt("Width", sw);
        setInitInt("Height", sh);
        map.Reset();
        files[0].name = "Firmware";
        files[1].name = "UserSet1";
        files[2].name = "UserSet2";
        files[0].data.resize(std::min(c.firmwareSize, c.fileCapacity));
        for (size_t i = 0; i < files[0].data.size(); ++i)
            files[0].data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
        origin = Clock::now();
    }

    Config cfg;
    mutable std::mutex mtx;
    std::condition_variable cvFrame, cvEvent;
    RegisterMap map;
    Reg* tags[kTagCount] = {};

    // acquisition
    bool acquiring = false;
    bool waitStartTrigger = false;
    int64_t framesLeft = -1;  // -1: unlimited
    uint64_t pendingFrames = 0;
    uint64_t nextFrameId = 1;
    uint64_t producedSinceStart = 0;
    uint64_t triggerCount = 0;
    Clock::time_point acqStart;
    Clock::time_point origin;

    DevFile files[3];

    std::deque<uint8_t> tx, rx;
    bool loopback = false;

    std::deque<Event> events;
    uint64_t dropped = 0;

    std::vector<Fault> faults;
    std::map<uint64_t, std::vector<uint8_t>> overrides;  // register address -> bytes read
    bool disconnected = false;
    Status disconnectStatus = ZT_E_COMM;
    std::atomic<uint32_t> delayMs{0};
    uint32_t truncateCount = 0, truncateKeep = 0;
    uint64_t reads = 0, writes = 0;

    int64_t I(Tag t) { return map.Int(*tags[t]); }
    void SetI(Tag t, int64_t v) { map.SetInt(*tags[t], v); }
    int64_t IAt(Tag t, int64_t key) { return map.IntAt(*tags[t], key); }
    double F(Tag t) { return map.Float(*tags[t]); }

    uint64_t NowNs() const {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - origin).count());
    }

    Status FaultFor(uint64_t address, uint32_t length, AccessKind kind) {
        if (disconnected) return disconnectStatus;
        for (size_t i = 0; i < faults.size(); ++i) {
            Fault& f = faults[i];
            uint64_t fEnd = f.length > UINT64_MAX - f.address ? UINT64_MAX : f.address + f.length;
            uint64_t end = length > UINT64_MAX - address ? UINT64_MAX : address + length;
            bool overlap = address < fEnd && f.address < end;
            if (!overlap || (static_cast<int>(f.kind) & static_cast<int>(kind)) == 0) continue;
            Status s = f.status;
            if (f.remaining > 0 && --f.remaining == 0) faults.erase(faults.begin() + i);
            return s;
        }
        return ZT_OK;
    }

    // ---- computed values

    uint32_t ImageBytes() {
        return static_cast<uint32_t>(ImageSize(static_cast<uint32_t>(I(kPixelFormat)),
                                               static_cast<uint32_t>(I(kWidth)),
                                               static_cast<uint32_t>(I(kHeight))));
    }

    uint32_t Payload() {
        uint32_t size = ImageBytes();
        if (I(kChunkMode) == 0) return size;
        size += chunk::kTrailerSize;
        const FeatureDef* sel = findFeature("ChunkSelector");
        for (size_t i = 0; i < sel->entries.size(); ++i)
            if (IAt(kChunkEnable, sel->entries[i].value))
                size += kChunkKinds[i].length + chunk::kTrailerSize;
        return size;
    }

    DevFile& SelectedFile() {
        int64_t k = I(kFileSel);
        return files[k >= 0 && k < 3 ? k : 0];
    }

    void Refresh(Reg& r) {
        switch (r.tag) {
            case kWidthMax: SetI(kWidthMax, I(kSensorWidth) - I(kOffsetX)); break;
            case kHeightMax: SetI(kHeightMax, I(kSensorHeight) - I(kOffsetY)); break;
            case kOffsetXMax: SetI(kOffsetXMax, I(kSensorWidth) - I(kWidth)); break;
            case kOffsetYMax: SetI(kOffsetYMax, I(kSensorHeight) - I(kHeight)); break;
            case kPayloadSize: SetI(kPayloadSize, Payload()); break;
            case kResultingFrameRate: {
                double rate = I(kFrameRateEnable) ? F(kFrameRate) : std::min(1000.0, 1e6 / F(kExposure));
                map.SetFloat(r, rate);
                break;
            }
            case kFileOpStatus: SetI(kFileOpStatus, SelectedFile().status); break;
            case kFileOpResult: SetI(kFileOpResult, SelectedFile().result); break;
            case kFileSize: SetI(kFileSize, static_cast<int64_t>(SelectedFile().data.size())); break;
            case kFileStatus: SetI(kFileStatus, SelectedFile().open ? 1 : 0); break;
            case kTxCount: SetI(kTxCount, static_cast<int64_t>(tx.size())); break;
            case kRxCount: SetI(kRxCount, static_cast<int64_t>(rx.size())); break;
            default: break;
        }
    }

    // ---- value checks

    // Largest value an integer feature takes now.
    int64_t MaxOf(const FeatureDef& f) {
        if (!f.pMax) return f.max;
        Reg* m = map.ByName(f.pMax);
        Refresh(*m);
        return map.Int(*m);
    }

    Status CheckValue(Reg& r, const std::vector<uint8_t>& v) {
        const FeatureDef& f = *r.def;
        switch (f.kind) {
            case Kind::Integer: {
                int64_t x = static_cast<int64_t>(GetBE(v.data(), std::min<uint32_t>(r.length, 8)));
                if (x < f.min || x > MaxOf(f) || (f.inc > 1 && (x - f.min) % f.inc != 0))
                    return ZT_E_INVALID_PARAM;
                return ZT_OK;
            }
            case Kind::Boolean:
                return GetBE(v.data(), r.length) <= 1 ? ZT_OK : ZT_E_INVALID_PARAM;
            case Kind::Enumeration: {
                int64_t x = static_cast<int64_t>(GetBE(v.data(), r.length));
                for (const EnumDef& e : f.entries)
                    if (e.value == x) return ZT_OK;
                return ZT_E_INVALID_PARAM;
            }
            case Kind::Float: {
                double x = std::bit_cast<double>(GetBE(v.data(), 8));
                return std::isfinite(x) && x >= f.fMin && x <= f.fMax ? ZT_OK : ZT_E_INVALID_PARAM;
            }
            default:
                return ZT_OK;
        }
    }

    // ---- events

    bool NotificationOn(uint16_t id) { return IAt(kEventNotification, id) != 0; }

    void Push(uint16_t id, uint64_t frameId, const uint8_t* data, uint32_t len) {
        Event e;
        e.id = id;
        e.name = EventName(id);
        e.timestampNs = NowNs();
        e.frameId = frameId;
        e.data.assign(data, data + len);
        e.payload.assign(kEventPayloadSize, 0);
        PutBE(e.payload.data(), 8, e.timestampNs);
        PutBE(e.payload.data() + 8, 8, frameId);
        if (len) std::memcpy(e.payload.data() + kEventDataOffset, data, len);
        events.push_back(std::move(e));
        while (events.size() > std::max<uint32_t>(cfg.eventQueueDepth, 1)) {
            events.pop_front();
            ++dropped;
        }
        cvEvent.notify_all();
    }

    void Notify(uint16_t id, uint64_t frameId) {
        if (NotificationOn(id)) Push(id, frameId, nullptr, 0);
    }

    // ---- acquisition

    void Start() {
        if (acquiring) return;
        acquiring = true;
        int64_t mode = I(kAcqMode);
        framesLeft = mode == 1 ? 1 : mode == 2 ? I(kAcqFrameCount) : -1;
        pendingFrames = 0;
        producedSinceStart = 0;
        waitStartTrigger = IAt(kTrigMode, kTrigAcqStart) != 0;
        acqStart = Clock::now();
        Notify(ev::AcquisitionStart, nextFrameId);
        cvFrame.notify_all();
    }

    void Stop() {
        if (!acquiring) return;
        acquiring = false;
        Notify(ev::AcquisitionEnd, nextFrameId);
        cvFrame.notify_all();
    }

    void Trigger() {
        int64_t sel = I(kTrigSel);
        if (!acquiring || IAt(kTrigMode, sel) == 0 || IAt(kTrigSource, sel) != 0) return;
        ++triggerCount;
        if (sel == kTrigAcqStart) {
            if (!waitStartTrigger) return;
            waitStartTrigger = false;
            acqStart = Clock::now();
        } else if (sel == kTrigFrameStart) {
            pendingFrames += 1;
        } else if (sel == kTrigBurst) {
            pendingFrames += static_cast<uint64_t>(I(kBurstCount));
        }
        Notify(ev::FrameTrigger, nextFrameId);
        cvFrame.notify_all();
    }

    bool FrameTriggered() { return IAt(kTrigMode, kTrigFrameStart) || IAt(kTrigMode, kTrigBurst); }

    // ---- user sets

    std::vector<uint8_t> SaveSet() {
        std::vector<uint8_t> blob(8);
        uint32_t count = 0;
        auto add = [&](const Reg& r, uint32_t key, const std::vector<uint8_t>& v) {
            size_t at = blob.size();
            blob.resize(at + 12 + v.size());
            PutBE(&blob[at], 4, r.address);
            PutBE(&blob[at + 4], 4, key);
            PutBE(&blob[at + 8], 4, r.length);
            std::memcpy(&blob[at + 12], v.data(), v.size());
            ++count;
        };
        for (Reg& r : map.All()) {
            if (!r.def->persist) continue;
            if (!r.selector) {
                add(r, kNoKey, r.bytes);
                continue;
            }
            for (const EnumDef& e : r.selector->def->entries)
                add(r, static_cast<uint32_t>(e.value), map.ValueAt(r, e.value));
        }
        PutBE(&blob[0], 4, kUserSetMagic);
        PutBE(&blob[4], 4, count);
        return blob;
    }

    // Applies a saved set all or nothing.
    Status LoadSet(const std::vector<uint8_t>& blob) {
        if (blob.empty()) return ZT_E_NO_DATA;
        if (blob.size() < 8 || GetBE(&blob[0], 4) != kUserSetMagic) return ZT_E_INVALID_PARAM;
        uint32_t count = static_cast<uint32_t>(GetBE(&blob[4], 4));
        struct Item {
            Reg* reg;
            uint32_t key;
            std::vector<uint8_t> value;
        };
        std::vector<Item> items;
        size_t at = 8;
        for (uint32_t i = 0; i < count; ++i) {
            if (blob.size() - at < 12) return ZT_E_INVALID_PARAM;
            uint64_t address = GetBE(&blob[at], 4);
            uint32_t key = static_cast<uint32_t>(GetBE(&blob[at + 4], 4));
            uint32_t len = static_cast<uint32_t>(GetBE(&blob[at + 8], 4));
            at += 12;
            Reg* r = map.Find(address, 1);
            if (!r || r->address != address || !r->def->persist || r->length != len ||
                blob.size() - at < len || (key == kNoKey) != (r->selector == nullptr))
                return ZT_E_INVALID_PARAM;
            Item it{r, key, std::vector<uint8_t>(blob.begin() + at, blob.begin() + at + len)};
            if (r->def->kind != Kind::Integer || !r->def->pMax) {
                Status s = CheckValue(*r, it.value);
                if (s != ZT_OK) return s;
            }
            items.push_back(std::move(it));
            at += len;
        }
        if (at != blob.size()) return ZT_E_INVALID_PARAM;
        // Check the geometry on the values to come before touching anything.
        std::vector<std::pair<Reg*, std::vector<uint8_t>>> before;
        for (Item& it : items) {
            std::vector<uint8_t>& dst = it.key == kNoKey ? it.reg->bytes : map.ValueAt(*it.reg, it.key);
            before.emplace_back(it.reg, dst);
            dst = it.value;
        }
        bool fits = I(kWidth) >= 16 && I(kHeight) >= 2 &&
                    I(kWidth) + I(kOffsetX) <= I(kSensorWidth) &&
                    I(kHeight) + I(kOffsetY) <= I(kSensorHeight) && I(kWidth) % 4 == 0 &&
                    I(kHeight) % 2 == 0 && I(kOffsetX) % 2 == 0 && I(kOffsetY) % 2 == 0;
        if (!fits) {
            for (size_t i = items.size(); i-- > 0;) {
                std::vector<uint8_t>& dst =
                    items[i].key == kNoKey ? items[i].reg->bytes : map.ValueAt(*items[i].reg, items[i].key);
                dst = before[i].second;
            }
            return ZT_E_INVALID_PARAM;
        }
        return ZT_OK;
    }

    Status UserSetLoad() {
        int64_t set = I(kUserSetSel);
        if (set == 0) {
            for (Reg& r : map.All())
                if (r.def->persist) {
                    r.bytes = r.initial;
                    r.perSelector.clear();
                }
            return ZT_OK;
        }
        if (files[set].open) return ZT_E_BAD_STATE;
        return LoadSet(files[set].data);
    }

    Status UserSetSave() {
        int64_t set = I(kUserSetSel);
        if (set == 0) return ZT_E_ACCESS_DENIED;  // the factory set is fixed
        if (files[set].open) return ZT_E_BAD_STATE;
        files[set].data = SaveSet();
        return ZT_OK;
    }

    // ---- file access (results go to FileOperationStatus/Result, not to the register write)

    void FileExecute() {
        DevFile& f = SelectedFile();
        int64_t key = I(kFileSel);
        uint32_t op = static_cast<uint32_t>(IAt(kFileOpSel, key));
        uint32_t mode = static_cast<uint32_t>(IAt(kFileMode, key));
        uint64_t offset = static_cast<uint64_t>(IAt(kFileOffset, key));
        uint64_t length = static_cast<uint64_t>(IAt(kFileLength, key));
        std::vector<uint8_t>& buf = tags[kFileBuffer]->bytes;
        bool ok = false;
        f.result = 0;
        switch (op) {
            case kFileOpen:
                if (!f.open) {
                    f.open = true;
                    f.mode = mode;
                    if (mode == kModeWrite) f.data.clear();
                    ok = true;
                }
                break;
            case kFileClose:
                ok = f.open;
                f.open = false;
                break;
            case kFileRead:
                if (f.open && f.mode != kModeWrite && length <= buf.size() && offset <= f.data.size()) {
                    uint64_t n = std::min<uint64_t>(length, f.data.size() - offset);
                    std::memcpy(buf.data(), f.data.data() + offset, n);
                    f.result = static_cast<uint32_t>(n);
                    ok = true;
                }
                break;
            case kFileWrite:
                if (f.open && f.mode != kModeRead && length <= buf.size() &&
                    offset <= f.data.size() && offset + length <= cfg.fileCapacity) {
                    if (offset + length > f.data.size()) f.data.resize(offset + length);
                    std::memcpy(f.data.data() + offset, buf.data(), length);
                    f.result = static_cast<uint32_t>(length);
                    ok = true;
                }
                break;
            case kFileDelete:
                if (!f.open) {
                    f.data.clear();
                    ok = true;
                }
                break;
        }
        f.status = ok ? 0 : 1;
    }

    // ---- serial

    Status SerialFrame(const uint8_t* p, uint32_t len) {
        if (I(kSerialEnable) == 0) return ZT_E_BAD_STATE;
        if (len < 4) return ZT_E_INVALID_PARAM;
        uint32_t n = static_cast<uint32_t>(GetBE(p, 4));
        if (n == 0 || n > len - 4) return ZT_E_INVALID_PARAM;
        std::deque<uint8_t>& q = loopback ? rx : tx;
        if (q.size() + n > cfg.serialCapacity) return ZT_E_OVERFLOW;
        q.insert(q.end(), p + 4, p + 4 + n);
        if (loopback) Push(ev::SerialPortReceive, nextFrameId, nullptr, 0);
        return ZT_OK;
    }

    // ---- register access

    Status Read(uint64_t address, uint8_t* out, uint32_t length) {
        ++reads;
        if (Status s = FaultFor(address, length, AccessKind::Read)) return s;
        Reg* r = map.Find(address, length);
        if (!r) return ZT_E_INVALID_PARAM;
        if (!(r->access & kRO)) return ZT_E_ACCESS_DENIED;
        uint64_t off = address - r->address;
        if (r->tag == kRxBuff) {
            if (off != 0) return ZT_E_INVALID_PARAM;
            uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, rx.size()));
            std::copy(rx.begin(), rx.begin() + n, out);
            rx.erase(rx.begin(), rx.begin() + n);
            std::memset(out + n, 0, length - n);
            return ZT_OK;
        }
        auto forced = overrides.find(r->address);
        if (forced != overrides.end()) {
            const std::vector<uint8_t>& v = forced->second;
            for (uint32_t i = 0; i < length; ++i) out[i] = off + i < v.size() ? v[off + i] : 0;
            return ZT_OK;
        }
        Refresh(*r);
        std::memcpy(out, map.Value(*r).data() + off, length);
        return ZT_OK;
    }

    Status Write(uint64_t address, const uint8_t* in, uint32_t length) {
        ++writes;
        if (Status s = FaultFor(address, length, AccessKind::Write)) return s;
        Reg* r = map.Find(address, length);
        if (!r) return ZT_E_INVALID_PARAM;
        if (!(r->access & kWO)) return ZT_E_ACCESS_DENIED;
        const FeatureDef& f = *r->def;
        if (f.lockedBy && I(kTLParamsLocked) != 0) return ZT_E_ACCESS_DENIED;
        uint64_t off = address - r->address;
        if (r->tag == kTxBuff) return off == 0 ? SerialFrame(in, length) : ZT_E_INVALID_PARAM;
        bool numeric = f.kind != Kind::String && f.kind != Kind::Register;
        if (numeric && (off != 0 || length != r->length)) return ZT_E_INVALID_PARAM;
        if (f.kind == Kind::Command) {
            if (GetBE(in, length) == 0) return ZT_OK;
            return Command(r->tag);
        }
        std::vector<uint8_t> v = map.Value(*r);
        std::memcpy(v.data() + off, in, length);
        if (Status s = CheckValue(*r, v)) return s;
        map.Value(*r) = std::move(v);
        cvFrame.notify_all();  // a trigger mode or frame rate change may release a waiting grab
        return ZT_OK;
    }

    Status Command(int tag) {
        switch (tag) {
            case kAcqStart: Start(); return ZT_OK;
            case kAcqStop: Stop(); return ZT_OK;
            case kTrigSoftware: Trigger(); return ZT_OK;
            case kTsLatch: SetI(kTsLatchValue, static_cast<int64_t>(NowNs())); return ZT_OK;
            case kTsReset: origin = Clock::now(); return ZT_OK;
            case kUserSetLoad: return UserSetLoad();
            case kUserSetSave: return UserSetSave();
            case kFileExecute: FileExecute(); return ZT_OK;
            case kRxClear: rx.clear(); return ZT_OK;
            default: return ZT_OK;
        }
    }

    void Delay() {
        uint32_t ms = delayMs.load();
        if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    // ---- frames

    struct Shot {
        uint64_t frameId, ts;
        uint32_t w, h, ox, oy, pixfmt;
        bool chunks;
        bool enabled[std::size(kChunkKinds)];
        double gain, exposure;
        uint32_t brightness, triggers;
        uint32_t truncateTo;  // 0: keep all
        bool truncate;
    };

    Shot TakeShot() {
        Shot s{};
        s.frameId = nextFrameId++;
        s.ts = NowNs();
        s.w = static_cast<uint32_t>(I(kWidth));
        s.h = static_cast<uint32_t>(I(kHeight));
        s.ox = static_cast<uint32_t>(I(kOffsetX));
        s.oy = static_cast<uint32_t>(I(kOffsetY));
        s.pixfmt = static_cast<uint32_t>(I(kPixelFormat));
        s.chunks = I(kChunkMode) != 0;
        const FeatureDef* sel = findFeature("ChunkSelector");
        for (size_t i = 0; i < std::size(kChunkKinds); ++i)
            s.enabled[i] = IAt(kChunkEnable, sel->entries[i].value) != 0;
        s.gain = F(kGain);
        s.exposure = F(kExposure);
        s.brightness = static_cast<uint32_t>(I(kBrightness));
        s.triggers = static_cast<uint32_t>(triggerCount);
        if (truncateCount > 0) {
            --truncateCount;
            s.truncate = true;
            s.truncateTo = truncateKeep;
        }
        ++producedSinceStart;
        if (FrameTriggered() && pendingFrames > 0) --pendingFrames;
        Notify(ev::ExposureStart, s.frameId);
        Notify(ev::ExposureEnd, s.frameId);
        Notify(ev::FrameStart, s.frameId);
        Notify(ev::FrameEnd, s.frameId);
        if (framesLeft > 0 && --framesLeft == 0) Stop();
        return s;
    }

    static void BuildFrame(const Shot& s, Frame& out);
};

void Camera::Impl::BuildFrame(const Shot& s, Frame& out) {
    out.frameId = s.frameId;
    out.timestampNs = s.ts;
    out.width = s.w;
    out.height = s.h;
    out.offsetX = s.ox;
    out.offsetY = s.oy;
    out.pixelFormat = s.pixfmt;
    out.imageSize = static_cast<uint32_t>(ImageSize(s.pixfmt, s.w, s.h));
    out.hasChunks = s.chunks;
    out.truncated = false;
    out.chunks.clear();
    std::vector<uint8_t>& d = out.data;
    d.assign(out.imageSize, 0);
    Render(s.pixfmt, s.w, s.h, s.ox, s.oy, s.frameId, d.data());
    if (s.chunks) {
        auto trailer = [&](uint32_t id, uint32_t len) {
            size_t at = d.size();
            d.resize(at + chunk::kTrailerSize);
            PutBE(&d[at], 4, id);
            PutBE(&d[at + 4], 4, len);
        };
        trailer(chunk::Image, out.imageSize);
        uint64_t sum = 0;
        for (uint32_t i = 0; i < out.imageSize; ++i) sum += d[i];
        for (size_t i = 0; i < std::size(kChunkKinds); ++i) {
            if (!s.enabled[i]) continue;
            const ChunkKind& k = kChunkKinds[i];
            size_t at = d.size();
            d.resize(at + k.length);
            uint8_t* p = &d[at];
            switch (k.id) {
                case chunk::Timestamp: {
                    uint64_t sec = s.ts / 1000000000ull, rem = s.ts % 1000000000ull;
                    uint32_t word = static_cast<uint32_t>(((sec & 0x1F) << 27) | ((rem / 125000) << 14) |
                                                          ((rem % 125000) * 3072 / 125000));
                    PutLE(p, 4, word);
                    PutLE(p + 8, 8, s.ts);
                    break;
                }
                case chunk::Gain: PutLE(p, 4, static_cast<uint32_t>(std::lround(s.gain * 1000))); break;
                case chunk::ExposureTime: PutLE(p, 4, static_cast<uint32_t>(std::lround(s.exposure))); break;
                case chunk::AverageBrightness:
                    PutLE(p, 4, out.imageSize ? static_cast<uint32_t>(sum / out.imageSize) : 0);
                    break;
                case chunk::FrameCounter: PutLE(p, 4, static_cast<uint32_t>(s.frameId)); break;
                case chunk::TriggerIndex: PutLE(p, 4, s.triggers); break;
                case chunk::LineStatus: PutLE(p, 4, 0); break;
                case chunk::Width: PutLE(p, 2, s.w); break;
                case chunk::Height: PutLE(p, 2, s.h); break;
                case chunk::OffsetX: PutLE(p, 2, s.ox); break;
                case chunk::OffsetY: PutLE(p, 2, s.oy); break;
                case chunk::PixelFormat: PutLE(p, 4, s.pixfmt); break;
            }
            out.chunks.push_back({k.id, static_cast<uint32_t>(at), k.length});
            trailer(k.id, k.length);
        }
    }
    out.payloadSize = static_cast<uint32_t>(d.size());
    if (s.truncate && s.truncateTo < d.size()) {
        d.resize(s.truncateTo);
        out.truncated = true;
        std::erase_if(out.chunks, [&](const ChunkInfo& c) {
            return c.offset + c.length + chunk::kTrailerSize > d.size();
        });
    }
}

Camera::Camera(const Config& config) : m_config(config), m_pImpl(std::make_unique<Impl>(config)) {
    m_config = m_pImpl->cfg;
}

Camera::~Camera() = default;

const std::string& Camera::descriptionXml() { return DescriptionXml(); }
const std::vector<uint8_t>& Camera::descriptionZip() { return DescriptionZip(); }
const char* Camera::descriptionFileName() { return kDescriptionFileName; }

bool Camera::registerOf(const char* feature, uint64_t* address, uint32_t* length) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->port || f->kind == Kind::Constant) return false;
    if (address) *address = f->address;
    if (length) *length = f->length;
    return true;
}

Status Camera::readMemory(uint64_t address, void* buffer, uint32_t length) {
    if (!buffer || length == 0) return ZT_E_INVALID_PARAM;
    m_pImpl->Delay();
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    return m_pImpl->Read(address, static_cast<uint8_t*>(buffer), length);
}

Status Camera::writeMemory(uint64_t address, const void* buffer, uint32_t length) {
    if (!buffer || length == 0) return ZT_E_INVALID_PARAM;
    m_pImpl->Delay();
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    return m_pImpl->Write(address, static_cast<const uint8_t*>(buffer), length);
}

Status Camera::readRegister(uint64_t address, uint32_t* value) {
    if (!value) return ZT_E_INVALID_PARAM;
    uint8_t b[4];
    Status s = readMemory(address, b, 4);
    if (s == ZT_OK) *value = static_cast<uint32_t>(GetBE(b, 4));
    return s;
}

Status Camera::writeRegister(uint64_t address, uint32_t value) {
    uint8_t b[4];
    PutBE(b, 4, value);
    return writeMemory(address, b, 4);
}

namespace {

// Integer-valued features on the device port: their register address and length.
bool IntRegisterOf(const char* feature, uint64_t* a, uint32_t* n) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->port) return false;
    if (f->kind != Kind::Integer && f->kind != Kind::Boolean && f->kind != Kind::Enumeration &&
        f->kind != Kind::Command)
        return false;
    *a = f->address;
    *n = f->length;
    return true;
}

}  // namespace

Status Camera::getInt(const char* feature, int64_t* value) {
    uint64_t a;
    uint32_t n;
    if (!value || !IntRegisterOf(feature, &a, &n)) return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    Status s = readMemory(a, b, n);
    if (s == ZT_OK) *value = static_cast<int64_t>(GetBE(b, n));
    return s;
}

Status Camera::setInt(const char* feature, int64_t value) {
    uint64_t a;
    uint32_t n;
    if (!IntRegisterOf(feature, &a, &n)) return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    PutBE(b, n, static_cast<uint64_t>(value));
    return writeMemory(a, b, n);
}

Status Camera::getFloat(const char* feature, double* value) {
    const FeatureDef* f = findFeature(feature);
    if (!value || !f || f->kind != Kind::Float || f->port) return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    Status s = readMemory(f->address, b, 8);
    if (s == ZT_OK) *value = std::bit_cast<double>(GetBE(b, 8));
    return s;
}

Status Camera::setFloat(const char* feature, double value) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->kind != Kind::Float || f->port) return ZT_E_INVALID_PARAM;
    uint8_t b[8];
    PutBE(b, 8, std::bit_cast<uint64_t>(value));
    return writeMemory(f->address, b, 8);
}

Status Camera::execute(const char* feature) {
    const FeatureDef* f = findFeature(feature);
    if (!f || f->kind != Kind::Command) return ZT_E_INVALID_PARAM;
    return writeRegister(f->address, 1);
}

bool Camera::isAcquiring() const {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    return m_pImpl->acquiring;
}

Status Camera::grabFrame(Frame& out, uint32_t timeoutMs) {
    Impl& m = *m_pImpl;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    Impl::Shot shot;
    {
        std::unique_lock<std::mutex> lock(m.mtx);
        for (;;) {
            if (m.disconnected) return m.disconnectStatus;
            if (!m.acquiring) return ZT_E_BAD_STATE;
            bool ready = !m.waitStartTrigger && m.framesLeft != 0 &&
                         (!m.FrameTriggered() || m.pendingFrames > 0);
            auto until = deadline;
            if (ready && !m.FrameTriggered() && m.I(kFrameRateEnable)) {
                double rate = m.F(kFrameRate);
                auto due = m.acqStart + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(m.producedSinceStart / rate));
                if (Clock::now() < due) {
                    ready = false;
                    until = std::min(due, deadline);
                }
            }
            if (ready) {
                shot = m.TakeShot();
                break;
            }
            if (Clock::now() >= deadline) return ZT_E_NO_DATA;
            m.cvFrame.wait_until(lock, until);
        }
    }
    Impl::BuildFrame(shot, out);
    return ZT_OK;
}

Status Camera::emitEvent(uint16_t id, const void* data, uint32_t length) {
    if (length > kEventDataMax || (length && !data) || !EventName(id)) return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    Impl& m = *m_pImpl;
    if (m.disconnected) return m.disconnectStatus;
    bool on = id == ev::SerialPortReceive ? m.I(kSerialEnable) != 0 : m.NotificationOn(id);
    if (!on) return ZT_E_BAD_STATE;
    m.Push(id, m.nextFrameId, static_cast<const uint8_t*>(data), length);
    return ZT_OK;
}

Status Camera::popEvent(Event& out, uint32_t timeoutMs) {
    Impl& m = *m_pImpl;
    std::unique_lock<std::mutex> lock(m.mtx);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (m.disconnected) return m.disconnectStatus;
        if (!m.events.empty()) {
            out = std::move(m.events.front());
            m.events.pop_front();
            return ZT_OK;
        }
        if (m.cvEvent.wait_until(lock, deadline) == std::cv_status::timeout && m.events.empty())
            return m.disconnected ? m.disconnectStatus : ZT_E_NO_DATA;
    }
}

uint64_t Camera::droppedEvents() const {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    return m_pImpl->dropped;
}

uint32_t Camera::serialInject(const void* data, uint32_t length) {
    if (!data || length == 0) return 0;
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    Impl& m = *m_pImpl;
    if (m.I(kSerialEnable) == 0) return 0;
    uint32_t n = std::min<uint32_t>(length, m.cfg.serialCapacity - static_cast<uint32_t>(m.rx.size()));
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m.rx.insert(m.rx.end(), p, p + n);
    if (n) m.Push(ev::SerialPortReceive, m.nextFrameId, nullptr, 0);
    return n;
}

std::vector<uint8_t> Camera::serialTakeTransmitted() {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    std::vector<uint8_t> v(m_pImpl->tx.begin(), m_pImpl->tx.end());
    m_pImpl->tx.clear();
    return v;
}

void Camera::setSerialLoopback(bool on) {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    m_pImpl->loopback = on;
}

Status Camera::fileContents(const std::string& name, std::vector<uint8_t>* out) const {
    if (!out) return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    for (const DevFile& f : m_pImpl->files)
        if (name == f.name) {
            *out = f.data;
            return ZT_OK;
        }
    return ZT_E_INVALID_PARAM;
}

Status Camera::setFileContents(const std::string& name, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    if (data.size() > m_pImpl->cfg.fileCapacity) return ZT_E_OVERFLOW;
    for (DevFile& f : m_pImpl->files)
        if (name == f.name) {
            f.data = data;
            return ZT_OK;
        }
    return ZT_E_INVALID_PARAM;
}

void Camera::failAccess(uint64_t address, uint64_t length, Status status, uint32_t count,
                        AccessKind kind) {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    m_pImpl->faults.push_back({address, length, status, count, kind});
}

Status Camera::overrideRegister(const char* feature, const std::vector<uint8_t>& bytes) {
    uint64_t a;
    if (!registerOf(feature, &a, nullptr)) return ZT_E_INVALID_PARAM;
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    m_pImpl->overrides[a] = bytes;
    return ZT_OK;
}

Status Camera::overrideInt(const char* feature, uint64_t value) {
    uint64_t a;
    uint32_t n;
    if (!IntRegisterOf(feature, &a, &n)) return ZT_E_INVALID_PARAM;
    std::vector<uint8_t> b(n);
    PutBE(b.data(), n, value);
    return overrideRegister(feature, b);
}

void Camera::disconnect(Status status) {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    m_pImpl->disconnected = true;
    m_pImpl->disconnectStatus = status;
    m_pImpl->cvFrame.notify_all();
    m_pImpl->cvEvent.notify_all();
}

void Camera::reconnect() {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    m_pImpl->disconnected = false;
}

void Camera::setAccessDelay(uint32_t ms) { m_pImpl->delayMs.store(ms); }

void Camera::truncateFrames(uint32_t count, uint32_t keepBytes) {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    m_pImpl->truncateCount = count;
    m_pImpl->truncateKeep = keepBytes;
}

void Camera::clearFaults() {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    m_pImpl->faults.clear();
    m_pImpl->overrides.clear();
    m_pImpl->disconnected = false;
    m_pImpl->truncateCount = 0;
    m_pImpl->delayMs.store(0);
}

uint64_t Camera::registerReads() const {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    return m_pImpl->reads;
}

uint64_t Camera::registerWrites() const {
    std::lock_guard<std::mutex> lock(m_pImpl->mtx);
    return m_pImpl->writes;
}

}  // namespace simcam
