// The 48 producer entries that CGenTLLibrary binds, in slot order. Rows:
//   REQ(name, wrapperParams, callArgs)   required: a producer without it does not load
//   REQ_NOWRAP(name)                     required, never called
//   OPT(name, wrapperParams, callArgs)   optional: stays null when missing
//   OPT_NOWRAP(name)                     optional, never called
//   OPT_LAST(name, wrapperParams, callArgs)  optional, looked up after the other optional ones
// The entry type of `name` is P<name> (GenTL.h). wrapperParams follow the producer index; for
// the entries on the system module the wrapper supplies the slot's TL handle itself
// (pInfo->m_hTL in callArgs).
#pragma once

#include "Modules/LoadLibrary/GenTL.h"

// clang-format off
#define ZT_GENTL_ENTRY_TABLE(REQ, REQ_NOWRAP, OPT, OPT_NOWRAP, OPT_LAST) \
    REQ(GCInitLib, (), ()) \
    REQ(GCCloseLib, (), ()) \
    REQ(GCReadPort, (PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize), (hPort, iAddress, pBuffer, piSize)) \
    REQ(GCWritePort, (PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize), (hPort, iAddress, pBuffer, piSize)) \
    REQ_NOWRAP(GCGetPortURL) \
    REQ(GCGetNumPortURLs, (PORT_HANDLE hPort, uint32_t* piNumURLs), (hPort, piNumURLs)) \
    REQ(GCGetPortURLInfo, (PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hPort, iURLIndex, iInfoCmd, piType, pBuffer, piSize)) \
    REQ(GCRegisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent), (hEventSrc, iEventID, phEvent)) \
    REQ(GCUnregisterEvent, (EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID), (hEventSrc, iEventID)) \
    REQ(EventGetData, (EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout), (hEvent, pBuffer, piSize, iTimeout)) \
    REQ(TLOpen, (), (&pInfo->m_hTL)) \
    REQ(TLClose, (), (pInfo->m_hTL)) \
    REQ(TLGetNumInterfaces, (uint32_t* piNumIfaces), (pInfo->m_hTL, piNumIfaces)) \
    REQ(TLGetInterfaceID, (uint32_t iIndex, char* sID, size_t* piSize), (pInfo->m_hTL, iIndex, sID, piSize)) \
    REQ(TLGetInterfaceInfo, (const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (pInfo->m_hTL, sIfaceID, iInfoCmd, piType, pBuffer, piSize)) \
    REQ(TLOpenInterface, (const char* sIfaceID, IF_HANDLE* phIface), (pInfo->m_hTL, sIfaceID, phIface)) \
    REQ(TLUpdateInterfaceList, (bool8_t* pbChanged, uint64_t iTimeout), (pInfo->m_hTL, pbChanged, iTimeout)) \
    REQ(IFClose, (IF_HANDLE hIface), (hIface)) \
    REQ(IFGetNumDevices, (IF_HANDLE hIface, uint32_t* piNumDevices), (hIface, piNumDevices)) \
    REQ(IFGetDeviceID, (IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize), (hIface, iIndex, sIDeviceID, piSize)) \
    REQ(IFUpdateDeviceList, (IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout), (hIface, pbChanged, iTimeout)) \
    REQ(IFGetDeviceInfo, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hIface, sDeviceID, iInfoCmd, piType, pBuffer, piSize)) \
    REQ(IFOpenDevice, (IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag, DEV_HANDLE* phDevice), (hIface, sDeviceID, iOpenFlag, phDevice)) \
    REQ(DevGetPort, (DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice), (hDevice, phRemoteDevice)) \
    REQ(DevGetNumDataStreams, (DEV_HANDLE hDevice, uint32_t* piNumDataStreams), (hDevice, piNumDataStreams)) \
    REQ(DevGetDataStreamID, (DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize), (hDevice, iIndex, sDataStreamID, piSize)) \
    REQ(DevOpenDataStream, (DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream), (hDevice, sDataStreamID, phDataStream)) \
    REQ(DevClose, (DEV_HANDLE hDevice), (hDevice)) \
    REQ(DSAnnounceBuffer, (DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer), (hDataStream, pBuffer, iSize, pPrivate, phBuffer)) \
    REQ_NOWRAP(DSAllocAndAnnounceBuffer) \
    REQ(DSFlushQueue, (DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation), (hDataStream, iOperation)) \
    REQ(DSStartAcquisition, (DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire), (hDataStream, iStartFlags, iNumToAcquire)) \
    REQ(DSStopAcquisition, (DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags), (hDataStream, iStopFlags)) \
    REQ(DSGetInfo, (DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hDataStream, iInfoCmd, piType, pBuffer, piSize)) \
    REQ(DSClose, (DS_HANDLE hDataStream), (hDataStream)) \
    REQ(DSRevokeBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate), (hDataStream, hBuffer, ppBuffer, ppPrivate)) \
    REQ(DSQueueBuffer, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer), (hDataStream, hBuffer)) \
    REQ(DSGetBufferInfo, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize), (hDataStream, hBuffer, iInfoCmd, piType, pBuffer, piSize)) \
    OPT_LAST(DSGetBufferChunkData, (DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks), (hDataStream, hBuffer, pChunkData, piNumChunks)) \
    OPT(GCLoadUpgradeFile, (void* hModule, const char* pFilePath), (hModule, pFilePath)) \
    OPT(GCGetUpgradeProcess, (void* hModule, uint32_t* pProgress), (hModule, pProgress)) \
    OPT_NOWRAP(TLOpenInterfaceWithAccessFlag) \
    OPT_NOWRAP(IFSwitchAccess) \
    OPT(IFSetRemoteDeviceIP, (IF_HANDLE hIface, const char* sDeviceID, uint32_t nIp, uint32_t nSubnetMask), (hIface, sDeviceID, nIp, nSubnetMask)) \
    OPT(IFSetRemoteDeviceIPConfig, (IF_HANDLE hIface, const char* sDeviceID, uint32_t nIpConfig), (hIface, sDeviceID, nIpConfig)) \
    OPT(GCSetConfigIntValue, (void* hModule, uint32_t nConfigID, int64_t nValue), (hModule, nConfigID, nValue)) \
    OPT(IFGetVersionString, (IF_HANDLE hIface, char* pProducerVersion, size_t nProducerSize, char* pDriverVersion, size_t nDriverSize), (hIface, pProducerVersion, nProducerSize, pDriverVersion, nDriverSize)) \
    OPT(DSRegisterExceptionCallback, (DS_HANDLE hDataStream, PDSExceptionCallback pCallback, void* pUser), (hDataStream, pCallback, pUser))
// clang-format on

// Generator helpers.
#define ZT_GENTL_NOTHING(...)
// Given for a row kind, it turns each such row into +1, so the table becomes a constant sum. With
// it in all five positions the expansion is +1 +1 and so on, 48 in total; with it only for REQ and
// REQ_NOWRAP, and ZT_GENTL_NOTHING elsewhere, the sum is 38. The first plus is a unary sign, so
// the expansion stands as an expression by itself, provided at least one row is counted. Being
// variadic, both helpers accept rows with one argument as well as rows with three, and commas
// inside the parenthesised parameter lists do no harm.
#define ZT_GENTL_COUNT(...) +1
