// The recording entries: one recording at a time per handle.
#include <mutex>

#include "Handle.h"
#include "Modules/LoadLibrary/PixmillEntries.h"
#include "Modules/LoadLibrary/PixmillRecords.h"

ZT_MP_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                  ZT_SIB_DECLARE_EXPORT)

using namespace nsTessaro;
using namespace pixmill;

extern "C" {

uint32_t ZT_MP_SetRecordParam(void* hRecord, void* pParam) {
    Handle* h = AsHandle(hRecord);
    if (!h)
        return ZT_E_HANDLE;
    const auto* p = static_cast<const MP_RECORD_PARAM*>(pParam);
    if (!p)
        return ZT_E_INVALID_PARAM;
    if (p->enRecordFmtType != MP_RECORD_AVI)
        return ZT_E_NOT_SUPPORTED;
    // The lock covers the test and the opening together, so two callers cannot both start a
    // recording. When Open fails it returns null, which leaves the handle free for another try.
    std::lock_guard<std::mutex> g(h->recordLock);
    if (h->recorder)
        return ZT_E_BAD_STATE;
    return Guarded([&] {
        uint32_t st = ZT_OK;
        h->recorder = Recorder::Open(
            {p->enPixelType, p->nWidth, p->nHeight, p->fFrameRate, p->nBitRate}, p->pFilePath, &st);
        return st;
    });
}

uint32_t ZT_MP_InputData(void* hRecord, const void* pData, uint32_t nLength) {
    Handle* h = AsHandle(hRecord);
    if (!h)
        return ZT_E_HANDLE;
    if (!pData)
        return ZT_E_INVALID_PARAM;
    // Held through compression and file writes: frames from several threads follow one another
    // whole, and a stop cannot destroy the recorder in the middle of one.
    std::lock_guard<std::mutex> g(h->recordLock);
    if (!h->recorder)
        return ZT_E_BAD_STATE;
    return Guarded([&] {
        // The settings are copied anew for each frame, so a change made during a recording applies
        // from the next frame on.
        return h->recorder->Add(Take(h->settings), static_cast<const uint8_t*>(pData), nLength);
    });
}

uint32_t ZT_MP_StopRecord(void* hRecord) {
    Handle* h = AsHandle(hRecord);
    if (!h)
        return ZT_E_HANDLE;
    std::lock_guard<std::mutex> g(h->recordLock);
    if (!h->recorder)
        return ZT_E_BAD_STATE;
    const uint32_t st = h->recorder->Stop();
    // The recorder goes whatever Stop returned, so a new recording can start even after a failed
    // one.
    h->recorder.reset();
    return st;
}

}  // extern "C"
