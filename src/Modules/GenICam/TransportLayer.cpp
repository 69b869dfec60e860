/*
 * Turns the statuses of the virtual ReadMem and WriteMem into thrown uint32_t values for the node
 * map, and refuses direct reads on ports that do not override ReadMemDirect.
 */
#include "Modules/GenICam/TransportLayer.h"

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

void CTransportLayer::Read(void* pBuffer, int64_t nAddress, int64_t nLength) {
    const uint32_t nRet = ReadMem(pBuffer, nAddress, nLength);
    if (nRet != ZT_OK)
        throw nRet;
}

void CTransportLayer::Write(const void* pBuffer, int64_t nAddress, int64_t nLength) {
    const uint32_t nRet = WriteMem(pBuffer, nAddress, nLength);
    if (nRet != ZT_OK)
        throw nRet;
}

uint32_t CTransportLayer::ReadMemDirect(void*, int64_t, int64_t) {
    return ZT_E_NOT_SUPPORTED;
}

}  // namespace nsTessaro
