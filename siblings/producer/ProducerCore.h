// Shared machinery of the producer: the one lock, the handle table, result helpers and the
// information-query convention.
#pragma once

#include "Modules/LoadLibrary/GenTL.h"

#include <Tessaro/ZtErrorCode.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace ztprod {

enum class Kind : uint8_t { System = 1, Interface, Device, RemotePort, Stream, Buffer, Event };

// Every handle the producer gives out is the address of one of these, registered in the
// handle table while valid. A handle is looked up before it is used, so a bogus or stale
// one is refused without being touched.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
};

// The producer's state lock: the model, the module tree and the handle table. Never held
// while waiting for data; the stream and event waits have locks of their own, taken after it.
std::recursive_mutex& StateLock();
using StateGuard = std::lock_guard<std::recursive_mutex>;

void RegisterHandle(const std::shared_ptr<Object>& obj);
void UnregisterHandle(const void* handle);
std::shared_ptr<Object> FindHandle(const void* handle);

template <class T>
std::shared_ptr<T> Find(const void* handle, Kind kind) {
    std::shared_ptr<Object> o = FindHandle(handle);
    if (!o || o->kind != kind)
        return nullptr;
    return std::static_pointer_cast<T>(o);
}

// Frees the handle table and the lock; only when the producer is unloaded.
void DestroyCore();

// GCInitLib state.
bool IsInitialized();
void SetInitialized(bool on);

// Entry bookkeeping of the ZTSIM_ scripting: counts the call, waits the entry's scripted
// delay (no lock held), then answers GC_ERR_NOT_INITIALIZED when the library must be
// initialised and is not, or the fault injected for the entry, or GC_ERR_SUCCESS.
GC_ERROR EnterCall(const char* function, bool needInit);
// A fault injected for this information command of the entry, or GC_ERR_SUCCESS.
GC_ERROR InjectedInfoFault(const char* function, int32_t infoCmd);
// With callerOnly the fault counts and fails only the calls of the thread that sets it, so
// a producer call from a library thread in the meantime leaves it armed.
void SetInjectedFault(const char* function, GC_ERROR error, uint32_t skip, uint32_t count,
                      bool callerOnly = false);
void SetInjectedInfoFault(const char* function, int32_t infoCmd, GC_ERROR error, uint32_t count);
void SetCallDelay(const char* function, uint32_t delayMs);  // null: every delay cleared
uint64_t CallCount(const char* function);
// Clears faults and delays; with counts also the call counts.
void ClearInjectedFaults(bool counts = false);

// Test seam: how many callers sleep in a wait right now, read through ZTSIM_GenTL_GetCallCount
// as "EventGetData:waiting" and "FrameDelay:waiting", so that a test wakes a waiter only once
// it waits. A waiter counts itself while it holds the lock its waker takes, so a waker that
// comes after the count rose finds it asleep.
enum class Wait { EventGetData, FrameDelay };
class CountedWait {
  public:
    explicit CountedWait(Wait which);
    ~CountedWait();
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;

  private:
    Wait m_which;
};
// The count for a "<wait>:waiting" name; false for any other name.
bool WaitingCount(const char* name, uint64_t* pCount);

// Common entry check.
#define ZTP_ENTER(name)                                       \
    do {                                                      \
        GC_ERROR injected_ = ::ztprod::EnterCall(name, true); \
        if (injected_ != GC_ERR_SUCCESS)                      \
            return injected_;                                 \
    } while (0)
// Information entries: the entry check, then a fault injected for the command.
#define ZTP_INFO_FAULT(name, cmd)                                    \
    do {                                                             \
        GC_ERROR injected_ = ::ztprod::InjectedInfoFault(name, cmd); \
        if (injected_ != GC_ERR_SUCCESS)                             \
            return injected_;                                        \
    } while (0)

// A status of the simulated camera as the GenTL result that the library maps back to it.
GC_ERROR FromStatus(uint32_t status);

// Information answers: with a null buffer only the size (and type) is reported; a buffer
// smaller than the value gets GC_ERR_BUFFER_TOO_SMALL and the size it needs.
GC_ERROR PutInfo(INFO_DATATYPE type, const void* data, size_t length, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize);
GC_ERROR PutString(const std::string& s, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
template <class V>
GC_ERROR PutValue(INFO_DATATYPE type, V value, INFO_DATATYPE* piType, void* pBuffer,
                  size_t* piSize) {
    return PutInfo(type, &value, sizeof value, piType, pBuffer, piSize);
}
inline GC_ERROR PutBool(bool b, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return PutValue<bool8_t>(INFO_DATATYPE_BOOL8, b ? 1 : 0, piType, pBuffer, piSize);
}

// Copies a text into a caller buffer of fixed size (string convention without a size
// pointer): GC_ERR_BUFFER_TOO_SMALL when it does not fit with its terminator.
GC_ERROR CopyText(const std::string& s, char* pBuffer, size_t nSize);

}  // namespace ztprod

// Export macro: the version script keeps every other symbol local.
#define ZTP_EXPORT extern "C" __attribute__((visibility("default")))
