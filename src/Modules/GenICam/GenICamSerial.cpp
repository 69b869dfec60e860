// CGenICam: the serial-port registers of the serial tunnel, straight through the port of the
// last successful LoadXml. No object lock: the tunnel serialises its own traffic, which may
// interleave with node-map traffic of other threads.
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

uint32_t CGenICam::GetSerialReceivedBuff(void* pBuffer, int64_t nAddress, int64_t nLength) {
    CTransportLayer* pPort = m_pPort.load();
    uint32_t nRet = pPort == nullptr ? ZT_E_BAD_STATE
                    : pBuffer == nullptr || nLength < 0
                        ? ZT_E_INVALID_PARAM
                        : pPort->ReadMemDirect(pBuffer, nAddress, nLength);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, LogId().c_str(),
               "ReadMemory SerialReceiveBuff_RegAddr  failed, Ret[0x%x]", nRet);
    return nRet;
}

uint32_t CGenICam::SetSerialReceivedBuff(const void* pBuffer, int64_t nAddress, int64_t nLength) {
    CTransportLayer* pPort = m_pPort.load();
    uint32_t nRet = pPort == nullptr ? ZT_E_BAD_STATE
                    : pBuffer == nullptr || nLength < 0
                        ? ZT_E_INVALID_PARAM
                        : pPort->WriteMem(pBuffer, nAddress, nLength);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_ERROR, LogId().c_str(),
               "WriteMemory SerialTransmitBuff_RegAddr  failed, Ret[0x%x]", nRet);
    return nRet;
}

}  // namespace nsTessaro
