/* Typed value records: allocated by the caller; only the value fields are written. */
#ifndef TESSARO_ZT_VALUE_RECORDS_H
#define TESSARO_ZT_VALUE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Fixes the size of the entry array in the plain enum record: 64 entries of 4 bytes take 256, and
   the size check below expects 8 + 256 + 16 = 280. A new limit fails to build until the checks
   change too. */
#define ZT_MAX_ENUM_ENTRY_NUM 64
/* Gives the larger enum record 1024 bytes of entries, so its size is 8 + 1024 + 16 = 1048. */
#define ZT_MAX_ENUM_ENTRY_NUM_EX 256
#define ZT_MAX_SYMBOLIC_LEN 64

/* 32-bit integer view: low 32 bits of each value. Note maximum before minimum. */
typedef struct _ZT_TS_INT_VALUE_ {
    uint32_t nValue;
    uint32_t nMaxValue;
    uint32_t nMinValue;
    uint32_t nIncrement;
    uint32_t nReserved[4];
} ZT_TS_INT_VALUE;

/* The maximum comes before the minimum here as well. Four 64-bit values and sixteen reserved words
   make 32 + 64 = 96 bytes, with no padding. */
typedef struct _ZT_TS_INT_VALUE_EX_ {
    int64_t nValue;
    int64_t nMaxValue;
    int64_t nMinValue;
    int64_t nIncrement;
    uint32_t nReserved[16];
} ZT_TS_INT_VALUE_EX;

typedef struct _ZT_TS_FLOAT_VALUE_ {
    float fValue;
    float fMaxValue;
    float fMinValue;
    uint32_t nReserved[4];
} ZT_TS_FLOAT_VALUE;

typedef struct _ZT_TS_ENUM_VALUE_ {
    uint32_t nValue;
    uint32_t nEntryNum;
    uint32_t nEntryValues[ZT_MAX_ENUM_ENTRY_NUM];
    uint32_t nReserved[4];
} ZT_TS_ENUM_VALUE;

/* Starts with the same offsets as the 64-entry record, but nReserved moves from 264 to 1032. Code
   that writes this type needs the larger allocation: the smaller record is 768 bytes short. */
typedef struct _ZT_TS_ENUM_VALUE_EX_ {
    uint32_t nValue;
    uint32_t nEntryNum;
    uint32_t nEntryValues[ZT_MAX_ENUM_ENTRY_NUM_EX];
    uint32_t nReserved[4];
} ZT_TS_ENUM_VALUE_EX;

/* nValue in, strSymbolic out. */
typedef struct _ZT_TS_ENUM_ENTRY_ {
    uint32_t nValue;
    char strSymbolic[ZT_MAX_SYMBOLIC_LEN];
    uint32_t nReserved[4];
} ZT_TS_ENUM_ENTRY;

/* The 256 characters keep nLengthLimit on an 8-byte boundary, and two reserved words round the
   size to 272 without padding. */
typedef struct _ZT_TS_STRING_VALUE_ {
    char strValue[256];
    int64_t nLengthLimit;
    uint32_t nReserved[2];
} ZT_TS_STRING_VALUE;

/* The checks cover offsets as well as sizes, because swapping two fields of equal width, such as
   the maximum and the minimum, leaves sizeof unchanged. */
ZT_STATIC_ASSERT(sizeof(ZT_TS_INT_VALUE) == 32, "int value size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INT_VALUE, nMaxValue) == 4, "int value maximum");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INT_VALUE, nMinValue) == 8, "int value minimum");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INT_VALUE, nIncrement) == 12, "int value increment");
ZT_STATIC_ASSERT(sizeof(ZT_TS_INT_VALUE_EX) == 96, "int value ex size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INT_VALUE_EX, nMaxValue) == 8, "int value ex maximum");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INT_VALUE_EX, nMinValue) == 16, "int value ex minimum");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INT_VALUE_EX, nIncrement) == 24, "int value ex increment");
ZT_STATIC_ASSERT(offsetof(ZT_TS_INT_VALUE_EX, nReserved) == 32, "int value ex reserved");
ZT_STATIC_ASSERT(sizeof(ZT_TS_FLOAT_VALUE) == 28, "float value size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FLOAT_VALUE, fMinValue) == 8, "float value minimum");
ZT_STATIC_ASSERT(sizeof(ZT_TS_ENUM_VALUE) == 280, "enum value size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ENUM_VALUE, nEntryValues) == 8, "enum value entries");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ENUM_VALUE, nReserved) == 264, "enum value reserved");
ZT_STATIC_ASSERT(sizeof(ZT_TS_ENUM_VALUE_EX) == 1048, "enum value ex size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ENUM_VALUE_EX, nReserved) == 1032, "enum value ex reserved");
ZT_STATIC_ASSERT(sizeof(ZT_TS_ENUM_ENTRY) == 84, "enum entry size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_ENUM_ENTRY, strSymbolic) == 4, "enum entry symbolic");
ZT_STATIC_ASSERT(sizeof(ZT_TS_STRING_VALUE) == 272, "string value size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_STRING_VALUE, nLengthLimit) == 256, "string value limit");
ZT_STATIC_ASSERT(offsetof(ZT_TS_STRING_VALUE, nReserved) == 264, "string value reserved");

#endif
