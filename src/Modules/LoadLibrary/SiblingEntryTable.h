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

#ifdef __cplusplus
#include <string_view>

namespace nsTessaro::sibling_table {

// Compile-time check that a row's argument list names its parameters, in order: a row whose
// arguments were swapped would still compile when the types agree.
constexpr bool IsIdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
constexpr std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}
constexpr std::string_view LastIdentifier(std::string_view s) {
    s = Trim(s);
    size_t nStart = s.size();
    while (nStart > 0 && IsIdentChar(s[nStart - 1]))
        --nStart;
    return s.substr(nStart);
}
// The n-th comma-separated item of "(a, b, c)"; empty past the end.
constexpr std::string_view Item(std::string_view list, size_t n) {
    list = Trim(list);
    if (list.size() < 2)
        return {};
    list = list.substr(1, list.size() - 2);
    for (size_t i = 0;; ++i) {
        size_t nComma = list.find(',');
        std::string_view item = Trim(list.substr(0, nComma));
        if (i == n)
            return item;
        if (nComma == std::string_view::npos)
            return {};
        list.remove_prefix(nComma + 1);
    }
}
// True when args names the parameters of params in order, leaving out the one named skip and
// starting with the given leading arguments (the wrapper's own, e.g. a handle it supplies).
constexpr bool ArgsNameParams(std::string_view params, std::string_view args,
                              std::string_view skip = {}, std::string_view lead = {}) {
    size_t nArg = 0;
    if (!lead.empty()) {
        if (Item(args, 0) != lead)
            return false;
        nArg = 1;
    }
    for (size_t nParam = 0;; ++nParam) {
        std::string_view param = Item(params, nParam);
        if (param.empty())
            break;
        std::string_view name = LastIdentifier(param);
        if (!skip.empty() && name == skip)
            continue;
        if (Item(args, nArg++) != name)
            return false;
    }
    return Item(args, nArg).empty();
}

}  // namespace nsTessaro::sibling_table
#endif

// Entry pointer type and the process-wide pointer (inside nsTessaro).
#define ZT_SIB_DECLARE_POINTER(name, ret, params, ...) \
    using PFN_##name = ret(*) params;                  \
    extern std::atomic<PFN_##name> g_p##name;
#define ZT_SIB_DEFINE_POINTER(name, ...) std::atomic<PFN_##name> g_p##name{nullptr};

// Wrapper prototypes of the generated wrappers.
#define ZT_SIB_DECLARE_WRAPPER(name, ret, params, ...) ret name params;

// Resolve every entry / only entries still null / clear every entry.
#define ZT_SIB_RESOLVE(name, ...)                                                    \
    g_p##name.store(reinterpret_cast<PFN_##name>(ZT_GetProcAddress(hModule, #name)), \
                    std::memory_order_release);
#define ZT_SIB_RESOLVE_IF_NULL(name, ...)                       \
    if (g_p##name.load(std::memory_order_acquire) == nullptr) { \
        ZT_SIB_RESOLVE(name)                                    \
    }
#define ZT_SIB_CLEAR(name, ...) g_p##name.store(nullptr, std::memory_order_release);

// Number of rows and the entry names in table order.
#define ZT_SIB_COUNT(...) +1
#define ZT_SIB_NAME(name, ...) #name,

// Guarded wrappers.
#define ZT_SIB_DEFINE_WRAPPER(name, ret, params, args, unresolved)            \
    static_assert(::nsTessaro::sibling_table::ArgsNameParams(#params, #args), \
                  #name ": arguments");                                       \
    ret name params {                                                         \
        PFN_##name pEntry = g_p##name.load(std::memory_order_acquire);        \
        if (pEntry == nullptr)                                                \
            return (unresolved);                                              \
        return pEntry args;                                                   \
    }
#define ZT_SIB_DEFINE_EX_WRAPPER(name, ret, params, plain, exArgs, plainArgs)                  \
    static_assert(::nsTessaro::sibling_table::ArgsNameParams(#params, #exArgs),                \
                  #name ": arguments");                                                        \
    static_assert(::nsTessaro::sibling_table::ArgsNameParams(#params, #plainArgs, "nChannel"), \
                  #name ": fallback arguments");                                               \
    ret name params {                                                                          \
        PFN_##name pEntry = g_p##name.load(std::memory_order_acquire);                         \
        if (pEntry != nullptr)                                                                 \
            return pEntry exArgs;                                                              \
        if (nChannel == 0)                                                                     \
            return plain plainArgs;                                                            \
        return static_cast<ret>(ZT_E_NOT_LOADED);                                              \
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
