// The parameter record thread: one pass after an open that writes the camera's image settings
// into the log. Each read takes the object lock for that read only; the stop flag is looked at
// before every step.
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// The two access modes that let a step read its node; Readable turns down every other value.
constexpr uint32_t kAccessRO = 3;
constexpr uint32_t kAccessRW = 4;

// Selects the getter in RunStep and the type of the logged argument: a double for Float, a 32-bit
// integer for the rest.
enum class EKind : uint8_t { Int, Enum, Float, Bool };

// One node to read and log. Both lines are printf formats chosen at run time, so they must be kept
// in step with eKind by hand.
struct RecordStep {
    const char* pNode;
    EKind eKind;
    // Takes one argument: %f when eKind is Float, %d otherwise.
    const char* pValueLine;
    // Takes the return code as its one argument.
    const char* pFailLine;
};

// Step 3 (the balance ratio of the current selector) runs between these two.
constexpr RecordStep kBefore[] = {
    {"BlackLevel", EKind::Int, "[Record] Get BlackLevel value [%d]",
     "[Record] Failed get BlackLevel value ,nRet [%#x]"},
    {"BalanceWhiteAuto", EKind::Enum,
     "[Record] Get BalanceWhiteAuto Value [%d] (0:off 1:contineu; 2:once):",
     "[Record] Failed get BalanceWhiteAuto value, nRet[%#x]"},
};
// Table order is the order of the log lines. These results are not used further, so entries here
// can move freely, unlike those in kBefore.
constexpr RecordStep kAfter[] = {
    {"ExposureAuto", EKind::Enum, "[Record] Get ExposureAuto value [%d]",
     "[Record] Failed get ExposureAuto value ,nRet [%#x]"},
    {"ExposureTime", EKind::Float, "[Record] Get ExposureTime value [%f] ",
     "[Record] Failed get ExposureTime value ,nRet [%#x]"},
    {"GainAuto", EKind::Enum, "[Record] Get GainAuto value [%d] (0:off 1:contineu; 2:once):",
     "Record] Failed get GainAuto value ,nRet [%#x]"},
    {"Gain", EKind::Float, "[Record] Get Gain value [%f] ",
     "[Record] Failed get Gain value ,nRet [%#x]"},
    {"PixelFormat", EKind::Enum,
     "[Record] Get PixelFormat value [%d] :", "[Record] Failed get PixelFormat value ,nRet [%#x]"},
    {"GammaEnable", EKind::Bool, "[Record] Get GammaEnable value [%d] ",
     "[Record] Failed get GammaEnable value ,nRet [%#x]"},
    {"Gamma", EKind::Float, "[Record] Get Gamma value [%f] ",
     "[Record] Failed get Gamma value, nRet[%#x]"},
    {"UserSetCurrent", EKind::Int, "[Record] Get UserSetCurrent value [%d]",
     "[Record] Failed get UserSetCurrent value, nRet[%#x]"},
    {"UserSetSelector", EKind::Enum, "[Record] Get UserSetSelector value [%d] ",
     "[Record] Failed get UserSetSelector value, nRet[%#x]"},
    {"UserSetDefault", EKind::Enum, "[Record] Get UserSetDefault value[%d]",
     "[Record] Failed get UserSetDefault value ,nRet [%#x]"},
};

// Readable now: read-only or read-write (absent, unreadable or closed: skipped silently).
bool Readable(CGenICam& genicam, const char* pNode) {
    // Starts at a value that is neither accepted mode. The answer holds only for the moment of the
    // call, because the object lock is released again before the value is read.
    uint32_t nMode = 0;
    return genicam.XML_GetNodeAccessMode(pNode, &nMode) == ZT_OK &&
           (nMode == kAccessRO || nMode == kAccessRW);
}

// Runs one step; returns the current value as an integer (for the white-balance test).
int64_t RunStep(CGenICam& genicam, const RecordStep& step, const char* pCtx) {
    // A skipped step returns 0, the same as a value of 0, so the caller cannot tell them apart.
    if (!Readable(genicam, step.pNode))
        return 0;
    uint32_t nRet = ZT_OK;
    int64_t nValue = 0;
    double fValue = 0.0;
    switch (step.eKind) {
        case EKind::Int: {
            ZT_TS_INT_VALUE_EX value{};
            nRet = genicam.GetIntValueEx(step.pNode, &value);
            nValue = value.nValue;
            break;
        }
        case EKind::Enum: {
            ZT_TS_ENUM_VALUE value{};
            nRet = genicam.GetEnumValue(step.pNode, &value, false);
            nValue = value.nValue;
            break;
        }
        case EKind::Float: {
            ZT_TS_FLOAT_VALUE value{};
            nRet = genicam.GetFloatValue(step.pNode, &value, false);
            fValue = value.fValue;
            break;
        }
        case EKind::Bool: {
            bool bValue = false;
            nRet = genicam.GetBoolValue(step.pNode, &bValue);
            nValue = bValue ? 1 : 0;
            break;
        }
    }
    // The device can be closed between the Readable test and the getter, as each takes the object
    // lock separately. That outcome is therefore not logged as a failure.
    if (nRet != ZT_OK && nRet != ZT_E_BAD_STATE) {
        ZT_LOG(ZT_LOG_WARNING, pCtx, step.pFailLine, nRet);
        return 0;
    }
    // After ZT_E_BAD_STATE (closed meanwhile) the record still holds its zeros.
    if (step.eKind == EKind::Float)
        ZT_LOG(ZT_LOG_INFO, pCtx, step.pValueLine, fValue);
    else
        ZT_LOG(ZT_LOG_INFO, pCtx, step.pValueLine,
               static_cast<int32_t>(static_cast<uint32_t>(nValue)));
    // The log shows only the low 32 bits, so 4294967301 prints as 5, but the full value is
    // returned. A Float step returns 0, because its result goes to fValue.
    return nValue;
}

