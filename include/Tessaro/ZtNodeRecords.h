/* Node-tree and node-feature records of the ZT_XML_ functions. Byte-exact, little-endian. */
#ifndef TESSARO_ZT_NODE_RECORDS_H
#define TESSARO_ZT_NODE_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "ZtExport.h"

/* Interface types (the principal interface of a node). */
#define ZT_XML_INTF_VALUE 0u
#define ZT_XML_INTF_BASE 1u
#define ZT_XML_INTF_INTEGER 2u
#define ZT_XML_INTF_BOOLEAN 3u
#define ZT_XML_INTF_COMMAND 4u
#define ZT_XML_INTF_FLOAT 5u
#define ZT_XML_INTF_STRING 6u
#define ZT_XML_INTF_REGISTER 7u
#define ZT_XML_INTF_CATEGORY 8u
/* Neither this code nor ZT_XML_INTF_BASE has a feature struct named after it below. */
#define ZT_XML_INTF_ENUMERATION 9u
#define ZT_XML_INTF_ENUMENTRY 10u
#define ZT_XML_INTF_PORT 11u

/* Access modes. */
#define ZT_XML_ACCESS_NI 0u /* not implemented */
#define ZT_XML_ACCESS_NA 1u /* not available */
#define ZT_XML_ACCESS_WO 2u
/* RO and RW are the two highest codes, so a value of at least 3 means readable. Writable is not a
   range: it is WO (2) or RW (4), with RO between them. */
#define ZT_XML_ACCESS_RO 3u
#define ZT_XML_ACCESS_RW 4u

/* Part of the binary layout: changing it resizes ZT_XML_NODE_LIST and trips the size check below. */
#define ZT_XML_MAX_NODE_NUM 128
/* Also part of the layout: it sizes the name table in the middle of the enumeration record, so
   every field after the table moves with it. */
#define ZT_XML_MAX_SYMBOLIC_NUM 64

/* One node of the tree. Texts are NUL-terminated and cut to their field. */
typedef struct _ZT_XML_NODE_ENTRY_ {
    /* One of the ZT_XML_INTF_ codes; it tells the caller which feature record to pass to
       ZT_XML_GetNodeFeature for this node. */
    uint32_t enInterfaceType;
    uint32_t enVisibility;
    char strDescription[512]; /* never filled */
    char strDisplayName[64];
    char strName[64]; /* the key of every later call */
    char strToolTip[512];
    uint32_t nReserved[4];
} ZT_XML_NODE_ENTRY;

/* About 147 KiB, whatever the number of nodes held, so a local variable of this type can exhaust a
   small thread stack. */
typedef struct _ZT_XML_NODE_LIST_ {
    uint32_t nNodeNum;
    ZT_XML_NODE_ENTRY stNodes[ZT_XML_MAX_NODE_NUM];
} ZT_XML_NODE_LIST;

/* Feature records, one per interface type. */
typedef struct _ZT_XML_FEATURE_VALUE_ {
    /* The only feature record that carries its own interface type. For the others the type travels
       beside the pointer, as enType does in ZT_XML_UpdateNodeFeature and in the update callback. */
    uint32_t enInterfaceType;
    char strDescription[512];
    char strDisplayName[64];
    char strName[64];
    char strToolTip[512];
    uint32_t nReserved[4];
} ZT_XML_FEATURE_VALUE;

/* The integer, boolean, command, float, string and register records share their first 1160 bytes:
   name at 0, display name at 64, description at 128, tool tip at 640, visibility at 1152 and
   access mode at 1156. */
typedef struct _ZT_XML_FEATURE_INTEGER_ {
    char strName[64];
    char strDisplayName[64];
    char strDescription[512];
    char strToolTip[512];
    uint32_t enVisibility;
    uint32_t enAccessMode;
    /* These 8 bytes are layout, not alignment filler: offset 1160 is already a multiple of 8, so
       without them the compiler would add no padding and nValue would move from 1168 to 1160. */
    uint32_t nReserved0[2];
    int64_t nValue;
    int64_t nMinValue;
    int64_t nMaxValue;
    int64_t nIncrement;
    uint32_t nReserved[4];
} ZT_XML_FEATURE_INTEGER;

