// GenTL results and the producer codes of the library's own producers, as library statuses.
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

struct GenTLErrorRow {
    int32_t nGenTL;
    uint32_t nStatus;
};

// Several GenTL codes share one status, so the mapping cannot be reversed: -1009, -1017 and -1019
// all become ZT_E_INVALID_PARAM. Codes need not be sorted, but the first matching row wins.
constexpr GenTLErrorRow kGenTLErrors[] = {
    {GC_ERR_SUCCESS, ZT_OK},
    {GC_ERR_ERROR, ZT_E_UNKNOWN},
    {GC_ERR_NOT_INITIALIZED, ZT_E_NOT_READY},
    {GC_ERR_NOT_IMPLEMENTED, ZT_E_NOT_SUPPORTED},
    {GC_ERR_RESOURCE_IN_USE, ZT_E_BAD_STATE},
    {GC_ERR_ACCESS_DENIED, ZT_E_ACCESS_DENIED},
    {GC_ERR_INVALID_HANDLE, ZT_E_BAD_STATE},
    {GC_ERR_INVALID_ID, ZT_E_INVALID_PARAM},
    {GC_ERR_NO_DATA, ZT_E_NO_DATA},
    {GC_ERR_INVALID_PARAMETER, ZT_E_INVALID_PARAM},
    {GC_ERR_IO, ZT_E_UNKNOWN},
    {GC_ERR_TIMEOUT, ZT_E_GC_TIMEOUT},
    {GC_ERR_ABORT, ZT_E_UNKNOWN},
    {GC_ERR_INVALID_BUFFER, ZT_E_NO_RESOURCE},
    {GC_ERR_NOT_AVAILABLE, ZT_E_NOT_SUPPORTED},
    {GC_ERR_INVALID_ADDRESS, ZT_E_INVALID_PARAM},
    {GC_ERR_BUFFER_TOO_SMALL, ZT_E_BUFFER_TOO_SMALL},
    {GC_ERR_INVALID_INDEX, ZT_E_INVALID_PARAM},
    {GC_ERR_PARSING_CHUNK_DATA, ZT_E_UNKNOWN},
    {GC_ERR_INVALID_VALUE, ZT_E_INVALID_PARAM},
    {GC_ERR_RESOURCE_EXHAUSTED, ZT_E_OVERFLOW},
    {GC_ERR_OUT_OF_MEMORY, ZT_E_OVERFLOW},
    {GC_ERR_BUSY, ZT_E_ACCESS_DENIED},
    {-20505, ZT_E_NO_RESOURCE},
    {-90001, ZT_E_PRODUCER_90001},
    {-90002, ZT_E_PRODUCER_90002},
    {-90003, ZT_E_PRODUCER_90003},
    {-90004, ZT_E_PRODUCER_90004},
    {-90005, ZT_E_FILE},
    {-90202, ZT_E_PRODUCER_90202},
    {-90203, ZT_E_PRODUCER_90203},
};

}  // namespace

// Used by each CGenTLLibrary wrapper on the producer's return value, so callers see library
// statuses and not raw GenTL codes.
uint32_t MapGenTLError(int32_t nGenTLResult) {
    // The rows must be searched before the range test below: -20505 then gives ZT_E_NO_RESOURCE,
    // while its neighbours -20504 and -20506 give ZT_E_BAD_PACKET.
    for (const GenTLErrorRow& row : kGenTLErrors)
        if (row.nGenTL == nGenTLResult)
            return row.nStatus;
    // Packet codes of the library's own producers (-20505 is matched above).
    if (nGenTLResult <= -20500 && nGenTLResult >= -20509)
        return ZT_E_BAD_PACKET;
    // Any other value counts as a failure, positive ones included, and -20510 ends here too, just
    // outside the packet range.
    return ZT_E_UNKNOWN;
}

}  // namespace nsTessaro