// The ratio of the selector as it stands; the selector is never changed.
void RunBalanceRatioStep(CGenICam& genicam, const char* pCtx) {
    if (!Readable(genicam, "BalanceRatioSelector"))
        return;
    ZT_TS_ENUM_VALUE selector{};
    uint32_t nRet = genicam.GetEnumValue("BalanceRatioSelector", &selector, false);
    // If the device closes during this read, the code carries on with selector 0; the Readable
    // test below then refuses and only the selector line is logged.
    if (nRet != ZT_OK && nRet != ZT_E_BAD_STATE) {
        ZT_LOG(ZT_LOG_WARNING, pCtx, "[Record] Failed get BalanceRatioSelector value, nRet[%#x]",
               nRet);
        return;
    }
    const int32_t nSelector = static_cast<int32_t>(selector.nValue);
    // A selector without a readable ratio is still worth a line, so it is logged alone.
    if (!Readable(genicam, "BalanceRatio")) {
        ZT_LOG(ZT_LOG_INFO, pCtx, "[Record] Get BalanceRatioSelector[%d]", nSelector);
        return;
    }
    ZT_TS_INT_VALUE_EX ratio{};
    nRet = genicam.GetIntValueEx("BalanceRatio", &ratio);
    if (nRet == ZT_OK || nRet == ZT_E_BAD_STATE) {
        ZT_LOG(ZT_LOG_INFO, pCtx, "[Record] Get BalanceRatio[%d], BalanceRatioSelector[%d]",
               static_cast<int32_t>(static_cast<uint32_t>(ratio.nValue)), nSelector);
    } else {
        ZT_LOG(ZT_LOG_WARNING, pCtx,
               "[Record] Failed get BalanceRatio value, BalanceRatioSelector[%d], nRet[%#x]",
               nSelector, nRet);
    }
}

}  // namespace

// Thread function given to ZT_CreateThread. pArg is the CGenICam that started it, which must
// outlive the thread; the destructor ensures this by joining. It is a friend so that it can call
// the private RecordThreadProc.
uint32_t RecordThreadEntry(void* pArg) {
    auto* pGenICam = static_cast<CGenICam*>(pArg);
    ZT_LOG(ZT_LOG_INFO, "", "RecordThread Start, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    pGenICam->RecordThreadProc();
    ZT_LOG(ZT_LOG_INFO, "", "RecordThread End, ThreadId[%lu]",
           static_cast<unsigned long>(ZT_GetCurrentThreadId()));
    return 0;
}

void CGenICam::RecordThreadProc() {
    // A private copy, taken once under the object lock: a reload during the pass may change
    // m_strId, but pCtx stays valid and the whole pass logs under one id.
    const std::string strId = GetId();
    const char* pCtx = strId.c_str();
    int64_t nBalanceWhiteAuto = 0;
    for (const RecordStep& step : kBefore) {
        if (m_nRecordStop.load() != 0)
            return;
        const int64_t nValue = RunStep(*this, step, pCtx);
        // Picks the white balance result by position, so BalanceWhiteAuto must stay the second
        // entry of kBefore. An entry inserted ahead of it would make the test below use the wrong
        // node's value.
        if (&step == &kBefore[1])
            nBalanceWhiteAuto = nValue;
    }
    if (m_nRecordStop.load() != 0)
        return;
    // 0 is the off setting named in the log text, but also what RunStep returns for a skipped or
    // failed read. The ratio is therefore tried in those cases too, behind its own Readable tests.
    if (nBalanceWhiteAuto == 0)
        RunBalanceRatioStep(*this, pCtx);
    for (const RecordStep& step : kAfter) {
        if (m_nRecordStop.load() != 0)
            return;
        RunStep(*this, step, pCtx);
    }
}

// Waits for the thread if there is one and returns at once otherwise. It does not ask the pass to
// stop; callers that want an early end raise m_nRecordStop first.
void CGenICam::JoinRecordThread() {
    ScopedLock lock(&m_recordLock);
    if (m_hRecordThread == nullptr)
        return;
    ZT_WaitForInfinite(m_hRecordThread);
    ZT_CloseHandle(m_hRecordThread);
    // Back to null so that a later join does not wait on a closed handle.
    m_hRecordThread = nullptr;
}

uint32_t CGenICam::RecordNeedInfo() {
    ScopedLock lock(&m_recordLock);
    // An earlier pass is left to finish rather than told to stop, so this can block for its
    // remaining steps. Those steps need the object lock, so the caller must not hold it.
    JoinRecordThread();
    // Lowered only after the join; done earlier, it would cancel a stop meant for the pass still
    // running.
    m_nRecordStop.store(0);
    const int32_t nLevel = ZT_THREAD_NORMAL;
    m_hRecordThread = ZT_CreateThread(&nLevel, RecordThreadEntry, this);
    // The handle stays null here, so later joins have nothing to wait for.
    if (m_hRecordThread == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Create Recore Thread failed");
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

void CGenICam::StopRecordThread() {
    // Must come before the join, which would otherwise last until the pass had run through all its
    // steps. A step already under way is still completed.
    m_nRecordStop.store(1);
    JoinRecordThread();
}

}  // namespace nsTessaro
