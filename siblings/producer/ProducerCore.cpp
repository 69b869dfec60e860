/*
 * Holds the state that the producer's entry functions share, behind one recursive lock: live
 * handles, the initialised flag, and scripted faults, delays and call counts. An entry passes
 * through EnterCall first and returns at once on an error; information entries can then ask
 * InjectedInfoFault about their command. Handles are resolved through the table, which shares
 * ownership of the objects. The remaining helpers turn statuses into GenTL results and copy
 * answers into caller buffers. Waiter counts are atomics kept outside the lock.
 */
#include "ProducerCore.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_map>

namespace ztprod {

namespace {

struct Fault {
    GC_ERROR error;
    uint32_t skip;
    uint32_t count;          // 0: every call
    std::thread::id thread;  // the only caller it fails; empty: any caller
};

struct CoreState {
    // Recursive because callers that already hold it, such as GCGetUpgradeProcess, call
    // FindHandle, which locks again.
    std::recursive_mutex lock;
    std::unordered_map<const void*, std::shared_ptr<Object>> handles;
    std::map<std::string, Fault> faults;
    std::map<std::pair<std::string, int32_t>, Fault> infoFaults;  // skip unused
    std::map<std::string, uint32_t> delays;                       // milliseconds
    std::map<std::string, uint64_t> calls;
    bool initialized = false;
};

// Made on first use, deleted only when the producer is unloaded (DestroyCore).
CoreState* g_pCore = nullptr;

CoreState& Core() {
    // The static is initialised once even when threads race here; g_pCore keeps a second copy so
    // that DestroyCore can reach the object.
    static CoreState* s_pCore = g_pCore = new CoreState();
    return *s_pCore;
}

}  // namespace

void DestroyCore() {
    // Nothing that goes through Core() may run afterwards, since its static pointer is not set
    // again. If the state was never made, this deletes null, which does nothing.
    delete g_pCore;
    g_pCore = nullptr;
}

std::recursive_mutex& StateLock() {
    return Core().lock;
}

void RegisterHandle(const std::shared_ptr<Object>& obj) {
    StateGuard g(StateLock());
    Core().handles[obj.get()] = obj;
}

void UnregisterHandle(const void* handle) {
    StateGuard g(StateLock());
    // Drops only the table's reference: a thread that got the object from FindHandle keeps it
    // alive until it lets go. An unknown handle is ignored.
    Core().handles.erase(handle);
}

std::shared_ptr<Object> FindHandle(const void* handle) {
    if (handle == nullptr)
        return nullptr;
    StateGuard g(StateLock());
    auto it = Core().handles.find(handle);
    return it == Core().handles.end() ? nullptr : it->second;
}

bool IsInitialized() {
    StateGuard g(StateLock());
    return Core().initialized;
}

void SetInitialized(bool on) {
    StateGuard g(StateLock());
    Core().initialized = on;
}

namespace {

// Consumes one use of a fault: its error, or GC_ERR_SUCCESS while it still skips calls.
template <class Map>
GC_ERROR TakeFault(Map& faults, typename Map::iterator it) {
    Fault& f = it->second;
    // With skip 2 and count 1, two calls succeed, the third fails and removes the fault, and the
    // fourth succeeds. The error is copied out first because erasing destroys f.
    if (f.skip > 0) {
        --f.skip;
        return GC_ERR_SUCCESS;
    }
    GC_ERROR e = f.error;
    if (f.count > 0 && --f.count == 0)
        faults.erase(it);
    return e;
}

}  // namespace

GC_ERROR EnterCall(const char* function, bool needInit) {
    uint32_t delay = 0;
    {
        StateGuard g(StateLock());
        // Counted before any check, so calls that end in an error are included.
        ++Core().calls[function];
        auto d = Core().delays.find(function);
        if (d != Core().delays.end())
            delay = d->second;
    }
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The lock is taken afresh after the sleep, so the flag and faults are those in force now, not
    // when the call began. An uninitialised call returns before it can use up a fault.
    StateGuard g(StateLock());
    if (needInit && !Core().initialized)
        return GC_ERR_NOT_INITIALIZED;
    auto it = Core().faults.find(function);
    if (it == Core().faults.end())
        return GC_ERR_SUCCESS;
    // A call from another thread uses up neither the skip nor the count.
    if (it->second.thread != std::thread::id() && it->second.thread != std::this_thread::get_id())
        return GC_ERR_SUCCESS;
    return TakeFault(Core().faults, it);
}

GC_ERROR InjectedInfoFault(const char* function, int32_t infoCmd) {
    StateGuard g(StateLock());
    auto it = Core().infoFaults.find({function, infoCmd});
    if (it == Core().infoFaults.end())
        return GC_ERR_SUCCESS;
    return TakeFault(Core().infoFaults, it);
}

void SetInjectedFault(const char* function, GC_ERROR error, uint32_t skip, uint32_t count,
                      bool callerOnly) {
    StateGuard g(StateLock());
    // Replaces any earlier fault for this function, along with what was left of its skip and
    // count. A default thread id stands for any caller.
    Core().faults[function] =
        Fault{error, skip, count, callerOnly ? std::this_thread::get_id() : std::thread::id()};
}

void SetInjectedInfoFault(const char* function, int32_t infoCmd, GC_ERROR error, uint32_t count) {
    StateGuard g(StateLock());
    Core().infoFaults[{function, infoCmd}] = Fault{error, 0, count, std::thread::id()};
}

void SetCallDelay(const char* function, uint32_t delayMs) {
    StateGuard g(StateLock());
    if (function == nullptr)
        Core().delays.clear();
    else if (delayMs == 0)
        Core().delays.erase(function);
    else
        Core().delays[function] = delayMs;
}

uint64_t CallCount(const char* function) {
    StateGuard g(StateLock());
    auto it = Core().calls.find(function);
    return it == Core().calls.end() ? 0 : it->second;
}

namespace {
std::atomic<uint64_t> g_waiting[2];
}

CountedWait::CountedWait(Wait which) : m_which(which) {
    // Counts for as long as the object lives, so leaving the wait by return or exception lowers
    // the number again.
    ++g_waiting[static_cast<int>(which)];
}
CountedWait::~CountedWait() {
    --g_waiting[static_cast<int>(m_which)];
}

bool WaitingCount(const char* name, uint64_t* pCount) {
    // The names must stay in the order of the Wait enumerators, whose values index g_waiting.
    static const char* const kNames[] = {"EventGetData:waiting", "FrameDelay:waiting"};
    for (int i = 0; i < 2; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            *pCount = g_waiting[i].load();
            return true;
        }
    }
    return false;
}

