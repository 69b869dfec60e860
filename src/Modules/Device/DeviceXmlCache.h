// The description of a camera in its cache record, shared by the transports that locate it in
// device memory: fetched from the machine-wide cache or the camera, and copied to a caller.
#pragma once

#include <cstdint>

#include "Modules/Base/CacheXmlToFile.h"
#include "Modules/Device/XmlURLInfo.h"

namespace nsTessaro {

class CTransportLayer;

// The located description into the cache record. An unchanged key keeps what the record
// holds (and the node map built from it): *pbNew false. Else the cache file or, failing it,
// the camera's memory through the port fills it (the close then writes the cache file):
// *pbNew true, *pnXmlLength the located length. pCachedLog: the line for a cache hit.
uint32_t FetchDescription(const char* pTag, const XmlURLInfo& stUrl, const XmlCacheKey& key,
                          const char* pCachedLog, CTransportLayer& port, CXmlCacheInfo& cache,
                          uint32_t* pnXmlLength, bool* pbNew);

// The cached description for a caller, unzipped; plain text without its trailing zero bytes.
// A missing or short buffer gives ZT_E_INVALID_PARAM (plain) or ZT_E_BUFFER_TOO_SMALL
// (zipped) with the needed length, or ZT_OK with bLengthOnly. ZT_E_BAD_STATE while the
// record holds no description.
uint32_t CopyDescription(const char* pTag, CXmlCacheInfo& cache, uint32_t nXmlLength,
                         uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength, bool bLengthOnly);

// The description a debug location names, read from device memory into pRead (nReadSize
// bytes, which bound the location's length) and handed to the caller unzipped; plain text
// only when the caller's size holds it (else ZT_E_BUFFER_TOO_SMALL with the length).
uint32_t ReadDebugDescription(const char* pTag, const XmlURLInfo& stUrl, CTransportLayer& port,
                              uint8_t* pRead, uint32_t nReadSize, uint8_t* pBuffer, uint32_t nSize,
                              uint32_t* pLength);

}  // namespace nsTessaro
