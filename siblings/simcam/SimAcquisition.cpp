// Acquisition state, triggers, and the frames with their chunk blocks.
#include "SimDevice.h"

#include "SimPixel.h"

#include <cmath>

namespace simcam {

// Runs the acquisition state and turns it into frames. Start resets the counters, Trigger releases
// a waiting start or adds pending frames, and TakeShot uses up one frame and copies the current
// settings into a Shot. BuildFrame makes the image and chunk bytes from that Shot alone, so it can
// run without the camera's mutex. The other methods need the mutex held, because they change the
// state that grabFrame tests and waits on through m_cvFrame. A second Start while running changes
// nothing, and frame ids carry on from one start to the next.
void Camera::Impl::Start() {
    if (m_bAcquiring)
        return;
    m_bAcquiring = true;
    int64_t mode = I(kAcqMode);
    m_nFramesLeft = mode == 1 ? 1 : mode == 2 ? I(kAcqFrameCount) : -1;
    m_nPendingFrames = 0;
    m_nProducedSinceStart = 0;
    m_bWaitStartTrigger = IAt(kTrigMode, kTrigAcqStart) != 0;
    m_tAcqStart = Clock::now();
    Notify(ev::AcquisitionStart, m_nNextFrameId);
    m_cvFrame.notify_all();
}

// Waiting grabFrame calls wake, see m_bAcquiring false and return ZT_E_BAD_STATE. The early return
// keeps a repeated Stop from sending a second AcquisitionEnd.
void Camera::Impl::Stop() {
    if (!m_bAcquiring)
        return;
    m_bAcquiring = false;
    Notify(ev::AcquisitionEnd, m_nNextFrameId);
    m_cvFrame.notify_all();
}

void Camera::Impl::Trigger() {
    int64_t sel = I(kTrigSel);
    // A trigger is dropped, uncounted and without an event, unless acquisition runs, the selected
    // trigger is on and its source is entry value 0.
    if (!m_bAcquiring || IAt(kTrigMode, sel) == 0 || IAt(kTrigSource, sel) != 0)
        return;
    if (sel == kTrigAcqStart) {
        if (!m_bWaitStartTrigger)
            return;
        m_bWaitStartTrigger = false;
        // Frame-rate pacing counts from this moment, so time spent waiting for the start trigger
        // does not make several frames due at once.
        m_tAcqStart = Clock::now();
    } else if (sel == kTrigFrameStart) {
        // Pending frames add up: three quick triggers release three frames, even if no grabFrame
        // was waiting when they came.
        m_nPendingFrames += 1;
    } else if (sel == kTrigBurst) {
        m_nPendingFrames += static_cast<uint64_t>(I(kBurstCount));
    }
    ++m_nTriggerCount;
    Notify(ev::FrameTrigger, m_nNextFrameId);
    m_cvFrame.notify_all();
}

Camera::Impl::Shot Camera::Impl::TakeShot() {
    Shot s{};
    s.frameId = m_nNextFrameId++;
    s.ts = NowNs();
    s.w = static_cast<uint32_t>(I(kWidth));
    s.h = static_cast<uint32_t>(I(kHeight));
    s.ox = static_cast<uint32_t>(I(kOffsetX));
    s.oy = static_cast<uint32_t>(I(kOffsetY));
    s.pixfmt = static_cast<uint32_t>(I(kPixelFormat));
    s.chunks = I(kChunkMode) != 0;
    // The entries of ChunkSelector must stand in the same order as kChunkKinds, since index i is
    // used for both here and again in BuildFrame.
    const FeatureDef* sel = findFeature("ChunkSelector");
    for (size_t i = 0; i < std::size(kChunkKinds); ++i)
        s.enabled[i] = IAt(kChunkEnable, sel->entries[i].value) != 0;
    s.gain = F(kGain);
    s.exposure = F(kExposure);
    s.triggers = static_cast<uint32_t>(m_nTriggerCount);
    if (m_nTruncateCount > 0) {
        --m_nTruncateCount;
        s.truncate = true;
        s.truncateTo = m_nTruncateKeep;
    }
    s.content = m_bImageContent;
    ++m_nProducedSinceStart;
    if (FrameTriggered() && m_nPendingFrames > 0)
        --m_nPendingFrames;
    Notify(ev::FrameStart, s.frameId);
    Notify(ev::ExposureStart, s.frameId);
    Notify(ev::ExposureEnd, s.frameId);
    Notify(ev::FrameEnd, s.frameId);
    // Runs after the frame's own events, so AcquisitionEnd follows the last FrameEnd. An endless
    // run holds -1 and skips the countdown.
    if (m_nFramesLeft > 0 && --m_nFramesLeft == 0)
        Stop();
    return s;
}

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
    if (s.content)
        Render(s.pixfmt, s.w, s.h, s.ox, s.oy, s.frameId, d.data());
    if (s.chunks) {
        auto trailer = [&](uint32_t id, uint32_t len) {
            size_t at = d.size();
            d.resize(at + chunk::kTrailerSize);
            PutBE(&d[at], 4, id);
            PutBE(&d[at + 4], 4, len);
        };
        trailer(chunk::Image, out.imageSize);
        // Averages image bytes, not pixels, and is taken before chunk payloads follow the image.
        uint64_t sum = 0;
        for (uint32_t i = 0; i < out.imageSize; ++i)
            sum += d[i];
        for (size_t i = 0; i < std::size(kChunkKinds); ++i) {
            if (!s.enabled[i])
                continue;
            const ChunkKind& k = kChunkKinds[i];
            size_t at = d.size();
            d.resize(at + k.length);
            uint8_t* p = &d[at];
            switch (k.id) {
                case chunk::Timestamp: {
                    // Seconds modulo 32 go to bits 27-31, 125 us cycles to bits 14-26, and the
                    // rest in 1/3072 of a cycle to the low bits. For 1000187500 ns that is second
                    // 1, cycle 1 and 62500 * 3072 / 125000 = 1536.
                    uint64_t sec = s.ts / 1000000000ull, rem = s.ts % 1000000000ull;
                    uint32_t word =
                        static_cast<uint32_t>(((sec & 0x1F) << 27) | ((rem / 125000) << 14) |
                                              ((rem % 125000) * 3072 / 125000));
                    PutLE(p, 4, word);
                    PutLE(p + 8, 8, s.ts);
                    break;
                }
                case chunk::Gain:
                    PutLE(p, 4, static_cast<uint32_t>(std::lround(s.gain * 1000)));
                    break;
                case chunk::ExposureTime:
                    PutLE(p, 4, static_cast<uint32_t>(std::lround(s.exposure)));
                    break;
                case chunk::AverageBrightness:
                    PutLE(p, 4, out.imageSize ? static_cast<uint32_t>(sum / out.imageSize) : 0);
                    break;
                case chunk::FrameCounter:
                    PutLE(p, 4, static_cast<uint32_t>(s.frameId));
                    break;
                case chunk::TriggerIndex:
                    PutLE(p, 4, s.triggers);
                    break;
                case chunk::LineStatus:
                    PutLE(p, 4, 0);
                    break;
                case chunk::Width:
                    PutLE(p, 2, s.w);
                    break;
                case chunk::Height:
                    PutLE(p, 2, s.h);
                    break;
                case chunk::OffsetX:
                    PutLE(p, 2, s.ox);
                    break;
                case chunk::OffsetY:
                    PutLE(p, 2, s.oy);
                    break;
                case chunk::PixelFormat:
                    PutLE(p, 4, s.pixfmt);
                    break;
            }
            out.chunks.push_back({k.id, static_cast<uint32_t>(at), k.length});
            trailer(k.id, k.length);
        }
    }
    // Taken before the cut, so a truncated frame still reports its full size.
    out.payloadSize = static_cast<uint32_t>(d.size());
    if (s.truncate && s.truncateTo < d.size()) {
        d.resize(s.truncateTo);
        out.truncated = true;
        // A chunk stays listed only if its trailer survived too: a 4-byte payload at offset 16
        // needs at least 28 bytes kept.
        std::erase_if(out.chunks, [&](const ChunkInfo& c) {
            return c.offset + c.length + chunk::kTrailerSize > d.size();
        });
    }
}

}  // namespace simcam
