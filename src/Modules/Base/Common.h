// Small shared helpers with no state of their own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// ---- clocks and process ----

// Milliseconds of the monotonic clock, for time-outs and "cost time" lines.
double GetHighResTimeMs();
// Milliseconds since 1970 of the local wall-clock time (local date and time read as if UTC).
uint64_t GetLocalTimeMs();
bool IsUnderDebugger();
// Trace calls compile to nothing.
inline void DebugTrace(const char*, ...) {}

// Bounded copy into a fixed text field: cut to nDestSize - 1 characters and terminated.
// Returns 0 when the whole source fit, 1 when it was cut, -1 for a null or empty destination.
int32_t SafeStrCopy(char* pDest, size_t nDestSize, const char* pSrc);

// Directory of the loaded library file (the file that holds this code), with a trailing '/'.
// Leaves the string unchanged when the module cannot be found.
void GetModuleDirectory(std::string& strDir);

// Replaces each "$(NAME)" by the value of the environment variable NAME (empty when unset).
void ExpandEnvVariables(std::string& strPath);

// File name of the running executable (cut to the buffer) and the process id.
ZT_STATUS GetCurrentProcessInfo(char* pName, uint32_t nNameSize, uint32_t* pProcessId);
// True when process nProcessId is alive (not a zombie) and runs the executable pName.
bool IsProcessAlive(const char* pName, uint32_t nProcessId);
// Start time of a live process (clock ticks after boot, field 22 of /proc/<pid>/stat). With
// the id it names one process for good: a later process that gets the same id starts later.
// False for id 0, no such process, or a zombie.
bool GetProcessStartTime(uint32_t nProcessId, uint64_t* pStartTime);
// True when the process with this id and start time still runs (a zombie does not).
bool IsProcessInstanceAlive(uint32_t nProcessId, uint64_t nStartTime);

// The part after the last '/', else after the last '\\'; the whole path when there is neither
// or when the separator is the last character.
void GetFileNameFromPath(std::string& strOut, const std::string& strPath);

// ---- transport types ----

// Effective transport type of a record (the origin fields tell virtual and frame-grabber
// cameras apart); 0 for a null record.
uint32_t GetDeviceTLayerType(const ZT_TS_DEVICE_INFO* pInfo);
// True for the effective transport types a GenTL producer serves (virtual and frame-grabber).
bool IsGenTLTLayerType(uint32_t nType);
// Transport type of a producer's camera from its TL type name; 0 for an unknown name.
uint32_t TLayerTypeFromName(const ZT_GENTL_DEV_INFO* pInfo);
// Name of a record's effective transport type; empty when it has none.
void TLayerTypeToName(std::string& strOut, const ZT_TS_DEVICE_INFO* pInfo);

// ---- the library's own producers ----

std::string GetFGProducerFileName(uint32_t nBoardType);
std::string GetTLProducerFileName(uint32_t nTLayerType);
// Module directory followed by the file name; empty when the type has no producer.
std::string GetFGProducerFilePath(uint32_t nBoardType);
std::string GetTLProducerFilePath(uint32_t nTLayerType);
bool IsInternalProducer(const char* pFileName);

// ---- pixel formats ----

// Bytes of one frame, computed in 64 bits.
uint64_t GetPixelTypeFrameSize(uint32_t nPixelType, uint32_t nWidth, uint32_t nHeight);
bool IsVKPixelType(uint32_t nPixelType);
bool IsColorPixelType(uint32_t nPixelType);
bool IsMonoHighBitPixelType(uint32_t nPixelType);

// ---- zipped device descriptions ----

// Extracts the first item of zip data into the buffer, without a leading byte-order mark and
// XML declaration. *pDataLength receives the item's size first (so a caller with a missing or
// short buffer can retry), then the length of the text left in the buffer.
ZT_STATUS GetXmlDataFromZipData(const char* pContext, const void* pZipData, uint32_t nZipLength,
                                void* pBuffer, uint32_t nBufferSize, uint32_t* pDataLength);
// Removes a byte-order mark and the declaration after it from the front of the first nLength
// bytes of the buffer; returns the number of bytes removed.
uint32_t StripXmlBomAndDeclaration(uint8_t* pBuffer, uint32_t nLength);

}  // namespace nsTessaro
