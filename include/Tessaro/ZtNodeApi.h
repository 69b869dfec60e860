/* Feature access by name on a device or GenTL interface handle: typed values, node
 * properties, the node tree, the device description, feature files and device files. A null
 * handle answers ZT_E_HANDLE and a missing required pointer ZT_E_INVALID_PARAM before
 * anything else; ZT_E_BAD_STATE until the device is open. */
#ifndef TESSARO_ZT_NODE_API_H
#define TESSARO_ZT_NODE_API_H

#include <stdbool.h>
#include <stdint.h>

#include "ZtExport.h"
#include "ZtFeatureFile.h"
#include "ZtNodeRecords.h"
#include "ZtValueRecords.h"

ZT_BEGIN_C

/* ---- typed values ---- */
ZT_API uint32_t ZT_TS_GetIntValue(void* hHandle, const char* strKey, ZT_TS_INT_VALUE* pstValue);
/* The 32-bit value is written zero-extended: 0xFFFFFFFF is 4294967295, not -1. */
ZT_API uint32_t ZT_TS_SetIntValue(void* hHandle, const char* strKey, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetIntValueEx(void* hHandle, const char* strKey,
                                    ZT_TS_INT_VALUE_EX* pstValue);
ZT_API uint32_t ZT_TS_SetIntValueEx(void* hHandle, const char* strKey, int64_t nValue);
ZT_API uint32_t ZT_TS_GetEnumValue(void* hHandle, const char* strKey, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_GetEnumValueEx(void* hHandle, const char* strKey,
                                     ZT_TS_ENUM_VALUE_EX* pstValue);
ZT_API uint32_t ZT_TS_SetEnumValue(void* hHandle, const char* strKey, uint32_t nValue);
/* pstEntry->nValue in, its symbolic name out. */
ZT_API uint32_t ZT_TS_GetEnumEntrySymbolic(void* hHandle, const char* strKey,
                                           ZT_TS_ENUM_ENTRY* pstEntry);
ZT_API uint32_t ZT_TS_SetEnumValueByString(void* hHandle, const char* strKey, const char* strValue);
ZT_API uint32_t ZT_TS_GetFloatValue(void* hHandle, const char* strKey, ZT_TS_FLOAT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetFloatValue(void* hHandle, const char* strKey, float fValue);
ZT_API uint32_t ZT_TS_GetBoolValue(void* hHandle, const char* strKey, bool* pbValue);
/* Any non-zero value is true. */
ZT_API uint32_t ZT_TS_SetBoolValue(void* hHandle, const char* strKey, uint8_t bValue);
ZT_API uint32_t ZT_TS_GetStringValue(void* hHandle, const char* strKey,
                                     ZT_TS_STRING_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetStringValue(void* hHandle, const char* strKey, const char* strValue);
ZT_API uint32_t ZT_TS_SetCommandValue(void* hHandle, const char* strKey);
/* Forgets every cached node value: the next reads go to the device. */
ZT_API uint32_t ZT_TS_InvalidateNodes(void* hHandle);

/* ---- description and node tree ---- */
/* Writes the description's length; copies it when pData holds nDataSize bytes or more. */
ZT_API uint32_t ZT_XML_GetGenICamXML(void* hHandle, uint8_t* pData, uint32_t nDataSize,
                                     uint32_t* pnDataLen);
/* ZT_XML_ACCESS_* and ZT_XML_INTF_* codes. */
ZT_API uint32_t ZT_XML_GetNodeAccessMode(void* hHandle, const char* strName,
                                         uint32_t* penAccessMode);
ZT_API uint32_t ZT_XML_GetNodeInterfaceType(void* hHandle, const char* strName,
                                            uint32_t* penInterfaceType);
ZT_API uint32_t ZT_XML_GetRootNode(void* hHandle, ZT_XML_NODE_ENTRY* pstNode);
ZT_API uint32_t ZT_XML_GetChildren(void* hHandle, const ZT_XML_NODE_ENTRY* pstNode,
                                   ZT_XML_NODE_LIST* pstNodesList);
/* pstFeature: the ZT_XML_FEATURE_* record of the node's interface type. */
ZT_API uint32_t ZT_XML_GetNodeFeature(void* hHandle, const ZT_XML_NODE_ENTRY* pstNode,
                                      void* pstFeature);
ZT_API uint32_t ZT_XML_UpdateNodeFeature(void* hHandle, uint32_t enType, void* pstFeature);
/* A null callback clears the registration. */
ZT_API uint32_t ZT_XML_RegisterUpdateCallBack(void* hHandle, ZT_XML_UpdateCallBack cbUpdate,
                                              void* pUser);

/* ---- feature files ---- */
ZT_API uint32_t ZT_TS_FeatureSave(void* hHandle, const char* strFileName);
/* Saves only the listed nodes. */
ZT_API uint32_t ZT_TS_FeatureSaveEx(void* hHandle, const char* strFileName,
                                    ZT_FEATURE_NODE_LIST* pstNodeList);
ZT_API uint32_t ZT_TS_FeatureLoad(void* hHandle, const char* strFileName);
/* pstErrorList may be null: the load runs the same and the per-node failures are dropped. */
ZT_API uint32_t ZT_TS_FeatureLoadEx(void* hHandle, const char* strFileName,
                                    ZT_FEATURE_ERROR_LIST* pstErrorList);

/* ---- device files ---- */
/* Device file pDevFileName into the local file pUserFileName. */
ZT_API uint32_t ZT_TS_FileAccessRead(void* hHandle, const ZT_TS_FILE_ACCESS* pstFileAccess);
/* Local file pUserFileName into the device file pDevFileName. */
ZT_API uint32_t ZT_TS_FileAccessWrite(void* hHandle, const ZT_TS_FILE_ACCESS* pstFileAccess);
ZT_API uint32_t ZT_TS_FileAccessReadEx(void* hHandle, ZT_TS_FILE_ACCESS_EX* pstFileAccessEx);
ZT_API uint32_t ZT_TS_FileAccessWriteEx(void* hHandle, ZT_TS_FILE_ACCESS_EX* pstFileAccessEx);
/* May be called from another thread while a transfer on the same handle runs. */
ZT_API uint32_t ZT_TS_GetFileAccessProgress(void* hHandle,
                                            ZT_TS_FILE_ACCESS_PROGRESS* pstFileAccessProgress);

ZT_END_C

#endif
