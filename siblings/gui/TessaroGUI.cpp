// The parameter-dialog stand-in: one dialog at a time, shown for the device it was given.
#include <string.h>

#include <mutex>

#include "Modules/LoadLibrary/ParamGUIEntries.h"
#include "TessaroGUISim.h"

// This has to come before the definitions below, because they take over the linkage given by an
// earlier declaration.
ZT_TG_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                  ZT_SIB_DECLARE_EXPORT)

namespace {

// The dialog's own result for a device it does not show.
constexpr uint32_t kNotShown = 0x80000000u;

// The values index the arrays of DialogState, so kEntryCount has to stay last.
enum Entry { kSetCamHandle, kUpdateGUI, kCloseGUI, kEntryCount };

// The fields are shared by all callers and are accessed with lock held.
struct DialogState {
    std::mutex lock;
    void* hShown = nullptr;
    uint32_t nSetResult = 0;
    uint32_t nCalls[kEntryCount] = {};
    void* hLast[kEntryCount] = {};
};

// Lives as long as the library is loaded.
DialogState& State() {
    // The language makes the first initialization thread-safe.
    static DialogState s_state;
    return s_state;
}

// The caller must hold the lock already; taking it again here would be undefined for std::mutex.
void Record(Entry e, void* hDevice) {
    DialogState& s = State();
    ++s.nCalls[e];
    s.hLast[e] = hDevice;
}

// Names must match exactly, including case; null and unknown names give -1.
int EntryIndex(const char* pEntry) {
    if (pEntry == nullptr)
        return -1;
    if (strcmp(pEntry, "SetCamHandle") == 0)
        return kSetCamHandle;
    if (strcmp(pEntry, "UpdateGUI") == 0)
        return kUpdateGUI;
    if (strcmp(pEntry, "CloseGUI") == 0)
        return kCloseGUI;
    return -1;
}

}  // namespace

// The call is counted even when a scripted result refuses it. A refusal leaves the shown device as
// it was.
uint32_t ZT_TG_ParamCfg_SetCamHandle(void* hDevice) {
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Record(kSetCamHandle, hDevice);
    if (s.nSetResult != 0)
        return s.nSetResult;
    s.hShown = hDevice;
    return 0;
}

// The null test matters: with no dialog shown, hShown is null and would equal a null argument.
uint32_t ZT_TG_ParamCfg_UpdateGUI(void* hDevice) {
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Record(kUpdateGUI, hDevice);
    return (hDevice != nullptr && hDevice == s.hShown) ? 0 : kNotShown;
}

// Only the shown device can be closed. After SetCamHandle for A and then B, closing A returns
// 0x80000000 and B stays shown.
uint32_t ZT_TG_ParamCfg_CloseGUI(void* hDevice) {
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Record(kCloseGUI, hDevice);
    if (hDevice == nullptr || hDevice != s.hShown)
        return kNotShown;
    s.hShown = nullptr;
    return 0;
}

void ZTSIM_GUI_Reset(void) {
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.hShown = nullptr;
    s.nSetResult = 0;
    for (int i = 0; i < kEntryCount; ++i) {
        s.nCalls[i] = 0;
        s.hLast[i] = nullptr;
    }
}

// The result stays in force for later calls until it is replaced or reset.
void ZTSIM_GUI_SetCamHandleResult(uint32_t nResult) {
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.nSetResult = nResult;
}

void* ZTSIM_GUI_GetShownHandle(void) {
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.hShown;
}

uint32_t ZTSIM_GUI_GetCallCount(const char* pEntry) {
    int i = EntryIndex(pEntry);
    // A negative index must not reach the array.
    if (i < 0)
        return 0;
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.nCalls[i];
}

void* ZTSIM_GUI_GetLastHandle(const char* pEntry) {
    int i = EntryIndex(pEntry);
    if (i < 0)
        return nullptr;
    DialogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.hLast[i];
}
