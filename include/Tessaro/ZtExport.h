/* Export and calling-convention macros shared by every public header. */
#ifndef TESSARO_ZT_EXPORT_H
#define TESSARO_ZT_EXPORT_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZT_API __attribute__((visibility("default")))
#else
#define ZT_API
#endif

#ifdef __cplusplus
#define ZT_EXTERN_C extern "C"
#define ZT_BEGIN_C extern "C" {
#define ZT_END_C }
#else
#define ZT_EXTERN_C
#define ZT_BEGIN_C
#define ZT_END_C
#endif

/* Record layouts are checked at compile time in both languages. */
#ifdef __cplusplus
#define ZT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define ZT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#endif
