// Shared part of the fake libraries: every fake entry records its name, its arguments and the
// text of its last const char* argument, and answers a result the test chose. Each fake library
// has its own copy of this state (hidden symbols, loaded RTLD_LOCAL).
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "../FakeArgs.h"

// Turns rows of an entry table into exported C functions and keeps what they were called with. A
// generated function calls Record and then Result, while the ZTTEST_ functions let the test
// program read or change the same State under the same lock. Default visibility and C linkage let
// an entry be found by its plain name. ZTTEST_Reset also sets the answer back to 0, so a result
// must be set after a reset. The functions that copy text or arguments return the full length even
// when the buffer was too small.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace fake {

// The lock guards the other members, because entries may be called from several threads.
struct State {
    std::mutex lock;
    std::string last;
    std::vector<uint64_t> args;
    // Stays from an earlier call when a later one has no const char* argument; only a reset clears
    // it.
    std::string text;
    std::map<std::string, uint32_t> counts;
    // Wide enough for the numeric return types, and narrowed to the entry's own type when it is
    // returned.
    int64_t result = 0;
};

// Destroyed when the library is unloaded, like the rest of it.
inline State& S() {
    static State s_state;
    return s_state;
}

// Gives entries that return a pointer something that is not null; they all share this one address.
inline char g_token = 0;

// Takes the arguments by value, in call order. Record("X", p, 3) leaves two numbers in args, and a
// call without arguments leaves it empty.
template <typename... A>
void Record(const char* pName, A... args) {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    s.last = pName;
    s.args = {fake_args::ToU64(args)...};
    (
        [&](auto a) {
            // Matches exactly const char*, so an output buffer of type char* is not read. A null
            // pointer is stored as empty text, and with two strings the later one wins because the
            // fold runs from left to right.
            if constexpr (std::is_same_v<decltype(a), const char*>)
                s.text = a ? a : "";
        }(args),
        ...);
    ++s.counts[pName];
}

// Only numeric types use the result a test has set; text, pointers and bool have fixed answers.
// The const char* case must come before the general pointer case, which would match it too.
template <typename R>
R Result() {
    if constexpr (std::is_same_v<R, const char*>) {
        return "fake";
    } else if constexpr (std::is_pointer_v<R>) {
        return reinterpret_cast<R>(&g_token);
    } else if constexpr (std::is_same_v<R, bool>) {
        return true;
    } else {
        // Record has released the lock by now, so taking it again cannot block the same thread.
        std::lock_guard<std::mutex> guard(S().lock);
        return static_cast<R>(S().result);
    }
}

}  // namespace fake

// Row generators for the sibling entry tables.
#define FAKE_WRAP(name, ret, params, args, ...)     \
    FAKE_EXPORT ret name params {                   \
        fake::Record FAKE_RECORD_ARGS(#name, args); \
        return fake::Result<ret>();                 \
    }
// Uses the per-channel argument list, so the channel is recorded; the plain entry's name and
// arguments are ignored because that entry has a row of its own.
#define FAKE_EX(name, ret, params, plain, exArgs, plainArgs) FAKE_WRAP(name, ret, params, exArgs)
#define FAKE_NOARGS(name, ret, params, ...) \
    FAKE_EXPORT ret name params {           \
        fake::Record(#name);                \
        return fake::Result<ret>();         \
    }
// Record(#name, a, b) from the row's argument list (a, b).
#define FAKE_RECORD_ARGS(n, args) FAKE_PREPEND(n, FAKE_STRIP args)
#define FAKE_STRIP(...) __VA_ARGS__
// An empty argument list () must give ("name") and not ("name", ), so the comma appears only when
// something follows.
#define FAKE_PREPEND(n, ...) (n __VA_OPT__(, ) __VA_ARGS__)

// Inspection entries of every fake library.
#define FAKE_INSPECTION_ENTRIES()                                          \
    FAKE_EXPORT uint32_t ZTTEST_CallCount(const char* pName) {             \
        std::lock_guard<std::mutex> guard(fake::S().lock);                 \
        auto it = fake::S().counts.find(pName);                            \
        return it == fake::S().counts.end() ? 0 : it->second;              \
    }                                                                      \
    FAKE_EXPORT uint32_t ZTTEST_LastCall(char* pBuffer, uint32_t nSize) {  \
        std::lock_guard<std::mutex> guard(fake::S().lock);                 \
        snprintf(pBuffer, nSize, "%s", fake::S().last.c_str());            \
        return static_cast<uint32_t>(fake::S().last.size());               \
    }                                                                      \
    FAKE_EXPORT uint32_t ZTTEST_LastArgs(uint64_t* pArgs, uint32_t nMax) { \
        std::lock_guard<std::mutex> guard(fake::S().lock);                 \
        uint32_t n = 0;                                                    \
        for (; n < nMax && n < fake::S().args.size(); ++n)                 \
            pArgs[n] = fake::S().args[n];                                  \
        return static_cast<uint32_t>(fake::S().args.size());               \
    }                                                                      \
    FAKE_EXPORT uint32_t ZTTEST_LastText(char* pBuffer, uint32_t nSize) {  \
        std::lock_guard<std::mutex> guard(fake::S().lock);                 \
        snprintf(pBuffer, nSize, "%s", fake::S().text.c_str());            \
        return static_cast<uint32_t>(fake::S().text.size());               \
    }                                                                      \
    FAKE_EXPORT void ZTTEST_SetResult(int64_t nResult) {                   \
        std::lock_guard<std::mutex> guard(fake::S().lock);                 \
        fake::S().result = nResult;                                        \
    }                                                                      \
    FAKE_EXPORT void ZTTEST_Reset() {                                      \
        std::lock_guard<std::mutex> guard(fake::S().lock);                 \
        fake::S().last.clear();                                            \
        fake::S().args.clear();                                            \
        fake::S().text.clear();                                            \
        fake::S().counts.clear();                                          \
        fake::S().result = 0;                                              \
    }
