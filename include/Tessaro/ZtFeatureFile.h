/* Records of feature files and device file access. Byte-exact, little-endian, pointers 8 bytes
 * wide. */
#ifndef TESSARO_ZT_FEATURE_FILE_H
#define TESSARO_ZT_FEATURE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Entries a partial feature save can name. */
#define ZT_FEATURE_NODE_MAX 128u
#define ZT_FEATURE_NODE_NAME_SIZE 80u

/* Nodes to save; each entry begins with a NUL-terminated node name. */
typedef struct _ZT_FEATURE_NODE_LIST_ {
    uint32_t nNodeNum;
    char strNodeName[ZT_FEATURE_NODE_MAX][ZT_FEATURE_NODE_NAME_SIZE];
} ZT_FEATURE_NODE_LIST;

/* Failure kinds of a feature load. */
#define ZT_FEATURE_ERR_NO_NODE 1u      /* not in the node map, or not a value node */
#define ZT_FEATURE_ERR_SELECTOR 2u     /* verification: a selector could not be set back */
#define ZT_FEATURE_ERR_OUT_OF_RANGE 3u /* value out of range (corrected or rejected) */
#define ZT_FEATURE_ERR_MISMATCH 4u     /* verification: the value read back differs */
#define ZT_FEATURE_ERR_EXCEPTION 100u  /* the write, access query or read-back failed */

#define ZT_FEATURE_ERROR_MAX 64u

typedef struct _ZT_FEATURE_ERROR_ {
    char szNodeName[64];
    uint32_t enErrCode;
    uint8_t nReserved[16];
} ZT_FEATURE_ERROR;

typedef struct _ZT_FEATURE_ERROR_LIST_ {
    uint32_t nErrorNum; /* 0 to 65: a 65th failure ends the pass without an entry */
    ZT_FEATURE_ERROR stNodeError[ZT_FEATURE_ERROR_MAX];
    uint8_t nReserved[16];
} ZT_FEATURE_ERROR_LIST;

/* Device file to or from a local file. */
typedef struct _ZT_TS_FILE_ACCESS_ {
    const char* pUserFileName;
    const char* pDevFileName;
} ZT_TS_FILE_ACCESS;

/* Device file to or from a caller buffer. */
typedef struct _ZT_TS_FILE_ACCESS_EX_ {
    uint8_t* pUserFileBuf;
    uint32_t nFileBufSize; /* capacity of the buffer */
    uint32_t nFileBufLen;  /* read: the device file's size; write: bytes to write */
    const char* pDevFileName;
} ZT_TS_FILE_ACCESS_EX;

typedef struct _ZT_TS_FILE_ACCESS_PROGRESS_ {
    int64_t nCompleted;
    int64_t nTotal;
} ZT_TS_FILE_ACCESS_PROGRESS;

ZT_STATIC_ASSERT(sizeof(ZT_FEATURE_NODE_LIST) == 4 + 80 * 128, "node list size");
ZT_STATIC_ASSERT(offsetof(ZT_FEATURE_NODE_LIST, strNodeName) == 4, "node list entries");
ZT_STATIC_ASSERT(sizeof(ZT_FEATURE_ERROR) == 84, "feature error size");
ZT_STATIC_ASSERT(offsetof(ZT_FEATURE_ERROR, enErrCode) == 64, "feature error code");
ZT_STATIC_ASSERT(sizeof(ZT_FEATURE_ERROR_LIST) == 5396, "feature error list size");
ZT_STATIC_ASSERT(offsetof(ZT_FEATURE_ERROR_LIST, stNodeError) == 4, "feature error entries");
ZT_STATIC_ASSERT(offsetof(ZT_FEATURE_ERROR_LIST, nReserved) == 5380, "feature error reserved");
ZT_STATIC_ASSERT(sizeof(ZT_TS_FILE_ACCESS) == 16, "file access size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FILE_ACCESS, pDevFileName) == 8, "file access device name");
ZT_STATIC_ASSERT(sizeof(ZT_TS_FILE_ACCESS_EX) == 24, "file access ex size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FILE_ACCESS_EX, nFileBufSize) == 8, "file access ex size field");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FILE_ACCESS_EX, nFileBufLen) == 12, "file access ex length");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FILE_ACCESS_EX, pDevFileName) == 16, "file access ex device name");
ZT_STATIC_ASSERT(sizeof(ZT_TS_FILE_ACCESS_PROGRESS) == 16, "file access progress size");
ZT_STATIC_ASSERT(offsetof(ZT_TS_FILE_ACCESS_PROGRESS, nTotal) == 8, "file access progress total");

#endif
