// Register access with its checks and side effects, computed values, events and the serial
// tunnel's transmit frames.
#include "SimDevice.h"

#include "SimPixel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>

namespace simcam {
namespace {

struct TagName {
    const char* name;
    Tag tag;
};

// I, SetI, IAt and F follow m_arrTags without a null check, so a tag needs a row here, spelled as
// in the feature table, before any of them may use it.
constexpr TagName kTags[] = {
    {"Width", kWidth},
    {"Height", kHeight},
    {"OffsetX", kOffsetX},
    {"OffsetY", kOffsetY},
    {"WidthMax", kWidthMax},
    {"HeightMax", kHeightMax},
    {"OffsetXMax", kOffsetXMax},
    {"OffsetYMax", kOffsetYMax},
    {"SensorWidth", kSensorWidth},
    {"SensorHeight", kSensorHeight},
    {"PixelFormat", kPixelFormat},
    {"PayloadSize", kPayloadSize},
    {"TLParamsLocked", kTLParamsLocked},
    {"AcquisitionMode", kAcqMode},
    {"AcquisitionStart", kAcqStart},
    {"AcquisitionStop", kAcqStop},
    {"AcquisitionFrameCount", kAcqFrameCount},
    {"AcquisitionBurstFrameCount", kBurstCount},
    {"AcquisitionFrameRate", kFrameRate},
    {"AcquisitionFrameRateEnable", kFrameRateEnable},
    {"ResultingFrameRate", kResultingFrameRate},
    {"TriggerSelector", kTrigSel},
    {"TriggerMode", kTrigMode},
    {"TriggerSource", kTrigSource},
    {"TriggerSoftware", kTrigSoftware},
    {"ExposureTime", kExposure},
    {"Gain", kGain},
    {"Brightness", kBrightness},
    {"BalanceRatio", kBalanceRatio},
    {"TimestampLatch", kTsLatch},
    {"TimestampReset", kTsReset},
    {"TimestampLatchValue", kTsLatchValue},
    {"UserSetSelector", kUserSetSel},
    {"UserSetLoad", kUserSetLoad},
    {"UserSetSave", kUserSetSave},
    {"UserSetDefault", kUserSetDefault},
    {"FileSelector", kFileSel},
    {"FileOperationSelector", kFileOpSel},
    {"FileOperationExecute", kFileExecute},
    {"FileOpenMode", kFileMode},
    {"FileAccessOffset", kFileOffset},
    {"FileAccessLength", kFileLength},
    {"FileOperationStatus", kFileOpStatus},
    {"FileOperationResult", kFileOpResult},
    {"FileSize", kFileSize},
    {"FileStatus", kFileStatus},
    {"FileAccessBuffer", kFileBuffer},
    {"EventNotification", kEventNotification},
    {"ChunkModeActive", kChunkMode},
    {"ChunkEnable", kChunkEnable},
    {"SerialPortEnable", kSerialEnable},
    {"TransmitQueueCurrentCharacterCount", kTxCount},
    {"ReceiveQueueCurrentCharacterCount", kRxCount},
    {"ReceiveQueueClear", kRxClear},
    {"SerialTransmitBuff", kTxBuff},
    {"SerialReceiveBuff", kRxBuff},
};

}  // namespace

void PutLE(uint8_t* p, uint32_t n, uint64_t v) {
    for (uint32_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

const char* EventName(uint16_t id) {
    const FeatureDef* sel = findFeature("EventSelector");
    for (const EnumDef& e : sel->entries)
        if (e.value == id)
            return e.name;
    return nullptr;
}

// Tags are bound first, then the config is written into the registers' initial bytes, so that it
// counts as factory state, and m_map.Reset() follows once they are complete.
Camera::Impl::Impl(const Config& c) : m_config(c) {
    for (Reg& r : m_map.All())
        for (const TagName& t : kTags)
            if (std::strcmp(r.def->name, t.name) == 0) {
                r.tag = t.tag;
                // Points into m_map's own registers, so that collection must not move its elements
                // afterwards.
                m_arrTags[t.tag] = &r;
            }
    auto setInitStr = [&](const char* n, const std::string& v) {
        Reg* r = m_map.ByName(n);
        // Clearing first removes any longer earlier text; copying at most length - 1 bytes keeps a
        // closing zero, so a 32-byte register holds 31 characters.
        std::fill(r->initial.begin(), r->initial.end(), 0);
        std::memcpy(r->initial.data(), v.data(), std::min<size_t>(v.size(), r->length - 1));
    };
    auto setInitInt = [&](const char* n, uint64_t v) {
        Reg* r = m_map.ByName(n);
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
    // The upper limit lets a full queue's worth of data fit SerialTransmitBuff, which has room for
    // a 4-byte count and kSerialQueueCapacity bytes.
    m_config.serialCapacity = std::clamp<uint32_t>(c.serialCapacity, 1, kSerialQueueCapacity);
    setInitInt("TransmitQueueMaxCharacterCount", m_config.serialCapacity);
    setInitInt("ReceiveQueueMaxCharacterCount", m_config.serialCapacity);
    // The largest frame (3 bytes a pixel plus chunks) must fit the 32-bit PayloadSize.
    uint32_t sw = std::clamp<uint32_t>(c.sensorWidth & ~3u, 16, kMaxSensorSide & ~3u);
    // Keeps 4096 bytes back for the chunks and divides the rest by the bytes in a row. With sw =
    // 4096 that is 4294963199 / 12288 = 349524 rows, and the smaller of this and kMaxSensorSide
    // applies.
    uint64_t hCap = (0xFFFFFFFFull - 4096) / (3ull * sw);
    uint32_t sh = static_cast<uint32_t>(std::clamp<uint64_t>(
        c.sensorHeight & ~1u, 2, std::min<uint64_t>(hCap, kMaxSensorSide) & ~1ull));
    m_config.sensorWidth = sw;
    m_config.sensorHeight = sh;
    setInitInt("SensorWidth", sw);
    setInitInt("SensorHeight", sh);
    setInitInt("Width", sw);
    setInitInt("Height", sh);
    m_map.Reset();
    m_arrFiles[0].name = "Firmware";
    m_arrFiles[1].name = "UserSet1";
    m_arrFiles[2].name = "UserSet2";
    m_arrFiles[0].data.resize(std::min(c.firmwareSize, c.fileCapacity));
    // The i / 251 term makes 256-byte blocks differ: byte 0 is 0 but byte 256 is (1792 + 1) & 0xFF
    // = 1, so a transfer from a wrong offset shows up.
    for (size_t i = 0; i < m_arrFiles[0].data.size(); ++i)
        m_arrFiles[0].data[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    m_tOrigin = Clock::now();
}

uint64_t Camera::Impl::NowNs() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - m_tOrigin).count());
}

// Read and Write call this before they look up the register, so a fault can also cover addresses
// that have none. A disconnect outranks the faults, and of several matches the first in the vector
// is used.
Status Camera::Impl::FaultFor(uint64_t address, uint32_t length, AccessKind kind) {
    if (m_bDisconnected)
        return m_nDisconnectStatus;
    for (size_t i = 0; i < m_vecFaults.size(); ++i) {
        Fault& f = m_vecFaults[i];
        // Ends are exclusive and stop at UINT64_MAX: address 0x10000 with length UINT64_MAX would
        // otherwise wrap to 0xFFFF, below its own start.
        uint64_t fEnd = f.length > UINT64_MAX - f.address ? UINT64_MAX : f.address + f.length;
        uint64_t end = length > UINT64_MAX - address ? UINT64_MAX : address + length;
        bool overlap = address < fEnd && f.address < end;
        if (!overlap || (static_cast<int>(f.kind) & static_cast<int>(kind)) == 0)
            continue;
        // Copied out first because the erase below ends the life of f. With remaining = 2 the
        // second hit removes the fault and still returns its status.
        Status s = f.status;
        if (f.remaining > 0 && --f.remaining == 0)
            m_vecFaults.erase(m_vecFaults.begin() + i);
        return s;
    }
    return ZT_OK;
}

uint32_t Camera::Impl::ImageBytes() {
    return static_cast<uint32_t>(ImageSize(static_cast<uint32_t>(I(kPixelFormat)),
                                           static_cast<uint32_t>(I(kWidth)),
                                           static_cast<uint32_t>(I(kHeight))));
}

// With all twelve chunks enabled the total is the image, 16 + 11 * 4 = 60 payload bytes and
// thirteen trailers, since the image has a trailer of its own.
uint32_t Camera::Impl::Payload() {
    uint32_t size = ImageBytes();
    if (I(kChunkMode) == 0)
        return size;
    size += chunk::kTrailerSize;
    const FeatureDef* sel = findFeature("ChunkSelector");
    // Entry i of the selector and kChunkKinds[i] must mean the same chunk, or the wrong length is
    // added.
    for (size_t i = 0; i < sel->entries.size(); ++i)
        if (IAt(kChunkEnable, sel->entries[i].value))
            size += kChunkKinds[i].length + chunk::kTrailerSize;
    return size;
}

DevFile& Camera::Impl::SelectedFile() {
    int64_t k = I(kFileSel);
    return m_arrFiles[k >= 0 && k < 3 ? k : 0];
}

// Computed registers are brought up to date on demand, as Read and MaxOf do; between calls the
// stored bytes may be stale.
void Camera::Impl::Refresh(Reg& r) {
    switch (r.tag) {
        // Size and offset limit each other so the window stays on the sensor: with 1920 columns
        // and OffsetX = 320, WidthMax is 1600.
        case kWidthMax:
            SetI(kWidthMax, I(kSensorWidth) - I(kOffsetX));
            break;
        case kHeightMax:
            SetI(kHeightMax, I(kSensorHeight) - I(kOffsetY));
            break;
        case kOffsetXMax:
            SetI(kOffsetXMax, I(kSensorWidth) - I(kWidth));
            break;
        case kOffsetYMax:
            SetI(kOffsetYMax, I(kSensorHeight) - I(kHeight));
            break;
        case kPayloadSize:
            SetI(kPayloadSize, Payload());
            break;
        // With the rate disabled, 10000 us of exposure gives 100 Hz, while 10 us gives 100000 and
        // is capped at 1000. ExposureTime's minimum of 10 rules out a division by zero.
        case kResultingFrameRate: {
            double rate =
                I(kFrameRateEnable) ? F(kFrameRate) : std::min(1000.0, 1e6 / F(kExposure));
            m_map.SetFloat(r, rate);
            break;
        }
        case kFileOpStatus:
            SetI(kFileOpStatus, SelectedFile().status);
            break;
        case kFileOpResult:
            SetI(kFileOpResult, SelectedFile().result);
            break;
        case kFileSize:
            SetI(kFileSize, static_cast<int64_t>(SelectedFile().data.size()));
            break;
        case kFileStatus:
            SetI(kFileStatus, SelectedFile().open ? 1 : 0);
            break;
        case kTxCount:
            SetI(kTxCount, static_cast<int64_t>(m_queTx.size()));
            break;
        case kRxCount:
            SetI(kRxCount, static_cast<int64_t>(m_queRx.size()));
            break;
        default:
            break;
    }
}

// A limit register named by pMax is refreshed first, or the check would use the limit from before
// the last size or offset change.
int64_t Camera::Impl::MaxOf(const FeatureDef& f) {
    if (!f.pMax)
        return f.max;
    Reg* m = m_map.ByName(f.pMax);
    Refresh(*m);
    return m_map.Int(*m);
}

Status Camera::Impl::CheckValue(Reg& r, const std::vector<uint8_t>& v) {
    const FeatureDef& f = *r.def;
    switch (f.kind) {
        case Kind::Integer: {
            int64_t x = static_cast<int64_t>(GetBE(v.data(), std::min<uint32_t>(r.length, 8)));
            // Steps count from min: for Width, 18 fails as (18 - 16) % 4 = 2, while 20 passes.
            if (x < f.min || x > MaxOf(f) || (f.inc > 1 && (x - f.min) % f.inc != 0))
                return ZT_E_INVALID_PARAM;
            return ZT_OK;
        }
        case Kind::Boolean:
            return GetBE(v.data(), r.length) <= 1 ? ZT_OK : ZT_E_INVALID_PARAM;
        case Kind::Enumeration: {
            int64_t x = static_cast<int64_t>(GetBE(v.data(), r.length));
            for (const EnumDef& e : f.entries)
                if (e.value == x)
                    return ZT_OK;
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

// Fills both the separate fields and a payload laid out as the event port features expect: time at
// 0, frame id at 8, data at kEventDataOffset. len must fit behind that offset; data may be null
// when len is 0.
void Camera::Impl::Push(uint16_t id, uint64_t frameId, const uint8_t* data, uint32_t len) {
    Event e;
    e.id = id;
    e.name = EventName(id);
    e.timestampNs = NowNs();
    e.frameId = frameId;
    e.data.assign(data, data + len);
    e.payload.assign(kEventPayloadSize, 0);
    PutBE(e.payload.data(), 8, e.timestampNs);
    PutBE(e.payload.data() + 8, 8, frameId);
    if (len)
        std::memcpy(e.payload.data() + kEventDataOffset, data, len);
    m_queEvents.push_back(std::move(e));
    // A depth of 0 counts as 1, so the newest event is kept; the oldest ones go and are counted.
    while (m_queEvents.size() > std::max<uint32_t>(m_config.eventQueueDepth, 1)) {
        m_queEvents.pop_front();
        ++m_nDropped;
    }
    m_cvEvent.notify_all();
}

void Camera::Impl::Notify(uint16_t id, uint64_t frameId) {
    if (NotificationOn(id))
        Push(id, frameId, nullptr, 0);
}

Status Camera::Impl::SerialFrame(const uint8_t* p, uint32_t len) {
    if (I(kSerialEnable) == 0)
        return ZT_E_BAD_STATE;
    if (len < 4)
        return ZT_E_INVALID_PARAM;
    // p holds a 4-byte big-endian count, then the data; bytes past the count are ignored. 00 00 00
    // 02 41 42 00 00 queues 41 42. Comparing with len - 4 avoids the overflow of 4 + n.
    uint32_t n = static_cast<uint32_t>(GetBE(p, 4));
    if (n == 0 || n > len - 4)
        return ZT_E_INVALID_PARAM;
    std::deque<uint8_t>& q = m_bLoopback ? m_queRx : m_queTx;
    // All or nothing: at capacity 16 with 14 queued, 3 more bytes are refused and none is stored.
    if (q.size() + n > m_config.serialCapacity)
        return ZT_E_OVERFLOW;
    q.insert(q.end(), p + 4, p + 4 + n);
    if (m_bLoopback)
        Push(ev::SerialPortReceive, m_nNextFrameId, nullptr, 0);
    return ZT_OK;
}

Status Camera::Impl::Read(uint64_t address, uint8_t* out, uint32_t length) {
    ++m_nReads;
    if (Status s = FaultFor(address, length, AccessKind::Read))
        return s;
    Reg* r = m_map.Find(address, length);
    if (!r)
        return ZT_E_INVALID_PARAM;
    if (!(r->access & kRO))
        return ZT_E_ACCESS_DENIED;
    uint64_t off = address - r->address;
    // This read consumes the queue, so it must start at the buffer's beginning. With 5 bytes
    // queued, a read of 8 returns them and 3 zeros; ReceiveQueueCurrentCharacterCount beforehand
    // tells data from padding.
    if (r->tag == kRxBuff) {
        if (off != 0)
            return ZT_E_INVALID_PARAM;
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, m_queRx.size()));
        std::copy(m_queRx.begin(), m_queRx.begin() + n, out);
        m_queRx.erase(m_queRx.begin(), m_queRx.begin() + n);
        std::memset(out + n, 0, length - n);
        return ZT_OK;
    }
    // A forced value wins over Refresh; bytes past its end read as zero.
    auto forced = m_mapOverrides.find(r->address);
    if (forced != m_mapOverrides.end()) {
        const std::vector<uint8_t>& v = forced->second;
        for (uint32_t i = 0; i < length; ++i)
            out[i] = off + i < v.size() ? v[off + i] : 0;
        return ZT_OK;
    }
    Refresh(*r);
    std::memcpy(out, m_map.Value(*r).data() + off, length);
    return ZT_OK;
}

Status Camera::Impl::Write(uint64_t address, const uint8_t* in, uint32_t length) {
    ++m_nWrites;
    if (Status s = FaultFor(address, length, AccessKind::Write))
        return s;
    Reg* r = m_map.Find(address, length);
    if (!r)
        return ZT_E_INVALID_PARAM;
    if (!(r->access & kWO))
        return ZT_E_ACCESS_DENIED;
    const FeatureDef& f = *r->def;
    // Stands before the command branch so that UserSetLoad is locked as well.
    if (f.lockedBy && I(kTLParamsLocked) != 0)
        return ZT_E_ACCESS_DENIED;
    uint64_t off = address - r->address;
    if (r->tag == kTxBuff)
        return off == 0 ? SerialFrame(in, length) : ZT_E_INVALID_PARAM;
    // A partial write of a number would be checked against a mix of old and new bytes, so numbers
    // and commands need the whole register; strings and buffers may be written in part.
    bool numeric = f.kind != Kind::String && f.kind != Kind::Register;
    if (numeric && (off != 0 || length != r->length))
        return ZT_E_INVALID_PARAM;
    if (f.kind == Kind::Command) {
        if (GetBE(in, length) == 0)
            return ZT_OK;
        return Command(r->tag);
    }
    // Works on a copy, so a refused value leaves the register as it was.
    std::vector<uint8_t> v = m_map.Value(*r);
    std::memcpy(v.data() + off, in, length);
    if (Status s = CheckValue(*r, v))
        return s;
    m_map.Value(*r) = std::move(v);
    m_cvFrame.notify_all();  // a trigger mode or frame rate change may release a waiting grab
    return ZT_OK;
}

// Of the commands only the two user set ones can fail here; FileExecute reports through its status
// registers instead.
Status Camera::Impl::Command(int tag) {
    switch (tag) {
        case kAcqStart:
            Start();
            return ZT_OK;
        case kAcqStop:
            Stop();
            return ZT_OK;
        case kTrigSoftware:
            Trigger();
            return ZT_OK;
        case kTsLatch:
            SetI(kTsLatchValue, static_cast<int64_t>(NowNs()));
            return ZT_OK;
        case kTsReset:
            m_tOrigin = Clock::now();
            return ZT_OK;
        case kUserSetLoad:
            return UserSetLoad();
        case kUserSetSave:
            return UserSetSave();
        case kFileExecute:
            FileExecute();
            return ZT_OK;
        case kRxClear:
            m_queRx.clear();
            return ZT_OK;
        default:
            return ZT_OK;
    }
}

void Camera::Impl::Delay() {
    uint32_t ms = m_nDelayMs.load();
    if (ms)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace simcam