typedef struct _ZT_XML_FEATURE_BOOLEAN_ {
    char strName[64];
    char strDisplayName[64];
    char strDescription[512];
    char strToolTip[512];
    uint32_t enVisibility;
    uint32_t enAccessMode;
    uint32_t nReserved0;
    /* A fixed one-byte type keeps the offset independent of how a compiler sizes bool; the three
       bytes after it bring the next field to 1168. */
    uint8_t bValue; /* 0 or 1 */
    uint8_t nReserved1[3];
    uint32_t nReserved[4];
} ZT_XML_FEATURE_BOOLEAN;

typedef struct _ZT_XML_FEATURE_COMMAND_ {
    char strName[64];
    char strDisplayName[64];
    char strDescription[512];
    char strToolTip[512];
    uint32_t enVisibility;
    uint32_t enAccessMode;
    uint32_t nReserved[5];
} ZT_XML_FEATURE_COMMAND;

typedef struct _ZT_XML_FEATURE_FLOAT_ {
    char strName[64];
    char strDisplayName[64];
    char strDescription[512];
    char strToolTip[512];
    uint32_t enVisibility;
    uint32_t enAccessMode;
    uint32_t nReserved0[2];
    double dfValue;
    double dfMinValue;
    double dfMaxValue;
    /* Six words where the integer record has four: the extra 8 bytes stand where nIncrement lies
       there, which gives both records the same 1216 bytes. */
    uint32_t nReserved[6];
} ZT_XML_FEATURE_FLOAT;

typedef struct _ZT_XML_FEATURE_STRING_ {
    char strName[64];
    char strDisplayName[64];
    char strDescription[512];
    char strToolTip[512];
    uint32_t enVisibility;
    uint32_t enAccessMode;
    uint32_t nReserved0;
    /* Holds 63 characters and the terminator. It starts at 1164, right after a single reserved
       word, since text needs no 8-byte alignment. */
    char strValue[64];
    uint32_t nReserved[4];
} ZT_XML_FEATURE_STRING;

typedef struct _ZT_XML_FEATURE_REGISTER_ {
    char strName[64];
    char strDisplayName[64];
    char strDescription[512];
    char strToolTip[512];
    uint32_t enVisibility;
    uint32_t enAccessMode;
    uint32_t nReserved0[2];
    int64_t nAddress; /* the register's address, not its content */
    uint32_t nReserved[4];
} ZT_XML_FEATURE_REGISTER;

/* Visibility comes first here and the name third among the texts, so strName lies at 580 rather
   than 0. Code holding only a void pointer must know the interface type before it reads even the
   name. */
typedef struct _ZT_XML_FEATURE_ENUMERATION_ {
    uint32_t enVisibility;
    char strDescription[512];
    char strDisplayName[64];
    char strName[64];
    char strToolTip[512];
    uint32_t nSymbolicNum;
    char strCurrentSymbolic[64];
    /* A table of fixed 64-byte slots: entry i starts at 1224 + 64 * i, so entry 2 is at 1352 and
       the table ends at 5320. */
    char strSymbolic[ZT_XML_MAX_SYMBOLIC_NUM][64];
    uint32_t enAccessMode;
    /* Fills the gap at 5324 that the compiler would otherwise pad, so that the 8-byte nValue lands
       on 5328. */
    uint32_t nReserved0;
    int64_t nValue;
    uint32_t nReserved[4];
} ZT_XML_FEATURE_ENUMERATION;

/* The largest feature record, 10624 bytes. ZT_XML_GetNodeFeature takes no buffer size, so the
   caller's buffer must match the node's type; one for arbitrary nodes needs at least this much,
   aligned to 8. */
typedef struct _ZT_XML_FEATURE_ENUMENTRY_ {
    char strName[64];
    char strDisplayName[64];
    char strDescription[512];
    char strToolTip[512];
    /* 2354 * 4 = 9416 bytes, which carry the layout from the end of the tool tip at 1152 to
       enVisibility at 10568. */
    uint32_t nReserved0[2354];
    uint32_t enVisibility;
    /* Takes 10572 to 10575, so that nValue is 8-byte aligned at 10576. */
    uint32_t nReserved1;
    int64_t nValue;
    uint32_t enAccessMode;
    uint32_t nReserved[9];
} ZT_XML_FEATURE_ENUMENTRY;

/* Same order of visibility and texts as the enumeration record, so the name is again at 580, while
   the access mode follows at 1156. */
typedef struct _ZT_XML_FEATURE_PORT_ {
    uint32_t enVisibility;
    char strDescription[512];
    char strDisplayName[64];
    char strName[64];
    char strToolTip[512];
    uint32_t enAccessMode;
    uint32_t nReserved[5];
} ZT_XML_FEATURE_PORT;