void ClearInjectedFaults(bool counts) {
    StateGuard g(StateLock());
    Core().faults.clear();
    Core().infoFaults.clear();
    Core().delays.clear();
    if (counts)
        Core().calls.clear();
}

GC_ERROR FromStatus(uint32_t status) {
    switch (status) {
        case ZT_OK:
            return GC_ERR_SUCCESS;
        case ZT_E_NOT_SUPPORTED:
            return GC_ERR_NOT_IMPLEMENTED;
        case ZT_E_OVERFLOW:
            return GC_ERR_RESOURCE_EXHAUSTED;
        case ZT_E_BAD_STATE:
            return GC_ERR_RESOURCE_IN_USE;
        case ZT_E_INVALID_PARAM:
            return GC_ERR_INVALID_ADDRESS;
        case ZT_E_NO_RESOURCE:
            return GC_ERR_INVALID_BUFFER;
        case ZT_E_NO_DATA:
            return GC_ERR_NO_DATA;
        case ZT_E_NOT_READY:
            return GC_ERR_NOT_INITIALIZED;
        case ZT_E_BUFFER_TOO_SMALL:
            return GC_ERR_BUFFER_TOO_SMALL;
        case ZT_E_FILE:
            // The same number that GCLoadUpgradeFile gives for a file it cannot read.
            return -90005;
        case ZT_E_GC_TIMEOUT:
            return GC_ERR_TIMEOUT;
        case ZT_E_ACCESS_DENIED:
            return GC_ERR_ACCESS_DENIED;
        case ZT_E_BAD_PACKET:
            return -20500;
        case ZT_E_PRODUCER_90001:
            return -90001;
        case ZT_E_PRODUCER_90002:
            return -90002;
        case ZT_E_PRODUCER_90003:
            return -90003;
        case ZT_E_PRODUCER_90004:
            return -90004;
        case ZT_E_PRODUCER_90202:
            return -90202;
        case ZT_E_PRODUCER_90203:
            return -90203;
        case ZT_E_COMM:
            return GC_ERR_IO;
        default:
            return GC_ERR_ERROR;
    }
}

GC_ERROR PutInfo(INFO_DATATYPE type, const void* data, size_t length, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize) {
    if (piSize == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // The type is reported even when the buffer turns out to be too small.
    if (piType != nullptr)
        *piType = type;
    if (pBuffer == nullptr) {
        *piSize = length;
        return GC_ERR_SUCCESS;
    }
    // Nothing is copied in part: a 4-byte buffer for an 8-byte value stays untouched and *piSize
    // becomes 8.
    if (*piSize < length) {
        *piSize = length;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(pBuffer, data, length);
    *piSize = length;
    return GC_ERR_SUCCESS;
}

GC_ERROR PutString(const std::string& s, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // The size includes the terminator, so a two-letter text needs 3 bytes.
    return PutInfo(INFO_DATATYPE_STRING, s.c_str(), s.size() + 1, piType, pBuffer, piSize);
}

GC_ERROR CopyText(const std::string& s, char* pBuffer, size_t nSize) {
    if (pBuffer == nullptr)
        return GC_ERR_INVALID_PARAMETER;
    // There is no size pointer here, so the caller learns only that the text did not fit.
    if (nSize < s.size() + 1)
        return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(pBuffer, s.c_str(), s.size() + 1);
    return GC_ERR_SUCCESS;
}

}  // namespace ztprod
