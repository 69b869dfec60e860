// Base of camera devices: open, close and the connection-level operations. No data members.
#pragma once

#include "Modules/Device/DeviceBase.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

class CZtDevice : public CDeviceBase {
  public:
    virtual uint32_t OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) = 0;
    virtual uint32_t CloseDevice() = 0;
    virtual uint32_t GetDeviceInfo(ZT_TS_DEVICE_INFO* pInfo) = 0;
    virtual bool IsDeviceConnected() = 0;
    virtual uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pRequest) = 0;
    virtual uint32_t OpenDeviceForUpgrade(uint32_t nAccessMode, uint16_t nSwitchoverKey) = 0;
    virtual uint32_t ForceIpEx(uint32_t /*nIp*/, uint32_t /*nSubnetMask*/,
                               uint32_t /*nDefaultGateway*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t SetIpConfig(uint32_t /*nType*/) { return ZT_E_NOT_SUPPORTED; }
    virtual uint32_t SetTransmissionType(ZT_TS_TRANSMISSION_TYPE_INFO* /*pInfo*/,
                                         uint32_t /*nChannel*/) {
        return ZT_E_NOT_SUPPORTED;
    }
    virtual uint32_t SetDeviceBaudrate(uint32_t /*nBaudrate*/) { return ZT_E_NOT_SUPPORTED; }
};

}  // namespace nsTessaro