/* Node-update callback: the interface type of the written record, the record, the nodes the
   write made stale (valid only during the call) and the user pointer. */
typedef void (*ZT_XML_UpdateCallBack)(uint32_t enType, void* pFeature, ZT_XML_NODE_LIST* pNodeList,
                                      void* pUser);

/* These checks run at compile time and cost nothing at run time. A field added, removed or
   reordered stops the build here instead of shifting data under callers built against the old
   layout; new fields have to come out of reserved words. */
ZT_STATIC_ASSERT(sizeof(ZT_XML_NODE_ENTRY) == 1176, "node entry size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_NODE_ENTRY, strDescription) == 8, "node entry description");
ZT_STATIC_ASSERT(offsetof(ZT_XML_NODE_ENTRY, strDisplayName) == 520, "node entry display name");
ZT_STATIC_ASSERT(offsetof(ZT_XML_NODE_ENTRY, strName) == 584, "node entry name");
ZT_STATIC_ASSERT(offsetof(ZT_XML_NODE_ENTRY, strToolTip) == 648, "node entry tool tip");
ZT_STATIC_ASSERT(offsetof(ZT_XML_NODE_ENTRY, nReserved) == 1160, "node entry reserved");
/* 4 + 128 * 1176 = 150532. The entries start at 4 without padding because no member of a node
   entry needs more than 4-byte alignment. */
ZT_STATIC_ASSERT(sizeof(ZT_XML_NODE_LIST) == 150532, "node list size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_NODE_LIST, stNodes) == 4, "node list entries");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_VALUE) == 1172, "value record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_VALUE, strDisplayName) == 516, "value display name");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_VALUE, strName) == 580, "value name");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_VALUE, strToolTip) == 644, "value tool tip");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_VALUE, nReserved) == 1156, "value reserved");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_INTEGER) == 1216, "integer record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, strToolTip) == 640, "integer tool tip");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, enVisibility) == 1152, "integer visibility");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, enAccessMode) == 1156, "integer access");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, nValue) == 1168, "integer value");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, nMinValue) == 1176, "integer minimum");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, nMaxValue) == 1184, "integer maximum");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, nIncrement) == 1192, "integer increment");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_INTEGER, nReserved) == 1200, "integer reserved");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_BOOLEAN) == 1184, "boolean record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_BOOLEAN, enAccessMode) == 1156, "boolean access");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_BOOLEAN, bValue) == 1164, "boolean value");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_BOOLEAN, nReserved) == 1168, "boolean reserved");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_COMMAND) == 1180, "command record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_COMMAND, enAccessMode) == 1156, "command access");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_FLOAT) == 1216, "float record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_FLOAT, dfValue) == 1168, "float value");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_FLOAT, dfMinValue) == 1176, "float minimum");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_FLOAT, dfMaxValue) == 1184, "float maximum");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_FLOAT, nReserved) == 1192, "float reserved");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_STRING) == 1244, "string record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_STRING, strValue) == 1164, "string value");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_STRING, nReserved) == 1228, "string reserved");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_REGISTER) == 1192, "register record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_REGISTER, nAddress) == 1168, "register address");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_REGISTER, nReserved) == 1176, "register reserved");

/* 5336 + 4 * 4 = 5352, a multiple of 8, so the int64_t member causes no tail padding. */
ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_ENUMERATION) == 5352, "enumeration record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMERATION, strName) == 580, "enumeration name");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMERATION, nSymbolicNum) == 1156, "enumeration count");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMERATION, strCurrentSymbolic) == 1160,
                 "enumeration current");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMERATION, strSymbolic) == 1224,
                 "enumeration symbolics");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMERATION, enAccessMode) == 5320, "enumeration access");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMERATION, nValue) == 5328, "enumeration value");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMERATION, nReserved) == 5336, "enumeration reserved");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_ENUMENTRY) == 10624, "entry record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMENTRY, enVisibility) == 10568, "entry visibility");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMENTRY, nValue) == 10576, "entry value");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMENTRY, enAccessMode) == 10584, "entry access");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_ENUMENTRY, nReserved) == 10588, "entry reserved");

ZT_STATIC_ASSERT(sizeof(ZT_XML_FEATURE_PORT) == 1180, "port record size");
ZT_STATIC_ASSERT(offsetof(ZT_XML_FEATURE_PORT, enAccessMode) == 1156, "port access");

#endif
