// Discovery of GigE Vision cameras through the GigE transport library.
#pragma once

#include "Modules/Discovery/DeviceEnumeratorBase.h"
#include "Modules/LoadLibrary/GigEEntries.h"

namespace nsTessaro {

class CGigEDeviceEnumerator : public CDeviceEnumeratorBase {
  public:
    // A late worker of a timed-out run still uses this object's members: it ends first.
    ~CGigEDeviceEnumerator() override { CollectWorker(ZT_INFINITE); }
    CGigEDeviceEnumerator();

    uint32_t DeInit() override;
    // 0 or 1; anything else ZT_E_INVALID_PARAM with the mode kept.
    uint32_t SetDiscoveryMode(uint32_t nMode);
    // The layer selector handed to the library (1, or ZT_TLAYER_ENUM_ID_MASK).
    uint32_t SetTLayerType(uint32_t nLayerType);
    uint32_t SetEnumDevTimeout(uint32_t nTimeoutMs);
    uint32_t LoadGigELibrary();
    // ZT_E_IP_CONFLICT when the last GigE enumeration found another camera (other serial
    // number) with the same current IP through the same host adapter.
    uint32_t CheckIpConflict(const ZT_TS_DEVICE_INFO* pInfo);

  protected:
    void DoEnumDevices() override;
    uint32_t GetTransportTimeoutMs() const override { return m_nEnumTimeoutMs.load(); }

  private:
    static constexpr uint32_t kMaxGigEDevices = 256;

    ZT_GEV_ENUM_DEVICE_INFO m_stDevices[kMaxGigEDevices];
    uint32_t m_nDiscoveryMode = 1;
    // The transport's own default until a caller sets another.
    std::atomic<uint32_t> m_nEnumTimeoutMs{1000};
    uint32_t m_nLayerType = 1;
    bool m_bLibraryLoaded = false;
    CZTMutex m_gigeLock;
};

}  // namespace nsTessaro
