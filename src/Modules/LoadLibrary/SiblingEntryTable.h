// Generators for the entry tables of the sibling libraries.
//
// Each sibling library has one table, an X-macro TABLE(WRAP, NOWRAP, EX, CUSTOM) whose rows are
// in resolution order. Every row starts with (name, return type, parameter list):
//   WRAP(name, ret, params, args, unresolved)  guarded wrapper that forwards args unchanged and
//                                              answers `unresolved` while the entry is missing
//   NOWRAP(name, ret, params)                  resolved, never called: no wrapper
//   EX(name, ret, params, plain, exArgs, plainArgs)
//                                              per-channel entry: missing Ex entry falls back
//                                              to the plain wrapper on channel 0 (`nChannel`)
//   CUSTOM(name, ret, params)                  wrapper written by hand (its own rule)
// From the same table come the entry pointer types, the pointers, the resolve loops, the
// clearing on unload and the wrappers, so that a row can never disagree with itself.
//
// This header has no dependency beyond the C library, so that the stand-in libraries can
// declare their exports from the same tables (ZT_SIB_DECLARE_EXPORT).
#pragma once

#include <stddef.h>
#include <stdint.h>

#define ZT_SIB_NOTHING(...)

// Entry pointer type and the process-wide pointer (inside nsTessaro).
#define ZT_SIB_DECLARE_POINTER(name, ret, params, ...) \
    using PFN_##name = ret(*) params;                  \
    extern std::atomic<PFN_##name> g_p##name;
#define ZT_SIB_DEFINE_POINTER(name, ...) std::atomic<PFN_##name> g_p##name{nullptr};

// Wrapper prototypes of the generated wrappers.
#define ZT_SIB_DECLARE_WRAPPER(name, ret, params, ...) ret name params;

// Resolve every entry / only entries still null / clear every entry.
#define ZT_SIB_RESOLVE(name, ...) \
    g_p##name.store(reinterpret_cast<PFN_##name>(ZT_GetProcAddress(hModule, #name)), std::memory_order_release);
#define ZT_SIB_RESOLVE_IF_NULL(name, ...)                       \
    if (g_p##name.load(std::memory_order_acquire) == nullptr) { \
        ZT_SIB_RESOLVE(name)                                    \
    }
#define ZT_SIB_CLEAR(name, ...) g_p##name.store(nullptr, std::memory_order_release);

// Number of rows and the entry names in table order.
#define ZT_SIB_COUNT(...) +1
#define ZT_SIB_NAME(name, ...) #name,

// Guarded wrappers.
#define ZT_SIB_DEFINE_WRAPPER(name, ret, params, args, unresolved)      \
    ret name params {                                                  \
        PFN_##name pEntry = g_p##name.load(std::memory_order_acquire); \
        if (pEntry == nullptr) return (unresolved);                    \
        return pEntry args;                                            \
    }
#define ZT_SIB_DEFINE_EX_WRAPPER(name, ret, params, plain, exArgs, plainArgs) \
    ret name params {                                                        \
        PFN_##name pEntry = g_p##name.load(std::memory_order_acquire);       \
        if (pEntry != nullptr) return pEntry exArgs;                         \
        if (nChannel == 0) return plain plainArgs;                           \
        return static_cast<ret>(ZT_E_NOT_LOADED);                            \
    }

// For the stand-ins: the exported C prototype of every row.
#if defined(__GNUC__)
#define ZT_SIB_EXPORT_ATTR __attribute__((visibility("default")))
#else
#define ZT_SIB_EXPORT_ATTR
#endif
#ifdef __cplusplus
#define ZT_SIB_DECLARE_EXPORT(name, ret, params, ...) extern "C" ZT_SIB_EXPORT_ATTR ret name params;
#else
#define ZT_SIB_DECLARE_EXPORT(name, ret, params, ...) ZT_SIB_EXPORT_ATTR ret name params;
#endif
